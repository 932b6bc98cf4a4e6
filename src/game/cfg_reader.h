#pragma once
#include <cstdint>

// Keyword tables over .cfg text: one keyword and its arguments per line.
//
// The file format: 8-bit text, lines end with "\n" ("\r" is a delimiter like blank and
// tab); at most 255 characters of a line are looked at and the rest of a longer line is
// skipped; a line is cut at its first ';', then '#', then '/'; its first token is the
// keyword (ASCII case ignored, the first equal row wins, an unknown keyword's line is
// ignored with a warning); "eof" in any case ends the file. While a text is read, the
// message position is its file (when named) and the line being read.

// A handler receives the reader's working copy from the keyword on: the keyword's end
// is overwritten by a zero, and the arguments start right behind it (CfgArguments).
// The copy always ends in a zero beyond its 255 characters, so the arguments of a
// keyword that ends the line are an empty text.
using CfgHandler = void (*)(char* line, void* object);

// One row of a keyword table; a table ends with the row whose keyword is "eof".
struct CfgKeyword {
  const char* keyword;
  CfgHandler handler;
};

constexpr int kCfgLineSize = 256;

// The argument text of a line as a handler receives it.
inline char* CfgArguments(char* line) {
  char* end = line;
  while (*end) ++end;
  return end + 1;
}

// One line: 1 when it is "eof", else 0 (also without a line).
int32_t ParseCfgLine(const char* line, const CfgKeyword* table, void* object);
// Every line of `size` bytes of text until "eof" or the end; answers 1. `file` names
// the text's file, if it has one.
int32_t ReadCfgBuffer(const char* text, int32_t size, const CfgKeyword* table, void* object,
                      const char* file = nullptr);
// A whole file (also from overlays and FLZD-packed); a file that cannot be read is
// fatal: "Fatal! Cannot open .cfg file:\r\n %s". Answers 1.
int32_t ReadCfgFile(const char* path, const CfgKeyword* table, void* object);
