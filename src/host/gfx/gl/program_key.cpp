/*
 * Reduces the device state and vertex layout of a draw to a compact ProgramKey that can be hashed
 * and compared. Texture stages are gathered first, then the coordinates a pixel shader reads, then
 * the vertex state, which depends on the coordinate generation already in the stages. State that
 * cannot affect the result is left at its default, so that draws differing only there share a key.
 * A stage with an operation or argument outside the supported set ends the chain and can be
 * reported to the caller.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gfx/device_state.h"
#include "host/gfx/gl/programs.h"
#include "host/gfx/gl/vertex_layout.h"

namespace host::gfx::gl {
namespace {

constexpr uint32_t kArgumentBits = D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;

// The range runs over consecutive operations; the gaps after it leave out premodulation,
// premultiplied texture blending, the MODULATEALPHA_ADDCOLOR family and bump mapping.
bool coveredOperation(uint32_t op) {
  return (op >= D3DTOP_DISABLE && op <= D3DTOP_BLENDFACTORALPHA) ||
         op == D3DTOP_BLENDCURRENTALPHA || op == D3DTOP_DOTPRODUCT3 ||
         op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
}

// A selector up to TEMP may be combined with the two modifiers. TEXTURE with COMPLEMENT (0x12)
// passes; CONSTANT (6) does not.
bool coveredArgument(uint32_t a) { return (a & ~kArgumentBits) == 0 && (a & 0xF) <= D3DTA_TEMP; }

// The operation and the arguments it reads: (op, arg0, arg1, arg2).
bool coveredTriple(uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2) {
  if (!coveredOperation(op)) return false;
  if (op == D3DTOP_DISABLE) return true;
  // Arguments the operation does not read are ignored, so SELECTARG1 is accepted whatever argument
  // 2 holds.
  bool reads0 = op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
  bool reads1 = op != D3DTOP_SELECTARG2, reads2 = op != D3DTOP_SELECTARG1;
  return (!reads0 || coveredArgument(a0)) && (!reads1 || coveredArgument(a1)) &&
         (!reads2 || coveredArgument(a2));
}

// The colour source a lit vertex really has: MATERIAL where the vertex lacks it.
uint8_t colorSource(uint32_t source, uint32_t shape, bool colorVertex) {
  if (!colorVertex) return D3DMCS_MATERIAL;
  if (source == D3DMCS_COLOR1 && (shape & (1u << kDiffuse))) return D3DMCS_COLOR1;
  if (source == D3DMCS_COLOR2 && (shape & (1u << kSpecular))) return D3DMCS_COLOR2;
  return D3DMCS_MATERIAL;
}

void stageKey(const std::array<uint32_t, kStageStateCount>& s, Sampler sampler,
              ProgramKey::Stage& k) {
  auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
  k = {byte(s[D3DTSS_COLOROP]),   byte(s[D3DTSS_COLORARG0]), byte(s[D3DTSS_COLORARG1]),
       byte(s[D3DTSS_COLORARG2]), byte(s[D3DTSS_ALPHAOP]),   byte(s[D3DTSS_ALPHAARG0]),
       byte(s[D3DTSS_ALPHAARG1]), byte(s[D3DTSS_ALPHAARG2]), byte(s[D3DTSS_RESULTARG]),
       0, 0, 0, sampler};
  // Without a texture the coordinate states have no effect; they stay zero so that they do not
  // split keys.
  if (sampler == Sampler::None) return;
  k.texCoord = byte(s[D3DTSS_TEXCOORDINDEX] & 7);
  // The low bits pick the coordinate set and the high half the generation mode: 0x20001 is set 1
  // with mode 2, camera-space position. Modes beyond the sphere map count as none.
  uint32_t generation = s[D3DTSS_TEXCOORDINDEX] >> 16;
  k.texGen = byte(generation <= (D3DTSS_TCI_SPHEREMAP >> 16) ? generation : 0);
  uint32_t flags = s[D3DTSS_TEXTURETRANSFORMFLAGS];
  // The projected flag lies above the low byte in Direct3D's value, so it is moved to a bit that
  // fits: COUNT3 with PROJECTED (0x103) becomes 3 with kProjected.
  k.transform = byte(std::min<uint32_t>(flags & 0xFF, 4) |
                     (flags & D3DTTFF_PROJECTED ? ProgramKey::kProjected : 0));
}

// The stage's state as the generator covers it; false for a stage to draw disabled.
bool covered(const std::array<uint32_t, kStageStateCount>& s) {
  return coveredTriple(s[D3DTSS_COLOROP], s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1],
                       s[D3DTSS_COLORARG2]) &&
         coveredTriple(s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1],
                       s[D3DTSS_ALPHAARG2]) &&
         (s[D3DTSS_RESULTARG] == D3DTA_CURRENT || s[D3DTSS_RESULTARG] == D3DTA_TEMP);
}

void stagesKey(const DeviceState& state, const std::array<Sampler, 8>& samplers,
               ProgramKey& key, ProgramKey::Uncovered* uncovered) {
  for (uint32_t i = 0; i < kStageCount; ++i) {
    const auto& s = state.states.stage[i];
    // The first disabled stage ends the chain, as in Direct3D. It is tested before coverage, so an
    // ordinary end of the chain is not reported as uncovered.
    if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (!covered(s)) {
      if (uncovered) {
        uncovered->stage = int(i);
        const uint32_t names[] = {D3DTSS_COLOROP,   D3DTSS_COLORARG0, D3DTSS_COLORARG1,
                                  D3DTSS_COLORARG2, D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG0,
                                  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG};
        for (size_t n = 0; n < std::size(names); ++n) uncovered->state[n] = s[names[n]];
      }
      break;
    }
    stageKey(s, samplers[i], key.stages[i]);
  }
}

// Call after the stages are complete, since their generation modes decide whether the normal
// settings matter.
void vertexKey(const DeviceState& state, uint32_t shape, bool pretransformed, ProgramKey& key) {
  const auto& r = state.states.render;
  if (r[D3DRS_FOGENABLE]) {
    if (pretransformed) {
      // Pre-transformed vertices bring their fog factor in the specular alpha; without that
      // attribute there is no fog.
      key.fog = (shape & (1u << kSpecular)) ? Fog::SpecularAlpha : Fog::None;
    } else if (r[D3DRS_FOGVERTEXMODE] <= D3DFOG_LINEAR) {
      // The cast relies on Fog's first values matching Direct3D's NONE, EXP, EXP2 and LINEAR, 0 to
      // 3.
      key.fog = static_cast<Fog>(r[D3DRS_FOGVERTEXMODE]);
    }
  }
  key.specularAdd = r[D3DRS_SPECULARENABLE] != 0;
  // Blending, lighting and normals do not apply to pre-transformed vertices, so those fields keep
  // their defaults.
  if (pretransformed) return;
  key.blend = r[D3DRS_VERTEXBLEND] == D3DVBF_1WEIGHTS && (shape & (1u << kBlendWeight));
  key.lighting = r[D3DRS_LIGHTING] != 0;
  bool generates = false;
  for (const ProgramKey::Stage& s : key.stages) generates |= s.texGen != 0;
  if (key.lighting || generates) {
    key.localViewer = r[D3DRS_LOCALVIEWER] != 0;
    key.normalizeNormals = r[D3DRS_NORMALIZENORMALS] != 0;
  }
  if (!key.lighting) return;
  for (uint32_t i = 0; i < kLightCount; ++i) {
    if (state.lightEnabled[i] && state.lights[i].Type == D3DLIGHT_DIRECTIONAL) {
      // One bit per enabled directional light: lights 0 and 2 give 0x05. Other light types set no
      // bit.
      key.lights = uint8_t(key.lights | 1u << i);
    }
  }
  bool colorVertex = r[D3DRS_COLORVERTEX] != 0;
  const uint32_t sources[4] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                               D3DRS_SPECULARMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
  // The order is diffuse, ambient, specular, emissive; readers of colorSources must index it the
  // same way.
  for (int i = 0; i < 4; ++i) key.colorSources[i] = colorSource(r[sources[i]], shape, colorVertex);
}

}  // namespace

ProgramKey ProgramKey::of(const DeviceState& state, const VertexLayout& layout,
                          const std::array<Sampler, 8>& samplers, Uncovered* uncovered,
                          uint8_t shaderCoordinates) {
  ProgramKey key;
  uint32_t shape = layout.shape();
  std::memcpy(key.vertexShape.data(), &shape, sizeof shape);
  for (const VertexLayout::Attribute& a : layout.attributes) {
    if (a.location >= kTexCoord0 && a.location < kBlendWeight) key.texCoordSizes[a.location - kTexCoord0] = uint8_t(a.size);
  }
  stagesKey(state, samplers, key, uncovered);
  // A pixel shader reads the coordinates of its sets whatever the stages' operations.
  key.shaderCoordinates = shaderCoordinates;
  for (uint32_t i = 0; i < kStageCount; ++i) {
    if (!(shaderCoordinates & (1u << i))) continue;
    ProgramKey::Stage coordinates;
    // Flat stands in for the real sampler only to get past the early return for None; just the
    // three coordinate fields are copied, so the stage's operations and sampler stay as they were.
    stageKey(state.states.stage[i], Sampler::Flat, coordinates);
    key.stages[i].texCoord = coordinates.texCoord;
    key.stages[i].texGen = coordinates.texGen;
    key.stages[i].transform = coordinates.transform;
  }
  // Pre-transformed vertices have no camera space to generate coordinates from.
  if (layout.pretransformed) {
    // Done after both loops that can set a mode and before vertexKey looks for one.
    for (Stage& s : key.stages) s.texGen = 0;
  }
  vertexKey(state, shape, layout.pretransformed, key);
  const auto& r = state.states.render;
  // ALWAYS rejects nothing, so it shares the key of a disabled test, as does a value outside the
  // enumeration.
  if (r[D3DRS_ALPHATESTENABLE] && r[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS &&
      r[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && r[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS) {
    key.alphaFunc = static_cast<uint8_t>(r[D3DRS_ALPHAFUNC]);
  }
  return key;
}

int ProgramKey::coordinateSize(uint32_t stage) const {
  const Stage& s = stages[stage];
  // All four components are kept for a pixel shader or a projective divide; otherwise a flat
  // texture needs 2 and other samplers get 3.
  if ((shaderCoordinates & (1u << stage)) || (s.transform & kProjected)) return 4;
  return s.sampler == Sampler::Flat ? 2 : 3;
}

std::string ProgramKey::describe() const {
  uint32_t shape = 0;
  std::memcpy(&shape, vertexShape.data(), sizeof shape);
  char line[160];
  std::snprintf(line, sizeof line,
                "shape %08x alpha test %u lighting %d lights %02x local viewer %d normalize %d "
                "specular %d blend %d sources %u%u%u%u fog %u",
                shape, alphaFunc, lighting, lights, localViewer, normalizeNormals, specularAdd,
                blend, colorSources[0], colorSources[1], colorSources[2], colorSources[3],
                unsigned(fog));
  std::string text = line;
  // Stops at the first stage never filled in. DISABLE is 1, not 0, and stagesKey does not store it
  // as a colour operation.
  for (size_t i = 0; i < stages.size() && stages[i].colorOp != 0; ++i) {
    const Stage& s = stages[i];
    std::snprintf(line, sizeof line,
                  "; stage %zu colour %u(%x %x %x) alpha %u(%x %x %x) result %u coordinate %u "
                  "generation %u transform %x sampler %u",
                  i, s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2, s.alphaOp, s.alphaArg0,
                  s.alphaArg1, s.alphaArg2, s.resultArg, s.texCoord, s.texGen, s.transform,
                  unsigned(s.sampler));
    text += line;
  }
  return text;
}

size_t ProgramKeyHash::operator()(const ProgramKey& key) const {
  // FNV-1a over the key's bytes.
  uint64_t h = 0xCBF29CE484222325ull;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
  // Hashes the object representation, so equal keys must agree in every byte, including any
  // padding.
  for (size_t i = 0; i < sizeof key; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return static_cast<size_t>(h);
}

}  // namespace host::gfx::gl
