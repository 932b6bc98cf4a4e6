#pragma once
#include <memory>
#include <string>
#include <vector>

#include "script/class_file.h"
#include "script/compiler/atree.h"

// The code of a class's bodies: the per-body checks (constructor prologue,
// overriding, parameters, the end of a body, finalize), then one walk over each body
// that types every expression, applies the implicit conversions, resolves names and
// calls and writes the instruction sequence with its jumps resolved to offsets.

namespace script {

class JavaMachine;

// A class of the file being compiled, with what only the compiler needs of it.
struct CompiledClass {
  std::unique_ptr<CCD> ccd = std::make_unique<CCD>();
  ATree* decl = nullptr;  // in the file's tree, gone once the members are collected
  std::string shortName;
  bool isAbstract = false;
  // Full names of the file's classes declared final, which an explicit cast to or
  // from an interface they do not implement can never pass.
  std::vector<std::string> fileFinalClasses;
  int32_t line = 0;  // of the declaration
  std::string package;
  std::unique_ptr<ATree> imports;
  // Each body is an AT_ROOT; a method record's code block is its index here.
  std::vector<std::unique_ptr<ATree>> bodies;
  // The parameter list of each method record, parallel to the two method lists.
  std::vector<std::unique_ptr<ATree>> staticParams;
  std::vector<std::unique_ptr<ATree>> instanceParams;
};

// Compiles every body of the class (static methods, instance methods, then the
// static initialiser) into its code blocks, with the operands moved into the pool.
void compileBodies(JavaMachine& vm, CompiledClass& k);

}  // namespace script
