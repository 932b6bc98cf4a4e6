#pragma once
#include <string>
#include <vector>

#include "script/class_file.h"
#include "script/compiler/atree.h"

namespace script {

class JavaMachine;

// What resolves the class names written in one source file: its package, its imports,
// its name table and the classes it declares.
struct NameContext {
  JavaMachine& machine;
  std::string package;
  const ATree* imports = nullptr;
  const ConstantPool* names = nullptr;
  std::vector<CCD*> fileClasses;
};

// The full dotted name of a written class name: as written, in the package, then in
// java.lang and the imports (a second different match is fatal "ambiguous class
// name ..."). Empty when none is found; with quiet set only the first two are tried.
// A name counts as found when a class of that name is being compiled or loaded, or its
// class file or source exists.
std::string resolveClassName(const NameContext& ctx, std::string written, bool quiet);

// The descriptor of an AT_TYPE, or with pure set its bare dotted class name. An
// unresolved class is fatal "no such class ..." when required, else answers "".
std::string getFQN(const NameContext& ctx, const ATree& type, bool pure, bool required = true);

// The identifiers of an AT_NAME (or any list of AT_IDENT) joined with ".".
std::string dottedName(const ConstantPool& names, const ATree* name);

}  // namespace script
