/*
 * Refuses a null path silently and leaves the verdict on every other path to the platform's
 * working folder test.
 */
#include "script/natives/script_paths.h"

#include "platform/file.h"
#include "platform/messages.h"

namespace script {

bool isScriptPath(const char* path) {
  if (!path) return false;
  if (RLIsWorkingFolderPath(path)) return true;
  RLWarning("File: path outside the working folder refused: %s", path);
  return false;
}

}  // namespace script
