// Links of fragments into assembly text, assembled and checked by the assembler.
#include "host/gfxu/fragment_linker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "host/gfx/shader_code.h"
#include "host/gfxu/shader_preprocessor.h"

namespace host::gfxu {
namespace {

using namespace gfx::shader;

constexpr uint32_t kTemporaries = 12;
constexpr uint32_t kVertexInputs = 16;
constexpr uint32_t kSamplers = 16;

// A register's name: its letter and number.
std::string registerName(char letter, size_t number) {
  std::string out(1, letter);
  out += std::to_string(number);
  return out;
}

// The number after a prefix ("TEXCOORD3" -> 3), or nothing.
std::optional<uint32_t> indexed(const std::string& semantic, std::string_view prefix) {
  // At least one character must follow the prefix, so "TEXCOORD" alone is not an indexed semantic.
  if (semantic.size() <= prefix.size() || semantic.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  uint32_t n = 0;
  for (char c : std::string_view(semantic).substr(prefix.size())) {
    // The bound is tested before the next digit is added, which keeps n small but does not limit
    // it to 15: "TEXCOORD99" gives 99 and the largest result is 159. Callers that need a register
    // range test it themselves.
    if (!std::isdigit(static_cast<unsigned char>(c)) || n > 15) return std::nullopt;
    n = n * 10 + uint32_t(c - '0');
  }
  return n;
}

// Whether a semantic is a vertex input usage (its dcl suffix in lower case).
bool vertexUsage(const std::string& semantic) {
  // These take no number: "NORMAL1" is not a usage and can only link fragments.
  static constexpr const char* kPlain[] = {"POSITION", "NORMAL", "BLENDWEIGHT", "BLENDINDICES",
                                           "TANGENT", "BINORMAL", "PSIZE", "FOG"};
  return std::any_of(std::begin(kPlain), std::end(kPlain), [&](const char* u) { return semantic == u; }) ||
         indexed(semantic, "TEXCOORD") || indexed(semantic, "COLOR");
}

// The xyzw and rgba spellings share bits, x or r being 1 and w or a being 8. Other characters add
// nothing to a mask.
uint32_t componentBit(char c) {
  switch (c) {
    case 'x': case 'r': return 1;
    case 'y': case 'g': return 2;
    case 'z': case 'b': return 4;
    case 'w': case 'a': return 8;
  }
  return 0;
}

// The pixel shader's input register of a semantic ("t2", "v0"), or empty.
std::string pixelInput(const std::string& semantic) {
  // "TEXCOORD8" or "COLOR2" has no input register; the empty answer makes input() report an input
  // that nothing feeds.
  if (auto n = indexed(semantic, "TEXCOORD"); n && *n < 8) return registerName('t', *n);
  if (auto n = indexed(semantic, "COLOR"); n && *n < 2) return registerName('v', *n);
  return {};
}

// The output register a final value of a semantic is moved to, and whether it takes
// one component; empty when the semantic is only a link.
struct Output {
  std::string reg;
  bool scalar = false;
};
// The same semantic may differ between the two kinds: COLOR2 is oC2 in a pixel shader, but in a
// vertex shader just a link that stays in its temporary.
Output outputRegister(const std::string& semantic, bool pixel) {
  if (pixel) {
    if (auto n = indexed(semantic, "COLOR"); n && *n < 4) return {"oC" + std::to_string(*n)};
    if (semantic == "DEPTH") return {"oDepth", true};
    return {};
  }
  if (semantic == "POSITION") return {"oPos"};
  if (semantic == "FOG") return {"oFog", true};
  if (semantic == "PSIZE") return {"oPts", true};
  if (auto n = indexed(semantic, "COLOR"); n && *n < 2) return {"oD" + std::to_string(*n)};
  if (auto n = indexed(semantic, "TEXCOORD"); n && *n < 8) return {"oT" + std::to_string(*n)};
  return {};
}

// A value made by an output declaration: its temporary, the components written and
// the last fragment that reads it.
struct Value {
  size_t fragment;
  // Points into the caller's Fragment, which must outlive the Link.
  const FragmentValue* out;
  // -1 until allocateTemporaries() runs.
  int temp = -1;
  // componentBit() bits gathered from the statements, which outputs() turns into a write mask.
  uint32_t written = 0;
  // A fragment index, at first the maker's own. The number of fragments, one past the last index,
  // marks a value that must survive until the output moves.
  size_t lastUse;
};

// One link of fragments into assembly text, which the assembler then turns into code.
class Link {
public:
  // A Link serves one run(), as nothing clears the text, values and names it gathers.
  Link(bool pixel, std::string& errors) : pixel_(pixel), errors_(errors) {}
  bool run(const std::vector<const Fragment*>& fragments);
  std::string text;
  std::vector<std::string> origins;  // the fragment of each line of text, for errors

private:
  bool error(const std::string& text) {
    errors_ += text + "\n";
    return false;
  }
  // Adds one entry to origins for each line, so that line n of the text came from origins[n - 1].
  // A line must therefore hold no newline of its own.
  void emit(const std::string& line, const std::string& origin = "link") {
    text += line + "\n";
    origins.push_back(origin);
  }
  bool connect();
  // The value of each output semantic that no later fragment replaces.
  std::map<std::string, size_t> finalValues() const;
  bool allocateTemporaries();
  bool allocateConstants();
  template <typename T>
  bool place(const std::vector<const T*>& items, uint32_t (*count)(const T&), std::vector<bool>& taken,
             const char* what, std::map<std::string, uint32_t>& out);
  void nameEverywhere(const std::string& name, const std::string& reg);
  bool input(size_t k, const FragmentValue& in);
  bool statement(size_t k, const FragmentStatement& s);
  bool operand(size_t k, std::string_view text, std::string& out);
  void noteWritten(size_t k, const std::string& destination);
  void outputs();

  bool pixel_;
  std::string& errors_;
  std::vector<const Fragment*> fragments_;
  std::vector<Value> values_;
  // Per fragment: the register of each of its names, and the values its inputs read.
  std::vector<std::map<std::string, std::string>> names_;
  // The number is an index into values_; it becomes a register name once the temporaries are
  // known.
  std::vector<std::vector<std::pair<std::string, size_t>>> linked_;
  // Name to first register, shared by the whole link.
  std::map<std::string, uint32_t> constants_, samplers_;
  std::map<std::string, std::string> shaderInputs_;  // semantic -> register
  // Held back until the constants are placed, as the samplers add theirs then; run() writes them
  // before the first instruction.
  std::vector<std::string> declarations_;
};

uint32_t constantCount(const FragmentConstant& c) { return c.count; }
uint32_t one(const FragmentSampler&) { return 1; }

// Finds where an input comes from: the nearest earlier output of its semantic, then a shader input
// already in use, then a new shader input. The search runs backwards so that the latest output
// wins over older ones of the same semantic.
bool Link::input(size_t k, const FragmentValue& in) {
  for (size_t j = values_.size(); j-- > 0;) {
    Value& v = values_[j];
    if (v.fragment < k && v.out->semantic == in.semantic) {
      // Keeps the value's temporary reserved up to this fragment.
      v.lastUse = std::max(v.lastUse, k);
      linked_[k].emplace_back(in.name, j);
      return true;
    }
  }
  auto known = shaderInputs_.find(in.semantic);
  // Fragments that read the same semantic share one input register and one dcl.
  if (known != shaderInputs_.end()) {
    names_[k][in.name] = known->second;
    return true;
  }
  std::string reg;
  if (pixel_) {
    reg = pixelInput(in.semantic);
    if (!reg.empty()) declarations_.push_back("dcl " + reg);
  } else if (vertexUsage(in.semantic)) {
    if (shaderInputs_.size() == kVertexInputs) return error(fragments_[k]->name + ": more than 16 vertex inputs");
    // Vertex inputs are numbered in order of first use. The map grows by one entry for each new
    // semantic, so its size is the next free number.
    reg = registerName('v', shaderInputs_.size());
    declarations_.push_back("dcl_" + lower(in.semantic) + " " + reg);
  }
  if (reg.empty()) {
    return error(fragments_[k]->name + ": the input " + in.name + " (" + in.semantic + ") has no earlier output");
  }
  shaderInputs_[in.semantic] = reg;
  names_[k][in.name] = reg;
  return true;
}

// Ties inputs to outputs and sets how long each value lives. This has to be complete before
// temporaries are handed out, since a later fragment can still extend an earlier value's life.
bool Link::connect() {
  names_.resize(fragments_.size());
  linked_.resize(fragments_.size());
  for (size_t k = 0; k < fragments_.size(); ++k) {
    const Fragment& f = *fragments_[k];
    if (f.pixel != pixel_) return error(f.name + ": a " + (f.pixel ? "pixel" : "vertex") + " fragment");
    // Inputs are resolved before the fragment's own outputs are added, so a fragment that reads
    // and writes COLOR0 reads the older value.
    for (const FragmentValue& in : f.inputs) {
      if (!input(k, in)) return false;
    }
    for (const FragmentValue& out : f.outputs) values_.push_back({k, &out, -1, 0, k});
  }
  std::map<std::string, size_t> final = finalValues();
  for (auto [semantic, j] : final) {
    // A final value with an output register is moved there after the last fragment. One that is
    // only a link ends with its last reader.
    if (!outputRegister(semantic, pixel_).reg.empty()) values_[j].lastUse = fragments_.size();
  }
  if (!pixel_ && !final.count("POSITION")) return error("no fragment writes POSITION");
  return true;
}

std::map<std::string, size_t> Link::finalValues() const {
  std::map<std::string, size_t> final;
  // Later values overwrite earlier ones, which leaves the last writer of each semantic. The map
  // sorts by semantic, so the output moves come in that order too.
  for (size_t j = 0; j < values_.size(); ++j) final[values_[j].out->semantic] = j;
  return final;
}

// Gives each value and scratch register one of the twelve temporaries, fragment by fragment, and
// reuses a register once its last reader is past. A value made in fragment 0 and last read in
// fragment 2 keeps its register through fragment 2 and frees it for fragment 3.
bool Link::allocateTemporaries() {
  std::vector<size_t> busyUntil(kTemporaries, 0);  // the last fragment using each
  std::vector<bool> used(kTemporaries, false);
  auto take = [&](size_t k, size_t until) -> int {
    for (uint32_t r = 0; r < kTemporaries; ++r) {
      // The used flag is needed for fragment 0: busyUntil starts at 0, which is not below 0, so
      // without the flag no register would be free there. The comparison is strict because a
      // fragment may still read its inputs after it has written its outputs.
      if (!used[r] || busyUntil[r] < k) {
        used[r] = true;
        busyUntil[r] = until;
        return int(r);
      }
    }
    return -1;
  };
  for (size_t k = 0; k < fragments_.size(); ++k) {
    const Fragment& f = *fragments_[k];
    for (Value& v : values_) {
      if (v.fragment == k && (v.temp = take(k, v.lastUse)) < 0) return error(f.name + ": more than 12 temporaries are live");
    }
    for (const std::string& t : f.temps) {
      // Scratch registers live for this one fragment, so the next may take them again.
      int r = take(k, k);
      if (r < 0) return error(f.name + ": more than 12 temporaries are live");
      names_[k][t] = registerName('r', size_t(r));
    }
  }
  for (size_t k = 0; k < fragments_.size(); ++k) {
    // Inputs and outputs get their names at the end, when the registers of the values are known. A
    // value thus has one register under possibly different names in its maker and its readers.
    for (const auto& [name, j] : linked_[k]) names_[k][name] = registerName('r', size_t(values_[j].temp));
  }
  for (size_t j = 0; j < values_.size(); ++j) {
    names_[values_[j].fragment][values_[j].out->name] = registerName('r', size_t(values_[j].temp));
  }
  return true;
}

// Places items of one name once: preferred registers first where free, then the
// lowest free range.
template <typename T>
bool Link::place(const std::vector<const T*>& items, uint32_t (*count)(const T&), std::vector<bool>& taken,
                 const char* what, std::map<std::string, uint32_t>& out) {
  // One flag for each register, so the vector's size is the number available. Its flags are kept
  // up to date for the caller, which places the literals in what remains.
  size_t limit = taken.size();
  auto fits = [&](size_t at, size_t n) {
    // The range test comes first, so the iterators do not pass the end.
    return at + n <= limit && std::none_of(taken.begin() + long(at), taken.begin() + long(at + n), [](bool b) { return b; });
  };
  auto mark = [&](const T& item, size_t at) {
    std::fill(taken.begin() + long(at), taken.begin() + long(at + count(item)), true);
    out[item.name] = uint32_t(at);
  };
  // Wishes are served before anything else is placed, so a constant without one cannot occupy the
  // c4 that a later constant asks for. If two want the same register, the first gets it and the
  // second is placed by the loop below.
  for (const T* item : items) {
    if (item->preferred >= 0 && fits(size_t(item->preferred), count(*item))) mark(*item, size_t(item->preferred));
  }
  for (const T* item : items) {
    if (out.count(item->name)) continue;
    size_t at = 0;
    while (at < limit && !fits(at, count(*item))) ++at;
    // An item needs consecutive registers, so this can fail although enough single ones are free
    // in scattered places.
    if (at == limit) return error(std::string("more ") + what + " than the shader has");
    mark(*item, at);
  }
  return true;
}

// A constant's or sampler's register under its name in every fragment that declares it.
void Link::nameEverywhere(const std::string& name, const std::string& reg) {
  for (size_t k = 0; k < fragments_.size(); ++k) {
    const Fragment& f = *fragments_[k];
    bool declared = std::any_of(f.constants.begin(), f.constants.end(), [&](auto& c) { return c.name == name; }) ||
                    std::any_of(f.samplers.begin(), f.samplers.end(), [&](auto& s) { return s.name == name; });
    // Fragments that don't declare the name are left alone, so using it there is still an unknown
    // name.
    if (declared) names_[k][name] = reg;
  }
}

// Merges constants and samplers of one name across the fragments, places them, and then gives the
// literals the registers left over. The shared ones go first because they may need a certain
// register or a run of them, while a literal fits in any gap.
bool Link::allocateConstants() {
  std::vector<const FragmentConstant*> constants;
  std::vector<const FragmentSampler*> samplers;
  for (const Fragment* f : fragments_) {
    for (const FragmentConstant& c : f->constants) {
      // The first declaration of a name stands for all, including its preferred register; later
      // ones must agree on the count.
      auto same = std::find_if(constants.begin(), constants.end(), [&](auto* o) { return o->name == c.name; });
      if (same == constants.end()) constants.push_back(&c);
      else if ((*same)->count != c.count) return error(f->name + ": the constant " + c.name + " has another count");
    }
    for (const FragmentSampler& s : f->samplers) {
      auto same = std::find_if(samplers.begin(), samplers.end(), [&](auto* o) { return o->name == s.name; });
      if (same == samplers.end()) samplers.push_back(&s);
      else if ((*same)->kind != s.kind) return error(f->name + ": the sampler " + s.name + " has another kind");
    }
  }
  std::vector<bool> constantTaken(registerCount(pixel_ ? PS20 : VS20, kConst), false);
  std::vector<bool> samplerTaken(kSamplers, false);
  if (!place(constants, constantCount, constantTaken, "constants", constants_) ||
      !place(samplers, one, samplerTaken, "samplers", samplers_)) {
    return false;
  }
  for (const FragmentConstant* c : constants) {
    std::string reg = registerName('c', constants_[c->name]);
    nameEverywhere(c->name, reg);
    // Gives the assembler the name, first register and count, for example "const World, c4, 4".
    // Samplers below leave out the count.
    emit("const " + c->name + ", " + reg + ", " + std::to_string(c->count));
  }
  for (const FragmentSampler* s : samplers) {
    std::string reg = registerName('s', samplers_[s->name]);
    nameEverywhere(s->name, reg);
    emit("const " + s->name + ", " + reg);
    declarations_.push_back("dcl_" + s->kind + " " + reg);
  }
  // Literals are per fragment: each takes a register of its own.
  for (size_t k = 0; k < fragments_.size(); ++k) {
    for (const FragmentLiteral& l : fragments_[k]->literals) {
      // The lowest free register. Equal literals are not merged, even within one fragment.
      auto free = std::find(constantTaken.begin(), constantTaken.end(), false);
      if (free == constantTaken.end()) return error(fragments_[k]->name + ": more constants than the shader has");
      *free = true;
      std::string reg = registerName('c', size_t(free - constantTaken.begin()));
      names_[k][l.name] = reg;
      emit("def " + reg + ", " + l.values[0] + ", " + l.values[1] + ", " + l.values[2] + ", " + l.values[3],
           fragments_[k]->name);
    }
  }
  return true;
}

// [-]NAME[[index]][.swizzle] with NAME replaced by its register; an index folds into
// a constant's register or joins a0.
bool Link::operand(size_t k, std::string_view text, std::string& out) {
  text = trim(text);
  if (!text.empty() && text[0] == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  size_t end = 0;
  while (end < text.size() && identifierPart(text[end])) ++end;
  std::string name(text.substr(0, end));
  // A copy, because indexing rewrites the register while the map must keep the constant's base for
  // later operands.
  std::optional<std::string> reg;
  if (auto found = names_[k].find(name); found != names_[k].end()) reg = found->second;
  else if (!pixel_ && lower(name) == "a0") reg = "a0";
  if (!reg) return error(fragments_[k]->name + ": unknown name " + (name.empty() ? std::string(text) : name));
  text.remove_prefix(end);
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || (*reg)[0] != 'c') {
      return error(fragments_[k]->name + ": only constants are indexed: " + name + std::string(text));
    }
    // Drops the letter, so "c10" gives 10.
    uint32_t base = uint32_t(std::stoul(reg->substr(1)));
    std::string inside(trim(text.substr(1, close - 1)));
    std::string address;
    // Adds up the terms between plus signs. For a constant at c10, "[2]" gives c12 and "[a0.x + 2
    // + 1]" gives "c[a0.x + 13]". The loop runs once more at the very end of the text, so empty
    // brackets or a trailing plus yield an empty term and are refused.
    for (size_t at = 0; at <= inside.size();) {
      size_t plus = std::min(inside.find('+', at), inside.size());
      std::string term(trim(std::string_view(inside).substr(at, plus - at)));
      char* stop = nullptr;
      unsigned long n = std::strtoul(term.c_str(), &stop, 10);
      // strtoul wraps a negative number to a huge one, so the bound refuses "-1" as well.
      if (!term.empty() && !*stop && n < 256) {
        base += uint32_t(n);
      } else if (lower(term).rfind("a0", 0) == 0 && address.empty() && !pixel_) {
        // Taken as written, component included; a second address term is an error because address
        // is no longer empty.
        address = term;
      } else {
        return error(fragments_[k]->name + ": not an index: [" + inside + "]");
      }
      at = plus + 1;
    }
    *reg = address.empty() ? registerName('c', base) : "c[" + address + " + " + std::to_string(base) + "]";
    text.remove_prefix(close + 1);
  }
  out += *reg;
  // What remains, such as ".xyz", is passed on for the assembler to check.
  out += text;
  return true;
}

// The components a destination ("r3.xy") writes of the values of fragment k.
void Link::noteWritten(size_t k, const std::string& destination) {
  size_t dot = destination.find('.');
  // A destination without a mask writes all four components. "r3.xy" starts from 0 and gathers 1
  // and 2, giving 3.
  uint32_t mask = dot == std::string::npos ? 0xF : 0;
  for (size_t i = dot + 1; dot != std::string::npos && i < destination.size(); ++i) mask |= componentBit(destination[i]);
  for (Value& v : values_) {
    // The whole register name is compared, so r1 does not match r10. Limiting it to fragment k
    // matters because another fragment's value may use the same register at another time.
    if (v.fragment == k && destination.substr(0, dot) == registerName('r', size_t(v.temp))) v.written |= mask;
  }
}

// Rewrites one instruction operand by operand, replacing names with registers. Splitting at commas
// is enough, as an index in brackets contains none.
bool Link::statement(size_t k, const FragmentStatement& s) {
  std::string_view text = s.text;
  size_t space = text.find_first_of(" \t");
  std::string mnemonic(text.substr(0, space));
  std::string line = mnemonic;
  std::string_view rest = space == std::string_view::npos ? std::string_view() : text.substr(space);
  // The suffix after an underscore is cut for the lookup, so "mad_sat" is found as mad. An unknown
  // mnemonic still goes into the text for the assembler to judge, but no destination is noted for
  // it.
  const Opcode* op = findOpcode(std::string_view(lower(mnemonic)).substr(0, mnemonic.find('_')), pixel_ ? PS20 : VS20);
  bool first = true;
  while (!trim(rest).empty()) {
    size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    line += first ? " " : ", ";
    // Marks where this operand starts, so that its finished register name can be cut out of the
    // line for noteWritten().
    size_t at = line.size();
    if (!operand(k, part, line)) return false;
    // The components of each value written, for the output moves.
    if (first && op && op->destination) noteWritten(k, line.substr(at));
    first = false;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  emit(line, fragments_[k]->name + " line " + std::to_string(s.line));
  return true;
}

// Moves the final values from their temporaries to the shader's output registers, after all
// fragment code, so that a later fragment could still read or replace them.
void Link::outputs() {
  for (auto [semantic, j] : finalValues()) {
    Output o = outputRegister(semantic, pixel_);
    if (o.reg.empty()) continue;
    const Value& v = values_[j];
    std::string mask;
    for (uint32_t c = 0; c < 4; ++c) {
      if (v.written & (1u << c)) mask += "xyzw"[c];
    }
    std::string source = registerName('r', size_t(v.temp));
    if (o.scalar) {
      // Fog, point size and depth take one component, read from x, so a fragment has to write such
      // a value there.
      emit("mov " + o.reg + ", " + source + ".x", fragments_[v.fragment]->name);
    } else if (mask == "xyzw" || o.reg == "oPos" || o.reg[1] == 'C') {
      emit("mov " + o.reg + ", " + source, fragments_[v.fragment]->name);
    } else {
      emit("mov " + o.reg + "." + mask + ", " + source, fragments_[v.fragment]->name);
    }
  }
}

// The order of the steps is fixed: connect() sets the lifetimes that allocateTemporaries() needs,
// allocateConstants() adds the sampler declarations, and the statements need every name to have
// its register. The version line goes first, as the assembler expects.
bool Link::run(const std::vector<const Fragment*>& fragments) {
  fragments_ = fragments;
  emit(pixel_ ? "ps_2_0" : "vs_2_0");
  if (!connect() || !allocateTemporaries() || !allocateConstants()) return false;
  for (const std::string& d : declarations_) emit(d);
  for (size_t k = 0; k < fragments_.size(); ++k) {
    for (const FragmentStatement& s : fragments_[k]->code) {
      if (!statement(k, s)) return false;
    }
  }
  // Can be tested only now, when all statements have noted their writes. It covers values that go
  // to an output register; a value used purely as a link is not checked here.
  for (const Value& v : values_) {
    if (v.lastUse == fragments_.size() && !v.written) {
      return error(fragments_[v.fragment]->name + ": the output " + v.out->name + " is never written");
    }
  }
  outputs();
  return true;
}

// Assembler errors "n: text" told by the fragment line that made line n.
std::string fragmentErrors(const std::string& errors, const std::vector<std::string>& origins) {
  std::string out;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    std::string line = errors.substr(at, end - at);
    at = end == std::string::npos ? errors.size() : end + 1;
    size_t colon = line.find(':');
    char* stop = nullptr;
    unsigned long n = std::strtoul(line.c_str(), &stop, 10);
    if (colon != std::string::npos && stop == line.c_str() + colon && n >= 1 && n <= origins.size()) {
      line = origins[n - 1] + line.substr(colon);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Settles ownership for the entry points. On success the caller receives made with its reference;
// on failure, or when the caller passed no place for it, the buffer is released here. Both output
// pointers, where given, are written in either case, with null for nothing to return.
gfx::Result answer(bool ok, Buffer* made, Buffer** out, const std::string& errors, Buffer** errorsOut) {
  if (out) *out = ok ? made : nullptr;
  if ((!ok || !out) && made) made->Release();
  // One byte more than the length, so the message buffer includes its terminating zero.
  if (errorsOut) *errorsOut = errors.empty() ? nullptr : Buffer::make(errors.c_str(), errors.size() + 1);
  return ok ? gfx::D3D_OK : gfx::D3DERR_INVALIDCALL;
}

gfx::Result GatherFragments(const char* source, uint32_t length, const Macro* macros, Include* include,
                            uint32_t, Buffer** fragments, Buffer** errors) {
  std::string text;
  std::vector<SourceLine> lines;
  std::vector<Fragment> read;
  // The null test comes first so that no view is built from a null source. The fragments are
  // parsed just to find errors early; what gets packed is the preprocessed lines, and read is
  // dropped.
  bool ok = source && preprocessShader(std::string_view(source, length), macros, include, lines, text) &&
            readFragments(lines, read, text);
  if (!source) text = "0: no source\n";
  Buffer* made = nullptr;
  if (ok) {
    std::vector<uint32_t> words = packFragmentLines(lines);
    made = Buffer::make(words.data(), words.size() * 4);
  }
  return answer(ok, made, fragments, text, errors);
}

gfx::Result linkFragments(bool pixel, const std::vector<const Fragment*>& fragments, uint32_t flags, Buffer** code,
                          Buffer** errors) {
  std::string text;
  // Also sets the code pointer to null, where one is given.
  if (fragments.empty()) return answer(false, nullptr, code, "no fragments to link\n", errors);
  Link link(pixel, text);
  if (!link.run(fragments)) return answer(false, nullptr, code, text, errors);
  Buffer* made = nullptr;
  Buffer* assemblerErrors = nullptr;
  // The assembler's result is ignored, since whether it made a buffer decides success below.
  AssembleShader(link.text.data(), uint32_t(link.text.size()), nullptr, nullptr, flags, &made, &assemblerErrors);
  // Handled apart from success, so that messages given along with valid code reach the caller too.
  // They are copied into text before the buffer is released.
  if (assemblerErrors) {
    text = fragmentErrors(static_cast<const char*>(assemblerErrors->GetBufferPointer()), link.origins);
    assemblerErrors->Release();
  }
  return answer(made != nullptr, made, code, text, errors);
}

}  // namespace host::gfxu
