#pragma once
#include <bit>
#include <cstdint>

#include "platform/math.h"

// The spherical-harmonic basis values and the band-weighted constants the SH product
// and the shader constants use (Y0 = 1 / (2 sqrt(pi)); K1 carries the band-1 factor
// 2/3, K2 and K3 the band-2 factor 1/4).
struct SHConstants {
  float Y0, Y1, Y2, Y22;
  float K0, K1, K2, K3, K4;
  float invK0, invK1, invK2, invK3, invK4;
};
const SHConstants& shConstants();

// The sky's scattering coefficients per colour channel (red, green, blue), exact to
// the bit; the rayleigh pair feeds the shader constants, the mie bases SetFog.
struct ScatteringConstants {
  float rayleighExtinction[3];
  float rayleighAngular[3];
  float mieAngularBase[3];
  float mieExtinctionBase[3];
};
constexpr ScatteringConstants kScattering{
    {std::bit_cast<float>(0x3A36C122u), std::bit_cast<float>(0x3A9A85C8u),
     std::bit_cast<float>(0x3B203583u)},
    {std::bit_cast<float>(0x382E8482u), std::bit_cast<float>(0x38938EE6u),
     std::bit_cast<float>(0x3918FD05u)},
    {std::bit_cast<float>(0x3AAED27Bu), std::bit_cast<float>(0x3AE356BCu),
     std::bit_cast<float>(0x3B23AF17u)},
    {std::bit_cast<float>(0x3BBC1B9Eu), std::bit_cast<float>(0x3BF27912u),
     std::bit_cast<float>(0x3C2C4439u)},
};

// Order-3 spherical-harmonic colour: the 9 coefficients of red, then green, then blue
// (index 0 the constant band, 1..3 band 1, 4..8 band 2).
struct SHColor {
  static constexpr int kPerChannel = 9;
  float c[27] = {};

  float* channel(int i) { return c + i * kPerChannel; }
  const float* channel(int i) const { return c + i * kPerChannel; }
  // The colour everywhere.
  void SetConstant(float r, float g, float b);
  // Light from `top` around direction to `bottom` opposite it (rgb each).
  void EvalHemisphereLight(const Vec3& direction, const float top[3], const float bottom[3]);
  void AddScaled(const SHColor& other, float factor);
  void Scale(float factor);
  // The 4 coefficients per channel of order 2, red, green, blue in turn.
  void FromOrder2(const float in[12]);
  void ToOrder2(float out[12]) const;
  // out = a x b as functions; out may be a or b.
  static void Multiply(SHColor& out, const SHColor& a, const SHColor& b);
};
