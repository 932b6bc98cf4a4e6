/*
 * Arithmetic on colours stored as spherical-harmonic coefficients, nine for each of red, green and
 * blue. The operations work channel by channel or straight over the 27 floats. Setting a constant
 * and multiplying rely on one shared table of basis constants, built on first use and read-only
 * afterwards.
 */
#include "render/device/shcolor.h"

#include <cmath>
#include <numbers>

#include "host/gfxu/sh.h"

const SHConstants& shConstants() {
  static const SHConstants k = [] {
    SHConstants s{};
    float root = 2 * std::sqrt(std::numbers::pi_v<float>);
    s.Y0 = 1 / root;
    s.Y1 = std::sqrt(3.0f) / root;
    s.Y2 = std::sqrt(15.0f) / root;
    s.Y22 = std::sqrt(15.0f) / (2 * root);
    s.K0 = s.Y0;
    s.K1 = 2.0f / 3.0f * s.Y1;
    s.K2 = 0.25f * s.Y2;
    s.K3 = 0.25f * s.Y22;
    s.K4 = s.K2 / 2;
    s.invK0 = 1 / s.K0;
    s.invK1 = 1 / s.K1;
    s.invK2 = 1 / s.K2;
    s.invK3 = 1 / s.K3;
    s.invK4 = 1 / s.K4;
    return s;
  }();
  return k;
}

void SHColor::SetConstant(float r, float g, float b) {
  const float rgb[3] = {r, g, b};
  for (float& v : c) v = 0;
  // Dividing by Y0 (about 0.282) makes the evaluated colour equal the input: red 1 is stored as
  // about 3.545.
  for (int i = 0; i < 3; ++i) channel(i)[0] = rgb[i] / shConstants().Y0;
}

void SHColor::EvalHemisphereLight(const Vec3& direction, const float top[3],
                                  const float bottom[3]) {
  host::gfx::ColorValue t{top[0], top[1], top[2], 1}, b{bottom[0], bottom[1], bottom[2], 1};
  host::gfxu::SHEvalHemisphereLight(direction, t, b, channel(0), channel(1), channel(2));
  for (int i = 0; i < 3; ++i) channel(i)[0] *= 0.6666667f;
}

void SHColor::AddScaled(const SHColor& other, float factor) {
  for (int i = 0; i < 27; ++i) c[i] += factor * other.c[i];
}

void SHColor::Scale(float factor) {
  for (float& v : c) v *= factor;
}

void SHColor::FromOrder2(const float in[12]) {
  for (int ch = 0; ch < 3; ++ch) {
    float* o = channel(ch);
    for (int i = 0; i < kPerChannel; ++i) o[i] = i < 4 ? in[ch * 4 + i] : 0;
  }
}

void SHColor::ToOrder2(float out[12]) const {
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 4; ++i) out[ch * 4 + i] = channel(ch)[i];
}

void SHColor::Multiply(SHColor& out, const SHColor& a, const SHColor& b) {
  const SHConstants& k = shConstants();
  for (int ch = 0; ch < 3; ++ch) {
    // Both inputs are copied first because out may be a or b.
    float x[kPerChannel], y[kPerChannel];
    for (int i = 0; i < kPerChannel; ++i) {
      x[i] = a.channel(ch)[i];
      y[i] = b.channel(ch)[i];
    }
    // Coefficient 6 stands for 3z² - 1, so its -1 part belongs to the constant terms ca and cb.
    // The terms are multiplied as polynomials and anything above band 2 is dropped. Two constant
    // colours of 1 give ca = cb = 1 and o[0] = 1 / K0, again a constant 1.
    float ca = x[0] * k.K0 - x[6] * k.K3, cb = y[0] * k.K0 - y[6] * k.K3;
    float la1 = -x[1] * k.K1, la2 = x[2] * k.K1, la3 = -x[3] * k.K1;
    float lb1 = -y[1] * k.K1, lb2 = y[2] * k.K1, lb3 = -y[3] * k.K1;
    float* o = out.channel(ch);
    o[1] = -(ca * lb1 + cb * la1) / k.K1;
    o[2] = (ca * lb2 + cb * la2) / k.K1;
    o[3] = -(ca * lb3 + cb * la3) / k.K1;
    o[4] = (x[4] * k.K2 * cb + y[4] * k.K2 * ca + la1 * lb3 + lb1 * la3) / k.K2;
    o[5] = -((-x[5] * k.K2) * cb + (-y[5] * k.K2) * ca + la2 * lb1 + lb2 * la1) / k.K2;
    o[6] = (3 * x[6] * k.K3 * cb + 3 * y[6] * k.K3 * ca + lb2 * la2) / k.K3 / 3;
    o[7] = -((-x[7] * k.K2) * cb + (-y[7] * k.K2) * ca + la2 * lb3 + lb2 * la3) / k.K2;
    o[8] = ((lb3 * la3 - lb1 * la1) * 0.5f + x[8] * k.K4 * cb + y[8] * k.K4 * ca) / k.K4;
    // Must follow o[6], whose -1 part is added back here.
    o[0] = (k.K3 * o[6] + cb * ca) / k.K0;
  }
}
