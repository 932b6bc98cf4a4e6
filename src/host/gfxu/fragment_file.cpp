/*
 * Reads preprocessed source lines into Fragment records and converts such lines to and from a word
 * array. readFragments hands the lines in order to a Reader, which collects declarations and code
 * in one open fragment and adds it to the result when its end statement comes. The first error
 * stops the reading, with its message carrying the source line number. The packed form holds just
 * line numbers and text, not the parsed fragments, so whoever unpacks it has to read the fragments
 * again.
 */
#include "host/gfxu/fragment_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "host/gfx/constants.h"

namespace host::gfxu {
namespace {

constexpr uint32_t kFragmentTag = gfx::makeFourCC('F', 'R', 'A', 'G');
constexpr size_t kMostNameLength = 64;

// A name such as "_a1" passes and "2x" does not. The casts are needed because the ctype functions
// are undefined for negative char values.
bool isName(std::string_view s) {
  if (s.empty() || s.size() > kMostNameLength || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Blank text gives an empty list, but an empty item is kept: "a,,b" gives three items and "a,"
// two, so that the callers can reject the empty name. The views point into the caller's text.
std::vector<std::string_view> commaList(std::string_view s) {
  std::vector<std::string_view> out;
  if (trim(s).empty()) return out;
  for (;;) {
    size_t comma = s.find(',');
    out.push_back(trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The whole text must be digits: "12x" fails because parsing stops early, and a sign, a space or a
// value beyond 32 bits fails too.
bool number(std::string_view s, uint32_t& out) {
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && error == std::errc() && end == s.data() + s.size();
}

// "c4" or "s2" with its letter; -1 when it is not one.
int preferredRegister(std::string_view s, char letter) {
  uint32_t n = 0;
  // The letter argument must be lower case, since just the text is lowered: "C12" with 'c' gives
  // 12, while "c" and "c256" give -1.
  if (s.size() < 2 || std::tolower(static_cast<unsigned char>(s[0])) != letter || !number(s.substr(1), n) || n > 255) {
    return -1;
  }
  return int(n);
}

// Parser state for one file. current_ and names_ belong to the fragment being read and are valid
// while open_ is true; line_ is the line that errors are reported against. The bool methods return
// false once they have added a message to errors_.
class Reader {
public:
  Reader(std::vector<Fragment>& out, std::string& errors) : out_(out), errors_(errors) {}
  bool line(const SourceLine& line);
  bool finish();

private:
  // Returns false so that a caller can report and fail in one statement.
  bool error(const std::string& text) {
    errors_ += std::to_string(line_) + ": " + text + "\n";
    return false;
  }
  bool begin(std::string_view rest);
  bool declaration(std::string_view keyword, std::string_view rest, bool& handled);
  bool declare(std::string_view name);
  bool value(std::vector<FragmentValue>& values, const std::vector<std::string_view>& args);
  bool constant(const std::vector<std::string_view>& args);
  bool sampler(const std::vector<std::string_view>& args);
  bool literal(const std::vector<std::string_view>& args);

  std::vector<Fragment>& out_;
  std::string& errors_;
  Fragment current_;
  std::vector<std::string> names_;  // of the current fragment
  bool open_ = false;
  int line_ = 0;
};

// Inputs, outputs, temporaries, constants, samplers and literals share one set of names in a
// fragment, because an instruction operand tells them apart by name alone. Names are
// case-sensitive, so "Speed" and "speed" may both exist, but a0 is refused in either case.
bool Reader::declare(std::string_view name) {
  if (!isName(name)) return error("not a name: " + std::string(name));
  std::string n(name);
  if (upper(n) == "A0") return error("a0 is the address register");
  if (std::find(names_.begin(), names_.end(), n) != names_.end()) {
    return error("the name " + n + " is declared twice in " + current_.name);
  }
  names_.push_back(n);
  return true;
}

bool Reader::value(std::vector<FragmentValue>& values, const std::vector<std::string_view>& args) {
  if (args.size() != 2 || !isName(args[1])) return error("in and out take a name and a semantic");
  if (!declare(args[0])) return false;
  // The semantic is stored in capitals because the linker matches semantics by plain string
  // comparison.
  values.push_back({std::string(args[0]), upper(args[1])});
  return true;
}

bool Reader::constant(const std::vector<std::string_view>& args) {
  if (args.empty() || args.size() > 3) return error("const takes a name, a count and a register");
  FragmentConstant c;
  c.name = std::string(args[0]);
  // A missing count keeps the default of 1; a given one must lie between 1 and 256.
  if (args.size() > 1 && (!number(args[1], c.count) || c.count == 0 || c.count > 256)) {
    return error("not a constant count: " + std::string(args[1]));
  }
  // Assigned and tested at once: -1 from a bad register is an error here, while a register left
  // out keeps the default -1, which means any. The register is a wish, and the linker may place
  // the constant elsewhere.
  if (args.size() > 2 && (c.preferred = preferredRegister(args[2], 'c')) < 0) {
    return error("not a constant register: " + std::string(args[2]));
  }
  if (!declare(args[0])) return false;
  current_.constants.push_back(c);
  return true;
}

bool Reader::sampler(const std::vector<std::string_view>& args) {
  if (args.empty() || args.size() > 3) return error("sampler takes a name, a kind and a register");
  FragmentSampler s;
  s.name = std::string(args[0]);
  if (args.size() > 1) {
    s.kind = lower(args[1]);
    if (s.kind != "2d" && s.kind != "cube" && s.kind != "volume") return error("not a sampler kind: " + s.kind);
  }
  if (args.size() > 2 && (s.preferred = preferredRegister(args[2], 's')) < 0) {
    return error("not a sampler register: " + std::string(args[2]));
  }
  if (!current_.pixel) return error("samplers belong to pixel fragments");
  if (!declare(args[0])) return false;
  current_.samplers.push_back(s);
  return true;
}

bool Reader::literal(const std::vector<std::string_view>& args) {
  if (args.size() != 5) return error("def takes a name and four numbers");
  FragmentLiteral l;
  l.name = std::string(args[0]);
  for (size_t i = 0; i < 4; ++i) {
    std::string v(args[i + 1]);
    char* end = nullptr;
    std::strtof(v.c_str(), &end);
    // strtof is called just to check the syntax: text left over, as in "1.5f", is refused. The
    // empty test is needed because an empty string leaves nothing over and would pass. The value
    // stays text, so it reaches the def line exactly as written.
    if (v.empty() || *end) return error("not a number: " + v);
    l.values[i] = v;
  }
  if (!declare(args[0])) return false;
  current_.literals.push_back(l);
  return true;
}

bool Reader::begin(std::string_view rest) {
  if (open_) return error("fragment " + current_.name + " has no end");
  size_t space = rest.find_first_of(" \t");
  std::string kind = upper(rest.substr(0, space));
  std::string_view name = space == std::string_view::npos ? std::string_view() : trim(rest.substr(space));
  // "vs" without a name leaves name empty, which isName refuses.
  if ((kind != "VS" && kind != "PS") || !isName(name)) return error("fragment takes vs or ps and a name");
  // Starts from a fresh record, since the previous one was moved away at its end, and clears the
  // names so that fragments may reuse each other's.
  current_ = Fragment();
  current_.name = std::string(name);
  current_.pixel = kind == "PS";
  names_.clear();
  open_ = true;
  return true;
}

// Two results are needed: the return value is false for a bad declaration, while handled is false
// for a keyword that is not a declaration, which line() then takes as an instruction.
bool Reader::declaration(std::string_view keyword, std::string_view rest, bool& handled) {
  handled = true;
  std::vector<std::string_view> args = commaList(rest);
  if (keyword == "in") return value(current_.inputs, args);
  if (keyword == "out") return value(current_.outputs, args);
  if (keyword == "const") return constant(args);
  if (keyword == "sampler") return sampler(args);
  if (keyword == "def") return literal(args);
  if (keyword == "temp") {
    if (args.empty()) return error("temp takes names");
    for (std::string_view name : args) {
      if (!declare(name)) return false;
      current_.temps.emplace_back(name);
    }
    return true;
  }
  handled = false;
  return true;
}

// Order matters: "fragment" is tested before the open_ check because it is the one statement
// allowed outside a fragment, and declarations come before instructions, which are whatever
// remains.
bool Reader::line(const SourceLine& line) {
  line_ = line.number;
  std::string_view text = trim(line.text);
  size_t space = text.find_first_of(" \t");
  std::string keyword = lower(text.substr(0, space));
  std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(text.substr(space));
  if (keyword == "fragment") return begin(rest);
  if (!open_) return error("a statement outside a fragment: " + std::string(text));
  if (keyword == "end") {
    if (!rest.empty()) return error("end takes nothing");
    open_ = false;
    // current_ is moved from here and not used until begin() resets it; open_ being false guards
    // that.
    out_.push_back(std::move(current_));
    return true;
  }
  bool handled = false;
  if (!declaration(keyword, rest, handled)) return false;
  if (!handled) {
    // rfind from position 0 is a prefix test, so "dcl_2d" is refused as well as plain "dcl".
    if (keyword == "dcl" || keyword.rfind("dcl_", 0) == 0) return error("inputs are declared with in and sampler");
    // The text keeps its case and its line number, for the linker to replace names and report
    // errors.
    current_.code.push_back({line.number, std::string(text)});
  }
  return true;
}

// The missing end is reported at the last line read.
bool Reader::finish() { return !open_ || error("fragment " + current_.name + " has no end"); }

}  // namespace

bool readFragments(const std::vector<SourceLine>& lines, std::vector<Fragment>& out, std::string& errors) {
  Reader reader(out, errors);
  for (const SourceLine& line : lines) {
    if (!reader.line(line)) return false;
  }
  return reader.finish();
}

std::vector<uint32_t> packFragmentLines(const std::vector<SourceLine>& lines) {
  std::string text;
  // A line's text must not contain a newline, as unpacking splits there.
  for (const SourceLine& line : lines) text += std::to_string(line.number) + " " + line.text + "\n";
  std::vector<uint32_t> words{kFragmentTag, static_cast<uint32_t>(text.size())};
  // Rounds up to whole words: 5 bytes of text take 2 words after the two of the header, with the
  // last 3 bytes zero. The byte count in the header keeps that padding out of the text.
  words.resize(2 + (text.size() + 3) / 4);
  std::memcpy(words.data() + 2, text.data(), text.size());
  return words;
}

bool unpackFragmentLines(std::span<const uint32_t> words, std::vector<SourceLine>& lines) {
  // The size test comes first, so that both header words exist and the subtraction cannot wrap.
  // Four words, for example, may claim at most 8 bytes of text.
  if (words.size() < 2 || words[0] != kFragmentTag || words[1] > (words.size() - 2) * 4) return false;
  std::string_view text(reinterpret_cast<const char*>(words.data() + 2), words[1]);
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Each line was packed with a newline, so text without one is damaged. Lines read before a
    // failure stay in the output.
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The first space ends the number; later ones belong to the statement.
    size_t space = line.find(' ');
    uint32_t lineNumber = 0;
    if (space == std::string_view::npos || !number(line.substr(0, space), lineNumber)) return false;
    lines.push_back({int(lineNumber), std::string(line.substr(space + 1))});
  }
  return true;
}

}  // namespace host::gfxu
