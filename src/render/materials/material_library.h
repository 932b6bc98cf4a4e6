#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/materials/material_factory.h"
#include "render/materials/material_param.h"
#include "render/materials/special_shader.h"

class C3DLow;
namespace host::gfx {
class PixelShader;
class VertexShader;
}
namespace host::gfxu {
class FragmentLinker;
}
class CubeTexture;
struct ComplexCacheRecord;
class RenderMaterial;
class Texture;

// What a technique class shares between its materials at one shader level. The
// classes keep their shader sets, tables and cache records here, so that all of it
// goes with the library when the level changes.
struct TechniqueClassState {
  // -1 unusable; 0, 1, 2 the path its passes take.
  int32_t status = -1;
  // The class's vertex shaders, released by its set unloader.
  host::gfx::VertexShader* vertexShaders[4] = {};
};

// The shader set of a layered class: its vertex shaders by pass (the palette pass
// takes four), its pixel shaders by layer mode (8 entries, or 64 for pairs, normal
// and lightmapped) and the lightmapped variant flag.
struct LayeredShaderSet {
  static constexpr int kVertexShaders = 8;
  static constexpr int kTableSize = 64;
  host::gfx::VertexShader* vertex[kVertexShaders] = {};
  host::gfx::PixelShader* normal[kTableSize] = {};
  host::gfx::PixelShader* lightmapped[kTableSize] = {};
  host::gfx::PixelShader* slot = nullptr;
  int32_t variant = 0;
};

// Everything the technique classes share for one shader level, made by the device
// core's C3DLow::InitMaterials (the constructor runs its steps in order) and
// destroyed by C3DLow::ShutdownMaterials (the destructor). Each library has a new
// generation number; a material whose chain was built for another is rebuilt before
// it draws.
class MaterialLibrary {
public:
  static constexpr uint32_t kDepthShadowTypeId = 0xFFFFFC;
  static constexpr uint32_t kFixedFunctionFvf = 0x83DC;
  static constexpr int kSpecularCubeEdge = 64;
  static constexpr int kNormalisationCubeEdge = 128;
  static constexpr int kRampWidth = 256;
  static constexpr int kSpotEdge = 256;

  // Every step but the last, which needs the library in the device.
  explicit MaterialLibrary(C3DLow& device);
  // The shared depth-shadow material.
  void CreateSharedMaterials();
  ~MaterialLibrary();
  MaterialLibrary(const MaterialLibrary&) = delete;
  MaterialLibrary& operator=(const MaterialLibrary&) = delete;

  // The layer C3DLow::setMaterialLayer takes.
  static const struct MaterialLayer* layer();
  // The names of the steps of making and destroying libraries, in order, while a
  // trace is set (tests).
  static void setTrace(std::vector<const char*>* trace);

  uint32_t generation() const { return generation_; }
  int32_t shaderLevel() const { return level_; }
  // Exponent 8 below 12, 16 below 24, 32 below 48, else 64.
  CubeTexture* GetSpecularCube(float power) const;
  bool VSVersionAtLeast(uint32_t major, uint32_t minor) const;
  bool PSVersionAtLeast(uint32_t major, uint32_t minor) const;
  TechniqueClassState& classState(TechniqueClass c) { return classStates_[static_cast<size_t>(c)]; }
  SpecialShaderSet& specialSet(TechniqueClass c) { return specialSets_[static_cast<size_t>(c)]; }
  LayeredShaderSet& layeredSet(TechniqueClass c) {
    return layeredSets_[static_cast<size_t>(c) - static_cast<size_t>(kFirstLayeredClass)];
  }
  // Pass `pass` of the shared depth-shadow material (render mode 9 of every family);
  // 0 without it.
  int32_t BeginDepthShadowPass(int32_t pass);

  bool genericFamilyActive = false;
  bool complexFamilyActive = false;
  // Where materials are put together before they get their own array; it grows.
  std::vector<MaterialParam> constructionList;
  // Exponents 8, 16, 32, 64.
  CubeTexture* specularCubes[4] = {};
  CubeTexture* normalisationCube = nullptr;
  Texture* alphaRamp = nullptr;
  Texture* spotTexture = nullptr;
  RenderMaterial* depthShadowMaterial = nullptr;
  // The complex family's records, newest first, and its fragments.
  ComplexCacheRecord* complexRecords = nullptr;
  host::gfxu::FragmentLinker* complexLinker = nullptr;

private:
  void createLookupTextures();
  void loadFamily();
  void unloadFamily();
  // The level's family: the generic set (0 and below), each layered class (1) or the
  // complex set, through the given loaders or unloaders.
  void forFamily(const char* name, void (MaterialLibrary::*generic)(),
                 void (MaterialLibrary::*classSet)(TechniqueClass), void (MaterialLibrary::*complex)());
  // The set loaders and unloaders of the technique classes.
  void LoadGenericSet();
  void UnloadGenericSet();
  void LoadComplexSet();
  void UnloadComplexSet();
  // Of one layered or special class.
  void LoadClassSet(TechniqueClass c);
  void UnloadClassSet(TechniqueClass c);

  C3DLow& device_;
  uint32_t generation_;
  int32_t level_;
  std::array<TechniqueClassState, kTechniqueClassCount> classStates_{};
  std::array<LayeredShaderSet, kLayeredClassCount> layeredSets_{};
  std::array<SpecialShaderSet, kSpecialClassCount> specialSets_{};
};
