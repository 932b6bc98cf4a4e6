/*
 * Turns the decoded instructions of a Direct3D shader into GLSL text. A first pass over the list
 * gathers defined constants, input declarations and cube samplers; a second writes an ordinary
 * instruction as two statements, one computing a temporary and one assigning it to the
 * destination. Naming a coordinate set or sampler while the body is built also records its use, so
 * the parts that depend on such records are put together after the body. A vertex shader ends as a
 * complete stage, a pixel shader as statements that leave the colour in current.
 */
#include "host/gfx/gl/shader_translation.h"

#include <bit>
#include <cstdio>
#include <map>

#include "host/gfx/gl/program_code.h"
#include "host/gfx/gl/vertex_layout.h"

namespace host::gfx::gl {
namespace {

using namespace shader;

// Nine significant digits bring a float back exactly. A whole number such as 1 prints without a
// point and would be an integer in GLSL, so it becomes 1.0, while 1e+10 is left alone. GLSL has no
// literals for infinity or NaN, hence INF and INF - INF.
std::string number(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(f));
  std::string s = text;
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
  if (s == "inf") return "INF";
  if (s == "-inf") return "(-INF)";
  if (s == "nan" || s == "-nan") return "(INF - INF)";
  return s;
}

// Constants arrive as raw bits, so 0x3F800000 has to be reinterpreted, not converted, to come out
// as 1.0.
std::string vec4Of(const std::array<uint32_t, 4>& bits) {
  return "vec4(" + number(std::bit_cast<float>(bits[0])) + ", " + number(std::bit_cast<float>(bits[1])) +
         ", " + number(std::bit_cast<float>(bits[2])) + ", " + number(std::bit_cast<float>(bits[3])) + ")";
}

std::string maskOf(uint32_t mask) {
  std::string m;
  for (int c = 0; c < 4; ++c) {
    if (mask & (1u << c)) m += "xyzw"[c];
  }
  return m;
}

// One object serves one translation, because the maps, flags and out_ only accumulate. The
// ShaderCode is held by reference and must outlive run().
class Translator {
public:
  Translator(const ShaderCode& code, float maxValue)
      : code_(code), v_(code.versionBit), vertex_(code.vertex()), max_(maxValue) {}
  ShaderTranslation run();

private:
  std::string registerName(const Parameter& p);
  std::string source(const Parameter& p);
  // Appended in place: g++ 12 warns of an overlap that cannot happen in "(" + source(p).
  std::string scalar(const Parameter& p) { return std::string("(").append(source(p)).append(").w"); }
  // The register k places after p with the same swizzle and modifiers, since just the low 11 bits
  // of the token change.
  Parameter next(const Parameter& p, uint32_t k) const {
    Parameter q = p;
    q.token = (p.token & ~0x7FFu) | ((p.number() + k) & 0x7FF);
    return q;
  }
  std::string expression(const Instruction& in, uint32_t& mask);
  std::string texture(const Instruction& in, uint32_t& mask);
  std::string write(const Instruction& in, uint32_t mask, const std::string& result);
  // The instruction as a statement computing its result, and one assigning it.
  std::pair<std::string, std::string> statements(const Instruction& in, size_t index);
  // Marks the set as read, so it may be called only where the returned name really goes into the
  // code.
  std::string coordinate(uint32_t set) {
    out_.coordinates = uint8_t(out_.coordinates | 1u << set);
    return "vStage" + std::to_string(set);
  }
  std::string sample(uint32_t sampler, const std::string& coordinates) {
    out_.samplers = uint16_t(out_.samplers | 1u << sampler);
    return "sample" + std::to_string(sampler) + "(" + coordinates + ")";
  }
  std::string prologue() const;
  std::string vertexStage(const std::string& body) const;

  const ShaderCode& code_;
  uint16_t v_;
  bool vertex_;
  float max_;
  std::map<uint32_t, std::string> literals_;  // def'd constants
  uint32_t declaredInputs_ = 0;
  std::map<uint32_t, uint32_t> inputUsage_;  // register -> usage | index << 8
  bool writesFog_ = false, writesPointSize_ = false, writesDepth_ = false;
  ShaderTranslation out_;
};

std::string Translator::registerName(const Parameter& p) {
  uint32_t n = p.number();
  std::string k = std::to_string(n);
  switch (p.type()) {
    case kTemp: return "r" + k;
    case kInput: return vertex_ ? "v" + k : n == 0 ? "vDiffuse" : "vSpecular";
    case kConst: {
      if (p.relative()) {
        // In vs_2_0 the address token's swizzle picks the a0 component; the other versions index
        // with a0.x. The read goes through vcAt because the index is known only at run time and
        // needs a bounds check.
        uint32_t c = v_ == VS20 ? (p.address >> 16) & 3 : 0;
        return "vcAt(a0." + std::string(1, "xyzw"[c]) + " + " + k + ")";
      }
      auto found = literals_.find(n);
      if (found != literals_.end()) return found->second;
      if (vertex_) return "vc[" + k + "]";
      // ps_1_x sees uniform constants within -1 to 1, so a 3 reads as 1 there.
      return v_ == PS20 ? "pc[" + k + "]" : "clamp(pc[" + k + "], -1.0, 1.0)";
    }
    // Type 3 is the address register in a vertex shader and a texture register in a pixel shader.
    // Up to ps_1_3 a t register is a local that texture instructions fill; later versions read the
    // interpolated coordinate directly.
    case 3:
      if (vertex_) return "vec4(a0)";
      return (v_ & kPS13) ? "t" + k : coordinate(n);
    case kRasterOut: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
    case kAttributeOut: return "oD" + k;
    case kTexCoordOut: return "oT" + k;
    case kColorOut: return "oC" + k;
    case kDepthOut: return "oDepth";
  }
  return "vec4(0.0)";
}

// The swizzle is applied before the modifier, so a negated c1.x in a vertex shader becomes
// (-vc[1].xxxx). Modified operands come wrapped in parentheses or a call, which lets expression()
// join them with operators and suffixes.
std::string Translator::source(const Parameter& p) {
  std::string e = registerName(p);
  if (p.swizzle() != kIdentitySwizzle) {
    e += '.';
    for (uint32_t c = 0; c < 4; ++c) e += "xyzw"[p.swizzled(c)];
  }
  switch (p.sourceModifier()) {
    case kNegate: return "(-" + e + ")";
    case kBias: return "(" + e + " - 0.5)";
    case kBiasNegate: return "(0.5 - " + e + ")";
    case kSign: return "(2.0 * " + e + " - 1.0)";
    case kSignNegate: return "(1.0 - 2.0 * " + e + ")";
    case kComplement: return "(1.0 - " + e + ")";
    case kX2: return "(2.0 * " + e + ")";
    case kX2Negate: return "(-2.0 * " + e + ")";
    case kDivideZ: return "(" + e + " / " + e + ".z)";
    case kDivideW: return "(" + e + " / " + e + ".w)";
    case kAbs: return "abs(" + e + ")";
    case kAbsNegate: return "(-abs(" + e + "))";
  }
  return e;
}

// The ps_1_x and ps_2_0 texture instructions.
std::string Translator::texture(const Instruction& in, uint32_t& mask) {
  const Parameter& d = in.destination;
  const auto& s = in.sources;
  uint32_t control = (in.token >> 16) & 0xFF;
  // Up to ps_1_3 the destination number names both the stage and the coordinate set. Code 64
  // yields the coordinates themselves, limited to 0..1.
  if (v_ & kPS13) {
    if (in.op->code == 64) return "clamp(" + coordinate(d.number()) + ", 0.0, 1.0)";
    return sample(d.number(), coordinate(d.number()));
  }
  // In ps_1_4 the destination still names the sampler but the source gives the coordinates, which
  // makes a read through a computed r register possible.
  if (v_ == PS14) {
    std::string c = source(s[0]);
    return in.op->code == 64 ? c : sample(d.number(), c);
  }
  mask &= d.writeMask();
  std::string c = source(s[0]), unit = std::to_string(s[1].number());
  if (control == 1) return sample(s[1].number(), "(" + c + " / " + c + ".w)");
  // The biased call takes w as its level offset and bypasses sample(), so the sampler has to be
  // marked as used here.
  if (control == 2) {
    out_.samplers = uint16_t(out_.samplers | 1u << s[1].number());
    return "sample" + unit + "b(" + c + ", " + c + ".w)";
  }
  return sample(s[1].number(), c);
}

// The instruction's result over four components; mask narrows what it writes.
std::string Translator::expression(const Instruction& in, uint32_t& mask) {
  const auto& s = in.sources;
  auto src = [&](int i) { return source(s[size_t(i)]); };
  // A matrix product: one dot product per consecutive register from the second source on. With
  // three rows the fourth component is only a filler, and the mask is cut to 7 so that it is not
  // written.
  auto rows = [&](int count, bool four) {
    std::string e = "vec4(";
    for (int r = 0; r < 4; ++r) {
      if (r) e += ", ";
      if (r >= count) {
        e += "0.0";
        continue;
      }
      std::string row = source(next(s[1], uint32_t(r)));
      e += four ? "dot(" + src(0) + ", " + row + ")" : "dot((" + src(0) + ").xyz, (" + row + ").xyz)";
    }
    mask &= (1u << count) - 1;
    return e + ")";
  };
  // Cases are Direct3D opcode numbers. Results need no outer parentheses because each initialises
  // a temporary of its own. Scalar operands take .w, which a replicating swizzle such as .x has
  // filled with the wanted component.
  switch (in.op->code) {
    case 1: return src(0);
    case 2: return src(0) + " + " + src(1);
    case 3: return src(0) + " - " + src(1);
    case 4: return src(0) + " * " + src(1) + " + " + src(2);
    case 5: return src(0) + " * " + src(1);
    case 6: return "vec4(d3dRcp(" + scalar(s[0]) + "))";
    case 7: return "vec4(d3dRsq(" + scalar(s[0]) + "))";
    case 8: return "vec4(dot((" + src(0) + ").xyz, (" + src(1) + ").xyz))";
    case 9: return "vec4(dot(" + src(0) + ", " + src(1) + "))";
    case 10: return "min(" + src(0) + ", " + src(1) + ")";
    case 11: return "max(" + src(0) + ", " + src(1) + ")";
    case 12: return "vec4(lessThan(" + src(0) + ", " + src(1) + "))";
    case 13: return "vec4(greaterThanEqual(" + src(0) + ", " + src(1) + "))";
    case 14: return "vec4(exp2(" + scalar(s[0]) + "))";
    case 15: return "vec4(d3dLog(" + scalar(s[0]) + "))";
    case 16: return "d3dLit(" + src(0) + ")";
    case 17: return "vec4(1.0, (" + src(0) + ").y * (" + src(1) + ").y, (" + src(0) + ").z, (" + src(1) + ").w)";
    // Direct3D puts the weight first and mix() puts it last: weight 0.5 with operands 0.5 and 1
    // gives 0.75.
    case 18: return "mix(" + src(2) + ", " + src(1) + ", " + src(0) + ")";
    case 19: return "fract(" + src(0) + ")";
    case 20: return rows(4, true);
    case 21: return rows(3, true);
    case 22: return rows(4, false);
    case 23: return rows(3, false);
    case 24: return rows(2, false);
    case 32: return "vec4(d3dPow(" + scalar(s[0]) + ", " + scalar(s[1]) + "))";
    case 33: mask &= 7; return "vec4(cross((" + src(0) + ").xyz, (" + src(1) + ").xyz), 0.0)";
    case 35: return "abs(" + src(0) + ")";
    // The length comes from xyz alone, yet w is scaled too: (1, 2, 3, -4) ends with -4 / sqrt(14)
    // in w.
    case 36: return "(" + src(0) + " * d3dRsq(dot((" + src(0) + ").xyz, (" + src(0) + ").xyz)))";
    case 37: mask &= 3; return "vec4(cos(" + scalar(s[0]) + "), sin(" + scalar(s[0]) + "), 0.0, 0.0)";
    case 46: return src(0);
    case 78: return "d3dExpp(" + scalar(s[0]) + ")";
    case 79: return "d3dLogp(" + scalar(s[0]) + ")";
    case 80:
      // 1.1-1.3 choose by r0.a as a whole; 1.4 per component.
      if (v_ & kPS13) return "(" + scalar(s[0]) + " > 0.5 ? " + src(1) + " : " + src(2) + ")";
      // With a boolean selector mix() picks whole components and does not blend. The comparison is
      // strict, so exactly 0.5 takes the third source.
      return "mix(" + src(2) + ", " + src(1) + ", greaterThan(" + src(0) + ", vec4(0.5)))";
    case 88: return "mix(" + src(2) + ", " + src(1) + ", greaterThanEqual(" + src(0) + ", vec4(0.0)))";
    case 90:
      return "vec4(dot((" + src(0) + ").xy, (" + src(1) + ").xy) + (" + src(2) + ").x)";
  }
  return texture(in, mask);
}

// Assigns q (the result) to the destination under the mask, after the modifiers.
std::string Translator::write(const Instruction& in, uint32_t mask, const std::string& result) {
  const Parameter& d = in.destination;
  mask &= d.writeMask();
  if (!mask) return "";
  std::string q = result;
  // Scale first, then saturate, then the ps_1_x range: 0.75 doubled and saturated gives 1.0. A
  // shift of 2 multiplies by 4, a shift of -1 by 0.5.
  if (int shift = d.shift()) q = "(" + q + " * " + number(shift > 0 ? float(1 << shift) : 1.0f / float(1 << -shift)) + ")";
  if (d.resultModifiers() & kSaturate) q = "clamp(" + q + ", 0.0, 1.0)";
  if (v_ & kPS1) q = "clamp(" + q + ", -" + number(max_) + ", " + number(max_) + ")";
  std::string m = maskOf(mask);
  // The vertex_ test is needed because a pixel shader's t registers share this type number. mova
  // (code 46) rounds to nearest and other moves floor, so 0.6 gives 1 with the first and 0 with
  // the second.
  if (vertex_ && d.type() == kAddress) {
    std::string value = in.op->code == 46 ? "floor(" + q + " + 0.5)" : "floor(" + q + ")";
    return "a0." + m + " = ivec4(" + value + ")." + m + ";\n";
  }
  if (d.type() == kRasterOut && d.number() == 2) writesPointSize_ = true;
  if (d.type() == kDepthOut) writesDepth_ = true;
  return registerName(d) + "." + m + " = " + q + "." + m + ";\n";
}

// Registers become locals with defined starting values, so an output the shader leaves alone or
// writes in part still has something to pass on, such as white for oD0.
std::string Translator::prologue() const {
  std::string c;
  for (int i = 0; i < 12; ++i) c += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
  if (vertex_) {
    c += "  ivec4 a0 = ivec4(0);\n  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0), oPts = vec4(1.0);\n"
         "  vec4 oD0 = vec4(1.0), oD1 = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i) c += "  vec4 oT" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    for (int i = 0; i < 16; ++i) {
      std::string n = std::to_string(i);
      // An input of a usage without an attribute (tangent, binormal) reads the default.
      auto usage = inputUsage_.find(uint32_t(i));
      // This condition has to match the one vertexStage() uses to declare in_vN, or the code would
      // name an undeclared input.
      bool read = (declaredInputs_ & (1u << i)) && usage != inputUsage_.end() &&
                  attributeLocation(uint8_t(usage->second & 0xFF), uint8_t(usage->second >> 8)) >= 0;
      c += read ? "  vec4 v" + n + " = in_v" + n + ";\n" : "  vec4 v" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
  } else if (v_ & kPS13) {
    for (int i = 0; i < 4; ++i) c += "  vec4 t" + std::to_string(i) + " = vec4(0.0);\n";
  } else {
    c += "  vec4 oC0 = vec4(0.0), oC1 = vec4(0.0), oC2 = vec4(0.0), oC3 = vec4(0.0), oDepth = vec4(gl_FragCoord.z);\n";
  }
  return c;
}

// Call it once the body is finished, because writesPointSize_ must be final. The #version line has
// to lead the text.
std::string Translator::vertexStage(const std::string& body) const {
  std::string c = "#version 330 core\n";
  c += kUniformBlock;
  c += kShaderHelpers;
  c += kClipFromDirect3D;
  // Relative reads outside the version's constants read 0.
  std::string count = std::to_string(registerCount(v_, kConst));
  c += "uniform vec4 vc[256];\n"
       "vec4 vcAt(int i) { return i >= 0 && i < " + count + " ? vc[i] : vec4(0.0); }\n";
  for (auto [reg, usage] : inputUsage_) {
    int location = attributeLocation(uint8_t(usage & 0xFF), uint8_t(usage >> 8));
    if (location < 0) continue;
    c += "layout(location = " + std::to_string(location) + ") in vec4 in_v" + std::to_string(reg) + ";\n";
  }
  c += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFog;\n";
  for (int i = 0; i < 8; ++i) c += "out vec4 vStage" + std::to_string(i) + ";\n";
  c += "void main() {\n" + prologue() + body;
  c += "  vDiffuse = clamp(oD0, 0.0, 1.0);\n  vSpecular = clamp(oD1, 0.0, 1.0);\n  vFog = oFog.x;\n";
  for (int i = 0; i < 8; ++i) c += "  vStage" + std::to_string(i) + " = oT" + std::to_string(i) + ";\n";
  c += "  gl_Position = clipFromDirect3D(oPos);\n";
  c += writesPointSize_ ? "  gl_PointSize = clamp(oPts.x, 1.0, 64.0);\n"
                        : "  gl_PointSize = clamp(draw.params.y, 1.0, 64.0);\n";
  return c + "}\n";
}

// expression() must run before write(), since it narrows the mask. The index makes the temporary's
// name unique, which matters when two instructions share one block.
std::pair<std::string, std::string> Translator::statements(const Instruction& in, size_t index) {
  uint32_t mask = 0xF;
  std::string name = "q" + std::to_string(index);
  std::string compute = "vec4 " + name + " = " + expression(in, mask) + ";";
  return {compute, write(in, mask, name)};
}

ShaderTranslation Translator::run() {
  out_.vertex = vertex_;
  std::string body;
  const auto& list = code_.instructions;
  for (const Instruction& in : list) {
    if (in.op->shape == Shape::Define) literals_[in.destination.number()] = vec4Of(in.literal);
    if (in.op->shape == Shape::Declaration && in.destination.type() == kSampler &&
        ((in.declaration >> 27) & 0xF) == kSamplerCube) {
      out_.cube = uint16_t(out_.cube | 1u << in.destination.number());
    }
    if (in.op->shape == Shape::Declaration && vertex_) {
      declaredInputs_ |= 1u << in.destination.number();
      // Usage sits in the low five bits and its index in bits 16 to 19; packed, usage 5 with index
      // 1 is 0x105.
      inputUsage_[in.destination.number()] = (in.declaration & 0x1F) | ((in.declaration >> 16) & 0xF) << 8;
    }
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const Instruction& in = list[i];
    if (in.op->shape != Shape::Plain) continue;
    if (in.op->code == 0) continue;
    // A kill has no destination, so it becomes a discard statement directly. In ps_1_x a t
    // register means the interpolated coordinate here, not the local, which may hold a sampled
    // colour.
    if (in.op->code == 65) {
      const Parameter& p = in.sources[0];
      // Qualified: the format-support flags of host::gfx have a kTexture too.
      std::string c = v_ == PS20 ? source(p) + ".xyzw" : (p.type() == shader::kTexture ? coordinate(p.number()) : source(p)) + ".xyz";
      std::string zero = v_ == PS20 ? "vec4(0.0)" : "vec3(0.0)";
      body += "  if (any(lessThan(" + c + ", " + zero + "))) discard;\n";
      continue;
    }
    // A co-issued pair reads its registers before either writes.
    auto [compute, assign] = statements(in, i);
    // The flag is on the second instruction, so the pair is found from its first. Advancing i
    // keeps the partner from being written twice.
    if (i + 1 < list.size() && list[i + 1].coissue) {
      auto [partnerCompute, partnerAssign] = statements(list[i + 1], i + 1);
      body += "  { " + compute + " " + partnerCompute + "\n    " + assign + "    " + partnerAssign + "  }\n";
      ++i;
      continue;
    }
    body += "  { " + compute + "\n    " + assign + "  }\n";
  }
  if (vertex_) {
    out_.code = vertexStage(body);
    return out_;
  }
  std::string result = v_ == PS20 ? "oC0" : "r0";
  out_.code = prologue() + body + "  vec4 current = " + result + ";\n";
  // gl_FragDepth is assigned only on demand, because a shader that assigns it replaces the
  // rasterised depth.
  if (writesDepth_) out_.code += "  gl_FragDepth = clamp(oDepth.x, 0.0, 1.0);\n";
  return out_;
}

}  // namespace

ShaderTranslation translateShader(const ShaderCode& code, float pixelMaxValue) {
  static uint32_t serial = 0;
  ShaderTranslation t = Translator(code, pixelMaxValue).run();
  t.serial = ++serial;
  return t;
}

}  // namespace host::gfx::gl
