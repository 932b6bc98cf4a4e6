/*
 * Parses locale files into blocks of texts, one per class name, and puts those texts in place of a
 * class's "$id|default" pool entries. A block waits in localeTable_ until resolveLocale runs for
 * the class of its name, which uses it up. Locale files therefore have to be loaded before the
 * classes they translate; a section for a loaded class is dropped. Used cells stay in the table as
 * null, so each scan tests for that.
 */
#include <cstring>

#include "script/class_source.h"
#include "script/java_machine.h"

namespace script {

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFF;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits from p; ids past 16 bits become kNoId.
uint32_t readId(const char*& p, const char* end) {
  // The limit is tested before each multiplication, so the value cannot overflow, and kNoId sticks
  // while the remaining digits are still skipped. "1F" gives 31; "12345" gives kNoId, as does a
  // text without digits, which leaves p unmoved.
  uint32_t id = 0;
  bool any = false;
  for (; p < end && hexDigit(*p) >= 0; ++p, any = true)
    if (id != kNoId) id = id > 0xFFFF ? kNoId : id * 16 + uint32_t(hexDigit(*p));
  if (id > 0xFFFF) id = kNoId;
  return any ? id : kNoId;
}

const char* lineEnd(const char* p, const char* end) {
  const void* nl = std::memchr(p, '\n', size_t(end - p));
  return nl ? static_cast<const char*>(nl) : end;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The quoted text from the opening quote at p; false when the line ends inside it.
bool readQuoted(const char*& p, const char* end, std::string& out) {
  // On success p is left on the closing quote, where the caller goes on.
  for (++p; p < end; ++p) {
    char c = *p;
    if (c == '"') return true;
    if (c == '\n') return false;
    if (c == '\\' && p + 1 < end && p[1] != '\n') {
      char e = *++p;
      if (e == 'n') c = '\n';
      else if (e == 't') c = '\t';
      else if (e == 'x') {
        // Takes at most two digits: "\x41" is A, and "\x4g" is the character 4 followed by g.
        // Without a digit the x stands for itself.
        int value = 0, digits = 0;
        for (; digits < 2 && p + 1 < end && hexDigit(p[1]) >= 0; ++digits) value = value * 16 + hexDigit(*++p);
        c = digits ? char(value) : 'x';
      } else c = e;
    }
    // Zero characters are dropped, since the text is later used through c_str() and would end
    // there.
    if (c) out.push_back(c);
  }
  return false;
}

}  // namespace

size_t JavaMachine::localeBlockCount() const {
  size_t n = 0;
  for (const auto& b : localeTable_) n += b != nullptr;
  return n;
}

void JavaMachine::loadLocale(const char* path) {
  std::vector<uint8_t> data;
  if (!loadFile(path, data) || data.empty()) return;
  const char* start = reinterpret_cast<const char*>(data.data());
  const char* end = start + data.size();
  const char* p = static_cast<const char*>(std::memchr(start, '[', data.size()));
  if (!p) return;
  while (p && p < end) {
    const char* nameEnd = lineEnd(p, end);
    const char* close = static_cast<const char*>(std::memchr(p, ']', size_t(nameEnd - p)));
    const char* body = nameEnd < end ? nameEnd + 1 : end;
    // After the first section, "[" opens another only at the start of a line, so brackets inside
    // texts do no harm.
    const char* next = body;
    while (next < end && *next != '[') next = lineEnd(next, end) < end ? lineEnd(next, end) + 1 : end;
    auto block = std::make_unique<LocaleBlock>();
    if (close) block->name.assign(p + 1, close);
    for (const char* line = body; line < next;) {
      const char* le = lineEnd(line, next);
      const char* q = line;
      uint32_t id = readId(q, le);
      while (q < le && isBlank(*q)) ++q;
      // The id must begin in the first column; lines of any other form are skipped as if they were
      // remarks.
      bool ok = q != line && q < le && *q == '=';
      if (ok) {
        ++q;
        while (q < le && isBlank(*q)) ++q;
        ok = q < le && *q == '"';
      }
      if (ok) {
        std::string text;
        const char* r = q;
        if (!readQuoted(r, end, text))
          vmFatal({"Unterminated string in locale file.\n\n", std::string_view(line, size_t(end - line))});
        block->texts.push_back({id, std::move(text)});
        le = lineEnd(r, next);
      }
      line = le < next ? le + 1 : next;
    }
    bool taken = false;
    // The first waiting block of a name wins, also across files; a later section is dropped whole,
    // not merged.
    for (const auto& b : localeTable_) taken = taken || (b && b->name == block->name);
    if (close && !taken && !getLoadedClass(block->name.c_str())) localeTable_.push_back(std::move(block));
    p = next < end ? next : nullptr;
  }
}

void JavaMachine::resolveLocale(CCD& c) {
  std::unique_ptr<LocaleBlock>* cell = nullptr;
  for (auto& b : localeTable_)
    if (b && b->name == c.name) {
      cell = &b;
      break;
    }
  LocaleBlock* block = cell ? cell->get() : nullptr;
  for (uint32_t i = 0; i < c.pool.size(); ++i) {
    const char* text = c.pool.text(i);
    if (!text || text[0] != '$' || !text[1]) continue;
    const char* bar = std::strchr(text, '|');
    const char* value = bar && bar[1] ? bar + 1 : nullptr;
    if (block) {
      const char* p = text + 1;
      uint32_t id = readId(p, text + std::strlen(text));
      // Searched from the back, so the last of several texts with the same id wins.
      for (size_t k = block->texts.size(); id != kNoId && k-- > 0;)
        if (block->texts[k].id == id) {
          value = block->texts[k].text.c_str();
          break;
        }
    }
    // For "$1F|Hello" this is the block's text 1F if there is one, else "Hello". With neither a
    // match nor a default the entry keeps its "$" text.
    if (value) c.pool.setText(i, value);
  }
  // Released only after the loop, because value points into the block's texts.
  if (cell) cell->reset();
}

}  // namespace script
