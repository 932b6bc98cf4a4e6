#pragma once
#include <cstdint>

#include "render/materials/material_shader.h"

class MaterialLibrary;

// What the device can draw of one kind of fixed-function material, compared word
// by word.
struct CombinationKey {
  int32_t type = 0;
  int32_t layer2Mode = 0;
  uint8_t hasLightmap = 0, hasSpecular = 0, hasReflection = 0, creationBit = 0;
  bool operator==(const CombinationKey&) const = default;
};

// Shared by every material of its key; the layout (-1 until chosen, then 0, 1 or 2)
// is chosen once, by the first material that makes it. Records live as long as the
// program.
struct CombinationRecord {
  CombinationKey key;
  int32_t layout = -1;
  CombinationRecord* next = nullptr;
};

// The combination type of a type id (low 24 bits): 0 colour, 1 one texture, 2 colour
// with texture, 3 two textures, 6 vertex colour, 7 colour with texture lit by vertex
// colour. forcedReflection: id 78; colourDropped: ids 87..96 without a lightmap.
int32_t CombinationTypeOf(uint32_t typeId, uint32_t runtimeFlags, bool hasLightmap, bool& forcedReflection,
                          bool& colourDropped);

// The technique of every ordinary type id at shader level 0: fixed-function texture
// stages in one of three pass layouts (0 one pass, 1 base then added lighting, 2 base
// then multiplied lighting), the first the device validates. Palette-skinned modes
// draw with one of four vertex shaders.
class GenericMaterialShader final : public MaterialShader {
public:
  enum Param { Lightmap, Environment, Texture0, Texture9, Colour0, Colour2, Layer2Mode, Layer2Factor,
               Reflection, SpecularColour, SpecularPower, MaskFactor, MaskSettings, kParamCount };

  // Null, after "Error: Complex material cannot be instantiated", while the family
  // is not active.
  static MaterialShader* Create(RenderMaterial& material);
  // The four palette shaders of "layered_PalSkinned.vsh"; switches the family on.
  static void LoadShaderSet(MaterialLibrary& library);
  static void FreeShaderSet(MaterialLibrary& library);
  // The list head, and its release (tests).
  static CombinationRecord* combinations();
  static void ClearCombinationsForTest();
  // The record of key (made at the head when new); the key is then reduced: its
  // reflection cleared if set, else its specular.
  static CombinationRecord* FindOrCreate(CombinationKey& key);

  int32_t SetMode(int32_t mode) override;
  int32_t BeginPass(int32_t pass) override;
  MaterialShader* GetTechnique(int32_t level) override;
  MaterialShader* Clone() const override;
  void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) override;

  int32_t mode = 0;
  int32_t index[kParamCount] = {};
  CombinationRecord* current = nullptr;
  // The full key's record and the reduced key's.
  CombinationRecord* entries[2] = {};

private:
  explicit GenericMaterialShader(RenderMaterial& material);
  GenericMaterialShader(const GenericMaterialShader&) = default;
  void chooseLayout(CombinationRecord& record);
  void palettePass(int32_t pass);
  struct Pass;
};
