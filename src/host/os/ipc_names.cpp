#include "host/os/ipc_names.h"

#include <cstdlib>

namespace host::os {

std::string ipcName(const std::string& name) {
  const char* prefix = std::getenv("CRVN_IPC_PREFIX");
  return "/" + std::string(prefix ? prefix : "") + name;
}

}  // namespace host::os
