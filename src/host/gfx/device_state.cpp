#include "host/gfx/device_state.h"

#include <bit>
#include <utility>

namespace host::gfx {
namespace {

constexpr uint32_t kOne = std::bit_cast<uint32_t>(1.0f);
constexpr uint32_t kTrue = 1;
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kKeep = 1, kAlways = 8, kLessEqual = 4, kCcw = 3, kSolid = 3, kGouraud = 2;
constexpr uint32_t kBlendOne = 2, kBlendZero = 1, kBlendAdd = 1, kColor1 = 1, kColor2 = 2;

// Render-state defaults that are not 0, by number.
constexpr std::pair<uint32_t, uint32_t> kRenderDefaults[] = {
    {D3DRS_FILLMODE, kSolid}, {9, kGouraud}, {D3DRS_ZWRITEENABLE, kTrue}, {16, kTrue},
    {D3DRS_SRCBLEND, kBlendOne}, {D3DRS_DESTBLEND, kBlendZero}, {D3DRS_CULLMODE, kCcw},
    {D3DRS_ZFUNC, kLessEqual}, {25, kAlways}, {37, kOne}, {38, kOne}, {53, kKeep},
    {54, kKeep}, {55, kKeep}, {56, kAlways}, {58, kAll}, {59, kAll},
    {D3DRS_TEXTUREFACTOR, kAll}, {136, kTrue}, {D3DRS_LIGHTING, kTrue}, {141, kTrue},
    {142, kTrue}, {145, kColor1}, {146, kColor2}, {154, kOne}, {155, kOne}, {158, kOne},
    {161, kTrue}, {162, kAll}, {166, std::bit_cast<uint32_t>(64.0f)},
    {D3DRS_COLORWRITEENABLE, 0xF}, {171, kBlendAdd}, {172, 3}, {173, 1}, {178, kOne},
    {179, kOne}, {182, kOne}, {186, kKeep}, {187, kKeep}, {188, kKeep}, {189, kAlways},
    {190, 0xF}, {191, 0xF}, {192, 0xF}, {193, kAll}, {207, kBlendOne}, {208, kBlendZero},
    {209, kBlendAdd},
};

constexpr std::pair<uint32_t, const char*> kRenderNames[] = {
    {7, "ZENABLE"}, {8, "FILLMODE"}, {9, "SHADEMODE"}, {14, "ZWRITEENABLE"},
    {15, "ALPHATESTENABLE"}, {19, "SRCBLEND"}, {20, "DESTBLEND"}, {22, "CULLMODE"},
    {23, "ZFUNC"}, {24, "ALPHAREF"}, {25, "ALPHAFUNC"}, {27, "ALPHABLENDENABLE"},
    {28, "FOGENABLE"}, {29, "SPECULARENABLE"}, {34, "FOGCOLOR"}, {35, "FOGTABLEMODE"},
    {36, "FOGSTART"}, {37, "FOGEND"}, {38, "FOGDENSITY"}, {52, "STENCILENABLE"},
    {60, "TEXTUREFACTOR"}, {137, "LIGHTING"}, {139, "AMBIENT"}, {140, "FOGVERTEXMODE"},
    {143, "NORMALIZENORMALS"}, {168, "COLORWRITEENABLE"}, {171, "BLENDOP"},
    {174, "SCISSORTESTENABLE"}, {175, "SLOPESCALEDEPTHBIAS"}, {195, "DEPTHBIAS"},
};

constexpr const char* kStageNames[kStageStateCount] = {
    nullptr, "COLOROP", "COLORARG1", "COLORARG2", "ALPHAOP", "ALPHAARG1", "ALPHAARG2",
    "BUMPENVMAT00", "BUMPENVMAT01", "BUMPENVMAT10", "BUMPENVMAT11", "TEXCOORDINDEX",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "BUMPENVLSCALE", "BUMPENVLOFFSET", "TEXTURETRANSFORMFLAGS", nullptr, "COLORARG0",
    "ALPHAARG0", "RESULTARG", nullptr, nullptr, nullptr, "CONSTANT"};

constexpr const char* kSamplerNames[kSamplerStateCount] = {
    nullptr,         "ADDRESSU",    "ADDRESSV",      "ADDRESSW",    "BORDERCOLOR",
    "MAGFILTER",     "MINFILTER",   "MIPFILTER",     "MIPMAPLODBIAS", "MAXMIPLEVEL",
    "MAXANISOTROPY", "SRGBTEXTURE", "ELEMENTINDEX",  "DMAPOFFSET"};

std::string renderName(uint32_t n) {
  for (auto [number, name] : kRenderNames) {
    if (number == n) return name;
  }
  return "RS" + std::to_string(n);
}

std::string named(const char* name, uint32_t n) { return name ? name : std::to_string(n); }

void appendChange(std::string& out, const std::string& what, uint32_t from, uint32_t to) {
  if (!out.empty()) out += ", ";
  out += what + " " + std::to_string(from) + "->" + std::to_string(to);
}

template <size_t N>
void diffRow(std::string& out, const std::string& prefix, const char* const (&names)[N],
             const std::array<uint32_t, N>& a, const std::array<uint32_t, N>& b) {
  for (uint32_t i = 0; i < N; ++i) {
    if (a[i] != b[i]) appendChange(out, prefix + named(names[i], i), a[i], b[i]);
  }
}

uint64_t mix(uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; }

}  // namespace

void setDefaults(DeviceState& state, uint32_t width, uint32_t height, bool depth) {
  state = DeviceState{};
  StateBlock& s = state.states;
  for (auto [number, value] : kRenderDefaults) s.render[number] = value;
  s.render[D3DRS_ZENABLE] = depth ? kTrue : 0;
  for (uint32_t i = 0; i < kStageCount; ++i) {
    auto& st = s.stage[i];
    st[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    st[D3DTSS_COLORARG0] = st[D3DTSS_ALPHAARG0] = st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    st[D3DTSS_TEXCOORDINDEX] = i;
  }
  for (auto& sm : s.sampler) {
    sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = 1;  // wrap
    sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sm[D3DSAMP_MAXANISOTROPY] = 1;
  }
  state.material.Diffuse = state.material.Ambient = {1, 1, 1, 1};
  state.viewport = {0, 0, width, height, 0, 1};
  state.scissor = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  for (uint32_t i = 0; i < 256; ++i) {
    auto v = static_cast<uint16_t>(i * 257);
    state.gamma.red[i] = state.gamma.green[i] = state.gamma.blue[i] = v;
  }
}

uint64_t hashStates(const StateBlock& block) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t v : block.render) h = mix(h, v);
  for (const auto& row : block.stage) {
    for (uint32_t v : row) h = mix(h, v);
  }
  for (const auto& row : block.sampler) {
    for (uint32_t v : row) h = mix(h, v);
  }
  return h;
}

std::string diffStates(const StateBlock& before, const StateBlock& after) {
  std::string out;
  for (uint32_t i = 0; i < kRenderStateCount; ++i) {
    if (before.render[i] != after.render[i]) {
      appendChange(out, renderName(i), before.render[i], after.render[i]);
    }
  }
  for (uint32_t i = 0; i < kStageCount; ++i) {
    diffRow(out, "stage " + std::to_string(i) + " ", kStageNames, before.stage[i],
            after.stage[i]);
  }
  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    diffRow(out, "sampler " + std::to_string(i) + " ", kSamplerNames, before.sampler[i],
            after.sampler[i]);
  }
  return out;
}

uint32_t fvfStride(uint32_t fvf) {
  static constexpr uint32_t kTexBytes[4] = {8, 12, 16, 4};
  uint32_t bytes = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: bytes = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: bytes = 16; break;
    default: {
      uint32_t position = fvf & D3DFVF_POSITION_MASK;
      if (position & ~0xEu) return 0;
      bytes = 12 + 4 * ((position - D3DFVF_XYZRHW) / 2);  // XYZB1 (6) .. XYZB5 (0xE)
    }
  }
  if (fvf & D3DFVF_NORMAL) bytes += 12;
  if (fvf & D3DFVF_PSIZE) bytes += 4;
  if (fvf & D3DFVF_DIFFUSE) bytes += 4;
  if (fvf & D3DFVF_SPECULAR) bytes += 4;
  uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  for (uint32_t i = 0; i < sets; ++i) bytes += kTexBytes[(fvf >> (16 + 2 * i)) & 3];
  return bytes;
}

}  // namespace host::gfx
