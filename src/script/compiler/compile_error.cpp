/*
 * Building the text has no side effects; only the second function acts, passing its text unchanged
 * to RLMessage at level -1.
 */
#include "script/compiler/compile_error.h"

#include "platform/messages.h"

namespace script {

std::string compileErrorText(const std::string& message, const std::string& file, int line) {
  std::string text = "!";
  text.append(message).append(" in file \"").append(file).append("\" at line ");
  return text.append(std::to_string(line));
}

void reportCompileError(const std::string& text) { RLMessage(-1, text.c_str()); }

}  // namespace script
