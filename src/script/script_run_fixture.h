#pragma once
// A started machine (threads, finalizer) over the core test classes, with helpers
// that assemble one-method classes and call script methods the way engine code does.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/accessors.h"
#include "script/java_class.h"
#include "script/java_machine.h"
#include "script/script_test_fixture.h"
#include "script/script_thread.h"

namespace script::test {

class RunTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    vm->init();
  }

  static uint32_t bits(float f) { return vmFloatBits(f); }
  static float real(uint32_t b) { return vmBitsFloat(b); }

  // Calls a method on a short-lived system thread, as engine code does; the result
  // when the thread finished, else `blocked`.
  uint32_t call(Class* c, const char* name, const char* signature, std::vector<uint32_t> args = {},
                int mode = kCallStatic, uint32_t blocked = 0xDEADBEEF) {
    auto* t = new Thread(*vm, 10, kThreadSystem, "T");
    t->pushValues(&args);
    if (!t->callmethod(c, name, signature, mode)) t->run(0);
    uint32_t result = t->flags & kThreadFinished ? t->pop() : blocked;
    t->kill();
    delete t;
    return result;
  }

  // A class "t.K<n>" whose static method "f" "()I" has the code the builder adds.
  Class* oneMethod(const std::function<void(ClassAssembler&, CodeBuilder&)>& body, uint32_t locals = 4) {
    ClassAssembler k("t.K" + std::to_string(serial_++));
    CodeBuilder& b = k.method(kFlagStatic, "f", "()I", locals);
    body(k, b);
    install(k);
    return vm->findClass(k.ccd().name.c_str());
  }
  uint32_t runOne(const std::function<void(ClassAssembler&, CodeBuilder&)>& body) {
    return call(oneMethod(body), "f", "()I");
  }

  std::u16string text(Ref s) {
    const StringEntry* e = vm->stringOf(s);
    return e ? std::u16string(e->text) : u"<none>";
  }

private:
  int serial_ = 0;
};

}  // namespace script::test
