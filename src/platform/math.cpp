#include "platform/math.h"

#include <atomic>
#include <mutex>

namespace {

constexpr float kHalfPi = 1.57079637f;

// Divides by the length unless it is zero, which has no direction to keep.
Vec3 normalizedOrKept(const Vec3& v) {
  float len = length(v);
  return len == 0.0f ? v : v * (1.0f / len);
}

}  // namespace

void Vec3::yprFromMat34(const Mat34& mat) {
  const auto& m = mat.m;
  if (m[2][2] == 0.0f && m[0][2] == 0.0f) {
    // Looking straight up or down only yaw and roll together are known: keep roll
    // 0 and put all of it into the yaw, so that the angles rebuild the matrix.
    x = std::atan2(-m[2][0], m[0][0]);
    y = m[1][2] <= 0.0f ? kHalfPi : -kHalfPi;
    z = 0.0f;
    return;
  }
  x = std::atan2(m[0][2], m[2][2]);
  z = std::atan2(m[1][0], m[1][1]);
  // cos(pitch) from the whole of row 1 rather than through cos(roll): at a roll
  // of exactly ±90 degrees the float cos(roll) has the wrong sign and would turn
  // the pitch by π.
  y = std::atan2(-m[1][2], std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1]));
}

void Vec3::yprFromDirection(const Vec3& d) {
  z = 0.0f;
  if (d.z != 0.0f || d.x != 0.0f) {
    x = std::atan2(-d.x, -d.z);
    y = std::atan2(d.y, std::sqrt(d.z * d.z + d.x * d.x));
  } else {
    x = 0.0f;
    y = d.y > 0.0f ? kHalfPi : -kHalfPi;
  }
}

void Vec3::yprFromQuat(const Quat& q) {
  float f = 1.0f - 2.0f * (q.z * q.z + q.x * q.x);
  float s = 2.0f * q.x * q.y - 2.0f * q.w * q.z;
  float fs = f * f + s * s;
  float pitch = std::atan2(-2.0f * (q.y * q.z + q.w * q.x), std::sqrt(fs));
  if (fs > 0.001f) {
    x = std::atan2(2.0f * q.x * q.z - 2.0f * q.w * q.y, 1.0f - 2.0f * (q.y * q.y + q.x * q.x));
    z = std::atan2(s, f);
  } else {
    x = std::atan2(-2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.z * q.z + q.y * q.y));
    z = 0.0f;
  }
  y = pitch;
}

Mat34& Mat34::fromAxisAngle(float ax, float ay, float az, float angle) {
  float lenSq = ax * ax + ay * ay + az * az;
  if (lenSq < 1e-6f) return *this;
  if (std::fabs(lenSq - 1.0f) > 1e-6f) {
    float len = std::sqrt(lenSq);
    ax /= len;
    ay /= len;
    az /= len;
  }
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  m[0][0] = t * ax * ax + c;
  m[0][1] = t * ax * ay - s * az;
  m[0][2] = t * ax * az + s * ay;
  m[1][0] = t * ax * ay + s * az;
  m[1][1] = t * ay * ay + c;
  m[1][2] = t * ay * az - s * ax;
  m[2][0] = t * ax * az - s * ay;
  m[2][1] = t * ay * az + s * ax;
  m[2][2] = t * az * az + c;
  return *this;
}

bool Mat34::invert(const Mat34& a) {
  // Signed 3x3 cofactors by cyclic index order.
  float cof[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cof[i][j] = a.m[i1][j1] * a.m[i2][j2] - a.m[i1][j2] * a.m[i2][j1];
    }
  float det = a.m[0][0] * cof[0][0] + a.m[0][1] * cof[0][1] + a.m[0][2] * cof[0][2];
  float inv = 1.0f / det;
  bool regular = std::isfinite(inv);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) m[i][j] = regular ? cof[j][i] * inv : 0.0f;
    m[i][3] = 0.0f;
  }
  return regular;
}

Mat34& Mat34::orthonormalize(const Mat34& a) {
  Vec3 x = normalizedOrKept(column(a, 0));
  Vec3 z = normalizedOrKept(cross(x, column(a, 1)));
  Vec3 y = normalizedOrKept(cross(z, x));
  setColumn(*this, 0, x);
  setColumn(*this, 1, y);
  setColumn(*this, 2, z);
  return *this;
}

float Mat44::cofactor(int r, int c) const {
  int rows[3], cols[3];
  for (int i = 0, n = 0; i < 4; i++)
    if (i != r) rows[n++] = i;
  for (int j = 0, n = 0; j < 4; j++)
    if (j != c) cols[n++] = j;
  auto e = [&](int i, int j) { return m[rows[i]][cols[j]]; };
  float minor = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
  return (r + c) % 2 == 0 ? minor : -minor;
}

float Mat44::determinant() const {
  float det = 0.0f;
  for (int c = 0; c < 4; c++) det += m[0][c] * cofactor(0, c);
  return det;
}

Mat44 Mat44::cofactorMatrix() const {
  Mat44 result;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) result.m[r][c] = cofactor(r, c);
  return result;
}

bool Mat44::invert(const Mat44& a) {
  float inv = 1.0f / a.determinant();
  if (!std::isfinite(inv)) {
    zero();
    return false;
  }
  Mat44 cof = a.cofactorMatrix();
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m[r][c] = cof.m[c][r] * inv;
  return true;
}

Quat& Quat::slerp(const Quat& a, const Quat& b, float t) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  Quat e = b;
  if (d < 0.0f) {
    e.scale(-1.0f);
    d = -d;
  }
  float wa = 1.0f - t, wb = t;
  if (1.0f - d > 0.0001f) {
    float theta = std::acos(d);
    float st = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / st;
    wb = std::sin(t * theta) / st;
  }
  *this = {a.x * wa + e.x * wb, a.y * wa + e.y * wb, a.z * wa + e.z * wb, a.w * wa + e.w * wb};
  return *this;
}

Quat& Quat::fromMat34(const Mat34& mat) {
  const auto& m = mat.m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    float r = std::sqrt(trace + 1.0f);
    float e = 0.5f / r;
    *this = {(m[2][1] - m[1][2]) * e, (m[0][2] - m[2][0]) * e, (m[1][0] - m[0][1]) * e, r / 2.0f};
    return *this;
  }
  int i = m[1][1] > m[0][0] ? 1 : 0;
  if (m[2][2] > m[i][i]) i = 2;
  int j = (i + 1) % 3, k = (j + 1) % 3;
  float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
  float h = s == 0.0f ? 0.0f : 0.5f / s;
  float q[3];
  q[i] = s / 2.0f;
  q[j] = (m[j][i] + m[i][j]) * h;
  q[k] = (m[k][i] + m[i][k]) * h;
  *this = {q[0], q[1], q[2], (m[k][j] - m[j][k]) * h};
  return *this;
}

Quat& Quat::fromAngles(float a, float b, float c) {
  Quat qa = {-std::sin(a / 2.0f), 0.0f, 0.0f, std::cos(a / 2.0f)};
  Quat qb = {0.0f, -std::sin(b / 2.0f), 0.0f, std::cos(b / 2.0f)};
  Quat qc = {0.0f, 0.0f, -std::sin(c / 2.0f), std::cos(c / 2.0f)};
  return product(qa, qb).product(*this, qc);
}

void Quat::toAngles(float& a, float& b, float& c) const {
  float f = 2.0f / lengthSq();
  if (!std::isfinite(f)) f = 0.0f;
  float p = f * (x * y - z * w);
  float r = 1.0f - f * (y * y + z * z);
  float len = std::sqrt(p * p + r * r);
  b = std::atan2(-f * (x * z + y * w), len);
  if (len > 1e-6f) {
    a = std::atan2(f * (y * z - x * w), 1.0f - f * (x * x + y * y));
    c = std::atan2(p, r);
  } else {
    a = std::atan2(-f * (y * z + x * w), 1.0f - f * (x * x + z * z));
    c = 0.0f;
  }
}

namespace {

thread_local uint32_t tRandState = 1;

}  // namespace

int RLRand() {
  tRandState = tRandState * 214013u + 2531011u;
  return int((tRandState >> 16) & 0x7FFF);
}

void RLSRand(uint32_t seed) { tRandState = seed; }

namespace {

constexpr int kNoiseSize = 256;
constexpr int kNoiseMask = kNoiseSize - 1;
// The tables repeat their first entries so that p[p[i] + j + 1] needs no wrap.
constexpr int kNoiseTableSize = kNoiseSize + kNoiseSize + 2;
constexpr float kNoiseOffset = 4096.0f;

int gNoisePerm[kNoiseTableSize];
float gNoiseGrad2[kNoiseTableSize][2];
std::atomic<bool> gNoiseReady{false};
std::mutex gNoiseInitMutex;

float gradientComponent() { return float((RLRand() & 511) - 256) / 256.0f; }

void buildNoiseTables() {
  for (int i = 0; i < kNoiseSize; i++) {
    gNoisePerm[i] = i;
    // The 1D and 3D gradients of the reference set-up are never read, but their
    // draws fix which generator values the 2D gradients and the shuffle get.
    gradientComponent();
    float gx = gradientComponent();
    float gy = gradientComponent();
    float len = std::sqrt(gx * gx + gy * gy);
    // Both components can draw 0; such a gradient stays zero instead of NaN.
    if (len != 0.0f) {
      gx /= len;
      gy /= len;
    }
    gNoiseGrad2[i][0] = gx;
    gNoiseGrad2[i][1] = gy;
    for (int k = 0; k < 3; k++) gradientComponent();
  }
  for (int i = kNoiseSize - 1; i > 0; i--) {
    int j = RLRand() & kNoiseMask;
    int t = gNoisePerm[i];
    gNoisePerm[i] = gNoisePerm[j];
    gNoisePerm[j] = t;
  }
  for (int i = 0; i < kNoiseSize + 2; i++) {
    gNoisePerm[kNoiseSize + i] = gNoisePerm[i];
    gNoiseGrad2[kNoiseSize + i][0] = gNoiseGrad2[i][0];
    gNoiseGrad2[kNoiseSize + i][1] = gNoiseGrad2[i][1];
  }
}

// The lattice cell and the offset in it, as the reference takes them from the
// truncated coordinate. Beyond 2^24 every float is whole, so the value is reduced
// exactly to the same cell first; that keeps the int conversion defined, and a
// NaN or infinite coordinate lands in cell 0.
struct LatticePoint {
  int cell0, cell1;
  float r0, r1;
};

LatticePoint latticePoint(float coordinate) {
  float t = coordinate + kNoiseOffset;
  if (!(std::fabs(t) < 16777216.0f)) t = std::isfinite(t) ? std::fmod(t, float(kNoiseSize)) : 0.0f;
  int whole = int(t);
  LatticePoint p;
  p.cell0 = whole & kNoiseMask;
  p.cell1 = (p.cell0 + 1) & kNoiseMask;
  p.r0 = t - float(whole);
  p.r1 = p.r0 - 1.0f;
  return p;
}

float sCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float lerp(float t, float a, float b) { return a + t * (b - a); }
float gradientDot(int g, float rx, float ry) { return rx * gNoiseGrad2[g][0] + ry * gNoiseGrad2[g][1]; }

// Builds the tables unless `onlyOnce` finds them built already.
void initNoise(bool onlyOnce) {
  std::lock_guard<std::mutex> guard(gNoiseInitMutex);
  if (onlyOnce && gNoiseReady.load(std::memory_order_relaxed)) return;
  buildNoiseTables();
  gNoiseReady.store(true, std::memory_order_release);
}

}  // namespace

void NoiseInit() { initNoise(false); }

float Noise2(float x, float y) {
  if (!gNoiseReady.load(std::memory_order_acquire)) initNoise(true);
  LatticePoint px = latticePoint(x);
  LatticePoint py = latticePoint(y);
  int i = gNoisePerm[px.cell0];
  int j = gNoisePerm[px.cell1];
  int b00 = gNoisePerm[i + py.cell0];
  int b10 = gNoisePerm[j + py.cell0];
  int b01 = gNoisePerm[i + py.cell1];
  int b11 = gNoisePerm[j + py.cell1];
  float sx = sCurve(px.r0);
  float sy = sCurve(py.r0);
  float a = lerp(sx, gradientDot(b00, px.r0, py.r0), gradientDot(b10, px.r1, py.r0));
  float b = lerp(sx, gradientDot(b01, px.r0, py.r1), gradientDot(b11, px.r1, py.r1));
  return lerp(sy, a, b);
}

float FractalNoise2(float x, float y, float amplitudeFactor, float frequencyFactor, int octaves) {
  float sum = 0.0f;
  float amplitude = 1.0f;
  for (int o = 0; o < octaves; o++) {
    sum += amplitude * Noise2(x, y);
    amplitude *= amplitudeFactor;
    x *= frequencyFactor;
    y *= frequencyFactor;
  }
  return sum;
}
