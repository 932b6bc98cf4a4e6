#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/materials/material_param.h"

class RenderMaterial;

// What a technique consumes, for the mesh builder: the vertex format word (bit
// 0x200 << i per texture slot i), the slot count and per slot the texture
// parameter's slot word (-1: no parameter supplies it) and key.
struct TextureUseRecord {
  static constexpr int kMaxSlots = 8;
  int32_t vdf = 0;
  int32_t slotCount = 0;
  int32_t slots[kMaxSlots] = {};
  int32_t keys[kMaxSlots] = {};
};

void AddTextureUse(TextureUseRecord& record, int slot, const MaterialParam& param);
void AddTextureUseNone(TextureUseRecord& record, int slot);
// The special family's empty slot: -1 without a coordinate set in the format word.
void AddTextureUseNoneWithoutBit(TextureUseRecord& record, int slot);

// A technique's view of its owner's parameters by index. It goes through the owner's
// list each time, so an addition that moves the list's storage strands no technique.
class MaterialParams {
public:
  explicit MaterialParams(std::vector<MaterialParam>* list = nullptr) : list_(list) {}
  MaterialParam& operator[](size_t index) const { return (*list_)[index]; }

private:
  std::vector<MaterialParam>* list_;
};

// One technique of a material's chain (best first, linked by next). The chain and
// each technique belong to the material; a technique that holds another releases it
// in its destructor.
class MaterialShader {
public:
  virtual ~MaterialShader() = default;
  MaterialShader& operator=(const MaterialShader&) = delete;

  // Pass count for the render mode; 0: this technique cannot draw it.
  virtual int32_t SetMode(int32_t mode) = 0;
  // Sets up pass `pass`; -1 restores every state the passes changed.
  virtual int32_t BeginPass(int32_t pass) = 0;
  // `next` followed at most `level` times, stopping at the last technique.
  virtual MaterialShader* GetTechnique(int32_t level);
  virtual int32_t GetMaxBones() { return 0; }
  // Same class and members; the caller attaches it.
  virtual MaterialShader* Clone() const = 0;
  virtual void GetTextureInfo(TextureUseRecord& record, int32_t vertexFlags) = 0;
  virtual void Attach(RenderMaterial* material);
  // The owner's first parameters with exactly the specular colour and specular level
  // keys of constant kind 25, null when absent.
  virtual void GetSpecularParams(const MaterialParam*& colour, const MaterialParam*& level) const;

  // SetMode, then every pass checked by the device, then the end: true when every
  // pass validated.
  static bool Validate(MaterialShader& technique, int32_t mode);

  RenderMaterial* owner = nullptr;
  MaterialParams params;
  MaterialShader* next = nullptr;

protected:
  MaterialShader() = default;
  // For Clone: the members copied, not linked into a chain.
  MaterialShader(const MaterialShader& other) : owner(other.owner), params(other.params) {}
};
