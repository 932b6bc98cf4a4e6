/*
 * Assembles Direct3D 8/9 style shader text into shader tokens. AssembleShader preprocesses the
 * source into numbered lines, and an Assembler takes the first as the version and each later one
 * as a statement. Statements are split into mnemonic, modifiers and operands, encoded, and
 * appended through emit. finish adds the end token and the table of named constants, then reads
 * the result back to validate it. The version must come first because registers, opcodes and
 * instruction lengths depend on it. Errors gather as numbered lines in one string shared with the
 * preprocessor.
 */
#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>

#include "host/gfx/shader_code.h"
#include "host/gfxu/shader_calls.h"
#include "host/gfxu/shader_preprocessor.h"

namespace host::gfxu {
namespace {

using namespace gfx::shader;

// Accepts unsigned decimal digits and nothing after them; a sign, an overflow or trailing text
// fails. out may be changed even on failure: "12x" leaves 12 in it.
bool trimmedNumber(std::string_view s, uint32_t& out) {
  s = trim(s);
  if (s.empty()) return false;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

// Empty operands are kept so that the callers' operand counts notice stray commas: "r0, r1," gives
// three entries, the last one empty. Blank text gives none.
std::vector<std::string_view> operands(std::string_view s) {
  std::vector<std::string_view> out;
  while (!trim(s).empty()) {
    size_t comma = s.find(',');
    out.push_back(trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
    if (trim(s).empty()) out.push_back({});
  }
  return out;
}

struct Register {
  uint32_t type = 0, number = 0;
};

struct NamedRegister {
  const char* prefix;
  uint32_t type;
  int fixed;  // the number for a name without digits, -1 when digits follow
};

// Longest prefixes first, so that "oPos" is not read as "o" and "oD" not as "oDepth".
constexpr NamedRegister kRegisters[] = {
    {"opos", kRasterOut, 0}, {"ofog", kRasterOut, 1}, {"opts", kRasterOut, 2},
    {"odepth", kDepthOut, 0}, {"od", kAttributeOut, -1}, {"ot", kTexCoordOut, -1},
    {"oc", kColorOut, -1},   {"r", kTemp, -1},          {"v", kInput, -1},
    {"c", kConst, -1},       {"a", kAddress, -1},       {"t", kTexture, -1},
    {"s", kSampler, -1},     {"i", kConstInt, -1},      {"b", kConstBool, -1},
};

constexpr std::pair<const char*, uint32_t> kUsages[] = {
    {"position", kPosition}, {"blendweight", kBlendWeight}, {"blendindices", kBlendIndices},
    {"normal", kNormal},     {"psize", kPointSizeUsage},    {"texcoord", kTexCoord},
    {"tangent", kTangent},   {"binormal", kBinormal},       {"tessfactor", kTessFactor},
    {"positiont", kPositionT}, {"color", kColor},           {"fog", kFogUsage},
    {"depth", kDepthUsage},
};

constexpr std::pair<const char*, int> kShifts[] = {{"x2", 1}, {"x4", 2}, {"x8", 3},
                                                   {"d2", -1}, {"d4", -2}, {"d8", -3}};

// Both spellings, xyzw and rgba, map to 0..3. Other characters give -1, which callers must test
// before shifting by the result.
int componentIndex(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
  }
  return -1;
}

class Assembler {
public:
  explicit Assembler(std::string& errors) : errors_(errors) {}
  bool run(const std::vector<SourceLine>& lines);
  // Holds a complete shader only after run has returned true; after a failure it may hold part of
  // one.
  std::vector<uint32_t> code;

private:
  // Returns false so that a failing parser can report and leave in one statement. The line number
  // comes from line_, which must be set before parsing.
  bool error(const std::string& text) {
    errors_ += std::to_string(line_) + ": " + text + "\n";
    return false;
  }
  bool version(std::string_view text);
  bool statement(std::string_view text);
  bool declaration(std::string_view suffix, const std::vector<std::string_view>& args);
  bool define(const Opcode& op, const std::vector<std::string_view>& args);
  bool name(const std::vector<std::string_view>& args);
  bool registerName(std::string_view text, Register& out);
  bool destination(std::string_view text, uint32_t modifiers, int shift, uint32_t& token);
  bool source(std::string_view text, std::vector<uint32_t>& tokens);
  bool sourceModifier(std::string_view& base, uint32_t& modifier);
  bool relative(std::string_view inside, Register& r, uint32_t& address);
  void emit(uint32_t instruction, const std::vector<uint32_t>& parameters);
  bool finish();

  std::string& errors_;
  int line_ = 0;
  // The single bit that versionBit gives, not the version token, so it can be tested against masks
  // such as kVS or VS20 | PS20. It stays 0 until version has matched.
  uint16_t version_ = 0;
  // Collected by const statements and written out by finish; they produce no instructions.
  std::vector<NamedConstant> named_;
  std::vector<uint32_t> defined_;  // c registers given by def
  // The source line of each instruction, for the validator's faults.
  std::vector<int> instructionLines_;
};

bool Assembler::version(std::string_view text) {
  static constexpr std::pair<const char*, uint32_t> kVersions[] = {
      {"vs_1_1", 0xFFFE0101}, {"vs_2_0", 0xFFFE0200}, {"ps_1_1", 0xFFFF0101},
      {"ps_1_2", 0xFFFF0102}, {"ps_1_3", 0xFFFF0103}, {"ps_1_4", 0xFFFF0104},
      {"ps_2_0", 0xFFFF0200}};
  std::string v = lower(text);
  for (auto [name, token] : kVersions) {
    if (v == name) {
      version_ = versionBit(token);
      // The version token has to be the first in code: finish inserts the constant table right
      // behind it.
      code.push_back(token);
      return true;
    }
  }
  return error("the first statement is not a shader version: " + std::string(text));
}

bool Assembler::registerName(std::string_view text, Register& out) {
  std::string t = lower(trim(text));
  // A row that matches the prefix but not the rest is passed over, not reported, so later rows
  // still get their chance. "oD1" fails on "odepth", matches "od" and leaves "1" as its number.
  for (const NamedRegister& n : kRegisters) {
    size_t length = std::strlen(n.prefix);
    if (t.compare(0, length, n.prefix) != 0) continue;
    std::string_view digits = std::string_view(t).substr(length);
    if (n.fixed >= 0) {
      // These names are complete in themselves, so "oPos1" is not a register.
      if (!digits.empty()) continue;
      out = {n.type, uint32_t(n.fixed)};
      return true;
    }
    if (!trimmedNumber(digits, out.number) || out.number > 0x7FF) continue;
    // a0 belongs to vertex shaders, t to pixel shaders (the same register type).
    if (n.prefix[0] == 'a' && !(version_ & kVS)) continue;
    if (n.prefix[0] == 't' && !(version_ & kPS)) continue;
    out.type = n.type;
    return true;
  }
  return error("not a register: " + std::string(text));
}

// Builds the token of a written register; without a mask all four components are written. text may
// carry a mask but no modifiers, which the caller has already taken from the mnemonic.
bool Assembler::destination(std::string_view text, uint32_t modifiers, int shift, uint32_t& token) {
  size_t dot = text.find('.');
  Register r;
  if (!registerName(text.substr(0, dot), r)) return false;
  uint32_t mask = 0xF;
  if (dot != std::string_view::npos) {
    mask = 0;
    int last = -1;
    for (char c : lower(text.substr(dot + 1))) {
      int i = componentIndex(c);
      // Components must come in rising order without repeats, so .xz gives mask 0x5 while .zx and
      // .xx fail. An unknown letter is -1 and fails here too, before it could be used as a shift.
      if (i <= last) return error("not a write mask: " + std::string(text.substr(dot)));
      mask |= 1u << i;
      last = i;
    }
    if (!mask) return error("an empty write mask");
  }
  // The shift is kept as a four-bit two's complement number: _x4 stores 2, and _d2, which is -1,
  // stores 0xF.
  token = registerBits(r.type, r.number) | mask << 16 | modifiers << 20 |
          (uint32_t(shift) & 0xF) << 24;
  return true;
}

// Strips a suffix such as _bx2 from base and merges it with the sign already found in modifier.
// Without a suffix both stay as they are and the result is still true; false means a combination
// that has no encoding.
bool Assembler::sourceModifier(std::string_view& base, uint32_t& modifier) {
  static constexpr std::pair<const char*, uint32_t> kSuffixes[] = {
      {"_bias", kBias}, {"_bx2", kSign}, {"_x2", kX2}, {"_dz", kDivideZ}, {"_dw", kDivideW},
      {"_db", kDivideW}};
  std::string b = lower(base);
  for (auto [suffix, value] : kSuffixes) {
    size_t n = std::strlen(suffix);
    if (b.size() > n && b.compare(b.size() - n, n, suffix) == 0) {
      if (modifier == kComplement) return error("1- cannot be combined with " + std::string(suffix));
      bool negated = modifier == kNegate;
      // The modifiers from kDivideZ upward are taken to have no negated form.
      if (negated && value >= kDivideZ) return error("- cannot be combined with " + std::string(suffix));
      // Relies on each negated constant being one above its plain one, so -r0_bias becomes kBias +
      // 1.
      modifier = negated ? value + 1 : value;
      base.remove_suffix(n);
      return true;
    }
  }
  return true;
}

// c[a0.x + n], c[n + a0.x] and cn[a0.x].
bool Assembler::relative(std::string_view inside, Register& r, uint32_t& address) {
  // The two terms may come in either order, and a missing offset counts as 0. The offset is added
  // to the number in front of the bracket: c4[a0.x + 3] gives register 7. A second a0 is tried as
  // a number and fails.
  uint32_t offset = 0;
  std::optional<std::string_view> component;
  size_t plus = inside.find('+');
  std::string_view terms[2] = {inside.substr(0, plus),
                               plus == std::string_view::npos ? std::string_view() : inside.substr(plus + 1)};
  for (std::string_view term : terms) {
    term = trim(term);
    if (term.empty()) continue;
    if (lower(term).rfind("a0", 0) == 0 && !component) {
      component = term.substr(2);
    } else if (!trimmedNumber(term, offset)) {
      return error("not a relative address: [" + std::string(inside) + "]");
    }
  }
  if (!component) return error("a relative address without a0: [" + std::string(inside) + "]");
  // A bare a0 means a0.x.
  std::string_view name = component->empty() ? std::string_view(".x") : *component;
  int c = name.size() == 2 && name[0] == '.' ? componentIndex(char(std::tolower(name[1]))) : -1;
  if (c < 0) return error("the address register takes one component: a0" + std::string(name));
  if (version_ == VS11 && c != 0) return error("vs_1_1 addresses with a0.x only");
  r.number += offset;
  // Multiplying by 0x55 copies the two-bit component into all four swizzle fields: y, which is 1,
  // gives 0x55 and z gives 0xAA.
  address = registerBits(kAddress, 0) | uint32_t(c * 0x55) << 16;
  return true;
}

// Parses in the order sign or 1-, suffix modifier, register with optional index, swizzle. It
// appends one token, or two for an indexed register in vs_2_0, so tokens can outnumber operands.
bool Assembler::source(std::string_view text, std::vector<uint32_t>& tokens) {
  uint32_t modifier = kNone;
  text = trim(text);
  if (text.rfind("1-", 0) == 0 || text.rfind("1 -", 0) == 0) {
    modifier = kComplement;
    text = trim(text.substr(text.find('-') + 1));
  } else if (!text.empty() && text[0] == '-') {
    modifier = kNegate;
    text = trim(text.substr(1));
  }
  size_t bracketEnd = text.find(']');
  // The swizzle's dot is searched behind the bracket, because in c[a0.x + 2].y the first dot
  // belongs to a0.
  size_t dot = text.find('.', bracketEnd == std::string_view::npos ? 0 : bracketEnd);
  std::string_view base = text.substr(0, dot);
  if (!sourceModifier(base, modifier)) return false;
  Register r;
  uint32_t address = 0;
  size_t bracket = base.find('[');
  if (bracket != std::string_view::npos) {
    if (base.back() != ']') return error("not a source: " + std::string(text));
    std::string_view head = base.substr(0, bracket);
    // registerName insists on digits, so the bare c of c[a0.x] is read as c0.
    if (lower(head) == "c") head = "c0";
    if (!registerName(head, r) || !relative(base.substr(bracket + 1, base.size() - bracket - 2), r, address)) {
      return false;
    }
  } else if (!registerName(base, r)) {
    return false;
  }
  uint32_t swizzle = kIdentitySwizzle;
  if (dot != std::string_view::npos) {
    std::string s = lower(text.substr(dot + 1));
    if (s.empty() || s.size() > 4) return error("not a swizzle: " + std::string(text.substr(dot)));
    swizzle = 0;
    for (size_t i = 0; i < 4; ++i) {
      // The last letter is repeated to fill four fields of two bits, x lowest: .xy reads as xyyy
      // and gives 0x54.
      int c = componentIndex(s[std::min(i, s.size() - 1)]);
      if (c < 0) return error("not a swizzle: " + std::string(text.substr(dot)));
      swizzle |= uint32_t(c) << (2 * i);
    }
  }
  uint32_t token = registerBits(r.type, r.number) | swizzle << 16 | modifier << 24;
  if (address) token |= kRelativeBit;
  tokens.push_back(token);
  // vs_1_1 needs no address token, since relative has already refused anything but a0.x there.
  if (address && version_ == VS20) tokens.push_back(address);
  return true;
}

void Assembler::emit(uint32_t instruction, const std::vector<uint32_t>& parameters) {
  // 2_0 instructions carry their length in tokens, not operands: three parameters add 0x03000000.
  // The 1_x versions leave the field clear.
  if (version_ & (VS20 | PS20)) instruction |= uint32_t(parameters.size()) << 24;
  code.push_back(instruction);
  code.insert(code.end(), parameters.begin(), parameters.end());
  // One entry for each emitted instruction, dcl and def included, so that finish can turn an
  // instruction index back into a source line.
  instructionLines_.push_back(line_);
}

// Emits two parameters, the usage or sampler kind and then the register. The register is parsed
// first because its type decides how the suffix is read.
bool Assembler::declaration(std::string_view suffix, const std::vector<std::string_view>& args) {
  const Opcode* op = findOpcode(std::string_view("dcl"), version_);
  if (!op) return error("dcl is not an instruction of this version");
  if (args.size() != 1) return error("dcl takes one register");
  uint32_t token = 0;
  if (!destination(args[0], 0, 0, token)) return false;
  uint32_t declared = kParameterBit;
  std::string s = lower(suffix);
  if (registerType(token) == kSampler) {
    static constexpr std::pair<const char*, uint32_t> kKinds[] = {
        {"2d", kSampler2D}, {"cube", kSamplerCube}, {"volume", kSamplerVolume}};
    auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& k) { return s == k.first; });
    if (kind == std::end(kKinds)) return error("a sampler is declared as dcl_2d, dcl_cube or dcl_volume");
    declared |= kind->second << 27;
  } else if (version_ & kVS) {
    bool found = false;
    for (auto [name, usage] : kUsages) {
      size_t n = std::strlen(name);
      uint32_t index = 0;
      // What follows the name must be an index or nothing. That is why "positiont" passes over
      // "position" and finds its own row, and "texcoord3" matches "texcoord" with index 3.
      if (s.compare(0, n, name) != 0 || (s.size() > n && !trimmedNumber(std::string_view(s).substr(n), index))) continue;
      if (index > 15) return error("usage index above 15: dcl_" + s);
      declared |= usage | index << 16;
      found = true;
      break;
    }
    if (!found) return error("not a declaration usage: dcl_" + s);
  } else if (!s.empty()) {
    return error("pixel-shader registers are declared by dcl alone");
  }
  emit(op->code, {declared, token});
  return true;
}

// Handles def, defi and defb, whose operands after the register are literals: four floats stored
// as their bits, four integers, or one boolean stored as 0 or 1.
bool Assembler::define(const Opcode& op, const std::vector<std::string_view>& args) {
  size_t values = op.shape == Shape::DefineBool ? 1 : 4;
  if (args.size() != values + 1) {
    return error(std::string(op.name) + " takes a register and " + std::to_string(values) + " values");
  }
  uint32_t token = 0;
  if (!destination(args[0], 0, 0, token)) return false;
  std::vector<uint32_t> parameters{token};
  for (size_t i = 1; i <= values; ++i) {
    // Copied into a string because strtol and strtof need a terminating zero.
    std::string v(trim(args[i]));
    if (op.shape == Shape::DefineBool) {
      std::string b = lower(v);
      if (b != "true" && b != "false") return error("defb takes true or false");
      parameters.push_back(b == "true");
      continue;
    }
    char* end = nullptr;
    if (op.shape == Shape::DefineInt) {
      long n = std::strtol(v.c_str(), &end, 10);
      parameters.push_back(static_cast<uint32_t>(static_cast<int32_t>(n)));
    } else {
      parameters.push_back(std::bit_cast<uint32_t>(std::strtof(v.c_str(), &end)));
    }
    // Both conversions stop at the first character they cannot use, so anything left over is an
    // error. Empty text needs its own test, since end then already points at the terminator.
    if (v.empty() || *end) return error("not a number: " + v);
  }
  // Remembered for finish, which compares these registers with the named constants.
  if (op.shape == Shape::Define) defined_.push_back(registerNumber(token));
  emit(op.code, parameters);
  return true;
}

// Records a name for one or more registers; without a count it covers one. The name keeps its
// case, unlike mnemonics and registers, which are lowered before matching.
bool Assembler::name(const std::vector<std::string_view>& args) {
  if (args.size() < 2 || args.size() > 3 || args[0].empty()) {
    return error("const takes a name, a register and a count");
  }
  Register r;
  if (!registerName(args[1], r)) return false;
  uint32_t count = 1;
  if (args.size() == 3 && (!trimmedNumber(args[2], count) || count == 0)) return error("not a count: " + std::string(args[2]));
  ConstantRegisterSet set;
  switch (r.type) {
    case kConst: set = D3DXRS_FLOAT4; break;
    case kSampler: set = D3DXRS_SAMPLER; break;
    case kConstInt: set = D3DXRS_INT4; break;
    case kConstBool: set = D3DXRS_BOOL; break;
    default: return error("const names c, i, b and s registers");
  }
  named_.push_back({std::string(args[0]), set, r.number, count});
  return true;
}

// Encodes one statement; text must not be empty, as its first character is read at once. const,
// dcl and the def family branch off to their own parsers, and the rest goes through the operand
// counts of the opcode table.
bool Assembler::statement(std::string_view text) {
  bool coissue = text[0] == '+';
  if (coissue) text = trim(text.substr(1));
  size_t space = text.find_first_of(" \t");
  std::string mnemonic = lower(text.substr(0, space));
  std::vector<std::string_view> args =
      operands(space == std::string_view::npos ? std::string_view() : text.substr(space));
  if (mnemonic == "const") return name(args);
  // Taken before the modifiers are split off, or the _2d of dcl_2d would be rejected as an unknown
  // modifier.
  if (mnemonic.rfind("dcl", 0) == 0 && (mnemonic.size() == 3 || mnemonic[3] == '_')) {
    return declaration(mnemonic.size() > 3 ? std::string_view(mnemonic).substr(4) : "", args);
  }
  // name_modifier_modifier...
  std::string_view base = std::string_view(mnemonic).substr(0, mnemonic.find('_'));
  uint32_t modifiers = 0;
  int shift = 0;
  // Walks the parts between underscores: add_x2_sat yields "x2" and then "sat".
  for (size_t at = mnemonic.find('_'); at != std::string::npos;) {
    size_t next = mnemonic.find('_', at + 1);
    std::string part = mnemonic.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    // Must move on before the continue statements below, or the loop would not end.
    at = next;
    if (part == "sat") { modifiers |= kSaturate; continue; }
    if (part == "pp") { modifiers |= kPartialPrecision; continue; }
    auto found = std::find_if(std::begin(kShifts), std::end(kShifts), [&](auto& s) { return part == s.first; });
    // A second shift is refused as well, because the token has room for one.
    if (found == std::end(kShifts) || shift) return error("not an instruction modifier: _" + part);
    if (!(version_ & kPS1)) return error("_" + part + " is a ps_1_x modifier");
    shift = found->second;
  }
  const Opcode* op = findOpcode(base, version_);
  if (!op) return error("not an instruction of this version: " + std::string(base));
  if (coissue && !(version_ & kPS1)) return error("co-issue (+) is a ps_1_x feature");
  // Leaves before the operand check, since the values of a definition are not source registers.
  if (op->shape == Shape::Define || op->shape == Shape::DefineInt || op->shape == Shape::DefineBool) {
    return define(*op, args);
  }
  size_t wanted = op->sources + (op->destination ? 1 : 0);
  if (args.size() != wanted) {
    return error(std::string(op->name) + " takes " + std::to_string(wanted) + " operands, not " +
                 std::to_string(args.size()));
  }
  // Modifiers and shift are stored in the destination token, so an instruction without one has
  // nowhere to keep them.
  if ((modifiers || shift) && !op->destination) {
    return error(std::string(op->name) + " has no result to modify");
  }
  std::vector<uint32_t> parameters;
  size_t first = 0;
  if (op->destination) {
    uint32_t token = 0;
    if (!destination(args[0], modifiers, shift, token)) return false;
    parameters.push_back(token);
    first = 1;
  }
  for (size_t i = first; i < args.size(); ++i) {
    if (!source(args[i], parameters)) return false;
  }
  emit(op->code | (coissue ? kCoissue : 0), parameters);
  return true;
}

// Runs once, after the last statement. The def check waits until here because a def may stand
// before or after the const it clashes with.
bool Assembler::finish() {
  for (const NamedConstant& c : named_) {
    if (c.set == D3DXRS_FLOAT4 &&
        std::any_of(defined_.begin(), defined_.end(), [&](uint32_t d) { return d >= c.index && d < c.index + c.count; })) {
      return error("the named constant " + c.name + " is given by def");
    }
  }
  code.push_back(kEndToken);
  if (!named_.empty()) {
    std::vector<uint32_t> table = constantTableComment(named_);
    // Goes in after the version token and before the first instruction.
    code.insert(code.begin() + 1, table.begin(), table.end());
  }
  ShaderCode read;
  Fault fault;
  if (!readShader(code, read, fault)) {
    // A fault that belongs to no recorded instruction is reported at the line of the last
    // statement.
    bool known = fault.instruction >= 0 && size_t(fault.instruction) < instructionLines_.size();
    line_ = known ? instructionLines_[size_t(fault.instruction)] : line_;
    return error(fault.reason);
  }
  return true;
}

bool Assembler::run(const std::vector<SourceLine>& lines) {
  if (lines.empty()) return error("no shader version");
  bool ok = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    line_ = lines[i].number;
    if (i == 0) {
      // Stops at once, since no later statement can be checked without a version.
      if (!version(lines[0].text)) return false;
      continue;
    }
    // statement stands before ok so that it still runs after a failure, and one pass reports the
    // errors of several lines.
    ok = statement(lines[i].text) && ok;
  }
  // finish is skipped after an error, because the code then lacks instructions and validating it
  // would add misleading faults.
  return ok && finish();
}

// Either output pointer may be null. The error text, with its terminating zero, is handed out
// whenever there is any, even on success; the code is handed out on success alone.
gfx::Result answerAssembly(bool ok, const std::vector<uint32_t>& code, const std::string& errors,
                           Buffer** codeOut, Buffer** errorsOut) {
  if (codeOut) *codeOut = ok ? Buffer::make(code.data(), code.size() * 4) : nullptr;
  if (errorsOut) *errorsOut = errors.empty() ? nullptr : Buffer::make(errors.c_str(), errors.size() + 1);
  return ok ? gfx::D3D_OK : gfx::D3DERR_INVALIDCALL;
}

}  // namespace

gfx::Result AssembleShader(const char* source, uint32_t length, const Macro* macros,
                           Include* include, uint32_t, Buffer** code, Buffer** errors) {
  std::string text;
  std::vector<SourceLine> lines;
  if (!source) return answerAssembly(false, {}, "0: no source\n", code, errors);
  bool ok = preprocessShader(std::string_view(source, length), macros, include, lines, text);
  // Keeps a reference to text, so assembly errors are appended to whatever the preprocessor wrote.
  Assembler assembler(text);
  ok = ok && assembler.run(lines);
  return answerAssembly(ok, assembler.code, text, code, errors);
}

}  // namespace host::gfxu
