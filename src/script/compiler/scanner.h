#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/script_grammar.h"  // token codes (TK_...), generated from script.y
#include "script/class_file.h"

// The script source scanner: one token per call, with the longest match and, among
// matches of equal length, the earlier rule of the language's lexeme list. It keeps
// the current line, which every syntax-tree node made meanwhile records, and enters
// identifiers and string texts into the name table so that tokens carry indexes.

namespace script {

struct LexValue {
  int32_t i = 0;
  float f = 0.0f;
};

class Scanner {
public:
  // lex() answers this after a lexical error; error() then holds the fatal text.
  static constexpr int kError = -1;

  // The source is 8-bit text; the file name is what error texts quote.
  Scanner(std::string_view source, std::string fileName, ConstantPool& names);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The next token code (a TK_ code, a character code, or 0 at the end of input).
  int lex(LexValue& value);
  int32_t line() const { return line_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& error() const { return error_; }

private:
  int fail(const std::string& message);
  int peek(size_t ahead = 0) const;
  bool skipComment();
  int scanWord(LexValue& value);
  int scanNumber(LexValue& value);
  int scanString(LexValue& value);
  int scanChar(LexValue& value);
  int scanOperator();
  // A backslash escape shared by strings and characters: answers the byte, or -1 for
  // a bad escape letter, -2 for \x without two hexadecimal digits, -3 at the end.
  int scanEscape();
  int numberToken(int code, size_t length, LexValue& value);
  int intToken(size_t length, bool hex, LexValue& value);

  std::string_view source_;
  size_t pos_ = 0;
  std::string fileName_;
  ConstantPool& names_;
  int32_t line_ = 1;
  std::string error_;
  std::string text_;
  const int32_t* previousLineSource_;
};

}  // namespace script
