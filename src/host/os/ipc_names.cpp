/*
 * Joins slash, prefix and name; an unset prefix counts as empty, so "a" becomes "/a".
 */
#include "host/os/ipc_names.h"

#include <cstdlib>

namespace host::os {

std::string ipcName(const std::string& name) {
  const char* prefix = std::getenv("CRVN_IPC_PREFIX");
  std::string full = "/";
  full.append(prefix ? prefix : "").append(name);
  return full;
}

}  // namespace host::os
