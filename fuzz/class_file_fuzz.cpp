// Class files: loaded from the working folder beside the compiled core library and
// linked, by a machine made for each input.
#include "fuzz/fuzz_support.h"
#include "script/java_class.h"
#include "script/java_machine.h"

void crvn::fuzz::prepareTarget() { copyClassFiles(CRVN_FUZZ_CORE_LIBRARY, "java"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::fuzz::writeFile("f/Fuzz.class", data, size);
  script::JavaMachine vm;
  try {
    vm.init();
    if (script::Class* c = vm.loadClass("./f", "Fuzz", false)) c->link();
  } catch (const crvn::fuzz::FatalEnd&) {
  }
  return 0;
}
