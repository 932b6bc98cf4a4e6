#include "script/core_natives.h"

#include "script/java_machine.h"

namespace script {

void registerCoreNatives(JavaMachine&) {}

}  // namespace script
