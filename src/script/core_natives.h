#pragma once
#include <cstdint>

namespace script {

class JavaMachine;
struct CallInfo;

// The natives of java.lang.Object, Class, System (the machine's own part), Thread
// and String, in that order.
void registerCoreNatives(JavaMachine& machine);

// java.lang.Thread.start: enters the target's "run" on the receiver's thread, once.
uint32_t vm_thread_start(CallInfo* call);

// java.lang.String.finalize: lets go of the receiver's text. The collector lets go
// of every dying string's text itself and does not run it.
uint32_t stringFinalize(CallInfo* call);

}  // namespace script
