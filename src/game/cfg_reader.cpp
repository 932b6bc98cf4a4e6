#include "game/cfg_reader.h"

#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/strings.h"

namespace {

constexpr int kLineChars = kCfgLineSize - 1;

void cutAt(char* text, char c) {
  if (char* p = RLStrChr(text, c)) *p = 0;
}

// The bytes one line uses from `text`: its characters up to and including "\n", or up
// to a zero byte (which counts as used), or to the end. At most kLineChars of them are
// copied into `line`, terminated.
int32_t takeLine(char* line, const char* text, int32_t size) {
  int32_t n = 0;
  int32_t copied = 0;
  while (n < size) {
    char c = text[n++];
    if (!c) break;
    if (copied < kLineChars) line[copied++] = c;
    if (c == '\n') break;
  }
  line[copied] = 0;
  return n;
}

}  // namespace

int32_t ParseCfgLine(const char* line, const CfgKeyword* table, void* object) {
  if (!line) return 0;
  // One zero beyond the 255 characters and their terminator: the arguments of a
  // keyword that fills the copy start there.
  char work[kCfgLineSize + 1] = {};
  RLStrCopyN(work, line, kCfgLineSize);
  cutAt(work, ';');
  cutAt(work, '#');
  cutAt(work, '/');
  char* cursor = nullptr;
  char* keyword = RLStrTok(work, " \r\n\t", &cursor);
  if (!keyword) return 0;
  if (!RLStrCmp(keyword, "eof", true)) return 1;
  for (const CfgKeyword* row = table; row && RLStrCmp(row->keyword, "eof", true); ++row) {
    if (!RLStrCmp(keyword, row->keyword, true)) {
      row->handler(keyword, object);
      return 0;
    }
  }
  RLWarning("Unknown .cfg keyword ignored: %s", keyword);
  return 0;
}

int32_t ReadCfgBuffer(const char* text, int32_t size, const CfgKeyword* table, void* object, const char* file) {
  ScopedMessagePosition position(file);
  char line[kCfgLineSize];
  int32_t at = 0;
  int number = 1;
  while (at < size) {
    position.setLine(number);
    const int32_t used = takeLine(line, text + at, size - at);
    // A zero byte ends a line for the reader, not for the one who wrote the file.
    if (text[at + used - 1] == '\n') ++number;
    at += used;
    if (ParseCfgLine(line, table, object)) break;
  }
  return 1;
}

int32_t ReadCfgFile(const char* path, const CfgKeyword* table, void* object) {
  void* buffer = nullptr;
  int size = RLLoadFile(path, &buffer);
  if (size < 0) {
    std::free(buffer);
    RLFatal("Fatal! Cannot open .cfg file:\r\n %s", path ? path : "");
  }
  ReadCfgBuffer(static_cast<const char*>(buffer), size, table, object, path);
  std::free(buffer);
  return 1;
}
