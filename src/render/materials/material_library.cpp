/*
 * Creates and tears down what materials share at one shader level: shader sets, lookup textures
 * and the depth-shadow material. The device drives it through the function table kLayer, in two
 * steps: the constructor loads sets and textures, and CreateSharedMaterials then makes the
 * material that needs the library already in place. The level is copied at construction, and the
 * same dispatch, forFamily, serves loading and unloading, so the destructor releases the family
 * that was loaded. Steps report their names to an optional trace.
 */
#include "render/materials/material_library.h"

#include <cmath>
#include <utility>

#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/shader_library.h"
#include "render/materials/render_material.h"
#include "render/materials/complex_material.h"
#include "render/materials/generic_material.h"
#include "render/materials/layered_shader.h"
#include "render/materials/material_shader.h"
#include "render/materials/shader_constants.h"

namespace {

// Borrowed from the caller, who must keep the vector alive until the trace is reset; null turns
// tracing off.
std::vector<const char*>* gTrace = nullptr;
// Generations of every library made, so that no two share one.
uint32_t gLastGeneration = 0;

// Stores the pointer and not the text, so step names must stay valid for as long as the trace is
// read.
void trace(const char* step) {
  if (gTrace) gTrace->push_back(step);
}

float length3(const float* d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

void specularTexel(float* colour, const float* d, const float*, void* data) {
  float exponent = *static_cast<const float*>(data);
  // Cosine of the angle between the texel's direction and +z. Directions at or behind 90 degrees
  // give 0, which also keeps negative bases out of pow. With exponent 8, a cosine of 0.5 gives
  // 1/256.
  float c = d[2] / length3(d);
  float value = c > 0 ? std::pow(c, exponent) : 0.0f;
  colour[0] = colour[1] = colour[2] = value;
  colour[3] = 1;
}

void normalisationTexel(float* colour, const float* d, const float*, void*) {
  float length = length3(d);
  // Components stay in -1..1, with no shift into 0..1: the direction (0, 0, -2) is stored as (0,
  // 0, -1).
  for (int i = 0; i < 3; ++i) colour[i] = d[i] / length;
  colour[3] = 1;
}

void rampTexel(float* colour, const float* uv, const float*, void*) {
  colour[0] = colour[1] = colour[2] = 1;
  // White throughout, with alpha rising along u.
  colour[3] = uv[0];
}

// A soft round spot, squeezed on its left half, faded out at the borders.
void spotTexel(float* colour, const float* uv, const float*, void*) {
  float u = uv[0], v = uv[1];
  float x = (u - 0.5f) * 0.65f, y = (v - 0.5f) * 0.65f;
  // Makes the left side fall off four times as fast. At v = 0.5 the spot reaches 0 near u = 0.31,
  // while at the right edge r is still 0.35, so that side needs the border fade below.
  if (x < 0) x *= 4;
  float r = std::max(0.0f, 1.0f - 2.0f * std::sqrt(x * x + y * y));
  // Peaks at 1.25 in the centre, above 1.
  float f = r * r * r * r * 1.25f;
  // The factor is 1 at u = 0.05 and 0 at the edge, so the fade joins without a step. In a corner
  // the fades of u and v multiply.
  if (u < 0.05f) f = 20 * u * f;
  if (u > 0.95f) f = 20 * (1 - u) * f;
  if (v < 0.05f) f = 20 * v * f;
  if (v > 0.95f) f = 20 * (1 - v) * f;
  colour[0] = colour[1] = colour[2] = f;
  colour[3] = 1;
}

MaterialLibrary* createLibrary(C3DLow& device) { return new MaterialLibrary(device); }
// Separate from createLibrary because creating a material needs the library to be in the device
// already.
void startLibrary(MaterialLibrary& library) { library.CreateSharedMaterials(); }
void destroyLibrary(MaterialLibrary* library) { delete library; }

ShaderConstants* createConstants(C3DLow& device) { return new ShaderConstants(device); }
void destroyConstants(ShaderConstants* c) { delete c; }
void commit(ShaderConstants& c) { c.Commit(); }

// Filled by position, so the order must follow the fields of MaterialLayer.
constexpr MaterialLayer kLayer{createLibrary, startLibrary, destroyLibrary, createConstants, destroyConstants, commit};
constexpr TextureKind kLookupKind = 3;

using C = TechniqueClass;
// The special classes with sets of their own, in the order they load.
constexpr TechniqueClass kSpecialSets[] = {
    C::TexAnimGlowShader, C::TexVCShader, C::WaterShader, C::IntoShadowTextureShader,
    C::IntoShadowTexturePalSkinnedShader, C::IntoDepthShadowTextureShader, C::ChassisShader,
    C::BreakableGlassShader, C::TreeShader, C::FoamShader, C::RimShader, C::SpriteShader,
    C::SpriteRotateShader, C::TriangleShader, C::ProjectedShadowShader};

}  // namespace

const MaterialLayer* MaterialLibrary::layer() { return &kLayer; }
void MaterialLibrary::setTrace(std::vector<const char*>* t) { gTrace = t; }

// Numbering starts at 1, so a generation of 0 matches no library until the counter wraps.
MaterialLibrary::MaterialLibrary(C3DLow& device)
    : device_(device), generation_(++gLastGeneration), level_(device.shaderLevel) {
  trace("LoadShaderLib");
  // First here and last in the destructor, so the shader library is there while sets are loaded
  // and released.
  LoadShaderLib();
  trace("SetFVF");
  if (gfx::Device* d = device.local().device) d->SetFVF(kFixedFunctionFvf);
  createLookupTextures();
  loadFamily();
  trace("LoadSpecialSets");
  for (TechniqueClass c : kSpecialSets) LoadClassSet(c);
  // Fixed function at every level: no set to load.
  classState(C::WrappedMaterialShader).status = 0;
  classState(C::DepthShadowProjectionShader).status = 0;
}

void MaterialLibrary::CreateSharedMaterials() {
  trace("CreateDepthShadowMaterial");
  // May end up null; BeginDepthShadowPass checks for that.
  depthShadowMaterial = device_.CreateMaterial(kDepthShadowTypeId, nullptr, 0, 0);
}

MaterialLibrary::~MaterialLibrary() {
  trace("DestroyLookupTextures");
  // exchange empties the member before the object is destroyed, so no dangling pointer is left in
  // it meanwhile. Deleting null does nothing, which covers textures that could not be created.
  for (CubeTexture*& cube : specularCubes) delete std::exchange(cube, nullptr);
  delete std::exchange(normalisationCube, nullptr);
  delete std::exchange(alphaRamp, nullptr);
  unloadFamily();
  trace("UnloadSpecialSets");
  for (TechniqueClass c : kSpecialSets) UnloadClassSet(c);
  trace("DestroyDepthShadowMaterial");
  delete std::exchange(depthShadowMaterial, nullptr);
  trace("DestroySpotTexture");
  delete std::exchange(spotTexture, nullptr);
  trace("FreeShaderLib");
  FreeShaderLib();
}

void MaterialLibrary::createLookupTextures() {
  trace("CreateSpecularCubes");
  float exponent = 8;
  for (CubeTexture*& cube : specularCubes) {
    if ((cube = device_.CreateCubeTexture(kSpecularCubeEdge, 1, kLookupKind))) {
      // The exponent goes in by address, so the cube has to be filled before the value is doubled.
      cube->Fill(specularTexel, &exponent);
    }
    // Outside the if, so that a cube that fails does not shift the exponents of the ones after it:
    // index 2 stands for 32 either way.
    exponent *= 2;
  }
  trace("CreateNormalisationCube");
  normalisationCube = device_.CreateCubeTexture(kNormalisationCubeEdge, 1, kLookupKind);
  if (normalisationCube) normalisationCube->Fill(normalisationTexel, nullptr);
  trace("CreateAlphaRamp");
  alphaRamp = device_.CreateTexture(kRampWidth, 1, 1, kLookupKind);
  if (alphaRamp) alphaRamp->Fill(rampTexel, nullptr);
  trace("CreateSpotTexture");
  spotTexture = device_.CreateTexture(kSpotEdge, kSpotEdge, 1, kLookupKind);
  if (spotTexture) spotTexture->Fill(spotTexel, nullptr);
}

void MaterialLibrary::loadFamily() {
  forFamily("LoadFamily", &MaterialLibrary::LoadGenericSet, &MaterialLibrary::LoadClassSet,
            &MaterialLibrary::LoadComplexSet);
}

// The level the family was loaded for, not the device's: a level change has set the
// new one before the old library goes.
void MaterialLibrary::unloadFamily() {
  forFamily("UnloadFamily", &MaterialLibrary::UnloadGenericSet, &MaterialLibrary::UnloadClassSet,
            &MaterialLibrary::UnloadComplexSet);
}

void MaterialLibrary::forFamily(const char* name, void (MaterialLibrary::*generic)(),
                                void (MaterialLibrary::*classSet)(TechniqueClass),
                                void (MaterialLibrary::*complex)()) {
  trace(name);
  if (level_ <= 0) {
    (this->*generic)();
  } else if (level_ == 1) {
    // Steps through the enum by value, so the layered classes must stay consecutive from
    // kFirstLayeredClass.
    for (int c = 0; c < kLayeredClassCount; ++c) {
      (this->*classSet)(static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c));
    }
  } else {
    (this->*complex)();
  }
}

void MaterialLibrary::LoadGenericSet() {
  trace(TechniqueClassName(TechniqueClass::GenericMaterialShader));
  // Set before the loader runs, so a status the loader writes is kept.
  classState(TechniqueClass::GenericMaterialShader).status = 0;
  GenericMaterialShader::LoadShaderSet(*this);
}
void MaterialLibrary::UnloadGenericSet() {
  trace(TechniqueClassName(TechniqueClass::GenericMaterialShader));
  GenericMaterialShader::FreeShaderSet(*this);
  // Puts the status back to -1 and drops the shader pointers, so it must come after the set has
  // been freed.
  classState(TechniqueClass::GenericMaterialShader) = {};
}
void MaterialLibrary::LoadComplexSet() {
  trace(TechniqueClassName(TechniqueClass::ComplexMaterialShader));
  ComplexMaterialShader::LoadShaderSet(*this);
  // Unlike the other sets, the status is worked out after loading, from complexFamilyActive, which
  // starts false.
  classState(TechniqueClass::ComplexMaterialShader).status = complexFamilyActive ? 0 : -1;
}
void MaterialLibrary::UnloadComplexSet() {
  trace(TechniqueClassName(TechniqueClass::ComplexMaterialShader));
  ComplexMaterialShader::FreeShaderSet(*this);
  classState(TechniqueClass::ComplexMaterialShader) = {};
}
void MaterialLibrary::LoadClassSet(TechniqueClass c) {
  trace(TechniqueClassName(c));
  classState(c).status = 0;
  // Serves layered and special classes alike. As the status is already 0, a loader can replace it
  // with another path or -1.
  if (IsLayeredClass(c)) LayeredShader::LoadShaderSet(*this, c);
  if (IsSpecialClass(c)) SpecialShader::LoadShaderSet(*this, c);
}
void MaterialLibrary::UnloadClassSet(TechniqueClass c) {
  trace(TechniqueClassName(c));
  if (IsLayeredClass(c)) LayeredShader::FreeShaderSet(*this, c);
  if (IsSpecialClass(c)) SpecialShader::FreeShaderSet(*this, c);
  // Last, because the reset clears pointers that the unloaders above may still need.
  classState(c) = {};
}

CubeTexture* MaterialLibrary::GetSpecularCube(float power) const {
  // The limits lie midway between neighbouring exponents 8, 16, 32 and 64: a power of 20 gets the
  // cube for 16, and exactly 24 the one for 32.
  if (power < 12) return specularCubes[0];
  if (power < 24) return specularCubes[1];
  if (power < 48) return specularCubes[2];
  return specularCubes[3];
}

bool MaterialLibrary::VSVersionAtLeast(uint32_t major, uint32_t minor) const {
  // Compares packed version words, so both sides must use the same encoding.
  return device_.local().caps.VertexShaderVersion >= gfx::vertexShaderVersion(major, minor);
}

bool MaterialLibrary::PSVersionAtLeast(uint32_t major, uint32_t minor) const {
  return device_.local().caps.PixelShaderVersion >= gfx::pixelShaderVersion(major, minor);
}

int32_t MaterialLibrary::BeginDepthShadowPass(int32_t pass) {
  // A material without a current technique is treated like a missing one, and the result is 0.
  MaterialShader* t = depthShadowMaterial ? depthShadowMaterial->currentTechnique : nullptr;
  return t ? t->BeginPass(pass) : 0;
}
