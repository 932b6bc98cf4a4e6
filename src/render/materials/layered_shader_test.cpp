/*
 * Checks the layered techniques against tables of expected device state. Most drawing tests load
 * generated shaders that encode their own name and macros in constant definitions, so a bound
 * shader can be read back as text. Rows of kRows give the shaders, constants, textures and states
 * for one pass in a small notation; runRow draws the pass, and checkConstants and checkStates
 * parse the notation and compare. The remaining tests cover construction, fallbacks, bone limits,
 * mode answers, mode pairs and state restoration. The fixture owns the textures, which must go
 * before their device does.
 */
#include "render/materials/layered_shader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "host/gfx/device.h"
#include "host/gfx/shader.h"
#include "host/os/debug_output.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "render/materials/material_fixture.h"
#include "render/materials/material_library.h"
#include "render/materials/texture_anim.h"
#include "render/materials/shader_constants.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace materials::test {
namespace {

namespace g = host::gfx;

// Splits a list at the separator, but not inside brackets: "c1 half2, c7 (1, 1, 1, f4)" gives two
// items, not five. An empty text gives an empty list, which is how the rows say that nothing is
// expected.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  int depth = 0;
  std::string part;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == by && depth == 0) {
      parts.push_back(part);
      part.clear();
      continue;
    }
    // Drops the blanks at the start of an item and keeps those inside it, since the callers split
    // on them later.
    if (c != ' ' || !part.empty()) part += c;
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The shader names of the family, and the macros, as the family names them.
const char* const kShaderNames[] = {
    "layered_normal.vsh", "layered_lightmapped.vsh", "layered_skinned.vsh", "layered_palskinned.vsh",
    "layered_slot.vsh", "layeredvspecularreflection_normal.vsh", "layeredvspecularreflection_skinned.vsh",
    "layeredvspecularreflection_slot.vsh", "layeredvspecularreflection_lightmapped.vsh",
    "layeredspecularreflection_normal.vsh", "layeredspecularreflection_lightmapped.vsh",
    "layeredspecularreflection_slot.vsh", "layeredbump_normal.vsh", "layeredbump_lightmapped.vsh",
    "layeredbumpspecular_normal.vsh", "layeredbumpspecular_lightmapped.vsh",
    "colspecularreflection_normal0.psh", "colspecularreflection_lightmapped0.psh",
    "texspecularreflection_normal0.psh", "texspecularreflection_lightmapped0.psh", "texspecularreflection_slot0.psh",
    "texmaskedspecularreflection_normal0.psh", "texmaskedspecularreflection_lightmapped0.psh",
    "texbump_normal0.psh", "texbump_lightmapped0.psh", "texbumpspecular_normal0.psh",
    "texbumpspecular_lightmapped0.psh", "coltex_normal0.psh", "coltex_lightmapped0.psh",
    "coltexspecularreflection_normal0.psh", "coltexspecularreflection_lightmapped0.psh",
    "coltexmaskedspecularreflection_normal0.psh", "coltexmaskedspecularreflection_lightmapped0.psh",
    "coltexbump_normal0.psh", "coltexbump_lightmapped0.psh", "coltexbumpspecular_normal0.psh",
    "coltexbumpspecular_lightmapped0.psh", "tex2_normal0.psh", "tex2_lightmapped0.psh",
    "tex2specularreflection_normal0.psh", "tex2specularreflection_lightmapped1.psh",
    "tex2specularreflection_lightmapped0.psh", "tex2maskedspecularreflection_normal0.psh",
    "tex2maskedspecularreflection_lightmapped1.psh", "tex2maskedspecularreflection_lightmapped0.psh",
    "tex2bump_normal0.psh", "tex2bump_lightmapped0.psh", "tex2bumpspecular_normal0.psh",
    "tex2bumpspecular_lightmapped0.psh", "coltex2_normal0.psh", "coltex2_lightmapped0.psh",
    "coltex2specularreflection_normal0.psh", "coltex2specularreflection_lightmapped1.psh",
    "coltex2specularreflection_lightmapped0.psh", "coltex2maskedspecularreflection_normal0.psh",
    "coltex2maskedspecularreflection_lightmapped1.psh", "coltex2maskedspecularreflection_lightmapped0.psh",
    "coltex2bump_normal0.psh", "coltex2bump_lightmapped0.psh", "coltex2bumpspecular_normal0.psh",
    "coltex2bumpspecular_lightmapped0.psh", "tex3_normal0.psh", "tex3_lightmapped0.psh",
};
// The position plus one is the number written to c6, so the order matters only in that
// identifyingSource and identify share this array.
const char* const kClassMacros[] = {"COL", "TEX", "COLTEX", "COLTEXMASKED", "TEX2", "TEX2MASKED", "COLTEX2",
                                    "COLTEX2MASKED", "TEX3", "TEXMASKED"};
// Seven names serve eight modes because modes 6 and 8 use the same macro. The position plus 10 is
// the number written to c7 or c4.
const char* const kModeNames[] = {"MULTIPLY", "MULTIPLY2X", "ADD", "SCREEN", "BLENDTA", "BLENDVA", "BLENDC"};

// A source that tells which name and macros made it: defs of c5 (name), c6 (class
// macro), c7 (palette weights or layer-2 mode) and c4 (layer-3 mode), each k/128.
std::string identifyingSource(size_t nameIndex, bool vertex) {
  std::ostringstream s;
  // The stream prints six significant digits, so the value may be slightly off: 33 / 128 is
  // printed as 0.257812, which times 128 is 32.99994. identify rounds to the nearest integer and
  // gets 33 back.
  auto def = [&](int reg, size_t k) { s << "def c" << reg << ", " << float(k) / 128 << ", 0, 0, 0\n"; };
  s << (vertex ? "vs_1_1\ndcl_position v0\n" : "ps_1_1\n");
  // Starts at 1 so that 0 can mean that no definition was found.
  def(5, nameIndex + 1);
  for (size_t i = 0; i < std::size(kClassMacros); ++i) {
    // The test for a macro sits inside the shader text, so the definition survives only when the
    // macro was passed at creation. Names are matched whole: COLTEX does not switch on COL.
    s << "#ifdef " << kClassMacros[i] << "\n";
    def(6, i + 1);
    s << "#endif\n";
  }
  for (int i = 1; i <= 4; ++i) {
    s << "#ifdef PALSKINNED" << i << "\n";
    def(7, size_t(i));
    s << "#endif\n";
  }
  for (size_t i = 0; i < std::size(kModeNames); ++i) {
    s << "#ifdef LAYER2MODE_" << kModeNames[i] << "\n";
    // Shares c7 with the palette weights. Weights use 1 to 4 and modes start at 10, so identify
    // can tell them apart by value.
    def(7, 10 + i);
    s << "#endif\n#ifdef LAYER3MODE_" << kModeNames[i] << "\n";
    def(4, 10 + i);
    s << "#endif\n";
  }
  s << (vertex ? "mov oPos, v0\n" : "mov r0, v0\n");
  return s.str();
}

// "name MACRO..." of a shader made from the identifying sources; "-" for none.
template <class Shader>
std::string identify(Shader* shader) {
  if (!shader) return "-";
  uint32_t size = 0;
  // The first call asks for the size in bytes and the second fetches the tokens, four bytes each.
  shader->GetFunction(nullptr, &size);
  std::vector<uint32_t> tokens(size / 4);
  shader->GetFunction(tokens.data(), &size);
  std::map<int, size_t> defs;
  // Starts after the version token. The bound makes sure that a whole definition, six tokens long,
  // lies inside the array.
  for (size_t i = 1; i + 5 < tokens.size();) {
    // 0x51 is the Direct3D opcode of def: the opcode token, the register token, then four floats.
    // The first float carries the number, and the low 11 bits of the register token give the
    // register.
    if ((tokens[i] & 0xFFFF) == 0x51) {
      defs[int(tokens[i + 1] & 0x7FF)] = size_t(std::lround(std::bit_cast<float>(tokens[i + 2]) * 128));
      i += 6;
    } else {
      // Other instructions are passed one token at a time, since their lengths are not needed to
      // find the definitions.
      ++i;
    }
  }
  // Reading a register that was not defined yields 0 from the map, which gives "?" for the name
  // and leaves out the macro parts.
  std::string out = defs[5] ? kShaderNames[defs[5] - 1] : "?";
  if (defs[6]) out += std::string(" ") + kClassMacros[defs[6] - 1];
  auto mode = [&](int reg, const char* prefix) {
    size_t v = defs[reg];
    if (v >= 1 && v <= 4) out += " PALSKINNED" + std::to_string(v);
    if (v >= 10) out += std::string(" ") + prefix + kModeNames[v - 10];
  };
  mode(7, "LAYER2MODE_");
  mode(4, "LAYER3MODE_");
  return out;
}

// One pass of one class, in the notation of its table.
struct PassRow {
  // The type id passed to create. Ids 85 to 96 are the ones runRow expects to count as the variant
  // in the selector constants.
  uint32_t id;
  const char* pass;  // normal, lm (VF 1 on sm1), lm0 (on ps11), skinned, pal2, slot
  const char* vs;
  const char* ps;
  // Items are "cN kK" for a queued request of kind K at register N, or "cN" with a value that
  // value() can compute. Requests are compared in list order, so their order in the row is part of
  // the expectation.
  const char* vc;      // vertex constants
  const char* pc;      // pixel constants
  // Each item is a one-digit stage, a blank and a texture name known to deviceTextureOf. Stages
  // left out are expected to be empty.
  const char* stages;  // textures by stage
  // "s0 COLOROP MODULATE" is a stage state, "rs SRCBLEND ONE" a render state, and "TF" the texture
  // factor with the surface alpha in its top byte.
  const char* states;
  // "reset" expects the stage's addressing back at wrap, "none" an unbound stage, and "novs" a
  // null vertex shader. Without "novs" the vertex shader must be the one the pass set.
  const char* end;     // "reset s", "none s", states, "novs"
};

// Layer modes 6 and 7 throughout.
#define M2 " LAYER2MODE_BLENDVA"
// Joined to the file name by string literal concatenation, so the text equals what identify
// returns for layer modes 6 and 7, the values allParams gives.
#define M23 " LAYER2MODE_BLENDVA LAYER3MODE_BLENDC"

// A row with type id 40 and one with 85 describe the same class, once with the plain and once with
// the variant id, and differ in the "sel" constant. Lightmapped rows named "lm" need pixel shader
// 1.4 where the class has two sets of files; "lm0" rows are the same draw with the 1.1 files.
const PassRow kRows[] = {
    // LayeredColShader.
    {40, "normal", "layered_normal.vsh COL", "-", "c0 k1, c4 k13, c7 k20, c16 colour0, c17 half2, c18 k10, c19 sel", "",
     "", "s0 COLOROP MODULATE2X, s0 COLORARG1 SPECULAR, s0 ALPHAOP SELECTARG2, TF",
     "novs, s0 COLOROP MODULATE, s0 COLORARG1 TEXTURE, s0 ALPHAOP MODULATE"},
    {85, "lm", "layered_lightmapped.vsh COL", "-", "c0 k1, c4 k13, c7 T(lm), c11 k10, c12 colour0, c13 sel", "", "0 lm",
     "s0 COLOROP MODULATE2X, s0 COLORARG2 SPECULAR, s0 ALPHAOP SELECTARG2, TF",
     "reset 0, s0 COLOROP MODULATE, s0 COLORARG2 CURRENT, s0 ALPHAOP MODULATE"},
    {40, "skinned", "layered_skinned.vsh COL", "-",
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c16 k6, c22 sel", "", "",
     "s0 COLOROP MODULATE2X, s0 COLORARG1 SPECULAR, s0 ALPHAOP SELECTARG2, TF",
     "s0 COLOROP MODULATE, s0 COLORARG1 TEXTURE, s0 ALPHAOP MODULATE"},
    {85, "pal2", "layered_palskinned.vsh COL PALSKINNED2", "-",
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c15 sel, c30 k6", "", "",
     "s0 COLOROP MODULATE2X, s0 COLORARG1 SPECULAR, s0 ALPHAOP SELECTARG2, TF",
     "s0 COLOROP MODULATE, s0 COLORARG1 TEXTURE, s0 ALPHAOP MODULATE"},
    // LayeredTexShader.
    {0, "normal", "layered_normal.vsh TEX", "-", "c0 k1, c4 k13, c7 k20, c13 T(L1), c17 half2, c18 k10", "", "0 L1",
     "s0 COLOROP MODULATE2X, TF", "s0 COLOROP MODULATE, reset 0"},
    {0, "lm", "layered_lightmapped.vsh TEX", "-", "c0 k1, c4 k13, c7 T(L1), c8 T(lm), c11 k10", "", "0 L1, 1 lm",
     "s0 COLOROP SELECTARG1, s1 COLOROP MODULATE2X, TF", "reset 0, reset 1, s0 COLOROP MODULATE, s1 COLOROP DISABLE"},
    {0, "slot", "layered_slot.vsh TEX", "-",
     "c0 k14, c4 k20, c10 T(L1), c13 colour0, c14 half2, c16 k10, c17 id4, c22 k24", "", "0 L1",
     "s0 COLOROP MODULATE2X, TF", "s0 COLOROP MODULATE, reset 0"},
    {0, "skinned", "layered_skinned.vsh TEX", "-", "c0 k14, c5 half2, c6 k10, c7 k20, c13 T(L1), c16 k6", "", "0 L1",
     "s0 COLOROP MODULATE2X, TF", "s0 COLOROP MODULATE, reset 0"},
    {0, "pal3", "layered_palskinned.vsh TEX PALSKINNED3", "-", "c0 k14, c5 half2, c6 k10, c7 k20, c13 T(L1), c30 k6",
     "", "0 L1", "s0 COLOROP MODULATE2X, TF", "s0 COLOROP MODULATE, reset 0"},
    // ColTexShader.
    {87, "normal", "layered_normal.vsh COLTEX", "coltex_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c16 colour0, c17 half2, c18 k10, c19 (0, sv, 0, 0)",
     "c0 (0, 0, 0, alpha), c1 half2, c7 (1, 1, 1, f4)", "0 L2", "", "reset 0"},
    {3, "normal", "layered_normal.vsh COLTEX", "coltex_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c16 colour0, c17 half2, c18 k10, c19 (0, sv, 0, 0)",
     "c0 (0, 0, 0, alpha), c1 half2, c7 (1, 1, 1, f4)", "0 L2", "", "reset 0"},
    {3, "lm", "layered_lightmapped.vsh COLTEX", "coltex_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 T(L2), c8 T(lm), c11 k10, c12 colour0, c13 sel", "c0 (0, 0, 0, alpha), c7 (1, 1, 1, f4)",
     "0 L2, 1 lm", "", "reset 0, reset 1"},
    {87, "pal1", "layered_palskinned.vsh COLTEX PALSKINNED1", "coltex_normal0.psh" M2,
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c13 T(L2), c15 sel, c30 k6",
     "c0 (0, 0, 0, alpha), c1 half2, c7 (1, 1, 1, f4)", "0 L2", "", "reset 0"},
    // Tex2Shader.
    {64, "normal", "layered_normal.vsh TEX2", "tex2_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c17 half2, c18 k10", "c0 (1, 1, 1, alpha), c7 (1, 1, 1, f4)",
     "0 L1, 1 L2", "", "reset 0, reset 1"},
    {64, "lm", "layered_lightmapped.vsh TEX2", "tex2_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 T(L1), c8 T(L2), c9 T(lm), c11 k10", "c0 (1, 1, 1, alpha), c1 half2, c7 (1, 1, 1, f4)",
     "0 L1, 1 L2, 2 lm", "", "reset 0, reset 1, reset 2"},
    {64, "skinned", "layered_skinned.vsh TEX2", "tex2_normal0.psh" M2,
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c13 T(L1), c14 T(L2), c16 k6",
     "c0 (1, 1, 1, alpha), c1 half2, c7 (1, 1, 1, f4)", "0 L1, 1 L2", "", "reset 0, reset 1"},
    {64, "pal4", "layered_palskinned.vsh TEX2 PALSKINNED4", "tex2_normal0.psh" M2,
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c13 T(L1), c14 T(L2), c30 k6",
     "c0 (1, 1, 1, alpha), c1 half2, c7 (1, 1, 1, f4)", "0 L1, 1 L2", "", "reset 0, reset 1"},
    // ColTex2Shader.
    {92, "normal", "layered_normal.vsh COLTEX2", "coltex2_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c16 colour0, c17 half2, c18 k10, c19 sel",
     "c0 (0, 0, 0, alpha), c6 (1, 1, f5, f5), c7 (1, 1, f5, f4)", "0 L2, 1 L3", "", "reset 0, reset 1"},
    {69, "lm", "layered_lightmapped.vsh COLTEX2", "coltex2_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 T(L2), c8 T(L3), c9 T(lm), c11 k10, c12 colour0, c13 sel",
     "c0 (0, 0, 0, alpha), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 lm", "", "reset 0, reset 1, reset 2"},
    // Tex3Shader.
    {74, "normal", "layered_normal.vsh TEX3", "tex3_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(L3), c17 half2, c18 k10",
     "c0 (1, 1, 1, alpha), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 L3", "", "reset 0, reset 1, reset 2"},
    {75, "lm", "layered_lightmapped.vsh TEX3", "tex3_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 T(L1), c8 T(L2), c9 T(L3), c10 T(lm), c11 k10",
     "c0 (1, 1, 1, alpha), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 L3, 3 lm", "",
     "reset 0, reset 1, reset 2, reset 3"},
    // ColSpecReflShader.
    {86, "normal", "layeredvspecularreflection_normal.vsh COL", "colspecularreflection_normal0.psh COL",
     "c0 k1, c4 k13, c7 k20, c16 k10, c17 (pr, pg, pb, 0), c18 half2, c19 S, c20 sel, c21 k19",
     "c0 (0, 0, 0, alpha), c1 k25", "0 rt", "rs SRCBLEND ONE, rs SPECULARENABLE 1",
     "rs SRCBLEND src, rs SPECULARENABLE 0, reset 0"},
    {49, "lm", "layeredspecularreflection_lightmapped.vsh COL", "colspecularreflection_lightmapped0.psh COL",
     "c0 k1, c4 k13, c7 k20, c13 T(lm), c16 k10, c17 (pr, pg, pb, a0), c18 colour1, c19 sel, c20 k19",
     "c0 colour0, c1 k25", "0 lm, 1 cube, 2 rt", "rs SRCBLEND ONE, rs SPECULARENABLE 1",
     "rs SRCBLEND src, rs SPECULARENABLE 0, reset 0, none 1, reset 2"},
    {86, "slot", "layeredvspecularreflection_slot.vsh COL", "colspecularreflection_normal0.psh COL",
     "c0 k14, c4 k20, c12 k10, c13 (pr, pg, pb, a0), c14 half2, c15 S, c16 sel, c17 k19, c20 k24",
     "c0 (0, 0, 0, alpha), c1 k25", "0 rt", "rs SRCBLEND ONE, rs SPECULARENABLE 1",
     "rs SRCBLEND src, rs SPECULARENABLE 0, reset 0"},
    {50, "skinned", "layeredvspecularreflection_skinned.vsh COL", "colspecularreflection_normal0.psh COL",
     "c0 k14, c4 colour0, c5 half2, c6 k10, c7 k20, c16 S, c17 sel, c18 k19, c21 k6", "c0 (0, 0, 0, alpha), c1 k25",
     "0 rt", "rs SRCBLEND ONE, rs SPECULARENABLE 1", "rs SRCBLEND src, rs SPECULARENABLE 0, reset 0"},
    // TexSpecReflShader and TexMaskedSpecReflShader.
    {4, "normal", "layeredspecularreflection_normal.vsh TEX", "texspecularreflection_normal0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c15 k10, c17 half2, c18 S, c20 k19", "c0 (1, 1, 1, alpha), c1 k25",
     "0 L1, 1 cube, 2 rt", "", "reset 0, none 1, reset 2"},
    {8, "lm", "layeredspecularreflection_lightmapped.vsh TEX", "texspecularreflection_lightmapped0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(lm), c14 T(L1), c16 k10, c18 S, c20 k19", "c0 (1, 1, 1, alpha), c1 k25",
     "0 L1, 1 lm, 2 cube, 3 rt", "", "reset 0, reset 1, none 2, reset 3"},
    {57, "slot", "layeredspecularreflection_slot.vsh TEX", "texspecularreflection_slot0.psh TEX",
     "c0 k14, c4 k20, c10 T(L1), c12 k10, c14 half2, c16 S, c17 k19, c22 k24", "c0 (1, 1, 1, alpha), c1 k25",
     "0 L1, 1 cube, 2 rt", "", "reset 0, none 1, reset 2"},
    {58, "normal", "layeredspecularreflection_normal.vsh TEXMASKED", "texmaskedspecularreflection_normal0.psh TEXMASKED",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c15 k10, c17 half2, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 (1, 1, 1, v.x), c2 (1, 1, 1, v.w), c3 (1, 1, 1, f6), c6 k25", "0 L1, 1 cube, 2 rt", "",
     "reset 0, none 1, reset 2"},
    {58, "lm", "layeredspecularreflection_lightmapped.vsh TEXMASKED",
     "texmaskedspecularreflection_lightmapped0.psh TEXMASKED",
     "c0 k1, c4 k13, c7 k20, c13 T(lm), c14 T(L1), c16 k10, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 (1, 1, 1, v.x), c2 (1, 1, 1, v.w), c3 (1, 1, 1, f6), c6 k25", "0 L1, 1 lm, 2 cube, 3 rt",
     "", "reset 0, reset 1, none 2, reset 3"},
    // ColTexSpecReflShader and ColTexMaskedShader.
    {88, "normal", "layeredspecularreflection_normal.vsh COLTEX", "coltexspecularreflection_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c15 k10, c16 colour0, c17 half2, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c6 k25, c7 (1, 1, 1, f4)", "0 L2, 1 cube, 2 rt", "", "reset 0, none 1, reset 2"},
    {60, "lm", "layeredspecularreflection_lightmapped.vsh COLTEX", "coltexspecularreflection_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (r0, g0, b0, alpha), c1 half2, c6 k25, c7 (1, 1, 1, f4)", "0 L2, 1 lm, 2 cube, 3 rt", "",
     "reset 0, reset 1, none 2, reset 3"},
    {88, "lm", "layeredspecularreflection_lightmapped.vsh COLTEX", "coltexspecularreflection_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (r0, g0, b0, alpha), c1 half2, c6 k25, c7 (1, 1, 1, f4)", "0 L2, 1 lm, 2 cube, 3 rt", "",
     "reset 0, reset 1, none 2, reset 3"},
    {89, "normal", "layeredspecularreflection_normal.vsh COLTEXMASKED", "coltexmaskedspecularreflection_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c15 k10, c16 colour0, c17 half2, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 (1, 1, v.y, f6), c2 (1, 1, 1, v.w), c6 k25, c7 (1, 1, 1, f4)", "0 L2, 1 cube, 2 rt", "",
     "reset 0, none 1, reset 2"},
    {61, "lm", "layeredspecularreflection_lightmapped.vsh COLTEXMASKED",
     "coltexmaskedspecularreflection_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 (1, 1, v.y, f6), c2 (1, 1, 1, v.w), c6 k25, c7 (1, 1, 1, f4)",
     "0 L2, 1 lm, 2 cube, 3 rt", "", "reset 0, reset 1, none 2, reset 3"},
    // Tex2SpecReflShader and Tex2MaskedSpecReflShader.
    {65, "normal", "layeredspecularreflection_normal.vsh TEX2", "tex2specularreflection_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 k10, c17 half2, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 cube, 3 rt", "",
     "reset 0, reset 1, none 2, reset 3"},
    {5, "lm", "layeredspecularreflection_lightmapped.vsh TEX2", "tex2specularreflection_lightmapped1.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(lm), c16 k10, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 lm, 3 cube, 4 rt", "",
     "reset 0, reset 1, reset 2, none 3, reset 4"},
    {6, "lm0", "layeredvspecularreflection_lightmapped.vsh TEX2", "tex2specularreflection_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(lm), c16 k10, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 lm, 3 rt", "",
     "reset 0, reset 1, reset 2, reset 3"},
    {66, "normal", "layeredspecularreflection_normal.vsh TEX2MASKED", "tex2maskedspecularreflection_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 k10, c17 half2, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c2 (1, 1, v.x, f6), c3 (1, 1, v.y, v.w), c7 (1, 1, 1, f4)",
     "0 L1, 1 L2, 2 cube, 3 rt", "", "reset 0, reset 1, none 2, reset 3"},
    {21, "lm", "layeredspecularreflection_lightmapped.vsh TEX2MASKED",
     "tex2maskedspecularreflection_lightmapped1.psh" M2,
     "c0 k1, c26 k8, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(lm), c16 k10, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c2 (1, 1, v.x, f6), c3 (1, 1, v.y, v.w), c7 (1, 1, 1, f4)",
     "0 L1, 1 L2, 2 lm, 3 cube, 4 scene", "", "reset 0, reset 1, reset 2, none 3, reset 4"},
    {66, "lm0", "layeredvspecularreflection_lightmapped.vsh TEX2MASKED",
     "tex2maskedspecularreflection_lightmapped0.psh" M2,
     "c0 k1, c26 k8, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(lm), c16 k10, c18 S, c20 k19",
     "c0 (1, 1, 1, alpha), c1 k25, c2 (1, 1, v.x, f6), c3 (1, 1, v.y, v.w), c7 (1, 1, 1, f4)",
     "0 L1, 1 L2, 2 lm, 3 scene", "s3 TTF PROJECTED", "reset 0, reset 1, reset 2, reset 3, s3 TTF 0"},
    // ColTex2SpecReflShader and ColTex2MaskedShader.
    {93, "normal", "layeredspecularreflection_normal.vsh COLTEX2", "coltex2specularreflection_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 k10, c16 colour0, c17 half2, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 cube, 3 rt", "",
     "reset 0, reset 1, none 2, reset 3"},
    {70, "lm", "layeredspecularreflection_lightmapped.vsh COLTEX2", "coltex2specularreflection_lightmapped1.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 lm, 3 cube, 4 rt", "",
     "reset 0, reset 1, reset 2, none 3, reset 4"},
    {93, "lm0", "layeredvspecularreflection_lightmapped.vsh COLTEX2", "coltex2specularreflection_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 lm, 3 rt", "",
     "reset 0, reset 1, reset 2, reset 3"},
    {94, "normal", "layeredspecularreflection_normal.vsh COLTEX2MASKED",
     "coltex2maskedspecularreflection_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 k10, c16 colour0, c17 half2, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c2 (1, 1, v.y, f6), c3 (1, 1, v.z, v.w), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)",
     "0 L2, 1 L3, 2 cube, 3 rt", "", "reset 0, reset 1, none 2, reset 3"},
    {71, "lm", "layeredspecularreflection_lightmapped.vsh COLTEX2MASKED",
     "coltex2maskedspecularreflection_lightmapped1.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c2 (1, 1, v.y, f6), c3 (1, 1, v.z, v.w), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)",
     "0 L2, 1 L3, 2 lm, 3 cube, 4 rt", "", "reset 0, reset 1, reset 2, none 3, reset 4"},
    {94, "lm0", "layeredvspecularreflection_lightmapped.vsh COLTEX2MASKED",
     "coltex2maskedspecularreflection_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(lm), c16 k10, c17 colour0, c18 S, c19 sel, c20 k19",
     "c0 (0, 0, 0, alpha), c1 k25, c2 (1, 1, v.y, f6), c3 (1, 1, v.z, v.w), c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)",
     "0 L2, 1 L3, 2 lm, 3 rt", "", "rs SPECULARENABLE 0, s3 TTF 0, s3 TCI 3, reset 0, reset 1, reset 2, reset 3"},
    // The bump classes.
    {24, "normal", "layeredbump_normal.vsh TEX", "texbump_normal0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(B), c16 k10", "c0 (1, 1, 1, alpha), c1 half2, c2 bump", "0 L1, 1 B", "",
     "reset 0, reset 1"},
    {24, "lm", "layeredbump_lightmapped.vsh TEX", "texbump_lightmapped0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(B), c15 T(lm), c17 k10", "c0 (1, 1, 1, alpha), c2 bump",
     "0 L1, 1 B, 2 lm", "", "reset 0, reset 1, reset 2"},
    {28, "normal", "layeredbumpspecular_normal.vsh TEX", "texbumpspecular_normal0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(B), c16 k10, c18 half2, c19 colour1",
     "c0 (1, 1, 1, alpha), c1 (0, 0, 0, b), c2 k25", "0 L1, 1 B, 2 ncube", "", "reset 0, reset 1, none 2"},
    {28, "lm", "layeredbumpspecular_lightmapped.vsh TEX", "texbumpspecular_lightmapped0.psh TEX",
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(B), c15 T(lm), c17 k10, c19 colour1",
     "c0 (1, 1, 1, alpha), c1 (0, 0, 0, b), c2 k25", "0 L1, 1 B, 2 lm", "", "reset 0, reset 1, reset 2"},
    {90, "normal", "layeredbump_normal.vsh COLTEX", "coltexbump_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(B), c16 k10, c17 colour0, c18 sel",
     "c0 (0, 0, 0, alpha), c1 half2, c2 bump", "0 L2, 1 B", "", "reset 0, reset 1"},
    {62, "lm", "layeredbump_lightmapped.vsh COLTEX", "coltexbump_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(B), c15 T(lm), c17 k10, c18 colour0, c19 sel",
     "c0 (0, 0, 0, alpha), c2 bump", "0 L2, 1 B, 2 lm", "", "reset 0, reset 1, reset 2"},
    {91, "normal", "layeredbumpspecular_normal.vsh COLTEX", "coltexbumpspecular_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(B), c16 k10, c17 colour0, c18 half2, c19 colour1, c20 sel",
     "c0 (0, 0, 0, alpha), c1 (0, 0, 0, b), c2 k25, c7 (0, 0, 0, f4)", "0 L2, 1 B, 2 ncube", "",
     "reset 0, reset 1, none 2"},
    {63, "lm", "layeredbumpspecular_lightmapped.vsh COLTEX", "coltexbumpspecular_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(B), c15 T(lm), c17 k10, c18 colour0, c19 colour1, c20 sel",
     "c0 (0, 0, 0, alpha), c1 (0, 0, 0, b), c2 k25, c7 (0, 0, 0, f4)", "0 L2, 1 B, 2 lm", "",
     "reset 0, reset 1, reset 2"},
    {67, "normal", "layeredbump_normal.vsh TEX2", "tex2bump_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(B), c16 k10",
     "c0 (0, 0, 0, alpha), c1 half2, c2 bump, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 B", "", "reset 0, reset 1, reset 2"},
    {67, "lm", "layeredbump_lightmapped.vsh TEX2", "tex2bump_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(B), c16 T(lm), c17 k10",
     "c0 (0, 0, 0, alpha), c2 bump, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 B, 3 lm", "",
     "reset 0, reset 1, reset 2, reset 3"},
    {68, "normal", "layeredbumpspecular_normal.vsh TEX2", "tex2bumpspecular_normal0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(B), c16 k10, c18 half2, c19 colour1",
     "c0 (0, 0, 0, alpha), c1 (0, 0, 0, b), c2 k25, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 B, 3 ncube", "",
     "reset 0, reset 1, reset 2, none 3"},
    {68, "lm", "layeredbumpspecular_lightmapped.vsh TEX2", "tex2bumpspecular_lightmapped0.psh" M2,
     "c0 k1, c4 k13, c7 k20, c13 T(L1), c14 T(L2), c15 T(B), c16 T(lm), c17 k10, c19 colour1",
     "c0 (r0, g0, b0, alpha), c1 (0, 0, 0, b), c2 k25, c7 (1, 1, 1, f4)", "0 L1, 1 L2, 2 B, 3 lm", "",
     "reset 0, reset 1, reset 2, reset 3"},
    {95, "normal", "layeredbump_normal.vsh COLTEX2", "coltex2bump_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(B), c16 k10, c17 colour0, c18 sel",
     "c0 (0, 0, 0, alpha), c1 half2, c2 bump, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 B", "",
     "reset 0, reset 1, reset 2"},
    {72, "lm", "layeredbump_lightmapped.vsh COLTEX2", "coltex2bump_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(B), c16 T(lm), c17 k10, c18 colour0, c19 sel",
     "c0 (0, 0, 0, alpha), c1 half2, c2 bump, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 B, 3 lm", "",
     "reset 0, reset 1, reset 2, reset 3"},
    {96, "normal", "layeredbumpspecular_normal.vsh COLTEX2", "coltex2bumpspecular_normal0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(B), c16 k10, c17 colour0, c18 half2, c19 colour1, c20 sel",
     "c0 (0, 0, 0, alpha), c1 (0, 0, 0, b), c2 k25, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 B, 3 ncube",
     "", "reset 0, reset 1, reset 2, none 3"},
    {73, "lm", "layeredbumpspecular_lightmapped.vsh COLTEX2", "coltex2bumpspecular_lightmapped0.psh" M23,
     "c0 k1, c4 k13, c7 k20, c13 T(L2), c14 T(L3), c15 T(B), c16 T(lm), c17 k10, c18 colour0, c19 colour1, c20 sel",
     "c0 (0, 0, 0, alpha), c1 (0, 0, 0, b), c2 k25, c6 (1, 1, 1, f5), c7 (1, 1, 1, f4)", "0 L2, 1 L3, 2 B, 3 lm", "",
     "reset 0, reset 1, reset 2, reset 3"},
};
#undef M2
#undef M23

// The components differ from one another, so a constant built from the wrong colour or in the
// wrong order does not match by chance.
constexpr float kColour0[4] = {0.11f, 0.12f, 0.13f, 0.8f};
constexpr float kColour1[4] = {0.21f, 0.22f, 0.23f, 0.24f};
constexpr float kColour2[4] = {0.31f, 0.32f, 0.33f, 0.34f};
constexpr float kMask[4] = {0.51f, 0.52f, 0.53f, 0.54f};
// With opacity 0.5 and colour-0 alpha 0.8 the surface alpha is 0.4, which gives 102 in the top
// byte of the texture factor.
constexpr float kPower = 20, kBumpStrength = 0.42f, kF4 = 0.43f, kF5 = 0.44f, kF6 = 0.45f, kOpacity = 0.5f;
// Texture keys by their names.
const std::map<std::string, uint32_t> kTextureKeys = {{"L1", 0x6000000}, {"L2", 0x6000009}, {"L3", 0x600000a},
                                                      {"lm", 0x6000007}, {"B", 0x6000002}};

// Adds to the base fixture textures that are shared by key, the scene's environment and reflection
// textures, and the means to run one table row.
class LayeredTest : public MaterialTest {
protected:
  using Vec = std::array<float, 4>;

  void TearDown() override {
    // The textures are deleted here because the base class takes down the device they belong to.
    release();
    MaterialTest::TearDown();
  }
  // The materials and textures, before their device goes.
  void release() {
    // Materials go first, since their parameters point to the textures deleted below. byKey holds
    // the same pointers as textures, so it is cleared and not deleted from.
    owned.clear();
    byKey.clear();
    for (Texture* t : textures) delete t;
    textures.clear();
    delete environment;
    delete reflection;
    // Null tells reloadIdentifying to create the pair again on the next device, and lets release
    // run twice in a row.
    environment = nullptr;
    reflection = nullptr;
  }
  // A device at level 1 whose shader library holds the identifying sources.
  void createIdentifying(const char* profile) {
    // Everything made on the old device has to go before createAtLevel replaces it.
    release();
    createAtLevel(1, profile);
    reloadIdentifying();
  }
  // The identifying sources into the library, and every layered set loaded from them.
  void reloadIdentifying() {
    std::vector<shaderlib::Source> sources;
    for (size_t i = 0; i < std::size(kShaderNames); ++i) {
      std::string name = kShaderNames[i];
      // The file ending decides between a vertex and a pixel shader header in the generated
      // source.
      sources.emplace_back(name, identifyingSource(i, name.ends_with(".vsh")));
    }
    std::vector<uint8_t> data = shaderlib::libraryData(sources);
    // The library reads a range of bytes given by a begin and an end pointer, so the vector has to
    // stay alive during the call.
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    for (int c = 0; c < kLayeredClassCount; ++c) {
      // Relies on the layered classes having consecutive enum values from kFirstLayeredClass on.
      auto cls = static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c);
      // LoadShaderSet overwrites the handles without releasing them, so the sets loaded with the
      // device are freed first.
      LayeredShader::FreeShaderSet(library(), cls);
      LayeredShader::LoadShaderSet(library(), cls);
    }
    // Created once per device and kept across later reloads on it.
    if (!environment) {
      const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
      environment = low->CreateCubeTexture(4, 1, 3);
      environment->FillConstant(grey);
      reflection = low->CreateTexture(4, 4, 1, 3);
      reflection->FillConstant(grey);
    }
    // Set after each reload, not just after creation. Rows name the environment "rt" and the
    // reflection "scene".
    low->SetSceneContext(environment, reflection, nullptr);
  }
  static MaterialParam colour(uint32_t key, const float* v) {
    MaterialParam p;
    p.key = key;
    // The mask 0xF writes all four components.
    WriteParamComponents(p, v, 0xF);
    return p;
  }
  // Every parameter of the family with a distinct value; textures clamp (flags 0) so
  // that a reset shows, each with its own transform.
  std::vector<MaterialParam> allParams(bool lightmapped) {
    // Modes 6 and 7 must agree with the M2 and M23 macros of the table, because the expected pixel
    // shader names contain them.
    std::vector<MaterialParam> p{colour(0, kColour0), colour(1, kColour1), colour(2, kColour2),
                                 floatOf(0x1000000, kPower), floatOf(0x1000002, kBumpStrength), floatOf(0x1000004, kF4),
                                 floatOf(0x1000005, kF5), floatOf(0x1000006, kF6), intOf(0x5000002, 6),
                                 intOf(0x5000003, 7)};
    MaterialParam mask;
    mask.key = 0x4000000;
    // A vector's four components are words 1 to 4, after word 0.
    for (int i = 0; i < 4; ++i) mask.setWordF(1 + i, kMask[i]);
    p.push_back(mask);
    int i = 0;
    // The map is walked in name order, B, L1, L2, L3, lm, so i runs from 0 to 4. L1 therefore gets
    // the transform numbers 1.75, 2.25, 0.125 and 0.0625.
    for (const auto& [name, key] : kTextureKeys) {
      Texture* t = texture(key);
      MaterialParam tp = MaterialParam::textureParamWithKey(key, t);
      tp.words[1] = 0;
      // All bits set read as table index -1, which makes the technique take its unlightmapped
      // pass. The texture itself stays in the parameter, so only the index makes the difference.
      tp.words[2] = key == 0x6000007 && !lightmapped ? 0xFFFFFFFFu : 0;
      tp.setTransform(1.5f + 0.25f * float(i), 2 + 0.25f * float(i), 0.125f * float(i), 0.0625f * float(i));
      p.push_back(tp);
      ++i;
    }
    return p;
  }
  Texture* texture(uint32_t key) {
    // Returns the same object for the same key, so a test can name a texture by key and compare
    // pointers.
    auto at = byKey.find(key);
    if (at != byKey.end()) return at->second;
    const float white[4] = {1, 1, 1, 1};
    Texture* t = low->CreateTexture(4, 4, 1, 3);
    t->FillConstant(white);
    textures.push_back(t);
    return byKey[key] = t;
  }
  // The value of one of the table expressions for this material.
  Vec value(const std::string& v, const RenderMaterial& m, bool variant) {
    float alpha = kColour0[3] * kOpacity;
    // Names without brackets stand for whole constants. "half2" is half of colour 2 with 0 as its
    // fourth component, and "S" is colour 1 with the specular power in place of its alpha.
    if (v == "colour0") return {kColour0[0], kColour0[1], kColour0[2], kColour0[3]};
    if (v == "colour1") return {kColour1[0], kColour1[1], kColour1[2], kColour1[3]};
    if (v == "half2") return {kColour2[0] / 2, kColour2[1] / 2, kColour2[2] / 2, 0};
    if (v == "S") return {kColour1[0], kColour1[1], kColour1[2], kPower};
    // The first component is 1 for the plain type id and the second is 1 for the variant id.
    if (v == "sel") return variant ? Vec{0, 1, 0, 0} : Vec{1, 0, 0, 0};
    // With strength 0.42 this is 0.63 three times and then 0.79.
    if (v == "bump") return {1.5f * kBumpStrength, 1.5f * kBumpStrength, 1.5f * kBumpStrength, 1 - 0.5f * kBumpStrength};
    if (v == "id4") return {1, 0, 1, 0};
    // Cuts the texture name out of the brackets: "T(L1)" has five characters, so three less gives
    // a length of two from position 2.
    if (v.starts_with("T(")) {
      // Tex2Shader holds layer 1 under the tile key.
      int32_t at = m.FindExact(kTextureKeys.at(v.substr(2, v.size() - 3)));
      // The layer-1 key is tried first because LayeredTexShader materials hold parameters under
      // both keys, and their layer 1 is the one under its own key.
      if (at < 0) at = m.FindExact(0x600000c);
      const MaterialParam& t = m.params[size_t(at)];
      float su = t.scaleU(), sv = t.scaleV();
      // Scales about the middle of the texture. Scale 1 and offset 0 give (1, 0, 1, 0), the same
      // as "id4"; scale 2 and offset 0.25 in u give 0.5 - 0.75 * 2 = -1 as the second component.
      return {su, 0.5f - (t.offsetU() + 0.5f) * su, sv, (t.offsetV() - 0.5f) * sv + 0.5f};
    }
    Vec out{};
    // Strips the brackets and reads four components, each a known name or a plain number.
    std::vector<std::string> parts = split(v.substr(1, v.size() - 2), ',');
    const std::map<std::string, float> named = {
        {"alpha", alpha}, {"f4", kF4}, {"f5", kF5}, {"f6", kF6}, {"b", kBumpStrength}, {"v.x", kMask[0]},
        {"v.y", kMask[1]}, {"v.z", kMask[2]}, {"v.w", kMask[3]}, {"r0", kColour0[0]}, {"g0", kColour0[1]},
        {"b0", kColour0[2]}, {"a0", kColour0[3]}, {"pr", kColour0[0] * alpha}, {"pg", kColour0[1] * alpha},
        {"pb", kColour0[2] * alpha}, {"sv", variant ? 1.0f : 0.0f}};
    for (size_t i = 0; i < 4 && i < parts.size(); ++i) {
      auto n = named.find(parts[i]);
      // A misspelt name reaches std::stof, which throws, so a mistake in a row fails the test
      // instead of counting as 0.
      out[i] = n != named.end() ? n->second : std::stof(parts[i]);
    }
    return out;
  }
  // Registers written (literal values) and queued (kinds) against the row's list.
  void checkConstants(const char* list, bool pixel, const RenderMaterial& m, bool variant) {
    ShaderConstants& c = *low->shaderConstants();
    std::vector<std::pair<int, int>> kinds;
    // Marks the registers the row gives a literal value for; the others must keep the sentinel.
    std::vector<bool> expected(pixel ? ShaderConstants::kPSRegisters : ShaderConstants::kVSRegisters);
    for (const std::string& item : split(list, ',')) {
      size_t space = item.find(' ');
      // For "c17 half2" the blank is at position 3, so this reads the two digits between the c and
      // the blank.
      int reg = std::stoi(item.substr(1, space - 1));
      std::string v = item.substr(space + 1);
      // A request does not write its register when the pass is set up, so it goes to the list of
      // kinds and the register is still expected to hold the sentinel.
      if (v[0] == 'k') {
        kinds.emplace_back(reg, std::stoi(v.substr(1)));
        continue;
      }
      Vec want = value(v, m, variant);
      // "id4" stands for the four registers that an Identity step fills with equal values.
      for (int r = reg; r < reg + (v == "id4" ? 4 : 1); ++r) {
        expected[size_t(r)] = true;
        const float* got = pixel ? c.psRegisters[r] : c.vsRegisters[r];
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], want[size_t(k)]) << (pixel ? "ps c" : "vs c") << r << "." << k;
      }
    }
    for (size_t r = 0; r < expected.size(); ++r) {
      const float* got = pixel ? c.psRegisters[r] : c.vsRegisters[r];
      if (!expected[r]) {
        // The first component is enough, because a constant is written four components at a time.
        EXPECT_EQ(got[0], kSentinel) << (pixel ? "ps c" : "vs c") << r << " written";
      }
    }
    std::vector<std::pair<int, int>> queued;
    const ShaderConstants::QueuedRequest* q = pixel ? c.psRequests : c.vsRequests;
    for (int i = 0; i < (pixel ? c.psRequestCount : c.vsRequestCount); ++i) queued.emplace_back(q[i].reg, q[i].kind);
    // Compares two ordered lists, so a missing, extra or reordered request fails.
    EXPECT_EQ(queued, kinds) << (pixel ? "pixel" : "vertex") << " requests";
  }
  g::BaseTexture* bound(uint32_t stage) { return device().state().textures[stage]; }
  g::BaseTexture* deviceTextureOf(const std::string& what) {
    // Asks the library for the cube of the same power the material was given, so the rows test
    // that the power is passed on; which power picks which cube is tested in
    // SpotValuesOfThePasses.
    if (what == "cube") return library().GetSpecularCube(kPower)->deviceTexture;
    if (what == "ncube") return library().normalisationCube->deviceTexture;
    if (what == "rt") return environment->deviceTexture;
    if (what == "scene") return reflection->deviceTexture;
    return texture(kTextureKeys.at(what))->deviceTexture;
  }
  void checkStates(const char* list) {
    static const std::map<std::string, uint32_t> names = {
        {"COLOROP", g::D3DTSS_COLOROP}, {"COLORARG1", g::D3DTSS_COLORARG1}, {"COLORARG2", g::D3DTSS_COLORARG2},
        {"ALPHAOP", g::D3DTSS_ALPHAOP}, {"TTF", g::D3DTSS_TEXTURETRANSFORMFLAGS}, {"TCI", g::D3DTSS_TEXCOORDINDEX},
        {"MODULATE", g::D3DTOP_MODULATE}, {"MODULATE2X", g::D3DTOP_MODULATE2X}, {"SELECTARG1", g::D3DTOP_SELECTARG1},
        {"SELECTARG2", g::D3DTOP_SELECTARG2}, {"DISABLE", g::D3DTOP_DISABLE}, {"SPECULAR", g::D3DTA_SPECULAR},
        {"TEXTURE", g::D3DTA_TEXTURE}, {"CURRENT", g::D3DTA_CURRENT}, {"PROJECTED", g::D3DTTFF_PROJECTED},
        {"SRCBLEND", g::D3DRS_SRCBLEND}, {"SPECULARENABLE", g::D3DRS_SPECULARENABLE}, {"ONE", g::D3DBLEND_ONE}};
    auto number = [&](const std::string& s) {
      // "src" is looked up when the check runs, so it means the blend the device wrapper holds at
      // that time.
      if (s == "src") return low->srcBlend;
      auto n = names.find(s);
      return n != names.end() ? n->second : uint32_t(std::stoul(s));
    };
    const g::StateBlock& st = device().state().states;
    for (const std::string& item : split(list, ',')) {
      std::istringstream in(item);
      std::string what, state, v;
      in >> what >> state >> v;
      // Words such as "reset", "none" and "novs" match no branch here and are left to runRow, so
      // an end list can be passed in as it is.
      if (what == "TF") {
        // Only the alpha byte is set, and the rest of the factor is expected to be 0.
        EXPECT_EQ(st.render[g::D3DRS_TEXTUREFACTOR], uint32_t(kColour0[3] * kOpacity * 255) << 24);
      } else if (what == "rs") {
        EXPECT_EQ(st.render[number(state)], number(v)) << item;
      } else if (what[0] == 's') {
        EXPECT_EQ(st.stage[size_t(what[1] - '0')][number(state)], number(v)) << item;
      }
    }
  }
  void runRow(const PassRow& r) {
    std::string p = r.pass;
    bool lightmapped = p.starts_with("lm");
    // The palette rows carry their weight count as the fourth character: "pal2" gives mode 4 + 2 =
    // 6. Modes 5 to 8 are the palette modes of the technique.
    int32_t mode = p == "normal" || lightmapped ? 0 : p == "skinned" ? 1 : p == "slot" ? 2 : 4 + (p[3] - '0');
    RenderMaterial* m = create(r.id, allParams(lightmapped));
    bool variant = r.id >= 85 && r.id <= 96;
    low->SetOpacity(kOpacity);
    // The stored blend, 5, differs from the 7 put on the device below, so an end step that
    // restored the device's earlier value would be noticed.
    low->srcBlend = 5;
    device().SetRenderState(g::D3DRS_SRCBLEND, 7);
    // Leftover textures from the previous row would otherwise be taken for textures of this pass.
    for (uint32_t s = 0; s < 8; ++s) device().SetTexture(s, nullptr);
    ASSERT_EQ(low->BeginMaterial(m, mode), 1);
    ShaderConstants& c = *low->shaderConstants();
    // Filled after BeginMaterial and before the pass, so whatever differs from the sentinel
    // afterwards was written by the pass.
    for (auto& reg : c.vsRegisters) std::fill(std::begin(reg), std::end(reg), kSentinel);
    for (auto& reg : c.psRegisters) std::fill(std::begin(reg), std::end(reg), kSentinel);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(identify(device().state().vertexShader), r.vs);
    EXPECT_EQ(identify(device().state().pixelShader), r.ps);
    checkConstants(r.vc, false, *m, variant);
    checkConstants(r.pc, true, *m, variant);
    std::map<uint32_t, std::string> stages;
    for (const std::string& item : split(r.stages, ',')) stages[uint32_t(item[0] - '0')] = item.substr(2);
    for (uint32_t s = 0; s < 8; ++s) {
      // Compares the stages the row leaves out as well, so an extra texture fails the row.
      EXPECT_EQ(bound(s), stages.count(s) ? deviceTextureOf(stages[s]) : nullptr) << "stage " << s;
    }
    checkStates(r.states);
    // Saved before the end step, which must leave the vertex shader alone unless the row says
    // "novs".
    g::VertexShader* vs = device().state().vertexShader;
    low->EndMaterial(m);
    bool novs = false;
    for (const std::string& item : split(r.end, ',')) {
      std::istringstream in(item);
      std::string what;
      uint32_t s = 0;
      in >> what >> s;
      if (what == "reset") {
        // The textures of allParams clamp, so wrap addressing after the end shows that the reset
        // took place.
        EXPECT_EQ(device().state().states.sampler[s][g::D3DSAMP_ADDRESSU], uint32_t{g::D3DTADDRESS_WRAP}) << item;
      }
      if (what == "none") {
        EXPECT_EQ(bound(s), nullptr) << item;
      }
      novs = novs || what == "novs";
    }
    // The same list is read a second time for its states; the loop above handled its other words.
    checkStates(r.end);
    EXPECT_EQ(device().state().vertexShader, novs ? nullptr : vs);
  }

  static std::vector<std::string> chainOf(const RenderMaterial& m) {
    std::vector<std::string> names;
    // Walks the linked techniques from the head, so the names come out in the order the chain was
    // built.
    for (const MaterialShader* t = m.techniques; t; t = t->next) names.emplace_back(classOf(t));
    return names;
  }

  // Far from the values the rows expect, so it cannot be taken for a written constant.
  static constexpr float kSentinel = -7777;
  // Owns the textures that byKey finds by key; release deletes them.
  std::vector<Texture*> textures;
  std::map<uint32_t, Texture*> byKey;
  CubeTexture* environment = nullptr;
  Texture* reflection = nullptr;
};

TEST_F(LayeredTest, EveryPassAsThePartsWriteIt) {
  // Two devices are needed because the variant flag is settled when the sets are loaded, and one
  // device can show only one of the two lightmapped passes.
  for (const char* profile : {"sm1", "ps11"}) {
    createIdentifying(profile);
    // The lightmapped passes of variant flag 0 on ps11, every other row on sm1.
    for (const PassRow& r : kRows) {
      // Skips the row when exactly one of the two conditions holds, so "lm0" rows run on ps11 and
      // the others on sm1.
      if ((std::string(r.pass) == "lm0") != (std::string(profile) == "ps11")) continue;
      SCOPED_TRACE(std::to_string(r.id) + " " + r.pass + " on " + profile);
      runRow(r);
    }
  }
}


// Keeps the list's order, so the comparison below also checks the positions at which parameters
// were added.
std::vector<uint32_t> keysOf(const RenderMaterial& m) {
  std::vector<uint32_t> keys;
  for (const MaterialParam& p : m.params) keys.push_back(p.key);
  return keys;
}

// The parameters in order after CreateMaterial(id, null, 0, 0), and the chain.
TEST_F(LayeredTest, ConstructionAddsTheParametersInOrderAndBuildsTheChain) {
  constexpr uint32_t lm = 0x6000007;
  // A class adds its own parameters first and the next class in the chain appends those still
  // missing. In the row of id 4 the last three keys come from LayeredTexShader, and the shared
  // ones are not repeated.
  struct Row {
    uint32_t id;
    std::vector<uint32_t> keys;
    std::vector<std::string> chain;
  } rows[] = {
      {40, {0, lm, 2}, {"LayeredColShader"}},
      {49, {0, 1, 0x1000000, 0x6000003, 0x7000000, 0x1000001, 2, lm}, {"ColSpecReflShader", "LayeredColShader"}},
      {0, {0x6000000, lm, 2, 0, 0x600000c, 0x5000005, 0x5000006}, {"LayeredTexShader"}},
      {4, {0x6000000, 0x6000003, lm, 0x1000001, 0, 1, 0x1000000, 2, 0x7000000, 0x600000c, 0x5000005, 0x5000006},
       {"TexSpecReflShader", "LayeredTexShader"}},
      {58, {0x6000000, 0x6000003, lm, 0x1000001, 1, 0, 0x1000000, 2, 0x7000000, 0x1000006, 0x4000000, 0x600000c,
            0x5000005, 0x5000006},
       {"TexMaskedSpecReflShader", "LayeredTexShader"}},
      {24, {lm, 0, 0x6000000, 2, 0x6000002, 0x1000002, 0x600000c, 0x5000005, 0x5000006},
       {"TexBumpShader", "LayeredTexShader"}},
      {28, {0, 0x6000000, lm, 2, 0x6000002, 0x1000002, 1, 0x1000000, 0x600000c, 0x5000005, 0x5000006},
       {"TexBumpSpecShader", "LayeredTexShader"}},
      {59, {0, 0x6000009, lm, 2, 0x5000002, 0x1000004}, {"ColTexShader"}},
      {88, {lm, 0x6000003, 0x7000000, 0x6000009, 0, 0x5000002, 0x1000004, 0x1000001, 1, 0x1000000, 2},
       {"ColTexSpecReflShader", "ColTexShader"}},
      {61, {lm, 0x6000003, 0x7000000, 0x6000009, 0, 0x5000002, 0x1000004, 0x1000001, 1, 0x1000000, 2, 0x1000006,
            0x4000000},
       {"ColTexMaskedShader", "ColTexShader"}},
      {62, {0, 0x6000009, lm, 0x6000002, 2, 0x5000002, 0x1000004, 0x1000002}, {"ColTexBumpShader", "ColTexShader"}},
      {63, {0, 0x6000009, lm, 0x6000002, 2, 0x5000002, 0x1000004, 0x1000002, 1, 0x1000000},
       {"ColTexBumpSpecShader", "ColTexShader"}},
      {64, {0, 0x600000c, 0x6000009, lm, 2, 0x5000002, 0x1000004, 0x5000005, 0x5000006}, {"Tex2Shader"}},
      {65, {lm, 0x6000003, 0x7000000, 0x600000c, 0x6000009, 0, 2, 0x5000002, 0x1000004, 0x1000001, 1, 0x1000000,
            0x5000005, 0x5000006},
       {"Tex2SpecReflShader", "Tex2Shader"}},
      {66, {lm, 0x6000003, 0x7000000, 0x600000c, 0x6000009, 0, 2, 0x5000002, 0x1000004, 0x1000001, 1, 0x1000000,
            0x1000006, 0x4000000, 0x5000005, 0x5000006},
       {"Tex2MaskedSpecReflShader", "Tex2Shader"}},
      {67, {0, 0x600000c, 0x6000009, lm, 0x6000002, 2, 0x5000002, 0x1000004, 0x1000002, 0x5000005, 0x5000006},
       {"Tex2BumpShader", "Tex2Shader"}},
      {68, {0, 0x600000c, 0x6000009, lm, 0x6000002, 2, 0x5000002, 0x1000004, 0x1000002, 1, 0x1000000, 0x5000005,
            0x5000006},
       {"Tex2BumpSpecShader", "Tex2Shader"}},
      {69, {0, 0x6000009, 0x600000a, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005}, {"ColTex2Shader"}},
      {70, {0, 0x6000009, 0x600000a, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005, 0x6000003, 0x7000000,
            0x1000001, 1, 0x1000000},
       {"ColTex2SpecReflShader", "ColTex2Shader"}},
      {71, {0, 0x6000009, 0x600000a, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005, 0x6000003, 0x7000000,
            0x1000001, 1, 0x1000000, 0x1000006, 0x4000000},
       {"ColTex2MaskedShader", "ColTex2Shader"}},
      {72, {0, 0x6000009, 0x600000a, 0x6000002, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005, 0x1000002},
       {"ColTex2BumpShader", "ColTex2Shader"}},
      {73, {0, 0x6000009, 0x600000a, 0x6000002, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005, 0x1000002, 1,
            0x1000000},
       {"ColTex2BumpSpecShader", "ColTex2Shader"}},
      {74, {0, 0x6000000, 0x6000009, 0x600000a, lm, 2, 0x5000002, 0x1000004, 0x5000003, 0x1000005}, {"Tex3Shader"}},
  };
  createAtLevel(1, "sm1");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // Built from no data and without flags, so the keys in the list are the ones added during
    // construction.
    RenderMaterial* m = keep(low->CreateMaterial(r.id, nullptr, 0, 0));
    EXPECT_EQ(keysOf(*m), r.keys);
    EXPECT_EQ(chainOf(*m), r.chain);
  }
  float power = 0;
  // The material was given no power, so this is the default from addParam.
  create(88)->GetFloat(0x1000000, power);
  EXPECT_EQ(power, 16);
}

TEST_F(LayeredTest, CreateFlagsBuildTheFallbackClass) {
  // Each row names what remains after the flags are applied. Id 60 ends at ColTexShader with one
  // flag and at LayeredTexShader with the other, and id 86 reacts to 0x8000000 but not to
  // 0x10000000.
  struct Row {
    uint32_t id, flags;
    std::vector<std::string> chain;
  } rows[] = {
      {60, 0x8000000, {"ColTexShader"}},
      {60, 0x10000000, {"LayeredTexShader"}},
      {86, 0x8000000, {"LayeredColShader"}},
      {86, 0x10000000, {"ColSpecReflShader", "LayeredColShader"}},
      {28, 0x8000000, {"LayeredTexShader"}},
      {61, 0x8000000, {"ColTexShader"}},
      {61, 0x10000000, {"LayeredTexShader"}},
      {69, 0x8000000, {"Tex2Shader"}},
      {73, 0x8000000, {"Tex2Shader"}},
      {66, 0x10000000, {"Tex2Shader"}},
  };
  createAtLevel(1, "sm1");
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.id) + " " + std::to_string(r.flags));
    EXPECT_EQ(chainOf(*create(r.id, {}, r.flags)), r.chain);
  }
}

// Layer 1 under the tile key after every chain through Tex2Shader.
TEST_F(LayeredTest, Tex2ShaderRekeysLayerOne) {
  createAtLevel(1, "sm1");
  for (uint32_t id : {64u, 65u, 66u, 67u, 68u, 69u, 74u}) {
    SCOPED_TRACE(id);
    Texture* t = texture(0x6000000);
    // Ids 64 to 68 have Tex2Shader in their own chain, while 69 and 74 reach it through the
    // fallback flag. In both cases the texture has to move to the tile key and leave nothing under
    // the old one.
    RenderMaterial* m = create(id, {MaterialParam::textureParamWithKey(0x6000000, t)}, id >= 69 ? 0x8000000 : 0);
    EXPECT_EQ(m->FindTexture(0x6000000), nullptr);
    EXPECT_EQ(m->FindTexture(0x600000c), t);
  }
}

// Written with the material's own parameters and read back, layer 1 stays the layer
// 1 texture; an animation keyed 0x6000000 still moves it.
TEST_F(LayeredTest, RekeyedLayerOneSurvivesARoundTripAndItsAnimation) {
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(64, {MaterialParam::textureParamWithKey(0x6000000, texture(0x6000000))});
  // The first material's list already has layer 1 under the tile key, which is the state a saved
  // material would be read back in.
  RenderMaterial* back = create(64, m->params);
  // The cast is valid because a material with id 64 at level 1 has a LayeredShader at the head of
  // its chain.
  auto& t = *static_cast<LayeredShader*>(back->techniques);
  // The stored position must lead to the original texture, not to an empty parameter added by the
  // second construction.
  EXPECT_EQ(back->params[size_t(t.index[int(layered::Role::Layer1)])].texture, texture(0x6000000));
  EXPECT_EQ(back->FindExact(0x6000000), -1);
  TextureAnimWriter w(1);
  w.entry(0x6000000, 0, 1, {{0.5f, 0.25f, 2, 4}});
  back->SetAnimation(ReadTextureAnim(w.bytes().data(), w.bytes().size()));
  back->SetTextureAnimFrame(0);
  // The animation names the layer-1 key, yet its scale of 2 must arrive in the parameter that now
  // sits under 0x600000c.
  EXPECT_EQ(back->params[size_t(back->FindExact(0x600000c))].scaleU(), 2);
  float uo, vo, us, vs;
  back->GetTextureAnimTransform(0, 0, uo, vo, us, vs);
  EXPECT_EQ(us, 2);
}

TEST_F(LayeredTest, TextureUseRecords) {
  createAtLevel(1, "sm1");
  MaterialParam lightmap = MaterialParam::textureParamWithKey(0x6000007, nullptr);
  // Table index 0 counts as a lightmap even though the texture pointer is null, since the
  // technique tests only the index.
  lightmap.words[2] = 0;
  TextureUseRecord r;
  create(74, {lightmap})->GetTextureInfo(r, 0x7);
  EXPECT_EQ(r.slotCount, 4);
  // The low flags 0x7 pass through on top of the base 0xC1, giving 0xC7, and the four used slots
  // add one bit each from 0x200 to 0x1000.
  EXPECT_EQ(r.vdf, 0xC7 | 0x200 | 0x400 | 0x800 | 0x1000);
  TextureUseRecord s;
  create(88, {lightmap})->GetTextureInfo(s, 0);
  // Two used slots and the tangent bits, 0x60000. The keys below show that layer 2 comes before
  // the lightmap.
  EXPECT_EQ(s.vdf, 0xC1 | 0x60000 | 0x200 | 0x400);
  EXPECT_EQ(s.keys[0], 0x6000009);
  EXPECT_EQ(s.keys[1], 0x6000007);
  TextureUseRecord n;
  create(86)->GetTextureInfo(n, 0x100);
  // The vertex flag 0x100 is not among the bits that are passed through, so the result is the bare
  // base value.
  EXPECT_EQ(n.vdf, 0xC1) << "no lightmap: no tangent, nothing recorded";
  EXPECT_EQ(n.slotCount, 0);
  TextureUseRecord t;
  create(86, {lightmap})->GetTextureInfo(t, 0);
  // The same class with a lightmap gets the tangent bits and one used slot, which shows that its
  // tangent depends on the lightmap.
  EXPECT_EQ(t.vdf, 0xC1 | 0x60000 | 0x200);
}

TEST_F(LayeredTest, PaletteBonesByClassAndDevice) {
  createAtLevel(1, "sm1");
  EXPECT_EQ(create(40)->GetMaxBones(), 0);
  // The device offers 256 registers but the count stops at 192, so the answer is (192 - 22) / 6 =
  // 28.
  EXPECT_EQ(create(0)->GetMaxBones(), 28) << "256 registers";
  EXPECT_EQ(create(4)->GetMaxBones(), 28);
  EXPECT_EQ(create(88)->GetMaxBones(), 0);
  for (uint32_t registers : {192u, 100u, 22u}) {
    // Changed directly in the stored caps, which GetMaxBones reads at each call. 100 registers
    // give 78 / 6 = 13, and 22 leave none for bones.
    low->local().caps.MaxVertexShaderConst = registers;
    EXPECT_EQ(create(0)->GetMaxBones(), registers == 192 ? 28 : registers == 100 ? 13 : 0) << registers;
  }
}

TEST_F(LayeredTest, ModesAnswerByClass) {
  createAtLevel(1, "sm1");
  struct Row {
    uint32_t id;
    // Shifted by one so that mode -1 is at position 0. Id 40 answers 1 even for -1, since its
    // class accepts modes outside 0 to 11.
    int32_t answers[13];  // modes -1..11
  } rows[] = {
      {40, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1}},
      {86, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 4, 0, 0}},
      {87, {0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 4, 0, 0}},
      {64, {0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 4, 0, 0}},
      {74, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0}},
  };
  for (const Row& r : rows) {
    RenderMaterial* m = create(r.id);
    for (int32_t mode = -1; mode <= 11; ++mode) {
      // Calls SetMode directly, so no pass is begun and the modes do not influence one another.
      EXPECT_EQ(m->techniques->SetMode(mode), r.answers[mode + 1]) << r.id << " mode " << mode;
    }
  }
}

// Modes 10 and 11 of the plain classes, and mode 9 with create flag 0x20000000, set
// no state.
TEST_F(LayeredTest, ModesThatSetNothing) {
  createAtLevel(1, "sm1");
  for (uint32_t id : {40u, 0u}) {
    RenderMaterial* m = create(id);
    // Mode 3 is included because it too has no pass, although these classes answer 1 for it.
    for (int32_t mode : {10, 11, 3}) {
      // A full copy of the device state, so that state set by the begin or the end of the material
      // shows up below.
      g::DeviceState before = device().state();
      ASSERT_EQ(low->BeginMaterial(m, mode), 1);
      EXPECT_EQ(low->BeginMaterialPass(m, 0), 1);
      low->EndMaterial(m);
      EXPECT_EQ(device().state().states.render, before.states.render) << id << " mode " << mode;
      EXPECT_EQ(device().state().states.stage, before.states.stage);
      EXPECT_EQ(device().state().vertexShader, before.vertexShader);
    }
  }
  RenderMaterial* m = create(88, {}, 0x20000000);
  g::StateBlock before = device().state().states;
  // The flag does not change the answer of SetMode: four passes are announced, and each then
  // returns 0.
  ASSERT_EQ(low->BeginMaterial(m, 9), 4);
  for (int32_t pass = 0; pass < 4; ++pass) EXPECT_EQ(low->BeginMaterialPass(m, pass), 0);
  low->EndMaterial(m);
  // The alpha reference of an alpha-tested material stays, as the draw protocol leaves it.
  before.render[g::D3DRS_ALPHAREF] = device().state().states.render[g::D3DRS_ALPHAREF];
  EXPECT_EQ(device().state().states.render, before.render);
}

TEST_F(LayeredTest, SpotValuesOfThePasses) {
  createAtLevel(1, "sm1");
  // Opacity 0.5 with colour-0 alpha 1.
  low->SetOpacity(0.5f);
  RenderMaterial* plain = create(0);
  low->BeginMaterial(plain, 0);
  low->BeginMaterialPass(plain, 0);
  // 0.5 times 255 is 127.5, cut down to 127, or 0x7F. The three colour bytes stay 0.
  EXPECT_EQ(device().state().states.render[g::D3DRS_TEXTUREFACTOR], 0x7F000000u);
  low->EndMaterial(plain);
  low->SetOpacity(1);
  // The bump constant.
  for (float b : {0.0f, 1.0f, 2.0f}) {
    RenderMaterial* m = create(24, {floatOf(0x1000002, b)});
    low->BeginMaterial(m, 0);
    low->BeginMaterialPass(m, 0);
    const float* c2 = low->shaderConstants()->psRegisters[2];
    // Strength 0 gives (0, 0, 0, 1) and strength 2 gives (3, 3, 3, 0), the two ends where the
    // fourth component is easy to check.
    EXPECT_EQ(std::vector<float>(c2, c2 + 4), (std::vector<float>{1.5f * b, 1.5f * b, 1.5f * b, 1 - 0.5f * b})) << b;
    low->EndMaterial(m);
  }
  // The specular cube by power.
  for (auto [power, cube] : {std::pair{11.9f, 0}, {12.0f, 1}, {47.9f, 2}, {48.0f, 3}}) {
    RenderMaterial* m = create(4, {floatOf(0x1000000, power)});
    low->BeginMaterial(m, 0);
    low->BeginMaterialPass(m, 0);
    // The powers sit just below and exactly on the limits 12 and 48, so a limit that took the
    // wrong side would pick the neighbouring cube.
    EXPECT_EQ(device().state().textures[1], library().specularCubes[cube]->deviceTexture) << power;
    low->EndMaterial(m);
  }
}

TEST_F(LayeredTest, ColSpecReflRestoresTheCurrentSourceBlend) {
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(86);
  low->srcBlend = g::D3DBLEND_SRCALPHA;
  device().SetRenderState(g::D3DRS_SRCBLEND, g::D3DBLEND_SRCALPHA);
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(device().state().states.render[g::D3DRS_SRCBLEND], uint32_t{g::D3DBLEND_ONE});
  // Changes the current source blend between the begin and the end of the material.
  low->BeginBlend(1, 2, 0);
  uint32_t current = low->srcBlend;
  low->EndMaterial(m);
  // The end step has to write the blend set meanwhile; a value saved when the pass began would
  // undo BeginBlend.
  EXPECT_EQ(device().state().states.render[g::D3DRS_SRCBLEND], current);
  EXPECT_EQ(device().state().states.render[g::D3DRS_SPECULARENABLE], 0u);
  low->EndBlend();
}

TEST_F(LayeredTest, ThreeLayerPairsAreAssembledWhenMaterialsAreBuilt) {
  createIdentifying("sm1");
  LayeredShaderSet& set = library().layeredSet(TechniqueClass::Tex3Shader);
  // Eight by eight entries, all null: loading the set assembles no pair for a three-layer class.
  EXPECT_EQ(std::count(std::begin(set.normal), std::end(set.normal), nullptr), 64);
  int32_t made = low->pixelShaderCount;
  create(74, {intOf(0x5000002, 2), intOf(0x5000003, 7)});
  // One normal and one lightmapped shader for the pair. Tex3Shader has no further class in its
  // chain that would add its own two.
  EXPECT_EQ(low->pixelShaderCount, made + 2);
  // Modes 2 and 7 give (2 - 1) * 8 + 7 - 1 = 14.
  EXPECT_EQ(identify(set.normal[14]), "tex3_normal0.psh LAYER2MODE_MULTIPLY2X LAYER3MODE_BLENDC");
  EXPECT_EQ(identify(set.lightmapped[14]), "tex3_lightmapped0.psh LAYER2MODE_MULTIPLY2X LAYER3MODE_BLENDC");
  create(74, {intOf(0x5000002, 2), intOf(0x5000003, 7)});
  EXPECT_EQ(low->pixelShaderCount, made + 2) << "a second material assembles nothing";
  // A pair nobody asked for draws with no pixel shader.
  RenderMaterial* m = create(69);
  // Set after the material was built, when only the pair of its default modes, 5 and 5, had been
  // assembled. The draw then looks up modes 5 and 3 and finds null.
  m->SetInt(0x5000003, 3);
  low->BeginMaterial(m, 0);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(device().state().pixelShader, nullptr);
  EXPECT_NE(device().state().vertexShader, nullptr);
  low->EndMaterial(m);
  // Modes 6 and 8 are one macro, in two entries.
  LayeredShaderSet& two = library().layeredSet(TechniqueClass::ColTexShader);
  // Entries 5 and 7 are modes 6 and 8. They are separate shader objects made from the same source
  // and macro, so the pointers differ and the names agree.
  EXPECT_NE(two.normal[5], two.normal[7]);
  EXPECT_EQ(identify(two.normal[5]), identify(two.normal[7]));
  EXPECT_EQ(identify(two.normal[5]), "coltex_normal0.psh LAYER2MODE_BLENDVA");
}

TEST_F(LayeredTest, TheLevelsPixelShaderVersionPicksTheLightmappedFiles) {
  for (auto [profile, vf, file] : {std::tuple{"sm2", 1, "tex2specularreflection_lightmapped1.psh LAYER2MODE_BLENDTA"},
                                   {"ps11", 0, "tex2specularreflection_lightmapped0.psh LAYER2MODE_BLENDTA"}}) {
    createIdentifying(profile);
    // Pixel shader 1.4 or better gives flag 1 and the files ending in 1; version 1.1 gives flag 0
    // and the files ending in 0.
    EXPECT_EQ(library().layeredSet(TechniqueClass::Tex2SpecReflShader).variant, vf) << profile;
    EXPECT_EQ(library().layeredSet(TechniqueClass::ColTex2MaskedShader).variant, vf) << profile;
    // Entry 4 belongs to mode 5, whose macro is BLENDTA. Whichever file was chosen, it is stored
    // in the same lightmapped table.
    EXPECT_EQ(identify(library().layeredSet(TechniqueClass::Tex2SpecReflShader).lightmapped[4]), file);
  }
}

// The rebuild after a level change makes new techniques, which ensure their pairs in
// the new library.
TEST_F(LayeredTest, ALevelChangeEnsuresThePairsAgain) {
  createIdentifying("sm1");
  RenderMaterial* m = create(71, {intOf(0x5000002, 3), intOf(0x5000003, 4)});
  changeLevel(0);
  changeLevel(1);
  // Loading the sets again empties the three-layer tables, so the check below starts from a known
  // null entry.
  reloadIdentifying();
  LayeredShaderSet& set = library().layeredSet(TechniqueClass::ColTex2MaskedShader);
  // Modes 3 and 4 give 2 * 8 + 3 = 19, written out here in the form of the table formula.
  EXPECT_EQ(set.normal[2 * 8 + 3], nullptr);
  // The material still needs its techniques rebuilt after the level change, and beginning it does
  // that; constructing them fills the pair.
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  EXPECT_NE(set.normal[2 * 8 + 3], nullptr);
  EXPECT_NE(library().layeredSet(TechniqueClass::ColTex2Shader).normal[2 * 8 + 3], nullptr) << "the chain's class too";
  low->EndMaterial(m);
}

// A layer mode outside 1..8 reads as 5, with one debug line.
TEST_F(LayeredTest, ALayerModeOutsideTheTablesReadsAsFive) {
  createIdentifying("sm1");
  std::vector<std::string> lines;
  // Collects the debug output for the comparison at the end and keeps the previous observer so
  // that it can be put back.
  auto old = host::os::setDebugOutputObserver([&](const std::string&, const std::string& text) { lines.push_back(text); });
  RenderMaterial* m = create(59, {intOf(0x5000002, 12)});
  // Draws three times, reading the mode again in each pass, to show that the report is not
  // repeated.
  for (int i = 0; i < 3; ++i) {
    low->BeginMaterial(m, 0);
    low->BeginMaterialPass(m, 0);
    EXPECT_EQ(identify(device().state().pixelShader), "coltex_normal0.psh LAYER2MODE_BLENDTA");
    low->EndMaterial(m);
  }
  RenderMaterial* pair = create(74, {intOf(0x5000003, -1)});
  // Layer 2 has its default mode 5 and the -1 of layer 3 is read as 5, so the pair is entry 4 * 8
  // + 4 = 36.
  EXPECT_NE(library().layeredSet(TechniqueClass::Tex3Shader).normal[4 * 8 + 4], nullptr);
  host::os::setDebugOutputObserver(old);
  // One line per technique, with the value as it was found, in the order the materials were made.
  EXPECT_EQ(lines, (std::vector<std::string>{"ColTexShader: layer mode 12 read as 5\n",
                                             "Tex3Shader: layer mode -1 read as 5\n"}));
  (void)pair;
}

// A shader the library lacks is set as null; constants and textures still go out and
// the draw happens.
TEST_F(LayeredTest, AMissingShaderIsSetAsNull) {
  // Uses the plain level set-up without the identifying sources, so the shader names of the class
  // are not found.
  createAtLevel(1, "sm1");
  RenderMaterial* m = create(88, {MaterialParam::textureParamWithKey(0x6000009, texture(0x6000009))});
  ASSERT_EQ(low->BeginMaterial(m, 0), 1);
  low->BeginMaterialPass(m, 0);
  EXPECT_EQ(device().state().vertexShader, nullptr);
  EXPECT_EQ(device().state().pixelShader, nullptr);
  EXPECT_EQ(device().state().textures[0], texture(0x6000009)->deviceTexture);
  // The five requests of the normal pass of this class are queued whether or not there is a shader
  // to use them.
  EXPECT_EQ(low->shaderConstants()->vsRequestCount, 5);
  // Sends the queued requests before the draw, as a normal draw would need.
  low->shaderConstants()->Commit();
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  device().SetFVF(g::D3DFVF_XYZ);
  ASSERT_EQ(device().BeginScene(), g::D3D_OK);
  // The stride of 12 bytes is three floats, matching the position-only vertex format set above.
  EXPECT_EQ(device().DrawPrimitiveUP(g::D3DPT_TRIANGLELIST, 1, triangle, 12), g::D3D_OK);
  device().EndScene();
  low->EndMaterial(m);
}

// Every class in every mode 0..11 puts the render and stage states back, but for the
// texture factor of the fixed-function passes.
TEST_F(LayeredTest, EveryClassAndModeRestoresTheStates) {
  const uint32_t ids[] = {40, 86, 0, 4, 58, 24, 28, 87, 88, 89, 90, 91, 64, 65, 66, 67, 68, 92, 93, 94, 95, 96, 74};
  for (const char* profile : {"sm1", "ps11"}) {
    release();
    createAtLevel(1, profile);
    // The stored blend and the device start out equal, so a pass that restores the stored one also
    // restores the device to its earlier state.
    low->srcBlend = g::D3DBLEND_SRCALPHA;
    device().SetRenderState(g::D3DRS_SRCBLEND, g::D3DBLEND_SRCALPHA);
    for (uint32_t id : ids) {
      for (bool lightmapped : {false, true}) {
        RenderMaterial* m = create(id, allParams(lightmapped));
        for (int32_t mode = 0; mode <= 11; ++mode) {
          SCOPED_TRACE(std::string(profile) + " " + std::to_string(id) + " mode " + std::to_string(mode) +
                       (lightmapped ? " lightmapped" : ""));
          g::StateBlock before = device().state().states;
          // The answer is the pass count, 0, 1 or 4. With 0 the loop does nothing, but the
          // material is still ended and must leave the states as they were.
          int32_t passes = low->BeginMaterial(m, mode);
          for (int32_t p = 0; p < passes; ++p) low->BeginMaterialPass(m, p);
          low->EndMaterial(m);
          g::StateBlock after = device().state().states;
          // The fixed-function passes set this factor and their end steps do not put it back, so
          // it is taken out of the comparison.
          after.render[g::D3DRS_TEXTUREFACTOR] = before.render[g::D3DRS_TEXTUREFACTOR];
          // The shared projector of mode 9 ends with stage 0's second argument DIFFUSE.
          if (mode == 9) {
            after.stage[0][g::D3DTSS_COLORARG2] = before.stage[0][g::D3DTSS_COLORARG2];
            device().SetTextureStageState(0, g::D3DTSS_COLORARG2, before.stage[0][g::D3DTSS_COLORARG2]);
          }
          EXPECT_EQ(after.render, before.render);
          EXPECT_EQ(after.stage, before.stage);
          for (size_t s = 0; s < 8; ++s) {
            // Only the addressing is compared, since binding a material texture sets it and the
            // reset step returns it to wrap.
            EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSU], before.sampler[s][g::D3DSAMP_ADDRESSU]) << s;
            EXPECT_EQ(after.sampler[s][g::D3DSAMP_ADDRESSV], before.sampler[s][g::D3DSAMP_ADDRESSV]) << s;
          }
        }
      }
    }
  }
}

// The sources of data/shaders make every shader a set names on sm1 and ps11 (and the
// three-layer entries when ensured); on ff every handle is null.
TEST_F(LayeredTest, TheSourcesMakeEverySetOnSm1AndPs11AndNothingOnFf) {
  for (const char* profile : {"sm1", "ps11", "ff"}) {
    SCOPED_TRACE(profile);
    release();
    createAtLevel(1, profile);
    std::string error;
    // Reads the real shader sources from the folder given at build time; a problem with the folder
    // shows up as a text in error.
    std::vector<uint8_t> data = shaderlib::libraryData(shaderlib::folderSources(CRVN_SHADER_DIR, error));
    ASSERT_EQ(error, "");
    ASSERT_TRUE(shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                      reinterpret_cast<const std::byte*>(data.data() + data.size())}));
    bool none = std::string(profile) == "ff";
    for (int c = 0; c < kLayeredClassCount; ++c) {
      auto cls = static_cast<TechniqueClass>(static_cast<int>(kFirstLayeredClass) + c);
      const layered::ClassDesc& d = layered::Describe(cls);
      SCOPED_TRACE(TechniqueClassName(cls));
      LayeredShader::FreeShaderSet(library(), cls);
      LayeredShader::LoadShaderSet(library(), cls);
      // Any one valid pair will do; modes 2 and 7 add one normal and one lightmapped shader to the
      // otherwise empty tables.
      if (d.tables == layered::Tables::ThreeLayer) LayeredShader::EnsureCombination(library(), cls, 2, 7);
      const LayeredShaderSet& set = library().layeredSet(cls);
      auto vs = [&](layered::VsSlot slot) { return d.vs[static_cast<int>(slot)] != nullptr; };
      auto ps = [&](layered::PsSlot slot) { return d.ps[static_cast<int>(slot)] != nullptr; };
      // Without shader support the variant classes skip their lightmapped shaders, while the other
      // classes still try to load theirs.
      bool lightmapped = d.variant == layered::Variant::None || !none;
      // Each name present counts as 1 and the palette name as 4, one shader for each palette
      // macro. The alternative lightmapped name is not counted, since it takes the place of the
      // ordinary one.
      int vertex = vs(layered::VsSlot::Normal) + (lightmapped && vs(layered::VsSlot::Lightmapped)) +
                   vs(layered::VsSlot::Skinned) + vs(layered::VsSlot::Slot) + 4 * vs(layered::VsSlot::Palette);
      // A two-layer table is filled for all eight modes. The other kinds count one entry: the
      // single shader, or the one pair ensured above.
      int entries = d.tables == layered::Tables::TwoLayer ? 8 : 1;
      int pixel = entries * (ps(layered::PsSlot::Normal) + (lightmapped && ps(layered::PsSlot::Lightmapped))) +
                  ps(layered::PsSlot::Slot);
      int made = static_cast<int>(std::count_if(std::begin(set.vertex), std::end(set.vertex), [](auto* v) { return v; }));
      // On ff the names are the same but creation yields null handles, so nothing is expected in
      // the set.
      EXPECT_EQ(made, none ? 0 : vertex) << "vertex shaders";
      made = static_cast<int>(std::count_if(std::begin(set.normal), std::end(set.normal), [](auto* p) { return p; }) +
                              std::count_if(std::begin(set.lightmapped), std::end(set.lightmapped),
                                            [](auto* p) { return p; }) +
                              (set.slot != nullptr));
      EXPECT_EQ(made, none ? 0 : pixel) << "pixel shaders";
    }
    // Clears the materials and textures before the shader library is freed, so that the next
    // profile starts fresh.
    release();
    FreeShaderLib();
  }
}

}  // namespace
}  // namespace materials::test
