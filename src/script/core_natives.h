#pragma once

namespace script {

class JavaMachine;

// The natives of java.lang.Object, Class, System (the machine's own part), Thread
// and String, in that order.
void registerCoreNatives(JavaMachine& machine);

}  // namespace script
