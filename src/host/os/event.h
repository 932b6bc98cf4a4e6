#pragma once
#include <cstdint>

#include "host/os/semaphore.h"

namespace host::os {

// An auto-reset event: set wakes one wait and then is clear again; setting a set
// event changes nothing.
class Event {
public:
  // True when signalled within ms milliseconds (negative: without limit).
  bool wait(int64_t ms) { return signal_.wait(ms); }
  void set() { signal_.post(); }

private:
  LocalSemaphore signal_{0, 1};
};

}  // namespace host::os
