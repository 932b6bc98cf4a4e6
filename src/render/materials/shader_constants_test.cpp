/*
 * Checks the shader constant shadow by filling device state by hand, computing kinds into
 * registers and comparing them with values worked out separately in double precision. The fixture
 * sets up one world, view and projection, and the tests then change that shared state in place.
 * Some tests compute a kind directly, which bypasses the queue and writes the shadow alone. Others
 * queue requests, set the dirty bits and commit, which also reaches the device's registers. Since
 * fields are written directly, a test must set the dirty bits itself before a commit that should
 * see its changes.
 */
#include "render/materials/shader_constants.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "host/gfxu/sh.h"
#include "render/materials/material_fixture.h"

namespace materials::test {
namespace {

namespace gu = host::gfxu;
using Bank = ShaderConstants::Bank;

// Reference arithmetic in double.
struct D44 {
  // Row-vector convention, as in Mat44: translation sits in row 3, so W * V * P applies W first.
  double m[4][4];
};
D44 d44(const Mat44& a) {
  D44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j];
  return r;
}
D44 operator*(const D44& a, const D44& b) {
  // Zeroed because the loops below accumulate into it.
  D44 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
D44 transpose(const D44& a) {
  D44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}
// Gauss-Jordan elimination: the same row operations turn the by-value copy a into the identity and
// r, which starts as the identity, into the inverse. The matrix must be invertible, as a zero
// pivot would be divided by.
D44 inverse(D44 a) {
  D44 r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  for (int c = 0; c < 4; ++c) {
    // Partial pivoting: the largest remaining element of the column becomes the divisor, which
    // avoids a zero diagonal and limits rounding error.
    int p = c;
    for (int i = c + 1; i < 4; ++i)
      if (std::fabs(a.m[i][c]) > std::fabs(a.m[p][c])) p = i;
    std::swap(a.m[p], a.m[c]);
    std::swap(r.m[p], r.m[c]);
    // Taken before the row is scaled, since the scaling changes a.m[c][c] itself.
    double f = 1 / a.m[c][c];
    for (int j = 0; j < 4; ++j) a.m[c][j] *= f, r.m[c][j] *= f;
    for (int i = 0; i < 4; ++i) {
      if (i == c) continue;
      // Copied first, because the loop overwrites a.m[i][c] when j reaches c.
      double g = a.m[i][c];
      for (int j = 0; j < 4; ++j) a.m[i][j] -= g * a.m[c][j], r.m[i][j] -= g * r.m[c][j];
    }
  }
  return r;
}
// Puts the first three columns into rows, the layout of the three-register kinds: a dot product of
// (x, y, z, 1) with register c gives component c of the transformed point. Row 3 stays zero and
// isn't compared.
D44 t3(const D44& a) {
  D44 r{};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) r.m[c][i] = a.m[i][c];
  return r;
}

// Rotates about Z, then about X, then scales uniformly. The translation is written after the
// scaling, so x, y and z arrive unscaled.
Mat44 transform(float yaw, float pitch, float x, float y, float z, float scale) {
  Mat44 tilt = gu::MatrixIdentity();
  tilt.m[1][1] = tilt.m[2][2] = std::cos(pitch);
  tilt.m[1][2] = std::sin(pitch);
  tilt.m[2][1] = -std::sin(pitch);
  Mat44 r = gu::MatrixMultiply(gu::MatrixRotationZ(yaw), tilt);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] *= scale;
  r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
  return r;
}

class ShaderConstantsTest : public MaterialTest {
protected:
  // The constants exist only once the device has been created, so c is fetched after
  // createAtLevel. The world has scale 2, which makes its inverse differ from its transpose and so
  // tells the kinds built from them apart.
  void SetUp() override {
    MaterialTest::SetUp();
    createAtLevel(2);
    c = low->shaderConstants();
    ASSERT_NE(c, nullptr);
    low->world = transform(0.3f, -0.2f, 5, 1, -2, 2);
    low->view = transform(-1.1f, 0.4f, 10, -3, 7, 1);
    // The view was assigned directly, so the flag is cleared by hand to keep an inverse of an
    // earlier view from being used.
    low->inverseViewValid = 0;
    low->projection = gu::MatrixPerspectiveFovLH(1.2f, 1.3f, 0.5f, 900);
  }
  // The tolerance grows with the expected value: an element of 10 may be off by 2e-4 * 11 =
  // 0.0022, while one near zero gets about 2e-4.
  void expectRegs(int32_t reg, int n, const D44& m, const char* what, double tol = 2e-4) {
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(c->vsRegisters[reg + r][k], m.m[r][k], tol * (1 + std::fabs(m.m[r][k])))
            << what << " c" << reg + r << "." << k;
  }
  // Absolute tolerance for one register. Callers that don't care about a component pass the
  // register's own current value for it, which makes that comparison trivially true.
  void expectReg(int32_t reg, double x, double y, double z, double w, const char* what, double tol = 1e-5) {
    const double want[4] = {x, y, z, w};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c->vsRegisters[reg][k], want[k], tol) << what << " c" << reg << "." << k;
  }
  void compute(int32_t reg, int32_t kind) { c->Compute(Bank::Vertex, reg, kind); }
  // What the device received, as opposed to the shadow in c->vsRegisters; the two differ until an
  // upload covers the register.
  const float* deviceVS(int reg) { return device().state().vertexConstants[static_cast<size_t>(reg)].data(); }
  // The direction has unit length (0.36 + 0.4096 + 0.2304 = 1), and each colour has three
  // different channels so that a swapped channel shows.
  void lightScene() {
    low->lightingEnabled = 1;
    LightEnvironment& e = low->lighting;
    const float sun[4] = {0.9f, 0.6f, 0.3f, 1}, spec[4] = {0.5f, 0.4f, 0.2f, 1};
    std::copy(sun, sun + 4, e.sunColor);
    std::copy(spec, spec + 4, e.sunSpecular);
    e.sunDirection[0] = 0.6f, e.sunDirection[1] = 0.64f, e.sunDirection[2] = -0.48f;
  }

  ShaderConstants* c = nullptr;
};

TEST_F(ShaderConstantsTest, MatrixKindsMatchDoubleReferences) {
  D44 W = d44(low->world), V = d44(low->view), P = d44(low->projection);
  struct Row {
    int kind;
    int registers;
    D44 want;
  } rows[] = {
      {1, 4, W * V * P}, {2, 4, V * P}, {3, 4, W}, {4, 4, inverse(W)}, {5, 4, transpose(inverse(W))},
      {7, 3, t3(V * P)}, {8, 4, transpose(W * V * P)}, {12, 4, W * V}, {13, 3, t3(W * V)}, {14, 4, P},
      {15, 4, transpose(P)}, {18, 3, t3(V)}, {19, 3, t3(inverse(V))}, {23, 3, t3(W)},
  };
  for (const Row& r : rows) {
    // Each kind overwrites the one before it at c10, so only the registers the row names are
    // compared; the rest may be left over.
    compute(10, r.kind);
    expectRegs(10, r.registers, r.want, std::to_string(r.kind).c_str());
    EXPECT_EQ(ShaderConstants::KindRegisters(r.kind), r.registers);
  }
  // Kinds 11 and 21 are single registers: the third column of the view and of world times view,
  // which yields the view-space z of a point.
  compute(10, 11);
  D44 v3 = t3(V), wv3 = t3(W * V);
  expectReg(10, v3.m[2][0], v3.m[2][1], v3.m[2][2], v3.m[2][3], "kind 11", 1e-4);
  compute(10, 21);
  expectReg(10, wv3.m[2][0], wv3.m[2][1], wv3.m[2][2], wv3.m[2][3], "kind 21", 1e-3);
  compute(10, 16);
  // Row 3 of the inverse view is the camera's position in world space.
  D44 iv = inverse(V);
  expectReg(10, iv.m[3][0], iv.m[3][1], iv.m[3][2], 1, "kind 16", 1e-4);
}

// The products kinds share follow each matrix written between two commits.
TEST_F(ShaderConstantsTest, SharedProductsFollowEachMatrix) {
  // The requests fill c0 to c11 without gaps: four registers, four, three and one.
  c->Request(0, 1);
  c->Request(4, 8);
  c->Request(8, 13);
  c->Request(11, 21);
  // The first entry changes nothing and gives the baseline. The changes accumulate, so the
  // references are rebuilt from the current matrices in each round.
  const std::function<void()> changes[] = {
      [] {}, [&] { low->world.m[3][0] += 3; }, [&] { low->view.m[3][1] -= 2; },
      [&] { low->projection.m[0][0] *= 2; }, [&] { low->world = transform(1.0f, 0.5f, -4, 2, 6, 3); }};
  for (size_t i = 0; i < std::size(changes); ++i) {
    changes[i]();
    low->dirtyBits = 0xFFFF;
    c->Commit();
    D44 W = d44(low->world), V = d44(low->view), P = d44(low->projection), wv3 = t3(W * V);
    std::string what = "change " + std::to_string(i);
    expectRegs(0, 4, W * V * P, what.c_str());
    expectRegs(4, 4, transpose(W * V * P), what.c_str());
    expectRegs(8, 3, wv3, what.c_str());
    expectReg(11, wv3.m[2][0], wv3.m[2][1], wv3.m[2][2], wv3.m[2][3], what.c_str(), 1e-3);
  }
}

TEST_F(ShaderConstantsTest, SingularMatricesInvertToIdentity) {
  low->world.zero();
  low->view.zero();
  low->inverseViewValid = 0;
  // The expected identity is built by hand, because the reference inverse would divide by zero
  // here.
  D44 id{};
  for (int i = 0; i < 4; ++i) id.m[i][i] = 1;
  compute(0, 4);
  expectRegs(0, 4, id, "inverse world");
  compute(0, 19);
  expectRegs(0, 3, t3(id), "inverse view");
}

TEST_F(ShaderConstantsTest, PartCaseTwoRequestsUploadOneSpan) {
  MaterialParam texture = MaterialParam::textureParam(0, nullptr);
  // Writes c5 to c8 in the shadow without marking them, which lets the check on c5 below prove
  // that the upload stops at the dirty span.
  c->SetVSIdentityTransforms(5, &texture);
  EXPECT_EQ(c->vsDirtyMin, -1);
  c->Request(0, 1);
  c->Request(4, 16);
  low->dirtyBits = 0xFFFF;
  compute(0, 1);
  compute(4, 16);
  // Kind 1 marks c0 to c3 and kind 16 extends the range by c4, so one span of five registers
  // covers both.
  EXPECT_EQ(c->vsDirtyMin, 0);
  EXPECT_EQ(c->vsDirtyMax, 4);
  c->Commit();
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(deviceVS(r)[k], c->vsRegisters[r][k]) << r;
  EXPECT_EQ(deviceVS(5)[0], 0.0f) << "an unmarked register is not sent";
  EXPECT_EQ(low->dirtyBits, 0u);
  // The clean range is -1 to -2, so that max - min + 1 comes to 0 registers.
  EXPECT_EQ(c->vsDirtyMin, -1);
  EXPECT_EQ(c->vsDirtyMax, -2);
  EXPECT_EQ(c->psDirtyMin, -1);
  EXPECT_EQ(c->psDirtyMax, -2);
}

TEST_F(ShaderConstantsTest, CommitComputesOnlyKindsWhoseBitsAreSet) {
  c->Request(0, 3);   // world
  c->Request(4, 14);  // camera
  c->Request(8, 16);  // always
  low->dirtyBits = 0xFFFF;
  c->Commit();
  // Both matrices change but one bit is set at a time, so the stale value shows that a kind is
  // skipped. Kind 3 starts at c0, which puts the world's x translation in c3.x.
  low->world.m[3][0] = 77;
  low->projection.m[0][0] = 55;
  low->dirtyBits = 0x1;
  c->Commit();
  EXPECT_NE(c->vsRegisters[3][0], 77.0f);
  EXPECT_EQ(c->vsRegisters[4][0], 55.0f);
  low->dirtyBits = 0x2;
  c->Commit();
  EXPECT_EQ(c->vsRegisters[3][0], 77.0f);
  // Nothing dirty: nothing computed, nothing sent.
  low->projection.m[0][0] = 1;
  // The previous commit left the dirty bits at zero, so c4.x must keep 55 although the projection
  // has changed again.
  c->Commit();
  EXPECT_EQ(c->vsRegisters[4][0], 55.0f);
  EXPECT_EQ(c->vsDirtyMin, -1);
}

// A list queued in one call leaves the shadows and the device's registers as its
// requests made one by one do, the registers' unwritten components included.
TEST_F(ShaderConstantsTest, AListCommitsAsItsRequestsOneByOne) {
  using Q = ShaderConstants::QueuedRequest;
  struct Case {
    const char* what;
    std::vector<Q> vs, ps;
    uint32_t dirty;
  };
  // The second case mixes a kind with no instance list, a kind beyond kKindCount and a negative
  // register. In the third, kind 1 at c189 needs four registers and three fit, and the ten of kind
  // 17 at pixel c30 are cut to two.
  const Case cases[] = {
      {"a complex pass",
       {{0, 8}, {4, 13}, {7, 27}, {9, 28}, {11, 17}, {21, 9}, {24, 25}, {31, 19}, {38, 6}},
       {{3, 25}, {4, 26}, {7, 26}},
       0xFFFF},
      {"counts known when computed", {{0, 10}, {2, 24}, {5, 22}, {6, 0}, {7, 99}, {-1, 1}, {9, 29}}, {{1, 20}}, 0xFFFF},
      {"past the bank's end", {{4, 15}, {189, 1}}, {{30, 17}}, 0xFFFF},
      {"a world change only", {{0, 8}, {4, 13}, {11, 17}}, {{3, 25}}, 0x2},
  };
  std::vector<Mat44> bones(3, transform(0.2f, 0.7f, 1, 2, 3, 1));
  // Two palette entries, so kind 6 at c38 writes six registers, c38 to c43.
  const uint16_t index[] = {2, 0};
  low->SetBoneMatrices(bones.data(), 3);
  low->SetBoneIndices(index, 2);
  lightScene();
  low->fog.enable = 1;
  low->fog.mieDensity = 0.3f;
  low->fog.rayleighDensity = 0.2f;
  constexpr uint32_t kDeviceVS = host::gfx::kVertexShaderConstants, kDevicePS = host::gfx::kPixelShaderConstants;
  float* vs = &c->vsRegisters[0][0];
  float* ps = &c->psRegisters[0][0];
  constexpr size_t kShadow = (ShaderConstants::kVSRegisters + ShaderConstants::kPSRegisters) * 4;
  // Both shadows, then the device's vertex and pixel registers.
  auto run = [&](const Case& k, const ShaderConstants::RequestList* list) {
    // Values that are never zero and differ per component, negated for the device: component 4 is
    // 2.25 in the shadow and -2.25 on the device. A component left unwritten or sent by mistake is
    // therefore visible. The buffer is sized by the device's vertex bank and reused for the other
    // banks, which must not be larger.
    std::vector<float> fill(4 * kDeviceVS);
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<float>(i) * 0.5f + 0.25f;
    std::copy_n(fill.begin(), ShaderConstants::kVSRegisters * 4, vs);
    std::copy_n(fill.begin(), ShaderConstants::kPSRegisters * 4, ps);
    for (float& f : fill) f = -f;
    device().SetVertexShaderConstantF(0, fill.data(), kDeviceVS);
    device().SetPixelShaderConstantF(0, fill.data(), kDevicePS);
    // The shadows were filled through raw pointers, which mark nothing; this also drops the queue
    // and ranges of the previous run.
    c->BeginPass();
    if (list) {
      c->Request(*list);
    } else {
      for (const Q& q : k.vs) c->Request(q.reg, q.kind);
      for (const Q& q : k.ps) c->RequestPS(q.reg, q.kind);
    }
    low->dirtyBits = k.dirty;
    c->Commit();
    std::vector<float> out(vs, vs + ShaderConstants::kVSRegisters * 4);
    out.insert(out.end(), ps, ps + ShaderConstants::kPSRegisters * 4);
    const auto& state = device().state();
    for (const auto& v : state.vertexConstants) out.insert(out.end(), v.begin(), v.end());
    for (const auto& v : state.pixelConstants) out.insert(out.end(), v.begin(), v.end());
    return out;
  };
  for (const Case& k : cases) {
    ShaderConstants::RequestList list(k.vs, k.ps);
    // Both runs start from the same fill, so any difference comes from how the requests were
    // queued. The comparison is by bytes, without tolerance: even 0 against -0 would fail.
    std::vector<float> one = run(k, nullptr), listed = run(k, &list);
    EXPECT_EQ(std::memcmp(one.data(), listed.data(), kShadow * sizeof(float)), 0) << k.what << ": shadows";
    EXPECT_EQ(std::memcmp(one.data() + kShadow, listed.data() + kShadow, (one.size() - kShadow) * sizeof(float)), 0)
        << k.what << ": device";
    // The listed run came last, so this checks that the list queued all of its requests, those
    // that compute nothing included.
    EXPECT_EQ(c->vsRequestCount, static_cast<int32_t>(k.vs.size())) << k.what;
  }
}

TEST_F(ShaderConstantsTest, QueuesDropRequestsPastTheirSize) {
  // Identical requests are not merged: each takes a slot until the queue is full, and the 193rd is
  // dropped.
  for (int i = 0; i < 193; ++i) c->Request(0, 22);
  EXPECT_EQ(c->vsRequestCount, 192);
  for (int i = 0; i < 33; ++i) c->RequestPS(0, 22);
  EXPECT_EQ(c->psRequestCount, 32);
}

TEST_F(ShaderConstantsTest, BonePaletteWritesThreeRegistersPerEntryAndStopsAtTheBank) {
  std::vector<Mat44> bones(4, gu::MatrixIdentity());
  bones[2] = transform(0.5f, 0.1f, 1, 2, 3, 1);
  std::vector<uint16_t> index(60);
  for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint16_t>(i % 5);  // 4: past the bones
  compute(0, 6);
  EXPECT_EQ(c->vsDirtyMin, -1) << "no bones, nothing written";
  low->SetBoneMatrices(bones.data(), 4);
  low->SetBoneIndices(index.data(), 20);
  compute(0, 6);
  // 20 entries of three registers end at c59.
  EXPECT_EQ(c->vsDirtyMax, 59);
  expectRegs(6, 3, t3(d44(bones[2]) * d44(low->view)), "entry 2");
  D44 id{};
  for (int i = 0; i < 4; ++i) id.m[i][i] = 1;
  // Entry 4 has index 4, one past the four bones, and gets a plain identity without the view
  // applied.
  expectRegs(12, 3, t3(id), "bone 4 outside the array");
  c->BeginPass();
  // A marker in the bank's last component. From c30 there is room for 162 registers, or 54 of the
  // 60 entries, so the last entry that fits must overwrite it.
  c->vsRegisters[191][3] = 9;
  low->SetBoneIndices(index.data(), 60);
  compute(30, 6);
  EXPECT_EQ(c->vsDirtyMin, 30);
  EXPECT_EQ(c->vsDirtyMax, 191);
  EXPECT_NE(c->vsRegisters[191][3], 9.0f);
}

TEST_F(ShaderConstantsTest, MoreBonesThanTheTechniqueTakesAssert) {
#ifdef NDEBUG
  // Without assertions there is no death to observe.
  GTEST_SKIP() << "assertions are off in this build";
#endif
  // Makes the death test run in a freshly started process instead of a bare fork, which matters
  // when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<Mat44> bones(2, gu::MatrixIdentity());
  std::vector<uint16_t> index(20, 1);
  low->SetBoneMatrices(bones.data(), 2);
  low->SetBoneIndices(index.data(), 20);
  low->technique = createStandIn()->techniques;
  // Guards the premise: with a limit of 0, the 20 indices set above exceed it.
  ASSERT_EQ(low->technique->GetMaxBones(), 0);
  EXPECT_DEATH(compute(30, 6), "GetMaxBones");
  low->technique = nullptr;
}

TEST_F(ShaderConstantsTest, SkyVectorAtThreeSunHeights) {
  low->view = gu::MatrixIdentity();
  for (double y : {0.0, 0.5, 1.0}) {
    // Scales the horizontal part so that the direction keeps unit length at each height (0.36 +
    // 0.64 = 1).
    double x = 0.6 * std::sqrt(1 - y * y), z = -0.8 * std::sqrt(1 - y * y);
    low->lighting.sunDirection[0] = static_cast<float>(x);
    low->lighting.sunDirection[1] = static_cast<float>(y);
    low->lighting.sunDirection[2] = static_cast<float>(z);
    // o rescales the horizontal part to unit length and is 0 for a sun straight up, where cos(a)
    // vanishes. For y = 0.5, a is 0.5236, o is 1.1547 and b is about -2.0944, which gives roughly
    // (-0.3, -0.866, 0.4).
    double a = std::asin(y), o = std::cos(a) < 1e-6 ? 0 : 1 / std::cos(a), b = -(a + 1.570795);
    // The kind leaves w alone, so the 7 must survive.
    c->vsRegisters[0][3] = 7;
    compute(0, 9);
    expectReg(0, x * o * std::cos(b), std::sin(b), z * o * std::cos(b), 7, "sky", 1e-5);
  }
}

TEST_F(ShaderConstantsTest, LinearFogAndItsZeroRange) {
  c->vsRegisters[0][0] = 3;
  compute(0, 10);
  EXPECT_EQ(c->vsRegisters[0][0], 3.0f) << "fog off leaves it";
  low->fog.enable = 1;
  low->fog.start = 100, low->fog.end = 600;
  low->viewScale = 0.5f;
  compute(0, 10);
  // The view scale shrinks the range to (600 - 100) * 0.5 = 250, giving 1 / 250 and 300 / 250 =
  // 1.2.
  expectReg(0, 1.0 / 250, 600 * 0.5 / 250, 0, 0, "fog", 1e-6);
  // With start equal to end the range is zero, and the kind yields (0, 1, 0, 0) instead of
  // dividing by it.
  low->fog.end = 100;
  compute(0, 10);
  expectReg(0, 0, 1, 0, 0, "zero range");
}

TEST_F(ShaderConstantsTest, LightingOffGivesZeroSunAndHalfAmbientW) {
  low->lightingEnabled = 0;
  // Markers in x and w show which components are written: with lighting off the sun colours become
  // zero but their w keeps the 5.
  for (int r = 0; r < 10; ++r) c->vsRegisters[r][0] = c->vsRegisters[r][3] = 5;
  compute(0, 20);
  for (int r = 1; r < 3; ++r) expectReg(r, 0, 0, 0, 5, "sun colours");
  for (int r = 3; r < 6; ++r) expectReg(r, 0, 0, 0, 0.5, "SH");
  compute(0, 17);
  // Kind 17 goes on to c9; its second-order registers have w 0, unlike the 0.5 of c3 to c5.
  for (int r = 3; r < 10; ++r) expectReg(r, 0, 0, 0, r < 6 ? 0.5 : 0, "SH 3");
  compute(0, 26);
  expectReg(0, 0, 0, 0, 0, "sun colour");
}

// out(d m) = in(d): the projection of a direction d is rotated to that of d m.
TEST_F(ShaderConstantsTest, SHBlocksMatchTheFormulasOnAHandRotatedSH) {
  const Mat44& V = low->view;
  Vec3 d{0.36f, 0.48f, 0.8f};
  Vec3 dv{d.x * V.m[0][0] + d.y * V.m[1][0] + d.z * V.m[2][0], d.x * V.m[0][1] + d.y * V.m[1][1] + d.z * V.m[2][1],
          d.x * V.m[0][2] + d.y * V.m[1][2] + d.z * V.m[2][2]};
  float in[9], byHand[9], rotated[9];
  // The rotation helper is checked first with ASSERT, since the expectations below use byHand in
  // place of a rotated ambient.
  gu::SHEvalDirection(in, d);
  gu::SHEvalDirection(byHand, dv);
  gu::SHRotate(rotated, V, in);
  for (int i = 0; i < 9; ++i) ASSERT_NEAR(rotated[i], byHand[i], 1e-4) << "SHRotate " << i;

  lightScene();
  // A different scale per channel exposes mixed-up channels; as the projection is linear, the
  // expected coefficients scale alike.
  const float scale[3] = {1, 0.5f, 2};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 9; ++i) low->lighting.ambient.channel(ch)[i] = in[i] * scale[ch];
  const SHConstants& k = shConstants();
  compute(0, 17);
  compute(20, 20);
  for (int ch = 0; ch < 3; ++ch) {
    double L[9];
    for (int i = 0; i < 9; ++i) L[i] = byHand[i] * scale[ch];
    expectReg(20 + 3 + ch, -k.K1 * L[3], -k.K1 * L[1], k.K1 * L[2], k.K0 * L[0], "order 2", 1e-4);
    // The L[6] term is split: -K3 L[6] joins the constant in w here, and 3 K3 L[6] goes to z of
    // the next block. Kind 20 has no such term and keeps the plain constant.
    expectReg(3 + ch, -k.K1 * L[3], -k.K1 * L[1], k.K1 * L[2], k.K0 * L[0] - k.K3 * L[6], "order 3 a", 1e-4);
    expectReg(6 + ch, k.K2 * L[4], -k.K2 * L[5], 3 * k.K3 * L[6], -k.K2 * L[7], "order 3 b", 1e-4);
    EXPECT_NEAR(c->vsRegisters[9][ch], k.K4 * L[8], 1e-4);
  }
  const float* s = low->lighting.sunDirection;
  float rs[3];
  // A direction, so only the upper 3x3 of the view applies and the translation is left out.
  for (int j = 0; j < 3; ++j) rs[j] = s[0] * V.m[0][j] + s[1] * V.m[1][j] + s[2] * V.m[2][j];
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(c->vsRegisters[0][j], rs[j], 1e-5);
  expectReg(21, 0.9, 0.6, 0.3, c->vsRegisters[21][3], "sun colour");
  expectReg(22, 0.5, 0.4, 0.2, c->vsRegisters[22][3], "sun specular");
}

TEST_F(ShaderConstantsTest, InstanceBlocks) {
  float own[12] = {};
  own[0] = 2, own[4 + 0] = 1, own[8 + 3] = 0.5f;  // red DC, green DC, blue band 1
  InstanceRecord records[2] = {{gu::MatrixIdentity(), 0, {3, 4}, own}, {gu::MatrixIdentity(), 1, {5, 6}, nullptr}};
  lightScene();
  low->lighting.ambient.SetConstant(0.2f, 0.2f, 0.2f);
  // No instance list is set yet, so nothing may be written or marked.
  compute(0, 24);
  EXPECT_EQ(c->vsDirtyMin, -1);
  low->SetInstanceList(records, 2);
  compute(0, 24);
  // Six registers per instance: three for the matrix and scalars, three for the SH. The second
  // instance therefore starts at c6, with its scalars in c8 and its red SH in c9.
  EXPECT_EQ(c->vsDirtyMax, 11);
  const Mat44& V = low->view;
  expectReg(0, V.m[0][0], V.m[1][0], V.m[2][0], V.m[3][0], "column 1");
  expectReg(8, 5, 6, 0, V.m[3][2], "scalars");
  const SHConstants& k = shConstants();
  expectReg(3, 0, 0, 0, k.K0 * 2, "own SH red");
  // The second record has a null sh and falls back to the ambient, whose constant coefficient for
  // 0.2 is 0.2 / Y0.
  expectReg(9, 0, 0, 0, k.K0 * 0.2f / k.Y0, "ambient red", 1e-4);
}

TEST_F(ShaderConstantsTest, MaterialSpecularAndSunColour) {
  lightScene();
  low->lightFactor = 0.5f;
  compute(0, 25);
  // Without a technique there is no material colour to multiply by, so the light's specular passes
  // through, with the light factor in w.
  expectReg(0, 0.5, 0.4, 0.2, 0.5, "no technique");
  compute(1, 26);
  expectReg(1, 0.9, 0.6, 0.3, 0, "sun colour");
}

// Kind 25 in both banks of a commit is the owner's value at that commit, and a
// Compute after a change sees the change.
TEST_F(ShaderConstantsTest, MaterialSpecularFollowsItsOwnerInBothBanks) {
  lightScene();
  RenderMaterial* m = createStandIn();
  MaterialParam& colour = m->params[static_cast<size_t>(m->AddColor(1, 0, 0, 0, 0))];
  const float rgba[4] = {0.5f, 0.25f, 1, 0.75f};
  for (int k = 0; k < 4; ++k) colour.setWordF(2 + k, rgba[k]);
  m->params[static_cast<size_t>(m->AddFloat(0x1000001, 0))].setWordF(1, 2);
  low->technique = m->techniques;
  c->Request(0, 25);
  c->RequestPS(3, 25);
  auto expectBoth = [&](double x, double y, double z, double w, const char* what) {
    expectReg(0, x, y, z, w, what);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c->psRegisters[3][k], c->vsRegisters[0][k], 1e-7) << what << " c3." << k;
  };
  low->dirtyBits = 0xFFFF;
  c->Commit();
  // Colour times sun specular: 0.5 * 0.5, 0.25 * 0.4 and 1 * 0.2. The w is the float parameter, 2,
  // times the light factor; the colour's own 0.75 isn't used.
  expectBoth(0.25, 0.1, 0.2, 2, "first commit");
  m->params[static_cast<size_t>(m->FindExact(1))].setWordF(2, 1);
  low->lightFactor = 0.5f;
  low->dirtyBits = 0xFFFF;
  c->Commit();
  expectBoth(0.5, 0.1, 0.2, 1, "after a change");
  m->params[static_cast<size_t>(m->FindExact(0x1000001))].setWordF(1, 4);
  // No dirty bit is set, yet the new 4 must show up as 4 * 0.5 = 2, so Compute may not reuse the
  // value of the last commit.
  compute(0, 25);
  expectReg(0, 0.5, 0.1, 0.2, 2, "compute after a change");
  low->technique = nullptr;
}

TEST_F(ShaderConstantsTest, ScatteringTermsAtOneFogBlock) {
  c->vsRegisters[0][3] = 8;
  compute(0, 27);
  // With fog off the extinction is zero and the phase terms are neutral, while w keeps its old
  // value.
  expectReg(0, 0, 0, 0, 8, "fog off");
  expectReg(1, 1, 1, 0, c->vsRegisters[1][3], "fog off");
  FogParams& f = low->fog;
  f.enable = 1, f.mieDensity = 0.3f, f.phaseG = 0.25f, f.rayleighDensity = 2, f.inScatterScale = 1.5f;
  f.colour = 0xFF336699u;
  for (int ch = 0; ch < 3; ++ch) f.mieExtinction[ch] = 0.01f * (ch + 1), f.mieAngular[ch] = 0.002f * (ch + 1);
  low->viewScale = 4;
  compute(0, 27);
  compute(2, 28);
  const double C[3] = {0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0};
  for (int ch = 0; ch < 3; ++ch) {
    double D = 2.0 * kScattering.rayleighExtinction[ch] + 0.3 * f.mieExtinction[ch];
    // Dividing by ln 2 turns the exponent into one for base 2: 2^(x d) then equals e^(-D d / 4) at
    // view scale 4.
    EXPECT_NEAR(c->vsRegisters[0][ch], D * (-1.0 / 4) / std::log(2.0), 1e-6);
    EXPECT_NEAR(c->vsRegisters[2][ch], 0.3 * f.mieAngular[ch] * 1.5 * C[ch] / D, 1e-4);
    EXPECT_NEAR(c->vsRegisters[3][ch], 2.0 * kScattering.rayleighAngular[ch] * 1.5 * C[ch] / D, 1e-4);
  }
  // The terms are 1 - g², 1 + g² and -2g for g = 0.25.
  expectReg(1, 1 - 0.0625, 1 + 0.0625, -0.5, c->vsRegisters[1][3], "phase");
  // Both densities at zero make D zero, and the kind must give zeros rather than the quotient.
  f.mieDensity = f.rayleighDensity = 0;
  compute(2, 28);
  expectReg(2, 0, 0, 0, c->vsRegisters[2][3], "no extinction");
}

TEST_F(ShaderConstantsTest, SettersAndTextureTransform) {
  MaterialParam t = MaterialParam::textureParam(0, nullptr);
  t.setTransform(2, 4, 0.25f, -0.5f);
  c->SetVSTexTransform(3, t);
  // By hand: y is 0.5 - 0.75 * 2 = -1 and w is (-0.5 - 0.5) * 4 + 0.5 = -3.5.
  expectReg(3, 2, 0.5 - 0.75 * 2, 4, -1.0 * 4 + 0.5, "transform");
  c->SetPS(7, 1, 2, 3, 4);
  EXPECT_EQ(c->psDirtyMin, 7);
  // Sends the marked span without computing any queued kinds, which is enough for a register set
  // directly.
  c->Upload();
  EXPECT_EQ(device().state().pixelConstants[7][2], 3.0f);
}

TEST_F(ShaderConstantsTest, AmbientColourPerChannelClamped) {
  lightScene();
  low->lighting.ambient.SetConstant(0, 0, 0);
  low->lighting.ambient.channel(0)[0] = 0.5f;
  float out[4];
  low->GetAmbientColor(out);
  // Red is 0.9 from the sun plus its ambient share and is clamped at 1. Green and blue have no
  // ambient and stay at the sun's values, so one channel's clamp doesn't rescale the others.
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], 0.6f);
  EXPECT_FLOAT_EQ(out[2], 0.3f);
  EXPECT_EQ(out[3], 1);
}

}  // namespace
}  // namespace materials::test
