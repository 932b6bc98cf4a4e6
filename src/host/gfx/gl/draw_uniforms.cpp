/*
 * Translates the device state into the two uniform blocks that the generated shaders read. Each
 * fill function first resets its block, so what is skipped afterwards, such as a disabled light,
 * keeps its default instead of values from an earlier draw. Matrices go through unchanged in
 * memory, and lighting is prepared in camera space: normals and light directions both use the view
 * matrix.
 */
#include "host/gfx/gl/draw_uniforms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/gfx/device_state.h"

namespace host::gfx::gl {
namespace {

// Row vectors times Direct3D's matrices: read column-major, the same numbers give
// GL's matrix times column vectors.
void put(float out[16], const Matrix& m) { std::memcpy(out, m.m, sizeof m.m); }

// The inverse transpose of the upper 3 x 3, which carries normals (the cofactors over
// the determinant); zero when singular.
Matrix normalMatrix(const Matrix& m) {
  // Wrapping the indices gives each cofactor its sign without a separate factor: for (0, 1) it
  // yields m12 * m20 - m10 * m22.
  auto at = [&](int r, int c) { return m.m[r % 3][c % 3]; };
  Matrix n;
  float det = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (r, c).
      n.m[r][c] = at(r + 1, c + 1) * at(r + 2, c + 2) - at(r + 1, c + 2) * at(r + 2, c + 1);
    }
    n.m[r][3] = n.m[3][r] = 0;
  }
  // Expands along the first row with the cofactors just found. A scale of (2, 1, 1) has cofactors
  // (1, 2, 2) and determinant 2, so normals are scaled by (0.5, 1, 1).
  for (int c = 0; c < 3; ++c) det += m.m[0][c] * n.m[0][c];
  n.m[3][3] = 1;
  if (det == 0) {
    std::memset(n.m, 0, sizeof n.m);
    return n;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) n.m[r][c] /= det;
  }
  return n;
}

void put(float out[4], const ColorValue& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Towards the light, in camera space, unit length.
void lightDirection(const Vector& d, const Matrix& view, float out[4]) {
  float v[3];
  // Only the upper three rows are used, since a direction must not be translated. Direct3D's light
  // direction points away from the light, hence the minus.
  for (int c = 0; c < 3; ++c) v[c] = -(d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c]);
  float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero direction stays zero instead of dividing by zero.
  for (int c = 0; c < 3; ++c) out[c] = length > 0 ? v[c] / length : 0;
  out[3] = 0;
}

void lightingUniforms(const DeviceState& state, DrawUniforms& u) {
  const auto& r = state.states.render;
  colourOf(r[D3DRS_AMBIENT], u.ambient);
  const Material& m = state.material;
  put(u.material[0], m.Diffuse);
  // The slots are diffuse, ambient, specular, emissive, which is not the order of the light fields
  // below; shader code must index them the same way.
  put(u.material[1], m.Ambient);
  put(u.material[2], m.Specular);
  put(u.material[3], m.Emissive);
  u.power[0] = m.Power;
  for (uint32_t i = 0; i < kLightCount; ++i) {
    // A light keeps its own index, so enabled lights are not packed together and gaps stay at the
    // reset values.
    if (!state.lightEnabled[i]) continue;
    const Light& l = state.lights[i];
    lightDirection(l.Direction, state.view, u.lights[i].direction);
    put(u.lights[i].diffuse, l.Diffuse);
    put(u.lights[i].specular, l.Specular);
    put(u.lights[i].ambient, l.Ambient);
  }
}

}  // namespace

void fillUniforms(const DeviceState& state, DrawUniforms& u) {
  u = DrawUniforms{};
  // With row vectors the leftmost matrix applies first: world, then view, then projection.
  put(u.worldViewProjection, state.world[0] * state.view * state.projection);
  for (int i = 0; i < 2; ++i) {
    Matrix worldView = state.world[size_t(i)] * state.view;
    put(u.worldView[i], worldView);
    put(u.normalMatrix[i], normalMatrix(worldView));
  }
  put(u.projection, state.projection);
  for (uint32_t i = 0; i < kStageCount; ++i) put(u.texture[i], state.texture[i]);
  const Viewport& v = state.viewport;
  u.viewport[0] = float(v.X);
  u.viewport[1] = float(v.Y);
  // A zero extent becomes 1, so dividing by the viewport size stays defined.
  u.viewport[2] = float(std::max<uint32_t>(v.Width, 1));
  u.viewport[3] = float(std::max<uint32_t>(v.Height, 1));
  const auto& r = state.states.render;
  // These render states hold the bits of a float in an integer: 0x3F800000 means 1.0, where a
  // numeric conversion would give 1065353216.
  u.params[0] = std::bit_cast<float>(r[D3DRS_DEPTHBIAS]);
  u.params[1] = std::bit_cast<float>(r[D3DRS_POINTSIZE]);
  u.fog[0] = std::bit_cast<float>(r[D3DRS_FOGSTART]);
  u.fog[1] = std::bit_cast<float>(r[D3DRS_FOGEND]);
  u.fog[2] = std::bit_cast<float>(r[D3DRS_FOGDENSITY]);
  lightingUniforms(state, u);
}

void fillPixelUniforms(const DeviceState& state, PixelUniforms& u) {
  u = PixelUniforms{};
  const auto& r = state.states.render;
  colourOf(r[D3DRS_TEXTUREFACTOR], u.textureFactor);
  colourOf(r[D3DRS_FOGCOLOR], u.fogColor);
  // The reference stays on the 0..255 scale because the alpha test compares it with alpha
  // quantised to whole steps: 0x80 becomes 128.0, not 0.5.
  u.alphaRef[0] = float(r[D3DRS_ALPHAREF] & 0xFF);
}

}  // namespace host::gfx::gl
