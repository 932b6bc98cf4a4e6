#pragma once
#include <cstdint>

struct MaterialParam;

// What the techniques that draw without shaders share: the fixed-function material
// from colours and parameters, reflection coordinates for cube maps, and the frame
// blending of the extra lighting passes. The End operations restore from the
// device's recorded blend, fog and alpha-test state, so passes do not nest (a
// test-build assertion says so). A colour parameter's words 2..5 are r, g, b, a;
// the glow's half is the emissive light; specular colours enter without alpha.
class FixedFunction {
public:
  static void SetFixedMaterial(float r, float g, float b, float a);
  static void SetFixedMaterialFromParam(const MaterialParam& colour);
  static void SetFixedMaterialGlow(const MaterialParam& glow, float r, float g, float b, float a);
  static void SetFixedMaterialGlowFromParam(const MaterialParam& glow, const MaterialParam& colour);
  static void SetFixedMaterialSpecularParam(const MaterialParam& glow, float r, float g, float b, float a,
                                            const MaterialParam& specular, float power);
  static void SetFixedMaterialSpecular(const MaterialParam& glow, float r, float g, float b, float a, float sr,
                                       float sg, float sb, float power);

  // The camera-space reflection vector turned into a world direction on the stage.
  static void BeginReflectionTexGen(uint32_t stage);
  static void EndReflectionTexGen(uint32_t stage);

  static void BeginMultiplyPass();
  static void BeginMultiply2xPass();
  static void EndMultiplyPass();
  // alphaTested: the pass keeps the alpha test on (reference 4).
  static void BeginAddPass(bool alphaTested);
  static void EndAddPass();

  // The alpha reference of an alpha-tested add pass.
  static constexpr uint32_t kAddPassAlphaRef = 4;
};
