#pragma once
#include <string>
#include <utility>
#include <vector>

#include "script/class_file.h"
#include "script/compiler/atree.h"
#include "script/compiler/compile_error.h"
#include "script/compiler/scanner.h"

// What the generated parser shares with its driver for one parse. Errors are only
// recorded here while the parser unwinds (freeing every half-built subtree); the driver
// reports the first one as the fatal compile error once the parser has returned.

namespace script {

struct ParseContext {
  ParseContext(Scanner& scanner, ConstantPool& names) : scanner(scanner), names(names) {}

  void fail(const std::string& message) {
    failText(compileErrorText(message, scanner.fileName(), scanner.line()));
  }
  void failAt(int32_t line, const std::string& message) {
    failText(compileErrorText(message, scanner.fileName(), line));
  }
  void failText(const std::string& text) {
    if (error.empty()) error = text;
  }

  // 2147483648 is an int literal only as the operand of a unary minus: each waits
  // here until one takes it; those left at the end are errors.
  ATree* awaitMinus(ATree* literal) {
    unnegated.push_back({literal, scanner.line()});
    return literal;
  }
  ATree* negated(ATree* operand) {
    std::erase_if(unnegated, [&](const auto& entry) { return entry.first == operand; });
    return operand;
  }

  Scanner& scanner;
  ConstantPool& names;
  ATree* result = nullptr;
  std::string error;
  // One entry per open switch block: whether its default label has been seen.
  std::vector<bool> switchDefaults;
  // The token read behind a ':' to see whether a resource number follows.
  bool hasPending = false;
  int pendingCode = 0;
  LexValue pendingValue;
  int32_t colonLine = 0;
  std::vector<std::pair<const ATree*, int32_t>> unnegated;
};

}  // namespace script
