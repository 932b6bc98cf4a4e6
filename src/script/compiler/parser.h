#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "script/class_file.h"
#include "script/compiler/atree.h"
#include "script/compiler/scanner.h"

namespace script {

// How deep a parsed tree may be: deeper sources are a compile error.
constexpr int kMaxTreeDepth = 1000;

// Parses one script source into its AT_ROOT tree. One parse runs at a time: the
// parser's stacks are kept between parses.
class ScriptParser {
public:
  ScriptParser(std::string_view source, std::string fileName, ConstantPool& names);
  ~ScriptParser();

  // 0 with the tree ready; 1 after the first error, which has been reported as a fatal
  // compile error.
  int parse();
  std::unique_ptr<ATree> takeResult() { return std::move(result_); }
  // The scanner's line: where the parse ended.
  int32_t line() const { return scanner_.line(); }

private:
  Scanner scanner_;
  ConstantPool& names_;
  std::unique_ptr<ATree> result_;
};

// The pack file of a resource constant's pack name: its identifiers joined with "\"
// and followed by ".rpk" (a.b gives a\b.rpk).
std::string packFileName(const ConstantPool& names, const ATree& name);

}  // namespace script
