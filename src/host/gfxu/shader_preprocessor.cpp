/*
 * Turns shader text into numbered lines with comments removed, macros replaced and untaken
 * branches left out. preprocessShader defines the caller's macros and starts run, which sends #
 * lines to directive and puts other active lines through expand. directive changes macros_ and
 * levels_, the state that decides what run does with the lines after it. An #include calls run
 * again on the same state, so its definitions outlast it. Errors are collected and the walk goes
 * on, so one pass can report several faults; failed_ gives the result at the end.
 */
#include "host/gfxu/shader_preprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace host::gfxu {
namespace {

// run starts at depth 0 and an #include at depth 8 is refused, so files nest eight deep and one
// that includes itself comes to an end.
constexpr int kMostIncludes = 8;
constexpr size_t kMostExpansions = 16;
constexpr size_t kMostExpandedLength = 1 << 16;

std::string_view withoutComment(std::string_view line) {
  // find gives npos, the largest size_t, for a mark that is absent, so min picks the earlier of
  // the two and is npos when there is neither.
  size_t cut = std::min(line.find(';'), line.find("//"));
  return cut == std::string_view::npos ? line : line.substr(0, cut);
}

// One #if/#ifdef level: whether its enclosing levels are active, whether a branch
// was taken, whether the current branch is active, and whether #else was seen.
struct Level {
  bool outer, taken, active, sawElse;
  int line;
};

class Preprocessor {
public:
  Preprocessor(Include* include, std::vector<SourceLine>& lines, std::string& errors)
      : include_(include), lines_(lines), errors_(errors) {}

  void define(const std::string& name, const std::string& value) { macros_[name] = value; }
  void run(std::string_view source, int depth);
  bool failed() const { return failed_; }

private:
  void error(const std::string& text) {
    errors_ += std::to_string(line_) + ": " + text + "\n";
    failed_ = true;
  }
  bool active() const { return levels_.empty() || levels_.back().active; }
  void directive(std::string_view text, int depth);
  void includeFile(std::string_view rest, int depth);
  std::string expand(std::string_view text) const;
  void expandInto(std::string_view text, std::vector<std::string_view>& active, std::string& out) const;
  // #if expressions: || over && over ! and primaries.
  long orExpression(std::string_view& s);
  long andExpression(std::string_view& s);
  long unary(std::string_view& s);
  std::string_view identifier(std::string_view& s);

  Include* include_;
  std::vector<SourceLine>& lines_;
  std::string& errors_;
  std::map<std::string, std::string, std::less<>> macros_;
  std::vector<Level> levels_;
  int line_ = 0;
  bool failed_ = false;
  // Set by the expression parsers in place of an error, so that condition reports one error for a
  // whole expression.
  bool badExpression_ = false;
};

void Preprocessor::run(std::string_view source, int depth) {
  size_t levelsAtStart = levels_.size();
  int number = 0;
  while (!source.empty()) {
    size_t end = source.find('\n');
    std::string_view raw = source.substr(0, end);
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    line_ = ++number;
    std::string_view text = trim(withoutComment(raw));
    if (!text.empty() && text.front() == '#') {
      directive(trim(text.substr(1)), depth);
      line_ = number;
      continue;
    }
    if (text.empty() || !active()) continue;
    std::string expanded = expand(text);
    // expandInto stops once past the limit, so a longer text is an unfinished one and is dropped.
    if (expanded.size() > kMostExpandedLength) {
      error("a line longer than " + std::to_string(kMostExpandedLength) + " characters after its macros");
      continue;
    }
    if (!trim(expanded).empty()) lines_.push_back({number, std::string(trim(expanded))});
  }
  if (levels_.size() != levelsAtStart) {
    line_ = levels_[levelsAtStart].line;
    error("#if without #endif");
    levels_.resize(levelsAtStart);
  }
}

std::string Preprocessor::expand(std::string_view text) const {
  std::string out;
  std::vector<std::string_view> active;
  expandInto(text, active, out);
  return out;
}

// Macros are replaced again inside their values, but not inside their own (as in C),
// and the text stops growing past the longest line, so that no definitions make it
// grow without end.
void Preprocessor::expandInto(std::string_view text, std::vector<std::string_view>& active, std::string& out) const {
  for (size_t i = 0; i < text.size() && out.size() <= kMostExpandedLength;) {
    if (!identifierStart(text[i]) || (i > 0 && identifierPart(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    size_t start = i;
    while (i < text.size() && identifierPart(text[i])) ++i;
    std::string_view name = text.substr(start, i - start);
    auto found = macros_.find(name);
    // A name stays as it is when it is no macro, when 16 macros are already open, or when it is
    // one of them: with A as B and B as A, the text A becomes B, then A, and stops.
    if (found == macros_.end() || active.size() >= kMostExpansions ||
        std::find(active.begin(), active.end(), name) != active.end()) {
      out += name;
      continue;
    }
    active.push_back(found->first);
    expandInto(found->second, active, out);
    active.pop_back();
  }
}

std::string_view Preprocessor::identifier(std::string_view& s) {
  s = trim(s);
  size_t n = 0;
  if (!s.empty() && identifierStart(s[0])) {
    while (n < s.size() && identifierPart(s[n])) ++n;
  }
  std::string_view name = s.substr(0, n);
  s.remove_prefix(n);
  return name;
}

long Preprocessor::unary(std::string_view& s) {
  s = trim(s);
  if (s.empty()) {
    badExpression_ = true;
    return 0;
  }
  if (s[0] == '!') {
    s.remove_prefix(1);
    return !unary(s);
  }
  if (s[0] == '(') {
    s.remove_prefix(1);
    long v = orExpression(s);
    s = trim(s);
    if (s.empty() || s[0] != ')') badExpression_ = true;
    else s.remove_prefix(1);
    return v;
  }
  if (std::isdigit(static_cast<unsigned char>(s[0]))) {
    // strtol needs a terminating zero, so up to 20 characters are copied out. Base 0 reads 0x10 as
    // 16 and 010 as 8.
    std::string digits(s.substr(0, std::min<size_t>(s.size(), 20)));
    char* end = nullptr;
    long v = std::strtol(digits.c_str(), &end, 0);
    s.remove_prefix(size_t(end - digits.c_str()));
    return v;
  }
  std::string_view name = identifier(s);
  if (name.empty()) {
    badExpression_ = true;
    return 0;
  }
  if (name == "defined") {
    s = trim(s);
    bool parenthesised = !s.empty() && s[0] == '(';
    if (parenthesised) s.remove_prefix(1);
    std::string_view macro = identifier(s);
    s = trim(s);
    if (parenthesised) {
      if (s.empty() || s[0] != ')') badExpression_ = true;
      else s.remove_prefix(1);
    }
    if (macro.empty()) badExpression_ = true;
    return macros_.count(macro) ? 1 : 0;
  }
  // A macro counts as its number; an unknown name as 0.
  auto found = macros_.find(name);
  if (found == macros_.end()) return 0;
  // Expanded first, so a macro that names another counts as that one's number; text that does not
  // start with a number gives 0.
  std::string value = expand(found->second);
  return std::strtol(value.c_str(), nullptr, 0);
}

long Preprocessor::andExpression(std::string_view& s) {
  long v = unary(s);
  while (true) {
    s = trim(s);
    if (s.substr(0, 2) != "&&") return v;
    s.remove_prefix(2);
    // The right side is parsed even when v is already 0. Writing v && unary(s) would skip the call
    // and leave the operand unread in s, which condition would then report as a bad expression.
    long right = unary(s);
    v = v && right;
  }
}

long Preprocessor::orExpression(std::string_view& s) {
  // Reading the && groups first makes && bind tighter: 1 || 0 && 0 is 1 || 0, which is 1.
  long v = andExpression(s);
  while (true) {
    s = trim(s);
    if (s.substr(0, 2) != "||") return v;
    s.remove_prefix(2);
    long right = andExpression(s);
    v = v || right;
  }
}

void Preprocessor::includeFile(std::string_view rest, int depth) {
  rest = trim(rest);
  if (rest.size() < 2 || (rest.front() != '"' && rest.front() != '<') ||
      rest.back() != (rest.front() == '"' ? '"' : '>')) {
    return error("#include needs a quoted file name");
  }
  std::string name(rest.substr(1, rest.size() - 2));
  if (!include_) return error("#include \"" + name + "\" without an include handler");
  if (depth >= kMostIncludes) return error("#include nested too deeply");
  const void* data = nullptr;
  uint32_t bytes = 0;
  if (gfx::failed(include_->Open(name.c_str(), &data, &bytes)) || !data) {
    return error("cannot open \"" + name + "\"");
  }
  // run counts from 1 again in the included file; the number is put back so that later errors name
  // the line of the #include.
  int line = line_;
  run(std::string_view(static_cast<const char*>(data), bytes), depth + 1);
  include_->Close(data);
  line_ = line;
}

// The conditionals come before the test of outer, so that #if and #endif are paired inside a
// skipped branch too; other directives have no effect there.
void Preprocessor::directive(std::string_view text, int depth) {
  std::string_view rest = text;
  std::string_view name = identifier(rest);
  bool outer = active();
  auto condition = [&](std::string_view expression) {
    badExpression_ = false;
    long v = orExpression(expression);
    if (badExpression_ || !trim(expression).empty()) {
      error("bad #" + std::string(name) + " expression");
      return false;
    }
    return v != 0;
  };
  if (name == "ifdef" || name == "ifndef") {
    std::string_view macro = identifier(rest);
    if (macro.empty()) error(std::string("#").append(name) + " without a name");
    bool on = (macros_.count(macro) != 0) == (name == "ifdef");
    levels_.push_back({outer, on, outer && on, false, line_});
  } else if (name == "if") {
    // outer is tested first, so an expression in a skipped branch is neither evaluated nor
    // reported. The level is pushed even after an error, to match its #endif.
    bool on = outer && condition(rest);
    levels_.push_back({outer, on, outer && on, false, line_});
  } else if (name == "elif" || name == "else" || name == "endif") {
    if (levels_.empty()) return error(std::string("#").append(name) + " without #if");
    Level& l = levels_.back();
    if (name == "endif") {
      levels_.pop_back();
    } else if (l.sawElse) {
      error(std::string("#").append(name) + " after #else");
    } else if (name == "else") {
      l.sawElse = true;
      l.active = l.outer && !l.taken;
      l.taken = true;
    } else {
      // Once a branch was taken the expression is not even parsed. With SKIN and FOG defined,
      // #ifdef SKIN sets taken and a following #elif defined(FOG) stays off.
      bool on = l.outer && !l.taken && condition(rest);
      l.active = on;
      l.taken = l.taken || on;
    }
  } else if (!outer) {
    return;  // other directives in a branch not taken are skipped
  } else if (name == "define") {
    std::string_view macro = identifier(rest);
    if (macro.empty()) return error("#define without a name");
    // The value is stored unexpanded, so a macro it names may be defined later, and a repeated
    // #define replaces the earlier value.
    macros_[std::string(macro)] = std::string(trim(rest));
  } else if (name == "undef") {
    auto found = macros_.find(identifier(rest));
    if (found != macros_.end()) macros_.erase(found);
  } else if (name == "include") {
    includeFile(rest, depth);
  } else {
    error("unknown directive #" + std::string(name));
  }
}

}  // namespace

// isspace is undefined for negative values other than EOF, so a char goes through unsigned char
// first.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool preprocessShader(std::string_view source, const Macro* macros, Include* include,
                      std::vector<SourceLine>& lines, std::string& errors) {
  Preprocessor p(include, lines, errors);
  // A null list defines nothing, and a null Definition makes the name defined with empty text, so
  // #ifdef finds it.
  for (const Macro* m = macros; m && m->Name; ++m) p.define(m->Name, m->Definition ? m->Definition : "");
  p.run(source, 0);
  return !p.failed();
}

}  // namespace host::gfxu
