#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/gfxu/shader_preprocessor.h"

// Fragment files (".fx"): named pieces of vs_2_0 or ps_2_0 assembly that the fragment
// linker joins into one shader. A file goes through the shader preprocessor first
// (#define, #ifdef, #include, comments from // or ;), then reads one statement a line:
//
//   file         { fragment }
//   fragment     "fragment" ("vs" | "ps") NAME
//                { declaration | instruction }
//                "end"
//   declaration  "in" NAME "," SEMANTIC         a value read from an earlier fragment
//                                              or from the shader's inputs
//              | "out" NAME "," SEMANTIC        a value for later fragments or the
//                                              shader's outputs
//              | "temp" NAME { "," NAME }       scratch registers of this fragment
//              | "const" NAME ["," COUNT ["," "c"N]]    float constants, with a
//                                              preferred first register
//              | "sampler" NAME ["," ("2d" | "cube" | "volume") ["," "s"N]]
//              | "def" NAME "," X "," Y "," Z "," W    a literal constant
//   instruction  an assembler statement (see shader_calls.h) of the fragment's
//                version whose registers are the fragment's NAMEs, with .mask,
//                .swizzle and -; NAME[n] and NAME[a0.x + n] index constants, and a0
//                is the vertex shader's address register. dcl, def and const are
//                written by the linker, not by fragments.
//   SEMANTIC     POSITION, NORMAL, TEXCOORDn, COLORn, FOG, PSIZE, BLENDWEIGHT,
//                BLENDINDICES, TANGENT, BINORMAL, DEPTH, or any other NAME as a link
//                between fragments (ASCII case ignored)
//
// An input takes the value of the latest earlier fragment's output of its semantic;
// without one, the semantic is a shader input (vertex: dcl_<usage> v; pixel:
// TEXCOORDn is tn, COLORn is vn) or, for a link name, an error. Constants and
// samplers of one name are shared by all fragments of a link.
namespace host::gfxu {

struct FragmentValue {
  std::string name, semantic;  // the semantic in capitals
};

struct FragmentConstant {
  std::string name;
  uint32_t count = 1;
  int preferred = -1;  // the register asked for, -1 for any
};

struct FragmentSampler {
  std::string name;
  std::string kind = "2d";
  int preferred = -1;
};

struct FragmentLiteral {
  std::string name;
  std::array<std::string, 4> values;
};

struct FragmentStatement {
  int line;
  std::string text;
};

struct Fragment {
  std::string name;
  bool pixel = false;
  std::vector<FragmentValue> inputs, outputs;
  std::vector<std::string> temps;
  std::vector<FragmentConstant> constants;
  std::vector<FragmentSampler> samplers;
  std::vector<FragmentLiteral> literals;
  std::vector<FragmentStatement> code;
};

// Reads preprocessed lines; errors are added as "line: text" lines, false when there
// was one (the fragments read before it are kept).
bool readFragments(const std::vector<SourceLine>& lines, std::vector<Fragment>& out, std::string& errors);

// The gathered form: "FRAG", the byte count, then the statements as "line text\n"
// lines, zero-padded to whole words. The linker reads it back with the same checks.
std::vector<uint32_t> packFragmentLines(const std::vector<SourceLine>& lines);
bool unpackFragmentLines(std::span<const uint32_t> words, std::vector<SourceLine>& lines);

}  // namespace host::gfxu
