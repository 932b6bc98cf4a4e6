#include "script/java_machine.h"

namespace script {

void JavaMachine::gcStep() {}

void JavaMachine::gcShade(Ref value) {
  if (gcShadeHook) gcShadeHook(*this, value);
}

}  // namespace script
