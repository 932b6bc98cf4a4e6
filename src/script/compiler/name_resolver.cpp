/*
 * Turns class names as a source writes them into full dotted names and type descriptors. getFQN
 * reads a type node, tries the classes of the file itself, and hands the name on to
 * resolveClassName, which builds dotted candidates and asks the machine about them through
 * accepted. Errors stop the compile in vmFatal, while a class that is only not found comes back as
 * an empty string.
 */
#include "script/compiler/name_resolver.h"

#include "script/java_machine.h"

namespace script {

// A null name gives an empty string, and the identifiers a, b and c give "a.b.c".
std::string dottedName(const ConstantPool& names, const ATree* name) {
  std::string joined;
  for (ATree* id = name ? name->firstChild() : nullptr; id; id = id->next()) {
    if (id->type() != AT_IDENT) continue;
    if (!joined.empty()) joined += '.';
    if (const char* text = names.text(uint32_t(id->value()))) joined += text;
  }
  return joined;
}

namespace {

bool accepted(const NameContext& ctx, const std::string& name) {
  // The compile list first: a class of a file being compiled has just lost its class
  // file, and its source must not be found and compiled again.
  if (ctx.machine.findCompiling(name.c_str()) || ctx.machine.getLoadedClass(name.c_str())) return true;
  std::string folder;
  return ctx.machine.classFolder(name.c_str(), folder);
}

std::string lastIdentifier(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

}  // namespace

std::string resolveClassName(const NameContext& ctx, std::string name, bool quiet) {
  // Only the descriptor form loses its marks: a written name may begin with "L".
  if (name.size() > 2 && name.front() == 'L' && name.back() == ';') name = name.substr(1, name.size() - 2);
  // For Foo in package p this tries "Foo", then "p.Foo". Either hit ends the search, so a class of
  // the package hides an imported one of the same short name and no ambiguity is reported.
  if (accepted(ctx, name)) return name;
  if (accepted(ctx, ctx.package + "." + name)) return ctx.package + "." + name;
  if (quiet) return {};
  std::vector<std::string> candidates{"java.lang." + name};
  for (ATree* import = ctx.imports ? ctx.imports->firstChild() : nullptr; import; import = import->next()) {
    const ATree* written = import->findChild(AT_IMPORT_NAME);
    std::string imported = dottedName(*ctx.names, written);
    if (imported.empty()) vmFatal({"bad import decl.", ctx.machine.compilePosition()});
    if (import->type() == AT_IMPORT_ALL) candidates.push_back(imported + "." + name);
    else if (lastIdentifier(imported) == name) candidates.push_back(imported);
  }
  std::string first;
  for (const std::string& c : candidates) {
    // The same class may be listed twice, as by an import of java.lang.String beside the built-in
    // java.lang candidate; only a second, different match is ambiguous.
    if (c == first || !accepted(ctx, c)) continue;
    if (!first.empty())
      vmFatal({"ambiguous class name, multiple choices possible:\n", c, "\r\n", first, ctx.machine.compilePosition()});
    first = c;
  }
  return first;
}

std::string getFQN(const NameContext& ctx, const ATree& type, bool pure, bool required) {
  const char* const pureError = "JVM::getFQN: pure fqn requested, but something more found";
  std::string prefix;
  if (const ATree* dims = type.findChild(AT_DIMS)) {
    if (pure) vmFatal({pureError, ctx.machine.compilePosition()});
    prefix.assign(size_t(dims->value() > 0 ? dims->value() : 0), '[');
  }
  switch (type.value()) {
    case TYPE_BOOLEAN:
    case TYPE_INTEGRAL:
    case TYPE_FLOATING:
    case TYPE_VOID:
      if (pure) vmFatal({pureError, ctx.machine.compilePosition()});
      return prefix + (type.value() == TYPE_FLOATING ? "F" : type.value() == TYPE_VOID ? "V" : "I");
    case TYPE_NAME:
    case TYPE_CLASS:
    case TYPE_INTERFACE: break;
    default: vmFatal({"JVM::getTypeName: unknown type encountered ", std::to_string(type.value())});
  }
  const ATree* nameNode = type.findChild(AT_NAME);
  if (!nameNode) vmFatal({"JVM::getTypeName: tulirsz egy tombon! :)"});
  std::string written = dottedName(*ctx.names, nameNode);
  std::string name;
  // The dot put before the written name lets Foo match p.Foo but not p.BarFoo. The first match in
  // this list wins over whatever resolveClassName could find.
  for (const CCD* c : ctx.fileClasses)
    if (c->name.size() > written.size() && c->name.ends_with("." + written)) {
      name = c->name;
      break;
    }
  if (name.empty()) name = resolveClassName(ctx, written, false);
  if (name.empty()) {
    if (!required) return {};
    vmFatal({"no such class ", written, ctx.machine.compilePosition()});
  }
  return pure ? name : prefix + "L" + name + ";";
}

}  // namespace script
