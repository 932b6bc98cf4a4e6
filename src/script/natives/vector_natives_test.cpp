/*
 * Runs the vector, angle and matrix natives from a script class and compares the results with
 * values worked out by hand or with the engine's own math. The script side builds its objects from
 * plain floats, so the C++ side passes bit patterns in and reads back a float, a Vector3 or the
 * Mat44 attached to a Matrix. Where a native should return its receiver, the script compares the
 * references and answers null on a mismatch, which the C++ side then reports as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/math.h"
#include "script/natives/bindings.h"
#include "script/natives/native_test.h"

namespace script::test {
namespace {

// The nulls sit in typed variables, so that the type picks the overload of rotate; a bare null
// would fit the Ypr form without saying which class was meant. The helpers v and a fill in fields
// one by one after construction.
const char* const kVectors =
    "package t;\n"
    "public class Vectors {\n"
    "  static Vector3 v(float x, float y, float z) {\n"
    "    Vector3 o = new Vector3(); o.x = x; o.y = y; o.z = z; return o;\n"
    "  }\n"
    "  static Ypr a(float y, float p, float r) { Ypr o = new Ypr(); o.y = y; o.p = p; o.r = r; return o; }\n"
    "  public static Vector3 byYpr(float x, float y, float z, float yaw, float pitch, float roll) {\n"
    "    Vector3 o = v(x, y, z);\n"
    "    if (o.rotate(a(yaw, pitch, roll)) != o) return null;\n"
    "    return o;\n"
    "  }\n"
    "  public static Vector3 byAxis(float x, float y, float z, float ax, float ay, float az, float angle) {\n"
    "    Vector3 o = v(x, y, z);\n"
    "    if (o.rotate(v(ax, ay, az), angle) != o) return null;\n"
    "    return o;\n"
    "  }\n"
    "  public static Vector3 byNothing() {\n"
    "    Vector3 o = v(1, 2, 3);\n"
    "    Ypr none = null;\n"
    "    Vector3 axis = null;\n"
    "    if (o.rotate(none) != o || o.rotate(axis, 1) != o) return null;\n"
    "    return o;\n"
    "  }\n"
    "  public static Vector3 facing(float yaw, float pitch, float roll) { return a(yaw, pitch, roll).toVector3(); }\n"
    "  public static Vector3 roundTrip(float x, float y, float z) { return v(x, y, z).toYpr().toVector3(); }\n"
    "  public static Vector3 normalized(float x, float y, float z) {\n"
    "    Vector3 o = v(x, y, z); o.normalize(); return o;\n"
    "  }\n"
    "  public static float length(float x, float y, float z) { return v(x, y, z).length(); }\n"
    "  public static float sqrlength(float x, float y, float z) { return v(x, y, z).sqrlength(); }\n"
    "  public static float distance(float x, float y, float z) { return v(1, 2, 3).distance(v(x, y, z)); }\n"
    "  public static float distanceToNothing() { Vector3 none = null; return v(1, 2, 3).distance(none); }\n"
    "  public static Vector3 product(float y1, float p1, float y2, float p2) {\n"
    "    Ypr o = a(y1, p1, 0); o.mul(a(y2, p2, 0)); return o.toVector3();\n"
    "  }\n"
    "  public static float productWithNothing() { Ypr o = a(0.5f, 0.25f, 0); Ypr none = null; o.mul(none); return o.y + o.p; }\n"
    "  public static Matrix placed(float sx, float sy, float sz, float yaw) {\n"
    "    Matrix m = new Matrix();\n"
    "    if (m.set(v(1, 2, 3), v(sx, sy, sz), a(yaw, 0, 0)) != m) return null;\n"
    "    return m;\n"
    "  }\n"
    "  public static Matrix placedWithNothing() {\n"
    "    Matrix m = new Matrix();\n"
    "    Vector3 none = null;\n"
    "    if (m.set(none, v(1, 1, 1), a(0, 0, 0)) != m) return null;\n"
    "    return m;\n"
    "  }\n"
    "}\n";

// A quarter turn, pi / 2, in radians.
constexpr float kQuarter = 1.5707964f;

// Loads t.Vectors for each test; its two helpers differ in how the result word is read, as an
// object reference or as the bits of a float.
class VectorNatives : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    start({{"t.Vectors", kVectors}});
  }
  Vec3 vector(const char* method, const char* descriptor, std::vector<float> args) {
    std::vector<uint32_t> words;
    for (float f : args) words.push_back(bits(f));
    Ref result = run("t.Vectors", method, descriptor, words);
    // NaN compares as near to nothing, so if the result cannot be read the caller's comparison
    // fails as well and cannot pass on leftover values.
    float v[3] = {NAN, NAN, NAN};
    EXPECT_TRUE(readVector3(result, v)) << method;
    return Vec3::make(v[0], v[1], v[2]);
  }
  float number(const char* method, const char* descriptor, std::vector<float> args) {
    std::vector<uint32_t> words;
    for (float f : args) words.push_back(bits(f));
    return real(run("t.Vectors", method, descriptor, words));
  }
};

// The margin is absolute, because a rounded quarter turn leaves tiny remainders where the exact
// result is 0.
void expectNear(const Vec3& got, const Vec3& expected) {
  EXPECT_NEAR(got.x, expected.x, 1e-5f);
  EXPECT_NEAR(got.y, expected.y, 1e-5f);
  EXPECT_NEAR(got.z, expected.z, 1e-5f);
}

TEST_F(VectorNatives, RotationsInPlace) {
  const char* byYpr = "(FFFFFF)Ljava.lang.Vector3;";
  expectNear(vector("byYpr", byYpr, {1, 2, 3, 0, 0, 0}), {1, 2, 3});
  // A positive quarter yaw takes the view axis (0, 0, -1) to (-1, 0, 0), which fixes the sign of
  // the turn.
  expectNear(vector("byYpr", byYpr, {0, 0, -1, kQuarter, 0, 0}), {-1, 0, 0});
  // A yaw is a turn about the y axis, by either form.
  expectNear(vector("byAxis", "(FFFFFFF)Ljava.lang.Vector3;", {0, 0, -1, 0, 1, 0, kQuarter}), {-1, 0, 0});
  // An axis too short to normalise leaves the vector as it is.
  expectNear(vector("byAxis", "(FFFFFFF)Ljava.lang.Vector3;", {1, 2, 3, 0, 0, 0, kQuarter}), {1, 2, 3});
  // Covers both null forms of rotate in one run; (1, 2, 3) must come through both unchanged.
  expectNear(vector("byNothing", "()Ljava.lang.Vector3;", {}), {1, 2, 3});
  EXPECT_TRUE(reports().empty());
}

TEST_F(VectorNatives, DirectionsAndAngles) {
  const char* facing = "(FFF)Ljava.lang.Vector3;";
  expectNear(vector("facing", facing, {0, 0, 0}), {0, 0, -1});
  // Roll turns about the view axis.
  expectNear(vector("facing", facing, {0, 0, kQuarter}), {0, 0, -1});
  // The list holds a vector straight along positive z, opposite to the view axis, and others of
  // different lengths and signs.
  for (Vec3 d : {Vec3{1, 0, 0}, Vec3{0, 0, 2}, Vec3{3, 4, -5}, Vec3{-1, -1, 1}}) {
    SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
    // Angles carry no length, so the way back gives a unit vector: (0, 0, 2) returns as (0, 0, 1).
    // The descriptor of facing is reused because roundTrip also takes three floats and returns a
    // Vector3.
    expectNear(vector("roundTrip", facing, {d.x, d.y, d.z}), d * (1.0f / length(d)));
  }
  // Two yaws add up; pitch then yaw faces where the two turns take the view axis.
  expectNear(vector("product", "(FFFF)Ljava.lang.Vector3;", {0.25f, 0, 0.5f, 0}),
             vector("facing", facing, {0.75f, 0, 0}));
  // The receiver keeps its angles, 0.5 + 0.25 = 0.75.
  EXPECT_FLOAT_EQ(number("productWithNothing", "()F", {}), 0.75f);
}

TEST_F(VectorNatives, LengthsDistancesAndNormalising) {
  // 9 + 0 + 16 = 25, whose root is 5; sqrlength below stops before the root.
  EXPECT_FLOAT_EQ(number("length", "(FFF)F", {3, 0, 4}), 5.0f);
  EXPECT_FLOAT_EQ(number("sqrlength", "(FFF)F", {3, 0, 4}), 25.0f);
  // The script measures from (1, 2, 3), so the differences are 3, 4 and 0.
  EXPECT_FLOAT_EQ(number("distance", "(FFF)F", {4, 6, 3}), 5.0f);
  EXPECT_EQ(number("distanceToNothing", "()F", {}), 0.0f);
  expectNear(vector("normalized", "(FFF)Ljava.lang.Vector3;", {3, 0, 4}), {0.6f, 0, 0.8f});
  // A zero vector has no direction and must come back as zeros, not NaN.
  expectNear(vector("normalized", "(FFF)Ljava.lang.Vector3;", {0, 0, 0}), {0, 0, 0});
}

TEST_F(VectorNatives, MatrixSetScalesTheRotationsRowsAndPlacesIt) {
  // Three different scales make a mix-up of rows and columns show; equal ones would hide it.
  Ref object = run("t.Vectors", "placed", "(FFFF)Ljava.lang.Matrix;", {bits(2), bits(3), bits(4), bits(kQuarter)});
  // getNative hands back an untyped pointer, so the cast relies on kNativeMatrix standing for a
  // Mat44.
  auto* m = static_cast<Mat44*>(vm->getNative(object, kNativeMatrix));
  ASSERT_NE(m, nullptr);
  Mat34 r;
  // The expected rotation comes from the same angles, before scaling, so the loop tests the
  // scaling and the layout and not the rotation itself.
  r.fromYprValues(kQuarter, 0, 0);
  const float scale[3] = {2, 3, 4};
  // The device matrix holds M = diag (scale) R transposed, the position (x 10) in row 3.
  for (int i = 0; i < 3; ++i) {
    // Indices are swapped between the two sides: for i = 1, j = 0, m[0][1] must be r.m[1][0] * 3.
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m->m[j][i], r.m[i][j] * scale[i]) << i << j;
    EXPECT_EQ(m->m[i][3], 0.0f);
  }
  // The position (1, 2, 3) is stored ten times as large and is not affected by the scale.
  EXPECT_FLOAT_EQ(m->m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(m->m[3][1], 20.0f);
  EXPECT_FLOAT_EQ(m->m[3][2], 30.0f);
  EXPECT_EQ(m->m[3][3], 1.0f);

  // The position is null while scale and orientation are valid, so this shows that set writes
  // nothing at all unless it can read every input.
  Ref untouched = run("t.Vectors", "placedWithNothing", "()Ljava.lang.Matrix;");
  auto* zero = static_cast<Mat44*>(vm->getNative(untouched, kNativeMatrix));
  ASSERT_NE(zero, nullptr);
  // The matrix still holds the zeros that newNative gave it.
  for (auto& row : zero->m)
    for (float e : row) EXPECT_EQ(e, 0.0f);
}

}  // namespace
}  // namespace script::test
