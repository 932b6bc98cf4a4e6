// Script sources: scanned and parsed, then compiled beside the compiled core library
// and linked, as the machine does when it loads a class whose source changed.
#include <filesystem>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "script/class_file.h"
#include "script/compiler/parser.h"
#include "script/java_class.h"
#include "script/java_machine.h"

void crvn::fuzz::prepareTarget() { copyClassFiles(CRVN_FUZZ_CORE_LIBRARY, "java"); }

namespace {

bool parses(std::string_view source) {
  script::ConstantPool names;
  script::ScriptParser parser(source, "f/Fuzz.java", names);
  return parser.parse() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  std::error_code ignored;
  // A class file as new as the source would be taken as up to date.
  std::filesystem::remove("f/Fuzz.class", ignored);
  crvn::fuzz::writeFile("f/Fuzz.java", data, size);
  script::JavaMachine vm;
  try {
    vm.init();
    if (parses(source)) {
      if (script::Class* c = vm.loadClass("./f", "Fuzz", true)) c->link();
    }
  } catch (const crvn::fuzz::FatalEnd&) {
  }
  return 0;
}
