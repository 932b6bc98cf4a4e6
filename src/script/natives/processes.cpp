/*
 * Starts programs for scripts and tracks them in a fixed table of slots. start first reaps ended
 * children, then takes the lowest free slot and packs slot and generation into a handle; terminate
 * unpacks it through find. A pid of 0 marks a free slot.
 */
#include "script/natives/processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Handles are (generation x slots + slot) + 1, positive and never 0.
constexpr uint32_t kGenerations = uint32_t(INT32_MAX) / ScriptProcesses::kSlots - 1;

}  // namespace

ScriptProcesses& scriptProcesses() {
  static ScriptProcesses processes;
  return processes;
}

void ScriptProcesses::reap() {
  for (Slot& s : slots_)
    if (s.pid && waitpid(s.pid, nullptr, WNOHANG) == s.pid) s.pid = 0;
}

ScriptProcesses::Slot* ScriptProcesses::find(int32_t handle) {
  if (handle <= 0) return nullptr;
  // Undoes the packing: handle 65 gives 64, so slot 0 and generation 1. A stale handle fails on
  // the generation.
  uint32_t index = uint32_t(handle - 1) % kSlots;
  uint32_t generation = uint32_t(handle - 1) / kSlots;
  Slot& s = slots_[index];
  return s.pid && s.generation == generation ? &s : nullptr;
}

int32_t ScriptProcesses::start(const std::string& path, const std::vector<std::string>& arguments) {
  reap();
  int index = 0;
  while (index < kSlots && slots_[index].pid) ++index;
  if (index == kSlots) return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  Slot& s = slots_[index];
  s.pid = pid;
  // The generation moves on only after a successful spawn. Wrapping at kGenerations keeps the
  // largest handle, 2147483520, within int32_t.
  s.generation = (s.generation + 1) % kGenerations;
  return int32_t(s.generation * kSlots + uint32_t(index) + 1);
}

int32_t ScriptProcesses::terminate(int32_t handle) {
  Slot* s = find(handle);
  if (!s) return 0;
  int pid = s->pid;
  s->pid = 0;
  // A child that has already ended is collected here and answers 0. A running one stays unreaped
  // until the second wait, so its pid can't be reused before the kill.
  if (waitpid(pid, nullptr, WNOHANG) == pid) return 0;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 1;
}
