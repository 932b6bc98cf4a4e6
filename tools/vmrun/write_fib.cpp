// Test fixture writer for vmrun: the core classes and t.Fib (static int fib(int))
// as class files in the folder given.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/flzd.h"
#include "script/class_output.h"
#include "script/test_class_assembler.h"

using namespace script;
using script::test::ClassAssembler;
using script::test::CodeBuilder;

// Assembles four classes in memory, then writes each under argv[1] in a folder path taken from its
// package. Exits with 2 on a wrong argument count and 1 as soon as a write fails.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  InitLZW();
  ClassAssembler object("java.lang.Object", nullptr);
  object.method(0x0001, "<init>", "()").op(Op::RETURN);
  object.method(0, "finalize", "()V");
  ClassAssembler string("java.lang.String");
  ClassAssembler thread("java.lang.Thread");
  ClassAssembler fib("t.Fib");
  uint32_t self = fib.member("t.Fib", "fib", "(I)I");
  CodeBuilder& b = fib.method(kFlagStatic, "fib", "(I)I", 1);
  int rec = b.label();
  // Arguments below 2 are returned as they are, so fib(1) gives 1; larger ones go on to rec.
  b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::ILT).jump(Op::JMP_NE, rec);
  b.op(Op::LOCAL_LOAD, 0).op(Op::RETURN);
  b.bind(rec).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 1).op(Op::ISUB).op(Op::INVOKESTATIC, int32_t(self));
  // The first call's result waits on the operand stack until IADD adds this one.
  b.op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::ISUB).op(Op::INVOKESTATIC, int32_t(self));
  b.op(Op::IADD).op(Op::RETURN);
  for (ClassAssembler* k : {&object, &string, &thread, &fib}) {
    const std::string& name = k->ccd().name;
    std::string folder = std::string(argv[1]) + "/" + name.substr(0, name.rfind('.'));
    // Starts past argv[1] so that dots in the caller's path survive; java.lang becomes java/lang.
    for (size_t i = std::string(argv[1]).size() + 1; i < folder.size(); ++i)
      if (folder[i] == '.') folder[i] = '/';
    std::filesystem::create_directories(folder);
    if (!writeClassFiles(folder, simpleName(name), {&k->ccd()})) return 1;
  }
  return 0;
}
