#pragma once

namespace script {

// Whether a script may reach the file: a path inside the working folder (see
// RLIsWorkingFolderPath). Any other is refused with a warning; null without one.
bool isScriptPath(const char* path);

}  // namespace script
