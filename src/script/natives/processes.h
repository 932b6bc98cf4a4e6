#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The programs that scripts started, by handle. A handle names a slot and the slot's
// generation, so that it is never 0, never a system process id, and never names a
// later process in the same slot. A process is forgotten once it has ended and has
// been waited for.
class ScriptProcesses {
public:
  static constexpr int kSlots = 64;

  // Starts the program with these arguments, without a shell and without waiting
  // for it; its handle, or -1 when it cannot start or the table is full.
  int32_t start(const std::string& path, const std::vector<std::string>& arguments);
  // Ends the process of a handle that start answered and waits for it; 0 for any
  // other value and for a process that had already ended.
  int32_t terminate(int32_t handle);

private:
  struct Slot {
    int pid = 0;
    uint32_t generation = 0;
  };
  // Waits for ended processes without blocking and frees their slots.
  void reap();
  Slot* find(int32_t handle);

  Slot slots_[kSlots];
};

ScriptProcesses& scriptProcesses();
