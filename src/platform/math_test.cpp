/*
 * Exercises the vector, matrix and quaternion types, the random generator and the noise against
 * hand-computed values and against each other. Conversions are mostly checked as round trips or by
 * building the same rotation a second way, with tolerances that allow for float rounding. A
 * tolerance of 0 or an exact comparison marks results that must match bit for bit or up to sign,
 * such as a call whose target is also its operand. The generator and the noise tables outlive a
 * test, so the tests that depend on their values seed the generator first.
 */
#include "platform/math.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079637f;

// Compares the nine rotation elements only. The fourth float of a row is left to the caller by
// most operations, so in many of these matrices it was never set and must not be read.
void expectMatNear(const Mat34& a, const Mat34& b, float tolerance) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

void expectMat44Near(const Mat44& a, const Mat44& b, float tolerance) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << "," << j;
}

// M v for a column vector, written with getRow and dot so that it does not depend on the product
// code under test.
Vec3 apply(const Mat34& m, const Vec3& v) {
  return {dot(m.getRow(0), v), dot(m.getRow(1), v), dot(m.getRow(2), v)};
}

// Equal as rotations: q and -q are the same one.
void expectSameRotation(const Quat& a, const Quat& b, float tolerance) {
  // A negative dot product means the two lie in opposite halves of the quaternion space, so b is
  // negated before the components are compared.
  float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, tolerance);
  EXPECT_NEAR(a.y, sign * b.y, tolerance);
  EXPECT_NEAR(a.z, sign * b.z, tolerance);
  EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

Quat unitQuat(float x, float y, float z, float w) { return Quat{x, y, z, w}.normalize(); }

// Yaw and roll stay within ±π and pitch inside ±π/2, the ranges the conversion back answers in; an
// angle outside them would return as a different but equivalent triple. The last two entries put
// the roll on a float quarter turn, and 1.55 and -1.5 bring the pitch close to the vertical.
const Vec3 kAngleTable[] = {
    {0.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.0f},     {0.0f, 0.7f, 0.0f},   {0.0f, 0.0f, -0.9f},
    {1.2f, -0.4f, 2.5f},  {-2.9f, 1.3f, -3.0f},   {3.1415f, 0.3f, 0.1f},    {3.0f, -1.5f, 1.0f},
    {-0.1f, 1.55f, 0.2f}, {2.0f, -0.01f, -kHalfPi}, {0.3f, 0.4f, kHalfPi},
};

TEST(MathTest, YprRoundTripThroughTheMatrix) {
  for (const Vec3& a : kAngleTable) {
    SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
    Mat34 m;
    m.fromYpr(a);
    Vec3 back;
    back.yprFromMat34(m);
    // The tolerance is wider than for matrices because yaw and roll are read from elements scaled
    // by cos(pitch). At pitch 1.55 that is about 0.021, which magnifies a rounding error nearly 50
    // times.
    EXPECT_NEAR(back.x, a.x, 2e-5f);
    EXPECT_NEAR(back.y, a.y, 2e-5f);
    EXPECT_NEAR(back.z, a.z, 2e-5f);
  }
}

TEST(MathTest, FromYprIsYawThenPitchThenRollAboutTheirAxes) {
  for (const Vec3& a : kAngleTable) {
    Mat34 ry = Mat34::identity(), rx = Mat34::identity(), rz = Mat34::identity();
    ry.fromAxisAngle(0, 1, 0, a.x);
    rx.fromAxisAngle(1, 0, 0, a.y);
    rz.fromAxisAngle(0, 0, 1, a.z);
    Mat34 expected;
    // Ry Rx Rz: postMultiply appends the roll on the right, so a column vector is rolled first,
    // then pitched, then yawed.
    expected.mul(ry, rx).postMultiply(rz);
    Mat34 m;
    expectMatNear(m.fromYprValues(a.x, a.y, a.z), expected, 1e-6f);
  }
}

// Hand-built matrices with exact zeros, as data files carry them.
TEST(MathTest, YprFromMatrixLookingStraightUpOrDown) {
  struct Case {
    // Here pitch holds the sine of the pitch, 1 or -1, and not an angle.
    float yaw, pitch, roll;
  };
  const Case cases[] = {{0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.8f, 1.0f, 0.0f},
                        {0.8f, 1.0f, 0.3f}, {-2.0f, -1.0f, 0.5f}, {3.0f, -1.0f, -1.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
    // fromYpr with cos(pitch) exactly 0 and sin(pitch) = ±1.
    float cY = std::cos(c.yaw), sY = std::sin(c.yaw), cR = std::cos(c.roll), sR = std::sin(c.roll);
    float sP = c.pitch;
    Mat34 m = Mat34::identity();
    // The zeros in column 2 are written out because the float cosine of kHalfPi is not exactly 0,
    // so fromYpr would not produce the exact zeros that select the vertical branch.
    m.setRow(0, {cR * cY + sR * sP * sY, cR * sP * sY - sR * cY, 0.0f});
    m.setRow(1, {0.0f, 0.0f, -sP});
    m.setRow(2, {sR * sP * cY - cR * sY, cR * sP * cY + sR * sY, 0.0f});
    Vec3 a;
    a.yprFromMat34(m);
    EXPECT_FLOAT_EQ(a.y, sP * kHalfPi);
    // The yaw is not compared with the input, since it takes in the roll as well: yaw 0.8 and roll
    // 0.3 looking up give 0.8 - 0.3 = 0.5, while -2.0 and 0.5 looking down give -1.5. The rebuilt
    // matrix is what has to agree.
    EXPECT_EQ(a.z, 0.0f);
    Mat34 rebuilt;
    expectMatNear(rebuilt.fromYpr(a), m, 1e-6f);
  }
}

TEST(MathTest, YprFromMatrixWithExactQuarterTurnRoll) {
  Mat34 m = Mat34::identity();
  // A roll of +90 degrees with m[1][1] exactly 0. The roll is atan2(1, 0), and the pitch divides
  // by the length of row 1's first two elements, which is 1 although cos(roll) is 0.
  m.setRow(0, {0.0f, -1.0f, 0.0f});
  m.setRow(1, {1.0f, 0.0f, 0.0f});
  Vec3 a;
  a.yprFromMat34(m);
  EXPECT_FLOAT_EQ(a.x, 0.0f);
  EXPECT_FLOAT_EQ(a.y, 0.0f);
  EXPECT_FLOAT_EQ(a.z, kHalfPi);
  Mat34 rebuilt;
  expectMatNear(rebuilt.fromYpr(a), m, 1e-6f);
}

TEST(MathTest, YprFromDirectionAimsTheViewAxis) {
  struct Case {
    Vec3 d;
    float yaw, pitch;
  };
  // The zero vector counts as looking down, because only a positive y gives the upward pitch. For
  // (0, 0, 5) the yaw is -π and not π: negating x = 0 gives -0, and atan2(-0, -5) is -π. For (-1,
  // 1, -1) the yaw is atan2(1, 1) and the pitch atan2(1, √2).
  const Case cases[] = {{{0, 0, -1}, 0.0f, 0.0f},       {{0, 2, 0}, 0.0f, kHalfPi},
                        {{0, -3, 0}, 0.0f, -kHalfPi},   {{0, 0, 0}, 0.0f, -kHalfPi},
                        {{1, 0, 0}, -kHalfPi, 0.0f},    {{0, 0, 5}, -kPi, 0.0f},
                        {{-1, 1, -1}, 0.785398f, 0.61547971f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d.x << " " << c.d.y << " " << c.d.z);
    Vec3 a;
    a.yprFromDirection(c.d);
    EXPECT_NEAR(a.x, c.yaw, 1e-6f);
    EXPECT_NEAR(a.y, c.pitch, 1e-6f);
    EXPECT_EQ(a.z, 0.0f);
    // A zero direction has no unit vector to compare with; the division below would turn it into
    // NaN.
    if (lengthSq(c.d) == 0.0f) continue;
    Mat34 m;
    Vec3 view = apply(m.fromYpr(a), {0, 0, -1});
    Vec3 unit = c.d * (1.0f / length(c.d));
    EXPECT_NEAR(view.x, unit.x, 1e-6f);
    EXPECT_NEAR(view.y, unit.y, 1e-6f);
    EXPECT_NEAR(view.z, unit.z, 1e-6f);
  }
}

TEST(MathTest, FromAxisAngle) {
  Mat34 m = Mat34::identity();
  // Seven times the identity is no rotation, so writing even a zero turn into the matrix would
  // show.
  m.scale(7.0f);
  Mat34 before = m;
  // The squared length is 2.5e-7, below the limit of 1e-6, so the call returns before it writes an
  // element.
  m.fromAxisAngle(0.0f, 0.0f, 0.0005f, 1.0f);
  EXPECT_EQ(m.distanceSq(before), 0.0f);

  Mat34 roll;
  expectMatNear(m.fromAxisAngle(0, 0, 2, 0.6f), roll.fromYprValues(0, 0, 0.6f), 1e-6f);
  // (3, -6, 9) is three times (1, -2, 3), whose length is √14, so both calls must turn about the
  // same unit axis.
  Vec3 axis = Vec3::make(1, -2, 3) * (1.0f / std::sqrt(14.0f));
  Mat34 unit;
  expectMatNear(m.fromAxisAngle(3, -6, 9, -1.1f), unit.fromAxisAngle(axis.x, axis.y, axis.z, -1.1f), 1e-6f);
  // A rotation leaves its own axis where it is.
  Vec3 kept = apply(m, axis);
  EXPECT_NEAR(kept.x, axis.x, 1e-6f);
  EXPECT_NEAR(kept.y, axis.y, 1e-6f);
  EXPECT_NEAR(kept.z, axis.z, 1e-6f);
}

TEST(MathTest, ProductsTransposesAndTheLayoutFloat) {
  Mat34 a, b;
  a.fromYprValues(0.3f, -0.7f, 1.9f);
  b.fromYprValues(-2.2f, 0.4f, 0.1f);
  for (auto* mat : {&a, &b})
    for (auto& row : mat->m) row[3] = 42.0f;

  Mat34 ab;
  ab.mul(a, b);
  for (auto& row : ab.m) EXPECT_EQ(row[3], 0.0f);
  Vec3 v = {0.5f, -1.5f, 2.0f};
  // The product applies its right operand first, so b acts on v before a does.
  Vec3 viaProduct = apply(ab, v), viaSteps = apply(a, apply(b, v));
  EXPECT_NEAR(viaProduct.x, viaSteps.x, 1e-5f);
  EXPECT_NEAR(viaProduct.y, viaSteps.y, 1e-5f);
  EXPECT_NEAR(viaProduct.z, viaSteps.z, 1e-5f);

  Mat34 bt = Mat34::identity(), abt, abt2;
  // Transposing must leave this float alone, whereas the products above write 0 to it.
  bt.m[0][3] = 7.0f;
  bt.fromTransposed(b);
  EXPECT_EQ(bt.m[0][3], 7.0f);
  EXPECT_EQ(bt.m[2][0], b.m[0][2]);
  expectMatNear(abt.mulTransposed(a, b), abt2.mul(a, bt), 1e-6f);

  Mat34 pre = b, post = a;
  expectMatNear(pre.preMultiply(a), ab, 1e-6f);
  expectMatNear(post.postMultiply(b), ab, 1e-6f);
  EXPECT_EQ(pre.m[1][3], 0.0f);
  EXPECT_EQ(post.m[2][3], 0.0f);

  Mat34 self = a;
  // Transposes in place, then once more with the matrix as its own source. That second call has to
  // swap pairs: a plain element copy would read elements it had already overwritten and leave the
  // matrix symmetric.
  self.transpose().transpose(self);
  expectMatNear(self, a, 0.0f);
  Mat34 t;
  expectMatNear(t.transpose(a).transpose(), a, 0.0f);
  EXPECT_EQ(a.getRow(1).y, a.m[1][1]);

  Mat34 sum = a;
  sum.add(b).scale(2.0f);
  EXPECT_FLOAT_EQ(sum.m[2][1], 2.0f * (a.m[2][1] + b.m[2][1]));
  Mat34 shifted = a;
  shifted.m[0][0] += 0.5f;
  shifted.m[2][1] -= 0.25f;
  shifted.m[1][3] = 9.0f;
  // 0.5² + 0.25² = 0.3125; the changed fourth float does not count.
  EXPECT_FLOAT_EQ(shifted.distanceSq(a), 0.3125f);
}

TEST(MathTest, RotateByTakesTheRowsOfBothAndKeepsTheTranslation) {
  const float quarter = 1.57079632679f;
  Mat34 yaw;
  yaw.fromYprValues(quarter, 0, 0);
  const Mat34 byHand = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}};
  expectMatNear(yaw, byHand, 1e-6f);
  const Mat34 source = {{{1, 2, 3, 10}, {4, 5, 6, 11}, {7, 8, 9, 12}}};
  // Element i, j: row i of the source with row j of the yaw.
  const Mat34 expected = {{{3, 2, -1, 10}, {6, 5, -4, 11}, {9, 8, -7, 12}}};
  // Starting from a copy of source supplies the translation column 10, 11, 12 that rotateBy must
  // keep.
  Mat34 aimed = source;
  // Row 0 of source is (1, 2, 3). Its dot products with the yaw's rows (0, 0, 1), (0, 1, 0) and
  // (-1, 0, 0) are 3, 2 and -1, the first row expected.
  expectMatNear(aimed.rotateBy(source, yaw), expected, 1e-6f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(aimed.m[i][3], source.m[i][3]);
  Mat34 onItself = source;
  // The target is also an operand, so the result must be gathered before it is stored. Small whole
  // numbers keep it exact.
  expectMatNear(onItself.rotateBy(onItself, byHand), expected, 0.0f);
}

TEST(MathTest, Mat34InverseAndSingularInput) {
  Mat34 a = Mat34::identity();
  a.setRow(0, {2.0f, 1.0f, 0.0f});
  a.setRow(1, {0.5f, 3.0f, -1.0f});
  a.setRow(2, {1.0f, 0.0f, 4.0f});
  // The determinant of the 3x3 part is 2·12 - 1·3 = 21; these fives must not enter the inverse.
  for (auto& row : a.m) row[3] = 5.0f;
  Mat34 inv;
  ASSERT_TRUE(inv.invert(a));
  Mat34 product;
  expectMatNear(product.mul(a, inv), Mat34::identity(), 1e-6f);
  for (auto& row : inv.m) EXPECT_EQ(row[3], 0.0f);

  // The cofactors are complete before the first element is written, so inverting in place gives
  // the very same floats.
  Mat34 self = a;
  EXPECT_TRUE(self.invert(self));
  expectMatNear(self, inv, 0.0f);

  Mat34 singular = a;
  // Row 2 is twice row 0, and with these values the float determinant is exactly 0. Its reciprocal
  // is infinite, which is what invert tests for.
  singular.setRow(2, singular.getRow(0) * 2.0f);
  Mat34 result = Mat34::identity();
  EXPECT_FALSE(result.invert(singular));
  for (auto& row : result.m)
    for (float e : row) EXPECT_EQ(e, 0.0f);
  Mat34 tiny = Mat34::identity();
  // This matrix has an inverse on paper, but its determinant of 1e-60 underflows to 0 in single
  // precision and it is treated as singular.
  tiny.scale(1e-20f);
  EXPECT_FALSE(result.invert(tiny));
}

TEST(MathTest, Orthonormalize) {
  Mat34 skewed = Mat34::identity();
  skewed.setRow(0, {2.0f, 0.3f, 0.1f});
  skewed.setRow(1, {0.1f, 1.5f, -0.2f});
  skewed.setRow(2, {-0.2f, 0.4f, 0.7f});
  Mat34 o;
  o.orthonormalize(skewed);
  Mat34 check;
  expectMatNear(check.mulTransposed(o, o), Mat34::identity(), 1e-6f);
  // Column 0 is only scaled, so the ratios between its elements stay those of the input; columns 1
  // and 2 are the ones that turn.
  EXPECT_NEAR(o.m[1][0] / o.m[0][0], 0.1f / 2.0f, 1e-6f);
  EXPECT_NEAR(o.m[2][0] / o.m[0][0], -0.2f / 2.0f, 1e-6f);

  Mat34 zero = Mat34::identity();
  zero.scale(0.0f);
  o.orthonormalize(zero);
  for (auto& row : o.m)
    for (int j = 0; j < 3; j++) EXPECT_EQ(row[j], 0.0f);
}

TEST(MathTest, QuaternionsAndMatricesConvertBothWays) {
  // Each branch of fromMat34: positive trace, and the x, y and z diagonal largest.
  const Quat cases[] = {unitQuat(0.1f, 0.2f, 0.3f, 0.9f), unitQuat(0.9f, 0.2f, -0.1f, 0.1f),
                        unitQuat(0.1f, -0.95f, 0.2f, 0.05f), unitQuat(-0.2f, 0.1f, 0.97f, 0.0f),
                        unitQuat(0, 0, 0, 1), unitQuat(1, 0, 0, 0)};
  for (const Quat& q : cases) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    Mat34 m;
    m.fromQuat(q);
    Mat34 orthonormal;
    expectMatNear(orthonormal.mulTransposed(m, m), Mat34::identity(), 1e-6f);
    Quat back;
    // The signs can differ: in the third case y is negative, but fromMat34 takes the largest
    // component from a square root and so returns the negated quaternion.
    expectSameRotation(back.fromMat34(m), q, 1e-6f);
    Quat same;
    expectSameRotation(same.fromMatrix(m), back, 0.0f);
  }
  for (const Vec3& a : kAngleTable) {
    Mat34 m;
    m.fromYpr(a);
    Quat q;
    Mat34 back;
    expectMatNear(back.fromQuat(q.fromMat34(m)), m, 2e-6f);
  }
}

TEST(MathTest, YprFromQuatReadsTheTransposedRotation) {
  const Quat cases[] = {unitQuat(0.1f, 0.2f, 0.3f, 0.9f), unitQuat(-0.5f, 0.4f, 0.1f, 0.7f),
                        unitQuat(0.3f, -0.8f, 0.2f, 0.4f), unitQuat(0.5f, 0.5f, -0.5f, 0.5f),
                        // pitch ±90 degrees: the branch with roll 0
                        unitQuat(0.70710678f, 0, 0, 0.70710678f), unitQuat(-0.6f, 0.3f, 0.3f, 0.6f)};
  for (const Quat& q : cases) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    Vec3 a;
    a.yprFromQuat(q);
    Mat34 rotation, rebuilt;
    // fromQuat gives the rotation itself; the angles belong to its transpose, hence the swap
    // before comparing.
    rotation.fromQuat(q).transpose();
    expectMatNear(rebuilt.fromYpr(a), rotation, 2e-6f);
  }
  Vec3 a;
  // A quarter turn about x leaves f and s near 0, so their squared sum is under 0.001 and the roll
  // is set to exactly 0 while the yaw takes the rest.
  a.yprFromQuat(unitQuat(0.70710678f, 0, 0, 0.70710678f));
  EXPECT_EQ(a.z, 0.0f);
}

TEST(MathTest, AnglesOfQuaternionsRoundTrip) {
  const Vec3 cases[] = {{0, 0, 0}, {0.4f, 0, 0}, {0, -0.6f, 0}, {0, 0, 1.1f},
                        {1.0f, 0.5f, -2.0f}, {-3.0f, 1.4f, 2.9f}, {2.5f, -1.2f, 0.3f}};
  for (const Vec3& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    Quat q;
    q.fromAngles(c.x, c.y, c.z);
    EXPECT_NEAR(q.lengthSq(), 1.0f, 1e-6f);
    float a, b, cc;
    q.toAngles(a, b, cc);
    EXPECT_NEAR(a, c.x, 2e-5f);
    EXPECT_NEAR(b, c.y, 2e-5f);
    EXPECT_NEAR(cc, c.z, 2e-5f);
    // The length does not matter to toAngles.
    Quat longer = q;
    longer.scale(3.0f).toAngles(a, b, cc);
    EXPECT_NEAR(a, c.x, 2e-5f);
  }
  Quat about;
  Mat34 m, expected;
  // fromAngles turns by the negated angle, so 0.7 about x equals an axis rotation of -0.7.
  m.fromQuat(about.fromAngles(0.7f, 0, 0));
  expectMatNear(m, expected.fromAxisAngle(1, 0, 0, -0.7f), 1e-6f);
  float a = 1, b = 1, c = 1;
  // 2 / 0 is infinite and toAngles replaces it by 0. The cosine terms then become 1 and the sine
  // terms 0, so the angles are finite.
  Quat{0, 0, 0, 0}.toAngles(a, b, c);
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
}

TEST(MathTest, QuaternionProductsAndInverses) {
  Quat a = unitQuat(0.2f, -0.4f, 0.1f, 0.8f), b = unitQuat(-0.6f, 0.1f, 0.3f, 0.5f);
  Quat ab;
  ab.product(a, b);
  Mat34 ma, mb, mab, expected;
  // Quaternion and matrix products keep the same order: in both, b acts first.
  expectMatNear(mab.fromQuat(ab), expected.mul(ma.fromQuat(a), mb.fromQuat(b)), 1e-6f);
  Quat self = a;
  // The new components are computed together before they are assigned, so overwriting an operand
  // changes nothing.
  self.product(self, b);
  expectSameRotation(self, ab, 0.0f);

  // The basis rules i j = k, j i = -k and i i = -1 fix the handedness and the operand order.
  Quat i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, k;
  EXPECT_EQ(k.product(i, j).z, 1.0f);
  EXPECT_EQ(k.product(j, i).z, -1.0f);
  EXPECT_EQ(k.product(i, i).w, -1.0f);

  // The squared length is 14.25, so the conjugate alone would not be an inverse; the division by
  // it is tested too.
  Quat q = {0.5f, -1.0f, 2.0f, 3.0f};
  Quat inv = q;
  EXPECT_TRUE(inv.inverse());
  Quat one;
  one.product(q, inv);
  expectSameRotation(one, Quat{0, 0, 0, 1}, 1e-6f);

  // The square of 1e-25 underflows to 0, so this quaternion fails in the same way as the zero one.
  for (Quat singular : {Quat{0, 0, 0, 0}, Quat{1e-25f, 0, 0, 0}}) {
    EXPECT_FALSE(singular.inverse());
    EXPECT_EQ(singular.x, 0.0f);
    EXPECT_EQ(singular.w, 0.0f);
  }

  Quat s, d, c;
  s.sum(a, b);
  d.difference(s, b);
  expectSameRotation(d, a, 1e-7f);
  c.scaledCopy(a, 2.0f).add(b);
  EXPECT_FLOAT_EQ(c.y, 2.0f * a.y + b.y);
}

TEST(MathTest, NormalizeAndSlerp) {
  Quat zero = {0, 0, 0, 0};
  zero.normalize();
  EXPECT_EQ(zero.w, 1.0f);
  EXPECT_EQ(zero.x, 0.0f);
  // The length is 5, giving 3/5 and 4/5.
  Quat q = {0, 3, 0, 4};
  q.normalize();
  EXPECT_FLOAT_EQ(q.y, 0.6f);
  EXPECT_FLOAT_EQ(q.w, 0.8f);

  Quat identity = {0, 0, 0, 1};
  Quat quarter;
  quarter.fromAngles(0, 0, -kHalfPi);  // +90 degrees about z
  Quat half, expected;
  half.slerp(identity, quarter, 0.5f);
  // Half of a quarter turn is 45 degrees. The value stays in expected and is compared again below.
  expectSameRotation(half, expected.fromAngles(0, 0, -kHalfPi / 2.0f), 1e-6f);
  expectSameRotation(half.slerp(identity, quarter, 0.0f), identity, 1e-6f);
  expectSameRotation(half.slerp(identity, quarter, 1.0f), quarter, 1e-6f);

  // The far representation of the same end still takes the short way.
  Quat flipped = quarter;
  flipped.scale(-1.0f);
  // The dot product with flipped is about -0.707, so slerp negates its copy of that end. It then
  // blends across 45 degrees of quaternion angle rather than 135, which would reach another
  // rotation.
  half.slerp(identity, flipped, 0.5f);
  EXPECT_GT(half.w, 0.0f);
  expectSameRotation(half, expected, 1e-6f);

  // Ends 0.00005 apart in their dot product blend linearly, unnormalised.
  Quat a = {0, 0, 0, 1};
  Quat b = {0.01f, 0, 0, 0.99995f};
  // Guards the inputs: above this threshold slerp would use sine weights and the exact comparisons
  // below would test the wrong branch.
  ASSERT_LT(1.0f - (a.x * b.x + a.w * b.w), 0.0001f);
  Quat blend;
  blend.slerp(a, b, 0.25f);
  EXPECT_EQ(blend.x, 0.01f * 0.25f);
  EXPECT_EQ(blend.w, 1.0f * 0.75f + 0.99995f * 0.25f);
}

TEST(MathTest, DeviceMatrices) {
  Mat44 m;
  m.fromRotPos(Mat34::identity(), {1, 2, 3});
  EXPECT_EQ(m.m[3][0], 10.0f);
  EXPECT_EQ(m.m[3][1], 20.0f);
  EXPECT_EQ(m.m[3][2], 30.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[0][3], 0.0f);

  // Row vectors: the x axis goes where the rotation's column 0 points.
  Mat34 r;
  r.fromYprValues(0.4f, -0.3f, 1.2f);
  m.fromRotPos(r, {0, 0, 0});
  for (int c = 0; c < 3; c++) EXPECT_EQ(m.m[0][c], r.m[c][0]);

  Mat44 a = {{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 1}, {5, -2, 1, 1}}};
  // Along the first row only columns 0 and 2 are nonzero: 2·9 + 1·18 = 36.
  EXPECT_FLOAT_EQ(a.determinant(), 36.0f);
  EXPECT_FLOAT_EQ(a.cofactor(0, 1), -3.0f);
  EXPECT_FLOAT_EQ(a.cofactor(0, 2), 18.0f);
  Mat44 cof = a.cofactorMatrix();
  EXPECT_EQ(cof.m[2][3], a.cofactor(2, 3));
  Mat44 inv;
  ASSERT_TRUE(inv.invert(a));
  Mat44 product;
  // The loops below accumulate into the elements, so they have to start at zero. The product is
  // written out by hand to check invert without relying on mul.
  product.zero();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) product.m[i][j] += a.m[i][k] * inv.m[k][j];
  Mat44 unit = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  expectMat44Near(product, unit, 1e-6f);
  // invert keeps the cofactors in a matrix of its own, so the target may be the source.
  Mat44 self = a;
  ASSERT_TRUE(self.invert(self));
  expectMat44Near(self, inv, 0.0f);

  Mat44 t = a;
  t.transpose();
  EXPECT_EQ(t.m[3][0], a.m[0][3]);
  EXPECT_EQ(t.m[0][3], a.m[3][0]);

  Mat44 singular = a;
  // The last row becomes the sum of the first two, and with small whole numbers the determinant is
  // exactly 0.
  for (int c = 0; c < 4; c++) singular.m[3][c] = singular.m[0][c] + singular.m[1][c];
  // Starts as the identity so that the zeros can only come from the failed call.
  Mat44 none = unit;
  EXPECT_FALSE(none.invert(singular));
  Mat44 zeros;
  expectMat44Near(none, zeros.zero(), 0.0f);
}

TEST(MathTest, FloorFloat) {
  // Rounds towards negative infinity, where a conversion to int would give -1.
  EXPECT_EQ(floorFloat(-1.5f), -2.0f);
  EXPECT_EQ(floorFloat(2.0f), 2.0f);
  EXPECT_EQ(floorFloat(2.75f), 2.0f);
}

TEST(MathTest, GeneratorSequenceIsPerThreadFromOne) {
  // The state belongs to the thread and may have been advanced by other tests, so it is set before
  // the sequence is compared.
  RLSRand(1);
  // The first step gives 1·214013 + 2531011 = 2745024, and shifted right by 16 bits that is 41.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int value : expected) EXPECT_EQ(RLRand(), value);
  RLSRand(12345);
  int first = RLRand();
  // The state becomes 2644521496; its upper half is 40352, and the 15-bit mask takes off 32768.
  EXPECT_EQ(first, 7584);
  RLSRand(12345);
  EXPECT_EQ(RLRand(), first);
  std::vector<int> other;
  // A new thread starts from state 1, whatever this one was seeded with. The join has to come
  // before other is read.
  std::thread([&] {
    for (int i = 0; i < 3; i++) other.push_back(RLRand());
  }).join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467, 6334}));
}

TEST(MathTest, NoiseValuesFromTheInitialGenerator) {
  // Seeding comes first because NoiseInit draws its tables from this thread's generator; the
  // pinned values hold only for a start at 1.
  RLSRand(1);
  NoiseInit();
  // Pinned: any change to the set-up order or the sampling shows here.
  const struct {
    float x, y, value;
  } pinned[] = {{0.5f, 0.5f, -0.17685002f},
                {0.25f, 0.75f, 0.14111847f},
                {10.3f, -4.7f, 0.11334075f},
                {-123.45f, 67.8f, 0.04466527f}};
  for (const auto& p : pinned) EXPECT_FLOAT_EQ(Noise2(p.x, p.y), p.value) << p.x << "," << p.y;

  // Zero on every lattice point, continuous between them, bounded.
  for (float x : {0.0f, 1.0f, -7.0f, 200.0f}) EXPECT_EQ(Noise2(x, 3.0f), 0.0f);
  EXPECT_NEAR(Noise2(0.3f, 0.4f), Noise2(0.3001f, 0.4f), 1e-3f);
  for (int i = 0; i < 400; i++) {
    // The steps visit many different offsets within the cells, with x rising to about 69 and y
    // falling to about -36.
    float v = Noise2(i * 0.173f, i * -0.091f);
    EXPECT_LE(std::fabs(v), 1.0f);
  }
  // Periodic over the 256-cell tables, and defined for any float.
  EXPECT_FLOAT_EQ(Noise2(0.3f, 0.4f), Noise2(256.3f, 0.4f));
  for (float bad : {1e30f, -1e30f, INFINITY, NAN}) EXPECT_TRUE(std::isfinite(Noise2(bad, 0.5f)));

  // The coordinates double for each octave and the amplitudes are 1, 0.75 and 0.75² = 0.5625.
  float sum = Noise2(1.3f, 2.1f) + 0.75f * Noise2(2.6f, 4.2f) + 0.5625f * Noise2(5.2f, 8.4f);
  EXPECT_FLOAT_EQ(FractalNoise2(1.3f, 2.1f, 0.75f, 2.0f, 3), sum);
  EXPECT_EQ(FractalNoise2(1.3f, 2.1f, 0.75f, 2.0f, 0), 0.0f);

  // The set-up consumed the generator: a second one after it builds other tables.
  NoiseInit();
  EXPECT_NE(Noise2(10.3f, -4.7f), pinned[2].value);
}

TEST(MathTest, ClampAbsKeepsTheSignWithinTheLimitAndMinFloatPrefersB) {
  struct Case {
    float value, limit, expected;
  };
  // 5 is 2.5 times the limit 2, and 5 / 2.5 gives 2. Only the limit's magnitude counts, so -2 acts
  // as 2; 1.5 has the ratio 0.75 and passes unchanged.
  for (const Case& c : {Case{5, 2, 2}, Case{-5, 2, -2}, Case{1.5f, 2, 1.5f}, Case{5, -2, 2}})
    EXPECT_EQ(clampAbs(c.value, c.limit), c.expected) << c.value << " " << c.limit;
  EXPECT_EQ(minFloat(1, 2), 1.0f);
  EXPECT_EQ(minFloat(2, 1), 1.0f);
  // The two zeros compare equal, so only the sign bit tells which argument came back.
  EXPECT_TRUE(std::signbit(minFloat(0.0f, -0.0f))) << "equal values give b";
}

}  // namespace
