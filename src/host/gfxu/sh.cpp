#include "host/gfxu/sh.h"

#include <numbers>

namespace host::gfxu {
namespace {

const float kY0 = 0.5f / std::sqrt(std::numbers::pi_v<float>);
const float kY1 = std::sqrt(3.0f) * kY0;
const float kY2 = std::sqrt(15.0f) * kY0;   // xy, yz, xz
const float kY20 = std::sqrt(5.0f) * kY0 / 2;  // 3z^2 - 1
const float kY22 = kY2 / 2;                 // x^2 - y^2

// Band 1 as the vector v with value dot(v, d); band 2 as the traceless symmetric q
// with value d q dᵀ.
Vec3 band1Vector(const float c[kSHCount]) { return Vec3{-c[3], -c[1], c[2]} * kY1; }

void setBand1(float c[kSHCount], const Vec3& v) {
  c[1] = -v.y / kY1;
  c[2] = v.z / kY1;
  c[3] = -v.x / kY1;
}

using Sym3 = float[3][3];

void band2Form(const float c[kSHCount], Sym3 q) {
  float h = kY2 / 2;
  q[0][1] = q[1][0] = h * c[4];
  q[1][2] = q[2][1] = -h * c[5];
  q[0][2] = q[2][0] = -h * c[7];
  q[0][0] = -kY20 * c[6] + kY22 * c[8];
  q[1][1] = -kY20 * c[6] - kY22 * c[8];
  q[2][2] = 2 * kY20 * c[6];
}

void setBand2(float c[kSHCount], const Sym3 q) {
  float h = kY2 / 2;
  c[4] = q[0][1] / h;
  c[5] = -q[1][2] / h;
  c[7] = -q[0][2] / h;
  c[6] = q[2][2] / (2 * kY20);
  c[8] = (q[0][0] - q[1][1]) / (2 * kY22);
}

}  // namespace

void SHEvalDirection(float out[kSHCount], const Vec3& d) {
  out[0] = kY0;
  out[1] = -kY1 * d.y;
  out[2] = kY1 * d.z;
  out[3] = -kY1 * d.x;
  out[4] = kY2 * d.x * d.y;
  out[5] = -kY2 * d.y * d.z;
  out[6] = kY20 * (3 * d.z * d.z - 1);
  out[7] = -kY2 * d.x * d.z;
  out[8] = kY22 * (d.x * d.x - d.y * d.y);
}

// f(d) = (top + bottom) / 2 + (top - bottom) / 2 x cos: the constant projects to
// c / Y0 (the sphere's area times Y0), the cosine is band 1 as it stands.
void SHEvalHemisphereLight(const Vec3& dir, const gfx::ColorValue& top,
                           const gfx::ColorValue& bottom, float red[kSHCount],
                           float green[kSHCount], float blue[kSHCount]) {
  const float t[3] = {top.r, top.g, top.b};
  const float b[3] = {bottom.r, bottom.g, bottom.b};
  float* out[3] = {red, green, blue};
  float l = length(dir);
  Vec3 d = l > 0 ? dir * (1 / l) : dir;
  for (int ch = 0; ch < 3; ++ch) {
    float* c = out[ch];
    for (int i = 0; i < kSHCount; ++i) c[i] = 0;
    c[0] = (t[ch] + b[ch]) / 2 / kY0;
    setBand1(c, d * ((t[ch] - b[ch]) / 2));
  }
}

void SHRotate(float out[kSHCount], const Mat44& m, const float in[kSHCount]) {
  Vec3 v = band1Vector(in);
  Sym3 q;
  band2Form(in, q);
  // v' = v M and q' = Mᵀ q M over the 3 x 3 rotation part.
  Vec3 rv{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
  float qm[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      qm[i][j] = q[i][0] * m.m[0][j] + q[i][1] * m.m[1][j] + q[i][2] * m.m[2][j];
  Sym3 rq;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rq[i][j] = m.m[0][i] * qm[0][j] + m.m[1][i] * qm[1][j] + m.m[2][i] * qm[2][j];
  out[0] = in[0];
  setBand1(out, rv);
  setBand2(out, rq);
}

}  // namespace host::gfxu
