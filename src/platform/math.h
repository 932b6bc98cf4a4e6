#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

// The math types every subsystem shares. All single precision, all plain values
// (trivial, no allocation, no virtuals), so they sit inside records of other
// subsystems and in hot loops as they are.
//
// Conventions the game data, the scripts and the renderer agree on:
// - Angles in a Vec3: x = yaw about the y axis, y = pitch about the x axis,
//   z = roll about the z axis, in radians.
// - Mat34 acts on column vectors (v' = M v): its columns are the rotated frame's
//   axes, and the frame looks along its negative z axis. The fourth float of each
//   row is layout only: products and inverses write 0 there, every other
//   operation leaves it to the caller.
// - Mat44 is in the device's row-vector layout (v' = v M, translation in row 3);
//   script positions are multiplied by 10 on the way in.
// - Quat is (x, y, z, w) with the scalar w; products are Hamilton products.

struct Mat34;
struct Quat;

struct Vec3 {
  float x, y, z;

  static constexpr Vec3 make(float x, float y, float z) { return {x, y, z}; }
  void zero() { x = y = z = 0.0f; }
  void set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
  }
  // The angles (yaw, pitch, roll) that Mat34::fromYpr turns back into m.
  void yprFromMat34(const Mat34& m);
  // Yaw and pitch that turn the frame's view axis (-z) onto d; roll 0.
  void yprFromDirection(const Vec3& d);
  // The angles of the rotation whose matrix is the transpose of Mat34::fromQuat(q).
  void yprFromQuat(const Quat& q);
};

constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(const Vec3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
constexpr Vec3 operator*(float f, const Vec3& a) { return a * f; }
constexpr float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float lengthSq(const Vec3& a) { return dot(a, a); }
inline float length(const Vec3& a) { return std::sqrt(lengthSq(a)); }

struct Mat34 {
  float m[3][4];

  static constexpr Mat34 identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

  // Ry(yaw) Rx(pitch) Rz(roll) of the angles (x yaw, y pitch, z roll). Inline: a
  // caller that reorders the elements (a device matrix) keeps them in registers.
  Mat34& fromYpr(const Vec3& ypr) { return fromYprValues(ypr.x, ypr.y, ypr.z); }
  Mat34& fromYprValues(float yaw, float pitch, float roll) {
    yprElements(yaw, pitch, roll, [this](int i, int j, float e) { m[i][j] = e; });
    return *this;
  }
  // The elements (row i, column j) of fromYprValues handed to put, for a caller that
  // stores them elsewhere (transposed into a device matrix) with no copy between: a
  // copy reads back a local in wider loads than its stores, and stalls.
  template <class Put>
  static void yprElements(float yaw, float pitch, float roll, Put&& put) {
    float cY, sY, cP, sP, cR, sR;
    cosSin(yaw, cY, sY);
    cosSin(pitch, cP, sP);
    cosSin(roll, cR, sR);
    put(0, 0, cR * cY + sR * sP * sY);
    put(0, 1, cR * sP * sY - sR * cY);
    put(0, 2, cP * sY);
    put(1, 0, sR * cP);
    put(1, 1, cR * cP);
    put(1, 2, -sP);
    put(2, 0, sR * sP * cY - cR * sY);
    put(2, 1, cR * sP * cY + sR * sY);
    put(2, 2, cP * cY);
  }
  // A zero angle (of either sign), as pitch and roll mostly are, takes no library
  // call: its cosine 1 and its sine, the zero itself, are exact.
  static void cosSin(float angle, float& c, float& s) {
    if (angle == 0.0f) {
      c = 1.0f;
      s = angle;
      return;
    }
    c = std::cos(angle);
    s = std::sin(angle);
  }
  // The rotation of a unit quaternion.
  inline Mat34& fromQuat(const Quat& q);
  // An axis shorter than 1e-3 leaves the matrix unchanged; others are normalised.
  Mat34& fromAxisAngle(float ax, float ay, float az, float angle);

  // R v and Rᵀ v of the rotation part.
  Vec3 rotate(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Vec3 rotateTransposed(const Vec3& v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }

  // this = a b and this = a bᵀ; either operand may be this.
  Mat34& mul(const Mat34& a, const Mat34& b) {
    float r[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return assignProduct(r);
  }
  Mat34& mulTransposed(const Mat34& a, const Mat34& b) {
    float r[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        r[i][j] = a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2];
    return assignProduct(r);
  }
  // The rotation part of this = source rᵀ (element i, j: row i of source . row j of r),
  // for aiming a frame held at r so that its content reaches source. The translation
  // column is kept; either operand may be this.
  Mat34& rotateBy(const Mat34& source, const Mat34& r) {
    float t[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        t[i][j] = source.m[i][0] * r.m[j][0] + source.m[i][1] * r.m[j][1] + source.m[i][2] * r.m[j][2];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = t[i][j];
    return *this;
  }
  // this = r this.
  Mat34& preMultiply(const Mat34& r) { return mul(r, *this); }
  // this = this r.
  Mat34& postMultiply(const Mat34& r) { return mul(*this, r); }

  Mat34& transpose() {
    swapElements(0, 1);
    swapElements(0, 2);
    swapElements(1, 2);
    return *this;
  }
  Mat34& transpose(const Mat34& a) { return fromTransposed(a); }
  Mat34& fromTransposed(const Mat34& a) {
    if (&a == this) return transpose();
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = a.m[j][i];
    return *this;
  }

  Mat34& scale(float f) {
    for (auto& row : m)
      for (int j = 0; j < 3; j++) row[j] *= f;
    return *this;
  }
  Mat34& add(const Mat34& a) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] += a.m[i][j];
    return *this;
  }

  // The inverse through the cofactors and the determinant. A singular matrix
  // (zero determinant, or one whose reciprocal overflows) has none: the target
  // becomes all zeros and the call answers false.
  bool invert(const Mat34& a);
  // Columns X = a's column 0 normalised, Z = X × a's column 1 normalised, Y = Z × X.
  // A vector of zero length is left as it is rather than divided by zero.
  Mat34& orthonormalize(const Mat34& a);

  // Sum of the squared differences of the nine elements: a cheap change test.
  float distanceSq(const Mat34& a) const {
    float sum = 0.0f;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        float d = m[i][j] - a.m[i][j];
        sum += d * d;
      }
    return sum;
  }

  void setRow(int i, const Vec3& v) {
    m[i][0] = v.x;
    m[i][1] = v.y;
    m[i][2] = v.z;
  }
  Vec3 getRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }

private:
  Mat34& assignProduct(const float r[3][3]) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
      m[i][3] = 0.0f;
    }
    return *this;
  }
  void swapElements(int i, int j) {
    float t = m[i][j];
    m[i][j] = m[j][i];
    m[j][i] = t;
  }
};

struct Mat44 {
  float m[4][4];

  static constexpr Mat44 identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
  // this = a b (row vectors: v a b); either operand may be this.
  Mat44& mul(const Mat44& a, const Mat44& b) {
    float r[4][4];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
        r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) m[i][j] = r[i][j];
    return *this;
  }

  Mat44& zero() {
    for (auto& row : m)
      for (float& e : row) e = 0.0f;
    return *this;
  }
  // The device matrix of a rotation and a script position (scaled by 10).
  Mat44& fromRotPos(const Mat34& r, const Vec3& p) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = r.m[j][i];
    return placeAt(p);
  }
  // fromRotPos of Mat34::fromYpr (ypr), built in place.
  Mat44& fromYprPos(const Vec3& ypr, const Vec3& p) {
    Mat34::yprElements(ypr.x, ypr.y, ypr.z, [this](int i, int j, float e) { m[j][i] = e; });
    return placeAt(p);
  }
  // The last column and row of fromRotPos.
  Mat44& placeAt(const Vec3& p) {
    for (int i = 0; i < 3; i++) m[i][3] = 0.0f;
    m[3][0] = p.x * 10.0f;
    m[3][1] = p.y * 10.0f;
    m[3][2] = p.z * 10.0f;
    m[3][3] = 1.0f;
    return *this;
  }
  // The signed 3x3 minor of element (r, c).
  float cofactor(int r, int c) const;
  // Developed along the first row.
  float determinant() const;
  Mat44 cofactorMatrix() const;
  Mat44& transpose() {
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++) {
        float t = m[i][j];
        m[i][j] = m[j][i];
        m[j][i] = t;
      }
    return *this;
  }
  // The transposed cofactor matrix over the determinant. A singular matrix has no
  // inverse: the target becomes all zeros and the call answers false.
  bool invert(const Mat44& a);
};

struct Quat {
  float x, y, z, w;

  Quat& scale(float f) {
    x *= f;
    y *= f;
    z *= f;
    w *= f;
    return *this;
  }
  Quat& scaledCopy(const Quat& q, float f) {
    *this = q;
    return scale(f);
  }
  Quat& add(const Quat& q) {
    x += q.x;
    y += q.y;
    z += q.z;
    w += q.w;
    return *this;
  }
  Quat& sum(const Quat& a, const Quat& b) {
    *this = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    return *this;
  }
  Quat& difference(const Quat& a, const Quat& b) {
    *this = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    return *this;
  }
  // The Hamilton product a b; either operand may be this.
  Quat& product(const Quat& a, const Quat& b) {
    *this = {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
             a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    return *this;
  }
  float lengthSq() const { return x * x + y * y + z * z + w * w; }
  // A zero quaternion becomes the identity (0, 0, 0, 1).
  Quat& normalize() {
    float len = std::sqrt(lengthSq());
    if (len == 0.0f) {
      *this = {0.0f, 0.0f, 0.0f, 1.0f};
      return *this;
    }
    float inv = 1.0f / len;
    return scale(inv);
  }
  // The conjugate over the squared length. A zero quaternion (or one whose
  // reciprocal length overflows) has no inverse: it becomes all zeros and the call
  // answers false.
  bool inverse() {
    float inv = 1.0f / lengthSq();
    if (!std::isfinite(inv)) {
      *this = {0.0f, 0.0f, 0.0f, 0.0f};
      return false;
    }
    *this = {-x * inv, -y * inv, -z * inv, w * inv};
    return true;
  }
  // Along the shortest arc; nearly equal ends blend linearly (not normalised).
  Quat& slerp(const Quat& a, const Quat& b, float t);
  // The largest-diagonal method; fromMatrix is the same for the same layout.
  Quat& fromMat34(const Mat34& m);
  Quat& fromMatrix(const Mat34& m) { return fromMat34(m); }
  // Rotations by -a about x, -b about y and -c about z, multiplied in this order.
  Quat& fromAngles(float a, float b, float c);
  // The inverse of fromAngles for |b| < π/2.
  void toAngles(float& a, float& b, float& c) const;
};

// Column c of the matrix as a vector, and its replacement.
inline Vec3 column(const Mat34& a, int c) { return {a.m[0][c], a.m[1][c], a.m[2][c]}; }
inline void setColumn(Mat34& a, int c, const Vec3& v) {
  a.m[0][c] = v.x;
  a.m[1][c] = v.y;
  a.m[2][c] = v.z;
}

inline Mat34& Mat34::fromQuat(const Quat& q) {
  m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  m[0][1] = 2.0f * (q.x * q.y - q.w * q.z);
  m[0][2] = 2.0f * (q.x * q.z + q.w * q.y);
  m[1][0] = 2.0f * (q.x * q.y + q.w * q.z);
  m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  m[1][2] = 2.0f * (q.y * q.z - q.w * q.x);
  m[2][0] = 2.0f * (q.x * q.z - q.w * q.y);
  m[2][1] = 2.0f * (q.y * q.z + q.w * q.x);
  m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return *this;
}

// Records of other subsystems embed these and copy them as bytes.
static_assert(std::is_trivial_v<Vec3> && sizeof(Vec3) == 12);
static_assert(std::is_trivial_v<Mat34> && sizeof(Mat34) == 48);
static_assert(std::is_trivial_v<Mat44> && sizeof(Mat44) == 64);
static_assert(std::is_trivial_v<Quat> && sizeof(Quat) == 16);

inline float floorFloat(float x) { return std::floor(x); }
// Value limited to [-|limit|, |limit|], keeping its sign.
inline float clampAbs(float value, float limit) {
  const float r = std::fabs(value / limit);
  return r > 1 ? value / r : value;
}
inline float minFloat(float a, float b) { return b > a ? a : b; }

// The run-time library's generator: state = state * 214013 + 2531011 (mod 2^32),
// answering (state >> 16) & 0x7FFF. Each thread has its own state, starting at 1;
// the main thread's is the one the noise set-up and the script natives share.
int RLRand();
void RLSRand(uint32_t seed);

// Perlin's reference gradient noise over 256-entry tables. NoiseInit draws its
// tables from the calling thread's RLRand; Noise2 runs it on first use. Calling
// NoiseInit again rebuilds the tables and must not overlap other noise calls.
void NoiseInit();
float Noise2(float x, float y);
// Octaves of Noise2: amplitude 1 first, then times amplitudeFactor and the
// coordinates times frequencyFactor for each next octave.
float FractalNoise2(float x, float y, float amplitudeFactor, float frequencyFactor, int octaves);
