/*
 * Builds a device's starting state, gives the render, stage and sampler states one flat numbering,
 * and tracks changes to them. StateTracker::set writes a state through stateAt, adjusts the
 * running hash and notes the index; snapshot later turns the noted indexes into a diff against the
 * last copy and stores a new copy in a ring. Code that writes a StateBlock directly, as
 * setDefaults does, leaves the tracker behind until reset takes a new baseline. reset also has to
 * come before the first snapshot, because there is nothing to compare with until then.
 */
#include "host/gfx/device_state.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace host::gfx {
namespace {

// States are 32-bit words, so a float state holds the bits of the float: 1.0f is stored as
// 0x3F800000, not as 1.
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

// Used for diff text only; a number missing here is still reported, for example as "RS26".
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

// Indexed by state number, so the null gaps must stay to keep later names in place; stateName
// prints the bare number for a null.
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

// The index goes in the high half and the value in the low half, so equal values in two states
// hash differently and do not cancel under XOR. Each mixing step is reversible, so two different
// pairs cannot share a hash.
uint64_t entryHash(uint32_t index, uint32_t value) {
  uint64_t z = (uint64_t{index} << 32 | value) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string stateName(uint32_t index) {
  if (index < kFirstStageState) return renderName(index);
  bool stage = index < kFirstSamplerState;
  uint32_t local = index - (stage ? kFirstStageState : kFirstSamplerState);
  uint32_t count = stage ? kStageStateCount : kSamplerStateCount;
  // Undoes stageState and samplerState: stageState(1, 1) leaves local = kStageStateCount + 1, so
  // unit 1, state 1, "stage 1 COLOROP".
  uint32_t unit = local / count, state = local % count;
  const char* name = stage ? kStageNames[state] : kSamplerNames[state];
  return (stage ? "stage " : "sampler ") + std::to_string(unit) + " " +
         (name ? name : std::to_string(state));
}

uint32_t valueAt(const StateBlock& block, uint32_t index) {
  // The cast only lets reads share stateAt's index mapping; nothing is written through it.
  return stateAt(const_cast<StateBlock&>(block), index);
}

}  // namespace

void setDefaults(DeviceState& state, uint32_t width, uint32_t height, bool depth) {
  // This overwrites the raw binding pointers with null and releases nothing, so references held
  // through them must be dropped first.
  state = DeviceState{};
  StateBlock& s = state.states;
  for (auto [number, value] : kRenderDefaults) s.render[number] = value;
  s.render[D3DRS_ZENABLE] = depth ? kTrue : 0;
  for (uint32_t i = 0; i < kStageCount; ++i) {
    auto& st = s.stage[i];
    // Only stage 0 starts active; the disabled colour operation in stage 1 ends the chain there.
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
    // Spreads 0-255 over the full 16 bits as a straight line: 1 becomes 257, 128 becomes 32896 and
    // 255 becomes 65535.
    auto v = static_cast<uint16_t>(i * 257);
    state.gamma.red[i] = state.gamma.green[i] = state.gamma.blue[i] = v;
  }
}

// Does no range check: the index must be below kStateBlockSize.
uint32_t& stateAt(StateBlock& block, uint32_t index) {
  if (index < kFirstStageState) return block.render[index];
  if (index < kFirstSamplerState) {
    uint32_t local = index - kFirstStageState;
    return block.stage[local / kStageStateCount][local % kStageStateCount];
  }
  uint32_t local = index - kFirstSamplerState;
  return block.sampler[local / kSamplerStateCount][local % kSamplerStateCount];
}

uint64_t hashStates(const StateBlock& block) {
  uint64_t h = 0;
  for (uint32_t i = 0; i < kStateBlockSize; ++i) h ^= entryHash(i, valueAt(block, i));
  return h;
}

const StateBlock* StateTracker::keep(const StateBlock& block) {
  // next_ counts all snapshots ever kept. With a ring of 3, calls 0 to 2 each append a block and
  // call 3 overwrites slot 0. The blocks are held by pointer, so growing the vector does not move
  // snapshots already handed out.
  size_t slot = next_++ % ringSize_;
  if (slot == ring_.size()) ring_.push_back(std::make_unique<StateBlock>());
  *ring_[slot] = block;
  return ring_[slot].get();
}

void StateTracker::reset(const StateBlock& block) {
  last_ = keep(block);
  changed_.clear();
  hash_ = hashStates(block);
}

bool StateTracker::set(StateBlock& block, uint32_t index, uint32_t value) {
  uint32_t& slot = stateAt(block, index);
  if (slot == value) return false;
  // XOR removes the old entry and adds the new one. This must run before the assignment below,
  // since slot refers to the stored value.
  hash_ ^= entryHash(index, slot) ^ entryHash(index, value);
  slot = value;
  changed_.push_back(index);
  return true;
}

const StateBlock* StateTracker::snapshot(const StateBlock& block, std::string* diff) {
  diff->clear();
  if (changed_.empty()) return last_;
  // An index is noted once per change, so sorting brings repeats together for unique and lists the
  // diff in state order.
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  for (uint32_t index : changed_) {
    uint32_t from = valueAt(*last_, index), to = valueAt(block, index);
    // A state changed and then put back, such as 2 to 5 to 2, is left out of the diff, though a
    // new snapshot is still made.
    if (from == to) continue;
    if (!diff->empty()) *diff += ", ";
    *diff += stateName(index) + " " + std::to_string(from) + "->" + std::to_string(to);
  }
  changed_.clear();
  // Comes after the diff, because keep may overwrite the block last_ points to when the ring has a
  // single slot.
  last_ = keep(block);
  return last_;
}

uint32_t fvfStride(uint32_t fvf) {
  // Indexed by the two-bit size code of a texture coordinate set: code 0 is two floats, 1 is
  // three, 2 is four and 3 is one. Position, normal and one set of code 0 give 12 + 12 + 8 = 32
  // bytes.
  static constexpr uint32_t kTexBytes[4] = {8, 12, 16, 4};
  uint32_t bytes = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: bytes = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: bytes = 16; break;
    default: {
      uint32_t position = fvf & D3DFVF_POSITION_MASK;
      // Refuses mixtures of the XYZW bit with other position bits. What remains is XYZ plus one to
      // five blend values: 6 gives 12 + 4 * 1 = 16 bytes, 0xE gives 12 + 4 * 5 = 32.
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
  // The size codes start at bit 16, two bits per set, so eight sets fill the word exactly.
  for (uint32_t i = 0; i < sets; ++i) bytes += kTexBytes[(fvf >> (16 + 2 * i)) & 3];
  return bytes;
}

}  // namespace host::gfx
