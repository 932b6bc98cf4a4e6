#pragma once
#include <semaphore.h>

#include <cstdint>
#include <string>

namespace host::os {

// System-wide object names ("/" + prefix + name). The prefix comes from
// CRVN_IPC_PREFIX so that parallel test processes do not meet each other's objects.
std::string ipcName(const std::string& name);

// Waits on a named semaphore up to ms milliseconds (negative: without limit).
bool waitNamed(sem_t* sem, int64_t ms);

}  // namespace host::os
