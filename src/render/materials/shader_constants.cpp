/*
 * Fills shader constant registers from device state and sends them to the device. Requests pair a
 * register with a kind, and a table gives each kind its size, the state it depends on and the
 * function that computes it. BeginPass clears the queues, Request fills them, and Commit computes
 * what the device's dirty bits call for, marks one span per bank and uploads it. When everything
 * is dirty and the queues hold a single list, Commit runs steps prepared from that list instead of
 * walking the queues. Matrix products and the specular colour are shared between kinds within one
 * round.
 */
#include "render/materials/shader_constants.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "host/gfxu/sh.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/material_color.h"
#include "render/materials/material_param.h"
#include "render/materials/material_shader.h"
#include "render/materials/technique_common.h"

namespace gu = host::gfxu;

namespace {

// These bits are tested against the device's dirtyBits; a request is computed again when its kind
// shares a set bit with them.
constexpr uint32_t kCamera = 0x1;
constexpr uint32_t kWorld = 0x2;
constexpr uint32_t kFog = 0x4;
constexpr uint32_t kLighting = 0x8;
constexpr uint32_t kLightFactor = 0x20;
// A kind with this mask is computed whenever some bit is dirty. With no dirty bit at all, Commit
// computes nothing, this mask included.
constexpr uint32_t kAlways = ~0u;
constexpr uint32_t kEverythingDirty = 0xFFFF;
using technique_common::kSkinnedTwoMatrices;

// Compares bits, not values: 0 and -0 count as different, which costs one extra product, and a
// matrix holding NaN still equals its own copy.
bool same(const Mat44& a, const Mat44& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
Mat44 mul(const Mat44& a, const Mat44& b) { return gu::MatrixMultiply(a, b); }

// Kind 25 of the current technique's owner.
void materialSpecularOf(const C3DLow& d, float s[4]) {
  // White is the starting point, so a missing technique or colour parameter leaves 1 in all four
  // components.
  std::fill_n(s, 4, 1.0f);
  const MaterialParam *colour = nullptr, *level = nullptr;
  if (d.technique) d.technique->GetSpecularParams(colour, level);
  if (colour) {
    for (int c = 0; c < 4; ++c) s[c] = colour->wordF(2 + c);
  }
  if (d.lightingEnabled) {
    for (int c = 0; c < 3; ++c) s[c] *= d.lighting.sunSpecular[c];
  }
  // The level replaces the colour's alpha instead of scaling it, and the light factor is applied
  // afterwards: alpha 0.5, level 20 and factor 0.5 give 10.
  if (level) s[3] = level->wordF(1);
  s[3] *= d.lightFactor;
}

}  // namespace

// Products several kinds share, kept with the inputs they were made from (bit for bit):
// after BeginMaterial every request is computed again, mostly from unchanged state, and
// kinds 8 and 13 after a world change make one world-view product.
class KindProducts {
public:
  // Checked against the state once a round.
  const Mat44& worldView(const C3DLow& d) {
    if (worldViewRound_ == round_) return worldView_;
    worldViewRound_ = round_;
    if (!worldViewKept_ || !same(world_, d.world) || !same(view_, d.view)) {
      world_ = d.world;
      view_ = d.view;
      worldView_ = mul(d.world, d.view);
      worldViewKept_ = true;
      // The combined product was made from the old world-view matrix. Without this reset an
      // unchanged projection would let worldViewProjection return a stale result.
      worldViewProjectionKept_ = false;
    }
    return worldView_;
  }

  const Mat44& worldViewProjection(const C3DLow& d) {
    if (worldViewProjectionRound_ == round_) return worldViewProjection_;
    worldViewProjectionRound_ = round_;
    // Must come before the test below, because worldView may clear worldViewProjectionKept_.
    const Mat44& wv = worldView(d);
    if (!worldViewProjectionKept_ || !same(projection_, d.projection)) {
      projection_ = d.projection;
      worldViewProjection_ = mul(wv, d.projection);
      worldViewProjectionKept_ = true;
    }
    return worldViewProjection_;
  }

  // The sky direction of a sun direction, before the view's rotation.
  const float* sky(const float sun[3]) {
    if (skyKept_ && std::memcmp(sun_, sun, sizeof sun_) == 0) return sky_;
    std::memcpy(sun_, sun, sizeof sun_);
    // The clamp keeps a direction whose y is slightly past 1 through rounding from turning the
    // angle into NaN.
    float a = std::asin(std::clamp(sun[1], -1.0f, 1.0f));
    float cosA = std::cos(a);
    // Scales the horizontal part to unit length. A sun straight up or down has no horizontal part,
    // so the factor is 0 rather than a division by almost nothing.
    float f = cosA < 1e-6f ? 0.0f : 1.0f / cosA;
    // Turns the elevation by a quarter circle and negates it, so cos(b) is about -sin(a) and
    // sin(b) about -cos(a). A sun of (0.6, 0.8, 0) gives about (-0.8, -0.6, 0).
    float b = -(a + 1.570795f);
    sky_[0] = sun[0] * f * std::cos(b);
    sky_[1] = std::sin(b);
    sky_[2] = sun[2] * f * std::cos(b);
    skyKept_ = true;
    return sky_;
  }

  // A round is one commit's queues or one Compute: the state stays put within it.
  void nextRound() { ++round_; }
  // Kind 25 once a round: a pass asks for it in both banks.
  const float* specular(const C3DLow& d) {
    if (specularRound_ != round_) {
      materialSpecularOf(d, specular_);
      specularRound_ = round_;
    }
    return specular_;
  }

private:
  // The current round starts ahead of the stored ones, so the first request for a product is
  // checked and not taken as already done.
  uint64_t round_ = 1, specularRound_ = 0, worldViewRound_ = 0, worldViewProjectionRound_ = 0;
  float specular_[4] = {};
  Mat44 world_{}, view_{}, projection_{}, worldView_{}, worldViewProjection_{};
  float sun_[3] = {}, sky_[3] = {};
  bool worldViewKept_ = false, worldViewProjectionKept_ = false, skyKept_ = false;
};

// The registers of one computation: writes past the bank's end are dropped.
struct RegisterOut {
  // Points at the request's own first register, so the indices passed to the writers below are
  // relative to it; room counts from there to the end of the bank.
  float (*regs)[4];
  int32_t room;
  KindProducts* shared;

  void put(int32_t i, float x, float y, float z, float w) {
    if (i >= room) return;
    regs[i][0] = x, regs[i][1] = y, regs[i][2] = z, regs[i][3] = w;
  }
  void xyz(int32_t i, float x, float y, float z) {
    // The w component keeps whatever the register held before, unlike with put.
    if (i < room) regs[i][0] = x, regs[i][1] = y, regs[i][2] = z;
  }
  void xyz(int32_t i, const float v[3]) { xyz(i, v[0], v[1], v[2]); }
  void rows(int32_t i, const Mat44& m) {
    for (int r = 0; r < 4; ++r) put(i + r, m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
  }
  // Vectors are rows here, so the dot product of (x, y, z, 1) with column c is component c of the
  // transformed point.
  void column(int32_t i, const Mat44& m, int c) { put(i, m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); }
  // The rows of the transpose.
  void columns(int32_t i, const Mat44& m) {
    for (int c = 0; c < 4; ++c) column(i + c, m, c);
  }
  // T3: the first three columns as rows.
  void t3(int32_t i, const Mat44& m) {
    for (int c = 0; c < 3; ++c) column(i + c, m, c);
  }
};

namespace {

Mat44 inverseOrIdentity(const Mat44& m) {
  Mat44 out;
  // A matrix without an inverse gives the identity, so no undefined values reach the registers.
  return gu::MatrixInverse(out, m) ? out : gu::MatrixIdentity();
}

void rotate(const Mat44& v, const float d[3], float out[3]) {
  // Uses the upper three rows alone: a direction must not pick up the translation in row 3.
  for (int c = 0; c < 3; ++c) out[c] = d[0] * v.m[0][c] + d[1] * v.m[1][c] + d[2] * v.m[2][c];
}

void shInView(const C3DLow& d, const SHColor& in, SHColor& out) {
  for (int c = 0; c < 3; ++c) gu::SHRotate(out.channel(c), d.view, in.channel(c));
}

void order2Block(const SHColor& sh, RegisterOut& o, int32_t at) {
  const SHConstants& k = shConstants();
  for (int c = 0; c < 3; ++c) {
    const float* L = sh.channel(c);
    // One register per colour channel, laid out so that its dot product with (normal, 1) gives the
    // linear lighting: coefficients 3, 1 and 2 go with x, y and z, and coefficient 0 is the
    // constant.
    o.put(at + c, -k.K1 * L[3], -k.K1 * L[1], k.K1 * L[2], k.K0 * L[0]);
  }
}

void unlitSH(RegisterOut& o, int32_t at, int32_t n) {
  // The first three registers give a constant 0.5 for any normal, and the rest add nothing. With n
  // = 7 these are three registers of (0, 0, 0, 0.5) and four of zeros.
  for (int i = 0; i < n; ++i) o.put(at + i, 0, 0, 0, i < 3 ? 0.5f : 0);
}

int32_t sunBlock(C3DLow& d, RegisterOut& o) {
  float dir[3];
  rotate(d.view, d.lighting.sunDirection, dir);
  o.xyz(0, dir);
  const float zero[3] = {};
  // With lighting off the colours become black but the direction is still written, so the block
  // has the same three registers either way.
  o.xyz(1, d.lightingEnabled ? d.lighting.sunColor : zero);
  o.xyz(2, d.lightingEnabled ? d.lighting.sunSpecular : zero);
  return 3;
}

int32_t sunAndOrder2(C3DLow& d, RegisterOut& o) {
  sunBlock(d, o);
  if (!d.lightingEnabled) {
    unlitSH(o, 3, 3);
    return 6;
  }
  SHColor sh;
  shInView(d, d.lighting.ambient, sh);
  order2Block(sh, o, 3);
  return 6;
}

int32_t sunAndOrder3(C3DLow& d, RegisterOut& o) {
  sunBlock(d, o);
  if (!d.lightingEnabled) {
    unlitSH(o, 3, 7);
    return 10;
  }
  const SHConstants& k = shConstants();
  SHColor sh;
  shInView(d, d.lighting.ambient, sh);
  for (int c = 0; c < 3; ++c) {
    const float* L = sh.channel(c);
    // Coefficient 6 belongs to 3z² - 1. Its -1 is folded into the constant here, and its 3z² goes
    // into the z component of the next group.
    o.put(3 + c, -k.K1 * L[3], -k.K1 * L[1], k.K1 * L[2], k.K0 * L[0] - k.K3 * L[6]);
    o.put(6 + c, k.K2 * L[4], -k.K2 * L[5], 3 * k.K3 * L[6], -k.K2 * L[7]);
  }
  // Coefficient 8, for x² - y², needs a single number per channel, so the three channels share one
  // register.
  o.xyz(9, k.K4 * sh.channel(0)[8], k.K4 * sh.channel(1)[8], k.K4 * sh.channel(2)[8]);
  return 10;
}

int32_t bonePalette(C3DLow& d, RegisterOut& o) {
  if (!d.bones) return 0;
  assert(!d.technique || d.boneIndexCount <= d.technique->GetMaxBones());
  // Rounds up so that a last bone that fits in part is still written; put drops the overflow. A
  // room of 10 registers takes 4 bones, and evaluate cuts the returned 12 back to 10.
  int32_t entries = std::min(d.boneIndexCount, (o.room + 2) / 3);
  for (int32_t i = 0; i < entries; ++i) {
    uint16_t bone = d.boneIndices[i];
    // A bone index outside the bone array gets the identity instead of a read past its end.
    o.t3(3 * i, bone < d.boneCount ? mul(d.bones[bone], d.view) : gu::MatrixIdentity());
  }
  return 3 * entries;
}

int32_t instances(C3DLow& d, RegisterOut& o) {
  if (!d.instanceList) return 0;
  const auto* list = static_cast<const InstanceRecord*>(d.instanceList);
  const Mat44& v = d.view;
  int32_t entries = std::min(d.instanceCount, (o.room + 5) / 6);
  SHColor own, rotated;
  for (int32_t i = 0; i < entries; ++i) {
    const InstanceRecord& r = list[i];
    o.column(6 * i, v, 0);
    o.column(6 * i + 1, v, 1);
    // The record's two scalars share a register with the z translation of the view; the two
    // registers before it hold the view's x and y columns.
    o.put(6 * i + 2, r.scalars[0], r.scalars[1], 0, v.m[3][2]);
    if (r.sh) own.FromOrder2(r.sh);
    // An instance without coefficients of its own is lit by the scene's ambient light.
    shInView(d, r.sh ? own : d.lighting.ambient, rotated);
    order2Block(rotated, o, 6 * i + 3);
  }
  return 6 * entries;
}

int32_t skyVector(C3DLow& d, RegisterOut& o) {
  float out[3];
  rotate(d.view, o.shared->sky(d.lighting.sunDirection), out);
  o.xyz(0, out);
  return 1;
}

int32_t linearFog(C3DLow& d, RegisterOut& o) {
  // Returning 0 leaves the register as it was and unmarked. This is why the table lists the kind
  // as varying although it takes one register.
  if (!d.fog.enable) return 0;
  float range = (d.fog.end - d.fog.start) * d.viewScale;
  if (o.room < 1) return 0;
  // A start equal to the end would divide by zero. The pair (0, 1) makes y - x * depth equal 1 at
  // any depth.
  if (std::fabs(range) < 1e-9f) {
    o.regs[0][0] = 0, o.regs[0][1] = 1;
  } else {
    o.regs[0][0] = 1 / range;
    // With start 10, end 50 and scale 1 the register is (0.025, 1.25), so y - x * depth runs from
    // 1 at depth 10 to 0 at depth 50.
    o.regs[0][1] = o.regs[0][0] * d.fog.end * d.viewScale;
  }
  return 1;
}

int32_t materialSpecular(C3DLow& d, RegisterOut& o) {
  const float* s = o.shared->specular(d);
  o.put(0, s[0], s[1], s[2], s[3]);
  return 1;
}

int32_t sunColour(C3DLow& d, RegisterOut& o) {
  const float* c = d.lighting.sunColor;
  if (d.lightingEnabled) o.put(0, c[0], c[1], c[2], 0);
  else o.put(0, 0, 0, 0, 0);
  return 1;
}

struct Scattering {
  float extinction[3];  // k R + A M per channel
  float sun[3];         // the fog colour
  float e;
};
Scattering scatteringOf(const C3DLow& d) {
  const FogParams& f = d.fog;
  Scattering s{};
  float scale = std::max(d.viewScale, 0.001f);
  // A scale of 2 gives -0.5. Small scales are held at 0.001, which gives -1000, while one below
  // 0.00001 counts as none and takes the fixed -10.
  s.e = d.viewScale < 0.00001f ? -10.0f : -1.0f / scale;
  float colour[4];
  UnpackColor(f.colour, colour);
  for (int c = 0; c < 3; ++c) {
    s.extinction[c] = f.rayleighDensity * kScattering.rayleighExtinction[c] + f.mieDensity * f.mieExtinction[c];
    s.sun[c] = colour[c];
  }
  return s;
}

int32_t scatteringExtinction(C3DLow& d, RegisterOut& o) {
  if (!d.fog.enable) {
    // Zero extinction means no fading at any distance, and (1, 1, 0) is what the formula below
    // gives for a phase value of 0.
    o.xyz(0, 0, 0, 0);
    o.xyz(1, 1, 1, 0);
    return 2;
  }
  Scattering s = scatteringOf(d);
  float g = d.fog.phaseG;
  // Dividing by ln 2 lets a base-2 exponential stand in for the natural one: exp2(x * k) equals
  // exp(x * e).
  float k = s.e / std::numbers::ln2_v<float>;
  o.xyz(0, s.extinction[0] * k, s.extinction[1] * k, s.extinction[2] * k);
  // A phase value of 0.5 gives (0.75, 1.25, -1).
  o.xyz(1, 1 - g * g, 1 + g * g, -2 * g);
  return 2;
}

int32_t scatteringInScatter(C3DLow& d, RegisterOut& o) {
  if (!d.fog.enable) {
    o.xyz(0, 0, 0, 0);
    o.xyz(1, 0, 0, 0);
    return 2;
  }
  const FogParams& f = d.fog;
  Scattering s = scatteringOf(d);
  float mie[3], rayleigh[3];
  for (int c = 0; c < 3; ++c) {
    // A channel that loses no light would divide by zero, so it scatters none in either.
    float over = s.extinction[c] < 1e-12f ? 0.0f : f.inScatterScale * s.sun[c] / s.extinction[c];
    mie[c] = f.mieDensity * f.mieAngular[c] * over;
    rayleigh[c] = f.rayleighDensity * kScattering.rayleighAngular[c] * over;
  }
  o.xyz(0, mie);
  o.xyz(1, rayleigh);
  return 2;
}

int32_t nothing(C3DLow&, RegisterOut&) { return 0; }

struct Kind {
  int32_t registers;  // per entry for kinds 6 and 24
  // A state bit missing here leaves the registers stale after a change to that state alone,
  // because computeQueue skips the request.
  uint32_t dependsOn;
  int32_t (*compute)(C3DLow&, RegisterOut&);
  // The count written is known only when computed.
  bool varies = false;
};

// The lambdas capture nothing, so they convert to the plain function pointer in the table; the
// expression may use d and o.
#define CRVN_MATRIX_KIND(expr) [](C3DLow& d, RegisterOut& o) { o.rows(0, expr); return 4; }
#define CRVN_T3_KIND(expr) [](C3DLow& d, RegisterOut& o) { o.t3(0, expr); return 3; }
#define CRVN_TRANSPOSED_KIND(expr) [](C3DLow& d, RegisterOut& o) { o.columns(0, expr); return 4; }

// A row's position is its kind number, so rows cannot be reordered. A row not marked as varying
// must write exactly its listed registers: request lists work out their span from that number, and
// computeSteps ignores the count returned.
const Kind kKinds[ShaderConstants::kKindCount] = {
    /* 0 */ {0, kAlways, nothing},
    /* 1 */ {4, kCamera | kWorld, CRVN_MATRIX_KIND(o.shared->worldViewProjection(d))},
    /* 2 */ {4, kCamera, CRVN_MATRIX_KIND(mul(d.view, d.projection))},
    /* 3 */ {4, kWorld, CRVN_MATRIX_KIND(d.world)},
    /* 4 */ {4, kWorld, CRVN_MATRIX_KIND(inverseOrIdentity(d.world))},
    /* 5 */ {4, kWorld, CRVN_TRANSPOSED_KIND(inverseOrIdentity(d.world))},
    /* 6 */ {3, kWorld, bonePalette, true},
    /* 7 */ {3, kCamera, CRVN_T3_KIND(mul(d.view, d.projection))},
    /* 8 */ {4, kCamera | kWorld, CRVN_TRANSPOSED_KIND(o.shared->worldViewProjection(d))},
    /* 9 */ {1, kCamera | kLighting, skyVector},
    /* 10 */ {1, kFog, linearFog, true},
    /* 11 */ {1, kCamera, [](C3DLow& d, RegisterOut& o) { o.column(0, d.view, 2); return 1; }},
    /* 12 */ {4, kCamera | kWorld, CRVN_MATRIX_KIND(o.shared->worldView(d))},
    /* 13 */ {3, kCamera | kWorld, CRVN_T3_KIND(o.shared->worldView(d))},
    /* 14 */ {4, kCamera, CRVN_MATRIX_KIND(d.projection)},
    /* 15 */ {4, kCamera, CRVN_TRANSPOSED_KIND(d.projection)},
    /* 16 */ {1, kAlways, [](C3DLow& d, RegisterOut& o) {
               // Row 3 of the inverse view matrix is the camera's position in world space.
               const Mat44& inv = *d.GetInverseViewMatrix();
               o.put(0, inv.m[3][0], inv.m[3][1], inv.m[3][2], 1);
               return 1;
             }},
    /* 17 */ {10, kCamera | kLighting, sunAndOrder3},
    /* 18 */ {3, kCamera, CRVN_T3_KIND(d.view)},
    /* 19 */ {3, kCamera, CRVN_T3_KIND(*d.GetInverseViewMatrix())},
    /* 20 */ {6, kCamera | kLighting, sunAndOrder2},
    /* 21 */ {1, kAlways, [](C3DLow& d, RegisterOut& o) { o.column(0, o.shared->worldView(d), 2); return 1; }},
    /* 22 */ {0, kAlways, nothing},
    /* 23 */ {3, kWorld, CRVN_T3_KIND(d.world)},
    /* 24 */ {6, kWorld, instances, true},
    /* 25 */ {1, kLighting | kLightFactor, materialSpecular},
    /* 26 */ {1, kLighting, sunColour},
    /* 27 */ {2, kFog, scatteringExtinction},
    /* 28 */ {2, kFog, scatteringInScatter},
    /* 29 */ {3, kCamera | kLighting, sunBlock},
};

#undef CRVN_MATRIX_KIND
#undef CRVN_T3_KIND
#undef CRVN_TRANSPOSED_KIND

bool validKind(int32_t kind) { return kind > 0 && kind < ShaderConstants::kKindCount; }
// Unknown kinds fall back to kind 0, which writes nothing and reports 0 registers, so callers need
// no check of their own.
const Kind& kindOf(int32_t kind) { return validKind(kind) ? kKinds[kind] : kKinds[0]; }

}  // namespace

ShaderConstants::ShaderConstants(C3DLow& device)
    : vsRegisterCount(std::min<int32_t>(static_cast<int32_t>(device.local().caps.MaxVertexShaderConst), kVSRegisters)),
      device_(device), products_(std::make_unique<KindProducts>()), steps_(std::make_unique<ListedSteps>()) {}

// Defined here because unique_ptr needs the complete KindProducts and ListedSteps types to delete
// them, and those are defined in this source.
ShaderConstants::~ShaderConstants() = default;

uint32_t ShaderConstants::KindDependencies(int32_t kind) { return kindOf(kind).dependsOn; }
int32_t ShaderConstants::KindRegisters(int32_t kind) { return kindOf(kind).registers; }



void ShaderConstants::SetVSVec(int32_t reg, const float v[4]) { SetVS(reg, v[0], v[1], v[2], v[3]); }
void ShaderConstants::SetVSFromParam(int32_t reg, const MaterialParam& p) {
  SetVS(reg, p.wordF(2), p.wordF(3), p.wordF(4), p.wordF(5));
}
void ShaderConstants::SetVSIdentityTransforms(int32_t reg, const MaterialParam* param) {
  if (!param || reg < 0) return;
  for (int32_t r = reg; r < reg + 4 && r < kVSRegisters; ++r) put4(vsRegisters[r], 1, 0, 1, 0);
}
void ShaderConstants::SetPSVec(int32_t reg, const float v[4]) { SetPS(reg, v[0], v[1], v[2], v[3]); }
void ShaderConstants::SetPSFromParam(int32_t reg, const MaterialParam& p) {
  SetPS(reg, p.wordF(2), p.wordF(3), p.wordF(4), p.wordF(5));
}

int32_t ShaderConstants::evaluate(Bank bank, int32_t reg, int32_t kind) {
  bool vertex = bank == Bank::Vertex;
  int32_t count = vertex ? vsRegisterCount : psRegisterCount;
  // A register outside the bank computes nothing, and the 0 returned keeps callers from marking
  // anything.
  if (reg < 0 || reg >= count) return 0;
  RegisterOut out{(vertex ? vsRegisters : psRegisters) + reg, count - reg, products_.get()};
  return std::min(kindOf(kind).compute(device_, out), out.room);
}

void ShaderConstants::Compute(Bank bank, int32_t reg, int32_t kind) {
  // Device state may have changed since the last computation, so products checked in an earlier
  // round have to be compared again.
  products_->nextRound();
  int32_t written = evaluate(bank, reg, kind);
  if (written <= 0) return;
  if (bank == Bank::Vertex) markVS(reg, written);
  else markPS(reg, written);
}

// The queue's registers are marked as one span: the same span as request by request.
void ShaderConstants::computeQueue(Bank bank, const QueuedRequest* queue, int32_t count, uint32_t bits) {
  // The pair (-1, -2) is the empty span. Later requests widen it across gaps, so writes to 0..3
  // and 8..10 mark 0..10, and registers 4..7 go up with the values they hold.
  int32_t lo = -1, hi = -2;
  for (int32_t i = 0; i < count; ++i) {
    if (!(kindOf(queue[i].kind).dependsOn & bits)) continue;
    int32_t written = evaluate(bank, queue[i].reg, queue[i].kind);
    if (written > 0) markRange(lo, hi, queue[i].reg, written);
  }
  if (lo < 0) return;
  if (bank == Bank::Vertex) markVS(lo, hi - lo + 1);
  else markPS(lo, hi - lo + 1);
}

// One request of a list, with its kind and registers found.
struct ListedStep {
  int32_t (*compute)(C3DLow&, RegisterOut&) = nullptr;
  RegisterOut out{nullptr, 0, nullptr};
  // Computed as a single request is, from reg and kind.
  bool varying = false;
  int32_t reg = 0, kind = 0;
};

// The requests of the list the queues hold, made again when another list or other
// bank sizes come.
class ListedSteps {
public:
  static constexpr int kMost = 2 * ShaderConstants::RequestList::kMost;

  // List ids start at 1, so 0 means that no list has been prepared yet.
  uint64_t list = 0;
  int32_t vsRegisters = 0, psRegisters = 0;
  // Every fixed-size request lies inside its bank.
  bool fits = false;
  ListedStep steps[kMost];
  int32_t vsSteps = 0, count = 0;
};

// The same registers and span as computeQueue with every bit set.
void ShaderConstants::computeSteps(Bank bank, ListedStep* step, ListedStep* end, int32_t lo, int32_t hi) {
  for (; step != end; ++step) {
    if (!step->varying) {
      step->compute(device_, step->out);
      continue;
    }
    int32_t written = evaluate(bank, step->reg, step->kind);
    if (written > 0) markRange(lo, hi, step->reg, written);
  }
  if (lo < 0) return;
  if (bank == Bank::Vertex) markVS(lo, hi - lo + 1);
  else markPS(lo, hi - lo + 1);
}

void ShaderConstants::prepareSteps(const RequestList& list) {
  ListedSteps& s = *steps_;
  s.list = list.id_;
  s.vsRegisters = vsRegisterCount;
  s.psRegisters = psRegisterCount;
  // Varying requests are not counted here, since evaluate checks their bounds each time they run.
  s.fits = list.vs_.hi < vsRegisterCount && list.ps_.hi < psRegisterCount;
  s.count = 0;
  auto add = [&](const RequestList::Bank& b, float (*regs)[4], int32_t registers) {
    for (int32_t i = 0; i < b.count; ++i) {
      const QueuedRequest& q = b.requests[i];
      bool varying = (b.varying >> i & 1) != 0;
      // A varying request may have a negative register, so its pointer is not offset; evaluate
      // builds a fresh output for it from reg and kind.
      RegisterOut out{varying ? regs : regs + q.reg, varying ? 0 : registers - q.reg, products_.get()};
      s.steps[s.count++] = {kindOf(q.kind).compute, out, varying, q.reg, q.kind};
    }
  };
  add(list.vs_, vsRegisters, vsRegisterCount);
  // Marks where the vertex steps end and the pixel steps begin, so both banks share one array.
  s.vsSteps = s.count;
  add(list.ps_, psRegisters, psRegisterCount);
}

void ShaderConstants::Commit() {
  C3DLow& d = device_;
  if (vsRequestCount == 0 && d.materialMode == kSkinnedTwoMatrices && d.boneIndexCount > 0 && (d.dirtyBits & kWorld)) {
    d.ApplyFixedFunctionSkinning();
  }
  // Right after BeginMaterial every request is computed, whatever it depends on.
  uint32_t bits = d.dirtyBits == kEverythingDirty ? kAlways : d.dirtyBits;
  const RequestList* list = listed_;
  ListedSteps& s = *steps_;
  // The id is compared and not the address, because a new list may be built where an old one
  // stood. The register counts matter since the steps hold the room left in their bank.
  if (list && bits == kAlways &&
      (s.list != list->id_ || s.vsRegisters != vsRegisterCount || s.psRegisters != psRegisterCount)) {
    prepareSteps(*list);
  }
  // The prepared steps compute the whole list, so they serve only when all state is dirty; a
  // partial change goes through the queues and their dependency test.
  if (list && bits == kAlways && s.fits) {
    products_->nextRound();
    computeSteps(Bank::Vertex, s.steps, s.steps + s.vsSteps, list->vs_.lo, list->vs_.hi);
    computeSteps(Bank::Pixel, s.steps + s.vsSteps, s.steps + s.count, list->ps_.lo, list->ps_.hi);
  } else if (bits) {
    products_->nextRound();
    computeQueue(Bank::Vertex, vsRequests, vsRequestCount, bits);
    computeQueue(Bank::Pixel, psRequests, psRequestCount, bits);
  }
  // Runs even when no state is dirty, because Compute may have marked registers that still have to
  // be sent.
  Upload();
}

void ShaderConstants::append(QueuedRequest* queue, int32_t& count, int32_t most, const QueuedRequest* from,
                             int32_t n) {
  // Takes what still fits in the queue; requests beyond that are dropped.
  n = std::min(n, most - count);
  std::memcpy(queue + count, from, static_cast<size_t>(n) * sizeof *queue);
  count += n;
}

void ShaderConstants::Request(const RequestList& list) {
  bool alone = vsRequestCount == 0 && psRequestCount == 0;
  append(vsRequests, vsRequestCount, kVSRegisters, list.vs_.requests, list.vs_.count);
  append(psRequests, psRequestCount, kPSRegisters, list.ps_.requests, list.ps_.count);
  // The list is remembered only if the queues were empty, as only then do they hold exactly its
  // requests. The pointer is not owned, so the list must stay alive while it is queued.
  listed_ = alone ? &list : nullptr;
}

ShaderConstants::RequestList::RequestList(std::span<const QueuedRequest> vs, std::span<const QueuedRequest> ps)
    : vs_(bankOf(vs)), ps_(bankOf(ps)) {
  static uint64_t lists = 0;
  id_ = ++lists;
}

ShaderConstants::RequestList::Bank ShaderConstants::RequestList::bankOf(std::span<const QueuedRequest> requests) {
  assert(requests.size() <= kMost);
  Bank b;
  for (const QueuedRequest& q : requests) {
    int32_t i = b.count++;
    b.requests[i] = q;
    const Kind& k = kindOf(q.kind);
    // These requests have no size known in advance or may lie outside the bank, so they are left
    // out of the span and go through evaluate at commit.
    if (!validKind(q.kind) || k.varies || k.registers == 0 || q.reg < 0) b.varying |= 1u << i;
    else markRange(b.lo, b.hi, q.reg, k.registers);
  }
  return b;
}

void ShaderConstants::Upload() {
  // The state counts as handled from here on, so a Commit with no further change computes nothing.
  // This happens even without a device.
  device_.dirtyBits = 0;
  if (host::gfx::Device* dev = device_.local().device) {
    // One call covers the whole span: a minimum of 4 and a maximum of 9 send 6 registers.
    if (psDirtyMin >= 0) {
      dev->SetPixelShaderConstantF(static_cast<uint32_t>(psDirtyMin), psRegisters[psDirtyMin],
                                   static_cast<uint32_t>(psDirtyMax - psDirtyMin + 1));
    }
    if (vsDirtyMin >= 0) {
      dev->SetVertexShaderConstantF(static_cast<uint32_t>(vsDirtyMin), vsRegisters[vsDirtyMin],
                                    static_cast<uint32_t>(vsDirtyMax - vsDirtyMin + 1));
    }
  }
  vsDirtyMin = psDirtyMin = -1;
  vsDirtyMax = psDirtyMax = -2;
}

void ShaderConstants::BeginPass() {
  ClearRequests();
  // Marks not yet uploaded are dropped. The register values stay, but they reach the device only
  // when a later span covers them.
  vsDirtyMin = psDirtyMin = -1;
  vsDirtyMax = psDirtyMax = -2;
}
