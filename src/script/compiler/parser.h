#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "script/compiler/atree.h"
#include "script/compiler/name_table.h"
#include "script/compiler/scanner.h"

namespace crvn::script {

// Parses one script source into its AT_ROOT tree. One parse runs at a time: the
// parser's stacks are kept between parses.
class ScriptParser {
public:
  ScriptParser(std::string_view source, std::string fileName, NameTable& names);
  ~ScriptParser();

  // 0 with the tree ready; 1 after the first error, which has been reported as a fatal
  // compile error.
  int parse();
  std::unique_ptr<ATree> takeResult() { return std::move(result_); }
  // The scanner's line: where the parse ended.
  int32_t line() const { return scanner_.line(); }

private:
  Scanner scanner_;
  NameTable& names_;
  std::unique_ptr<ATree> result_;
};

// The pack file of a resource constant's pack name: its identifiers joined with "\"
// and followed by ".rpk" (a.b gives a\b.rpk).
std::string packFileName(const NameTable& names, const ATree& name);

}  // namespace crvn::script
