#include "script/compiler/parser.h"

#include "compiler/script_grammar.h"
#include "script/compiler/compile_error.h"
#include "script/compiler/parse_context.h"

namespace script {

ScriptParser::ScriptParser(std::string_view source, std::string fileName, ConstantPool& names)
    : scanner_(source, std::move(fileName), names), names_(names) {}

ScriptParser::~ScriptParser() = default;

int ScriptParser::parse() {
  ParseContext ctx(scanner_, names_);
  int status = script_yyparse(ctx);
  if (status != 0 || !ctx.error.empty()) {
    // A failed parse has already freed every node, the accepted root included.
    if (ctx.error.empty()) ctx.fail("syntax error");
    reportCompileError(ctx.error);
    return 1;
  }
  result_.reset(ctx.result);
  if (!ctx.unnegated.empty()) {
    reportCompileError(
        compileErrorText("integer number too large: 2147483648", scanner_.fileName(), ctx.unnegated.front().second));
    result_.reset();
    return 1;
  }
  // Every later pass walks the tree recursively; this bound keeps them far from the
  // end of the host stack.
  if (const ATree* deep = result_->deeperThan(kMaxTreeDepth)) {
    reportCompileError(compileErrorText("nesting too deep (more than " + std::to_string(kMaxTreeDepth) +
                                            " levels of expressions and statements)",
                                        scanner_.fileName(), deep->line()));
    result_.reset();
    return 1;
  }
  return 0;
}

std::string packFileName(const ConstantPool& names, const ATree& name) {
  std::string file;
  for (ATree* part = name.firstChild(); part; part = part->next()) {
    if (!file.empty()) file += '\\';
    const char* text = names.text(static_cast<uint32_t>(part->value()));
    file += text ? text : "";
  }
  return file + ".rpk";
}

}  // namespace script
