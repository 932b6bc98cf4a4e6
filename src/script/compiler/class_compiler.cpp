/*
 * Turns the parsed tree of one source into compiled classes and their files. compileSourceFile
 * reads and parses, and FileCompiler does the rest in fixed stages: describe the classes, put them
 * on the machine's compile list, resolve parents, resolve types, collect members, compile the
 * bodies, write. Collecting moves bodies, parameters and initializers out of the tree into the
 * CompiledClass, after which the tree can be freed. Type descriptors and member names end up in
 * tables that belong to the class.
 */
#include "script/compiler/class_compiler.h"

#include <cstring>

#include "script/class_output.h"
#include "script/class_source.h"
#include "script/compiler/body_compiler.h"
#include "script/compiler/compiler_support.h"
#include "script/compiler/name_resolver.h"
#include "script/compiler/parser.h"
#include "script/java_machine.h"

namespace script {

namespace {

const char* const kObject = "java.lang.Object";

// Takes the file's descriptors out of the compile list however the compile ends.
class CompileListEntry {
public:
  CompileListEntry(JavaMachine& vm, std::vector<CCD*>& list) : vm_(vm), list_(list) { vm.addCompileList(&list); }
  ~CompileListEntry() { vm_.removeCompileList(&list_); }

private:
  JavaMachine& vm_;
  std::vector<CCD*>& list_;
};

uint32_t poolText(ConstantPool& pool, const std::string& text) {
  return uint32_t(pool.addText(text.data(), int(text.size())));
}

uint32_t poolClass(ConstantPool& pool, const std::string& name) {
  return uint32_t(pool.addClass(poolText(pool, name)));
}

class FileCompiler {
public:
  // The package, imports and file classes of the context are still empty here; compile() fills
  // them in before the stages that use them. `names` is held by reference and must outlive the
  // object.
  FileCompiler(JavaMachine& vm, const ConstantPool& names, const std::string& folder)
      : vm_(vm), names_(names), folder_(folder), ctx_{vm, {}, nullptr, &names, {}} {}

  std::vector<uint8_t> compile(std::unique_ptr<ATree> root);

private:
  void describe(ATree& decl);
  void resolveParents(CompiledClass& k);
  void resolveTypes(CompiledClass& k, ATree& node);
  void collectMembers(CompiledClass& k);
  void addField(CompiledClass& k, ATree& decl);
  void addMethod(CompiledClass& k, ATree& decl);
  void addInitializer(CompiledClass& k, bool isStatic, ATree& declarator, const ATree& type);
  uint32_t addBody(CompiledClass& k, ATree* content);
  std::vector<uint8_t> write();

  // Sets the line that vm_.compilePosition() reports, so it has to run before a check that can
  // fail.
  void at(const ATree& node) { vm_.compileLine = node.line(); }
  std::string name(const ATree& node) const {
    const char* text = names_.text(uint32_t(node.value()));
    return text ? text : "";
  }

  JavaMachine& vm_;
  const ConstantPool& names_;
  std::string folder_;
  NameContext ctx_;
  // A copy, because the tree it comes from is freed before the bodies are compiled.
  std::unique_ptr<ATree> imports_;
  std::vector<std::unique_ptr<CompiledClass>> classes_;
  // Borrowed pointers to the descriptors that classes_ owns, in file order; the first one names
  // the output files.
  std::vector<CCD*> list_;
};

std::vector<uint8_t> FileCompiler::compile(std::unique_ptr<ATree> root) {
  ATree* decls = root->findChild(AT_TYPE_DECLS);
  if (!decls) vmFatal({"JVM::compileHook: invalid arguments"});
  ctx_.package = root->findChild(AT_NAME) ? dottedName(names_, root->findChild(AT_NAME)) : "java.unnamed";
  if (ATree* imports = root->findChild(AT_IMPORTS)) imports_.reset(ATree::copy(*imports));
  ctx_.imports = imports_.get();
  for (ATree* d = decls->firstChild(); d; d = d->next())
    if (d->type() == AT_CLASS || d->type() == AT_INTERFACE) describe(*d);
  // Gathered while the declarations can still be read: each class gets the whole list, since decl
  // is gone by the time the bodies are compiled.
  std::vector<std::string> finals;
  for (auto& k : classes_) {
    list_.push_back(k->ccd.get());
    const ATree* modifiers = k->decl->findChild(AT_MODIFIERS);
    if (k->ccd->kind == 0 && modifiers && (modifiers->value() & MOD_FINAL)) finals.push_back(k->ccd->name);
  }
  for (auto& k : classes_) k->fileFinalClasses = finals;
  ctx_.fileClasses = list_;
  // Registered before any parent is looked up: a lookup may compile another source that refers
  // back to this file's classes, and finds them through this list.
  CompileListEntry entry(vm_, list_);
  for (auto& k : classes_) resolveParents(*k);
  for (auto& k : classes_) {
    for (ATree* member = k->decl->firstChild(); member; member = member->next())
      if (member->type() != AT_TYPE && member->type() != AT_EXTENDS && member->type() != AT_IMPLEMENTS)
        resolveTypes(*k, *member);
    collectMembers(*k);
    // Points into the tree, which is freed next; from here on a class lives on what collectMembers
    // moved out.
    k->decl = nullptr;
  }
  root.reset();
  for (auto& k : classes_) {
    // From here errors name the class, p.A, in place of the source file ./p/A.java.
    vm_.compileFile = k->ccd->name;
    compileBodies(vm_, *k);
  }
  return write();
}

// Names the class; the first class's name comes from its package, each later one
// takes the first one's package prefix.
void FileCompiler::describe(ATree& decl) {
  at(decl);
  auto k = std::make_unique<CompiledClass>();
  k->decl = &decl;
  const ATree* type = decl.findChild(AT_TYPE);
  std::string written = type ? dottedName(names_, type->findChild(AT_NAME)) : std::string();
  std::string full;
  if (classes_.empty()) {
    if (!written.empty()) full = resolveClassName(ctx_, written, false);
    // "./p/A.java" gives "A". This tells two failures of the lookup apart: a name other than the
    // file's is the naming error, while the right name means that the package could not be
    // determined.
    std::string file = vm_.compileFile.substr(vm_.compileFile.find_last_of("/\\") + 1);
    file = file.substr(0, file.rfind('.'));
    if (full.empty() && simpleName(written) != file)
      vmFatal({"the first class of a file must be the class it is named after: ", written, " in ", file, ".java",
               vm_.compilePosition()});
    if (full.empty()) vmFatal({"package cannot be determined", vm_.compilePosition()});
  } else {
    const std::string& first = classes_.front()->ccd->name;
    size_t dot = first.rfind('.');
    full = (dot == std::string::npos ? std::string() : first.substr(0, dot + 1)) + simpleName(written);
  }
  CCD& c = *k->ccd;
  const ATree* modifiers = decl.findChild(AT_MODIFIERS);
  k->isAbstract = modifiers && (modifiers->value() & MOD_ABSTRACT);
  k->line = decl.line();
  c.name = full;
  // A copy of its own: the indexes in the tree stay valid in it, and resolveTypes can add
  // descriptors.
  c.textTable = names_;
  c.kind = decl.type() == AT_INTERFACE ? 1 : 0;
  c.thisClass = poolClass(c.pool, full);
  k->shortName = simpleName(full);
  k->package = ctx_.package;
  if (imports_) k->imports.reset(ATree::copy(*imports_));
  classes_.push_back(std::move(k));
}

// A class without extends gets java.lang.Object, and Object itself keeps no superclass. An
// interface gets none either; the interfaces it extends are read, like those a class implements,
// from AT_IMPLEMENTS.
void FileCompiler::resolveParents(CompiledClass& k) {
  CCD& c = *k.ccd;
  at(*k.decl);
  const ATree* extends = k.decl->findChild(AT_EXTENDS);
  if (c.kind == 0 && c.name == kObject) {
    if (extends) vmFatal({"parentclass cannot be specified for java.lang.Object", vm_.compilePosition()});
  } else if (c.kind == 0) {
    std::string parent = kObject;
    if (const ATree* type = extends ? extends->findChild(AT_TYPE) : nullptr) {
      at(*type);
      parent = getFQN(ctx_, *type, true, false);
      if (parent.empty()) vmFatal({"cannot find parent class", vm_.compilePosition()});
    }
    if (parent == c.name) vmFatal({"class is parent of itself", vm_.compilePosition()});
    c.superClass = poolClass(c.pool, parent);
  }
  if (const ATree* implements = k.decl->findChild(AT_IMPLEMENTS))
    for (ATree* type = implements->firstChild(); type; type = type->next()) {
      if (type->type() != AT_TYPE) continue;
      at(*type);
      std::string iface = getFQN(ctx_, *type, true, false);
      if (iface.empty()) vmFatal({"cannot find parent interface", vm_.compilePosition()});
      c.interfaces.push_back(poolClass(c.pool, iface));
    }
}

// Every written type becomes the text-table index of its descriptor; the type of an
// instanceof names the class itself.
void FileCompiler::resolveTypes(CompiledClass& k, ATree& node) {
  for (ATree* child = node.firstChild(); child; child = child->next()) resolveTypes(k, *child);
  if (node.type() != AT_TYPE) return;
  at(node);
  std::string descriptor = getFQN(ctx_, node, false);
  const ATree* parent = node.parent();
  if (parent && parent->type() == AT_OPERATOR && parent->value() == OP_INSTANCEOF && parent->lastChild() == &node) {
    if (descriptor[0] != 'L' && descriptor[0] != '[')
      vmFatal({"instanceof on primitive type (", descriptor, ")", vm_.compilePosition()});
    // "Lp.A;" becomes "p.A"; an array keeps its descriptor, such as "[I".
    if (descriptor[0] == 'L') descriptor = descriptor.substr(1, descriptor.size() - 2);
  }
  while (ATree* child = node.firstChild()) delete child;
  node.setType(AT_TYPE_REF);
  node.setValue(int32_t(poolText(k.ccd->textTable, descriptor)));
}

// Takes ownership of content. The returned index is what codeBlock, staticInit and instanceInit
// hold, so entries of bodies must not be moved or removed.
uint32_t FileCompiler::addBody(CompiledClass& k, ATree* content) {
  auto root = std::unique_ptr<ATree>(ATree::madeFor(*content, AT_ROOT));
  root->appendChild(content);
  k.bodies.push_back(std::move(root));
  return uint32_t(k.bodies.size() - 1);
}

// Methods and parameter lists are kept in step: each record pushed to a method list has its
// AT_PARAMS pushed at the same position of the matching params list.
void FileCompiler::collectMembers(CompiledClass& k) {
  CCD& c = *k.ccd;
  bool constructor = false;
  for (ATree* member = k.decl->firstChild(); member;) {
    ATree* next = member->next();
    at(*member);
    if (member->type() == AT_FIELD_DECL) addField(k, *member);
    if (member->type() == AT_METHOD_DECL || member->type() == AT_CONSTRUCTOR_DECL) {
      constructor = constructor || member->type() == AT_CONSTRUCTOR_DECL;
      addMethod(k, *member);
    }
    member = next;
  }
  if (!constructor) {
    ATree block(AT_BLOCK);
    block.setLine(0);
    ATree* body = ATree::madeFor(block, AT_BLOCK);
    body->appendChild(makeConstructorCall(block, AT_SUPER_CALL));
    MethodRecord m;
    m.flags = MOD_PUBLIC;
    m.name = poolText(c.pool, "<init>");
    m.descriptor = poolText(c.pool, "()");
    m.codeBlock = addBody(k, body);
    c.instanceMethods.push_back(m);
    k.instanceParams.emplace_back(ATree::madeFor(block, AT_PARAMS));
  }
  // Comes after the member loop, when it is known whether any instance field has an initializer.
  // The record shares the body that addInitializer built.
  if (c.instanceInit != kNone) {
    MethodRecord m;
    m.flags = MOD_PRIVATE;
    m.name = poolText(c.pool, "<i>");
    m.descriptor = poolText(c.pool, "()");
    m.codeBlock = c.instanceInit;
    c.instanceMethods.push_back(m);
    k.instanceParams.emplace_back(ATree::madeFor(*k.bodies[c.instanceInit], AT_PARAMS));
  }
}

// `int x = 3, y;` is one declaration with two declarators: both get the same type and flags, and x
// alone gets an initializer.
void FileCompiler::addField(CompiledClass& k, ATree& decl) {
  CCD& c = *k.ccd;
  const ATree* type = decl.findChild(AT_TYPE_REF);
  const ATree* modifiers = decl.findChild(AT_MODIFIERS);
  const char* descriptor = type ? c.textTable.text(uint32_t(type->value())) : nullptr;
  if (!type || !descriptor) return;
  for (ATree* d = decl.firstChild(); d; d = d->next()) {
    if (d->type() != AT_DECLARATOR) continue;
    at(*d);
    FieldRecord f;
    f.flags = modifiers ? uint32_t(modifiers->value()) : 0;
    f.name = poolText(c.pool, name(*d));
    f.type = poolText(c.pool, descriptor);
    if (c.hasMember(f.name, -1)) vmFatal({"field name reused (", name(*d), ")", vm_.compilePosition()});
    bool isStatic = f.flags & MOD_STATIC;
    (isStatic ? c.staticFields : c.instanceFields).push_back(f);
    if (d->firstChild()) addInitializer(k, isStatic, *d, *type);
  }
}

// One assignment statement per initialised field, in the order of the fields.
void FileCompiler::addInitializer(CompiledClass& k, bool isStatic, ATree& declarator, const ATree& type) {
  CCD& c = *k.ccd;
  uint32_t& index = isStatic ? c.staticInit : c.instanceInit;
  // Made at the first initializer, so the index stays kNone in a class that has none.
  if (index == kNone) index = addBody(k, ATree::madeFor(declarator, AT_EXPR));
  ATree* initializer = declarator.firstChild();
  initializer->detach();
  // {...} is AT_GROUP [elements..., ARRAY_INIT n]; the elements take the field's type.
  const ATree* last = initializer->lastChild();
  if (initializer->type() == AT_GROUP && last && last->type() == AI_ARRAY_INIT)
    initializer->appendChild(ATree::copy(type));
  // Builds the tree of a written assignment, operands first and operator last: for x = 3, AT_EXPR
  // holds AT_GROUP [AT_NAME x, 3] and then OP_ASSIGN.
  ATree* target = ATree::madeFor(declarator, AT_NAME);
  target->appendChild(ATree::madeFor(declarator, AT_IDENT, declarator.value()));
  ATree* group = ATree::madeFor(declarator, AT_GROUP);
  group->appendChild(target);
  group->appendChild(initializer);
  ATree* statement = ATree::madeFor(declarator, AT_EXPR);
  statement->appendChild(group);
  statement->appendChild(ATree::madeFor(declarator, AT_OPERATOR, OP_ASSIGN));
  k.bodies[index]->firstChild()->appendChild(statement);
}

void FileCompiler::addMethod(CompiledClass& k, ATree& decl) {
  CCD& c = *k.ccd;
  bool isConstructor = decl.type() == AT_CONSTRUCTOR_DECL;
  std::string methodName = name(decl);
  // A method without return type arrives here as a constructor, so a name other than the class's
  // means that the type was forgotten.
  if (isConstructor && methodName != k.shortName)
    vmFatal({"method \"", k.shortName, "::", methodName, "\" has no return type"});
  const ATree* modifiers = decl.findChild(AT_MODIFIERS);
  ATree* params = decl.findChild(AT_PARAMS);
  ATree ownParams(AT_PARAMS);
  // A constructor has no return part: A(int a, float b) gives "(IF)", int m(int a) gives "(I)I".
  std::string descriptor =
      methodDescriptor(c.textTable, params ? *params : ownParams, isConstructor ? nullptr : decl.findChild(AT_TYPE_REF));
  MethodRecord m;
  m.flags = modifiers ? uint32_t(modifiers->value()) : 0;
  if (isConstructor) m.flags &= ~uint32_t(MOD_STATIC);
  m.name = poolText(c.pool, isConstructor ? "<init>" : methodName);
  m.descriptor = poolText(c.pool, descriptor);
  // Overloads pass because the descriptor is compared too, while void m(int a) and void m(int b)
  // are both "(I)V" and clash.
  if (c.hasMember(m.name, int32_t(m.descriptor)))
    vmFatal({"field name reused for method (", methodName, ")", vm_.compilePosition()});
  if (ATree* block = decl.findChild(AT_BLOCK)) {
    block->detach();
    m.codeBlock = addBody(k, block);
  }
  bool isStatic = m.flags & MOD_STATIC;
  (isStatic ? c.staticMethods : c.instanceMethods).push_back(m);
  if (params) params->detach();
  (isStatic ? k.staticParams : k.instanceParams).emplace_back(params ? params : ATree::madeFor(decl, AT_PARAMS));
}

std::vector<uint8_t> FileCompiler::write() {
  std::vector<const CCD*> list(list_.begin(), list_.end());
  std::vector<uint8_t> image = writeClassImage(list);
  std::string file = simpleName(list_.front()->name);
  if (!writeClassFiles(folder_, file, list, image))
    vmFatal({"JVM::compileHook: cannot write the class files of \"", folder_, "/", file, ".class\""});
  return image;
}

}  // namespace

std::vector<uint8_t> compileTree(JavaMachine& vm, std::unique_ptr<ATree> root, const ConstantPool& names,
                                 const std::string& folder) {
  return FileCompiler(vm, names, folder).compile(std::move(root));
}

std::vector<uint8_t> compileSourceFile(JavaMachine& vm, const std::string& source, const std::string& folder,
                                       int32_t& line) {
  std::vector<uint8_t> text;
  if (!loadFile(source, text)) vmFatal({"JVM::compileSource: file not found: \"", source, "\""});
  ConstantPool names;
  // The parser reads the buffer through a view, so `text` has to outlive it; `names` must live
  // until compileTree is done.
  ScriptParser parser(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), source, names);
  int status = parser.parse();
  line = parser.line();
  std::unique_ptr<ATree> root = parser.takeResult();
  // An empty result tells the caller of a syntax error, to be reported with `line`, which is why
  // `line` is set before this return; other failures are fatal.
  if (status != 0 || !root) return {};
  return compileTree(vm, std::move(root), names, folder);
}

}  // namespace script
