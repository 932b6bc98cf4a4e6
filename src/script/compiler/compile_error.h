#pragma once
#include <string>

namespace script {

// Compile errors are fatal: "!" + message + " in file "<file>" at line <line>".
std::string compileErrorText(const std::string& message, const std::string& file, int line);
// Reports the text at the fatal level -1 (message box, crash dump, end of process).
void reportCompileError(const std::string& text);

}  // namespace script
