/*
 * Gives script buffers a native heap block and moves its bytes from and to files. A buffer object
 * owns at most one block through its native box, and creating, loading and finalizing all swap
 * that block through one helper, which frees the old one. Saving only reads it, limited by the
 * block's own capacity.
 */
#include <cstdlib>

#include "platform/file.h"
#include "platform/messages.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/engine_packages.h"
#include "script/natives/mem_block.h"

namespace script {

MemBlock* MemBlock::allocate(int32_t capacity) {
  void* data = capacity > 0 ? std::malloc(size_t(capacity)) : nullptr;
  return data ? new MemBlock(data, capacity) : nullptr;
}

// Blocks taken over from a file load end here too, so their data must come from malloc as well.
MemBlock::~MemBlock() { std::free(data_); }

MemBlock* memBlockOf(JavaMachine& machine, Ref buffer) {
  return buffer ? static_cast<MemBlock*>(machine.getNative(buffer, kNativeMemBuffer)) : nullptr;
}

namespace {

// Block may be null, which leaves the buffer empty. It must not be the block the object already
// holds, since that one is deleted first.
void replaceBlock(JavaMachine& machine, Ref self, MemBlock* block) {
  delete memBlockOf(machine, self);
  machine.setNative(self, kNativeMemBuffer, block);
}

uint32_t memBufferNewNative(CallInfo* call) {
  Ref self = 0;
  uint32_t size = 0;
  call->getArgs(&self, &size);
  if (!self) return 0;
  MemBlock* block = MemBlock::allocate(int32_t(size));
  if (!block && int32_t(size) > 0) RLWarning("MemBuffer: no memory for %d bytes", int32_t(size));
  replaceBlock(*call->machine, self, block);
  return 0;
}

uint32_t memBufferFinalize(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (self) replaceBlock(*call->machine, self, nullptr);
  return 0;
}

uint32_t memBufferLoad(CallInfo* call) {
  Ref self = 0, file = 0;
  call->getArgs(&self, &file);
  if (!self) return 0;
  JavaMachine& machine = *call->machine;
  // The old block goes before the file is read, so a failed load leaves the buffer empty.
  replaceBlock(machine, self, nullptr);
  TextArg path(machine, file);
  void* data = nullptr;
  int32_t size = path.get() ? RLLoadFile(path.get(), &data) : kLoadCannotOpen;
  if (size > 0) replaceBlock(machine, self, new MemBlock(data, size));
  else std::free(data);
  // On failure the field receives the load's result code, the same value the script gets back.
  vm_set_int_field(self, "size", size);
  return uint32_t(size);
}

uint32_t memBufferSave(CallInfo* call) {
  Ref self = 0, file = 0;
  call->getArgs(&self, &file);
  JavaMachine& machine = *call->machine;
  MemBlock* block = memBlockOf(machine, self);
  // A size field of 100 on a block of 40 bytes saves 40.
  const int32_t bytes = block ? block->usable(vm_get_int_field(self, "size")) : 0;
  TextArg path(machine, file);
  if (!bytes || !path.get()) return uint32_t(-1);
  return uint32_t(RLSaveFile(path.get(), block->data(), bytes));
}

constexpr NativeRow kMemBufferNatives[] = {
    {kMemBuffer, "newNative", "(I)V", memBufferNewNative},
    {kMemBuffer, "finalize", "()V", memBufferFinalize},
    {kMemBuffer, "load", "(Ljava.lang.String;)I", memBufferLoad},
    {kMemBuffer, "save", "(Ljava.lang.String;)I", memBufferSave},
};

}  // namespace

void vm_register_membuffer(JavaMachine& machine) { registerRows(machine, kMemBufferNatives); }

}  // namespace script
