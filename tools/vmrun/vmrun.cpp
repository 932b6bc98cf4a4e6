// Runs a static method of a class in a working folder and prints its result:
//   vmrun [--quiet] FOLDER CLASS METHOD [ARG...]
// The method is the class's static method of that name with as many parameters as
// arguments are given; int and float parameters take decimal texts, string
// parameters the text itself. The engine's natives that work without a game world are
// there; calling any other native is a runtime error naming it. Runtime errors do not
// stop the run, as in the game, but each is printed with its script stack trace on
// stderr (--quiet or not), and the tool then ends with status 1 after the result. A
// compile error ends it at once with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/flzd.h"
#include "platform/timer.h"
#include "script/compiler/method_descriptor.h"
#include "script/java_class.h"
#include "platform/file.h"
#include "script/java_machine.h"
#include "script/natives/engine_packages.h"
#include "script/script_thread.h"
#include "tool_fatal.h"
#include "tool_messages.h"

using namespace script;

namespace {

// Counted by the warning printer, which outlives main.
int gRuntimeErrors = 0;

Method* findStatic(Class& c, const char* name, size_t argCount) {
  for (Method* m : c.staticMethods)
    if (!std::strcmp(m->name, name) && m->argCount == argCount) return m;
  return nullptr;
}

uint32_t argument(JavaMachine& vm, const char* type, const char* text) {
  if (!std::strcmp(type, "F")) {
    float f = std::strtof(text, nullptr);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  if (!std::strcmp(type, "Ljava.lang.String;")) return vm.newString(text);
  return uint32_t(std::strtol(text, nullptr, 0));
}

void print(JavaMachine& vm, const char* returnType, uint32_t result) {
  if (!returnType || returnType[0] == 'V') return;
  if (returnType[0] == 'F') {
    float f;
    std::memcpy(&f, &result, 4);
    std::printf("%g\n", double(f));
  } else if (!std::strcmp(returnType, "Ljava.lang.String;")) {
    const StringEntry* s = vm.stringOf(result);
    std::string text;
    if (s)
      for (char16_t u : s->text) text += u < 0x80 ? char(u) : '?';
    std::printf("%s\n", s ? text.c_str() : "null");
  } else {
    std::printf("%d\n", int32_t(result));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv, 1);
  if (argc < 4) {
    std::fprintf(stderr, "usage: vmrun [--quiet] FOLDER CLASS METHOD [ARG...]\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::current_path(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "vmrun: cannot enter %s\n", argv[1]);
    return 1;
  }
  RLTimerInit();
  InitLZW();
  endToolOnFatal("vmrun");
  RLInitFileTables();
  tools::printEngineWarnings("vmrun", quiet, [](const std::string& text) {
    if (text.rfind("Runtime error", 0) != 0) return false;
    std::fprintf(stderr, "%s\n", text.c_str());
    ++gRuntimeErrors;
    return true;
  });
  JavaMachine vm;
  vm.nonFatalErrors = 1;
  vm.unregisteredNative = nativeNeedingWorld;
  vm.init(worldFreePackages());
  Class* c = vm.findClass(argv[2]);
  size_t argCount = size_t(argc - 4);
  if (c) c->init();
  Method* m = c ? findStatic(*c, argv[3], argCount) : nullptr;
  if (!m) {
    std::fprintf(stderr, "vmrun: no static method %s with %zu parameters in %s\n", argv[3], argCount, argv[2]);
    return 1;
  }
  MethodDescriptor descriptor(vm.names(), m->descriptor);
  auto* t = new Thread(vm, 10, kThreadSystem, "VMRUN");
  for (size_t i = 0; i < argCount; ++i) {
    const char* type = descriptor.paramType(int(i));
    t->push(argument(vm, type ? type : "I", argv[4 + i]));
  }
  if (!t->callmethod(c, m->name, m->descriptor, kCallStatic)) t->run(0);
  bool finished = t->flags & kThreadFinished;
  uint32_t result = finished ? t->pop() : 0;
  t->kill();
  delete t;
  if (!finished) {
    std::fprintf(stderr, "vmrun: %s.%s did not finish (it slept or waited)\n", argv[2], argv[3]);
    return 1;
  }
  print(vm, m->returnType, result);
  RLCloseFiles();
  return gRuntimeErrors ? 1 : 0;
}
