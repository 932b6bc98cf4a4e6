#include "script/compiler/body_compiler.h"

#include <cstring>

#include "script/compiler/compiler_support.h"
#include "script/java_machine.h"

namespace script {

namespace {

const char* const kString = "Ljava.lang.String;";

bool isConstructorCall(const ATree* node, uint16_t tag) {
  return node && node->type() == AT_OPERATOR && node->value() == OP_CONSTRUCTOR_CALL && node->findChild(tag);
}

bool isReturnValue(const ATree* statement) {
  return statement && statement->type() == AT_GROUP && statement->lastChild() &&
         statement->lastChild()->type() == AT_RETURN_VALUE;
}

std::string resultOf(const std::string& descriptor) {
  size_t close = descriptor.find(')');
  return close == std::string::npos ? std::string() : descriptor.substr(close + 1);
}

std::string paramsOf(const std::string& descriptor) {
  size_t close = descriptor.find(')');
  return close == std::string::npos ? descriptor : descriptor.substr(0, close + 1);
}

// Whether a body calls super.finalize() without arguments somewhere.
bool callsSuperFinalize(const ATree& node, const ConstantPool& names) {
  if (node.type() == AT_OPERATOR && node.value() == OP_CALL && node.findChild(AT_CALL_SUPER)) {
    const ATree* args = node.findChild(AT_ARGS_END);
    const ATree* name = node.findChild(AT_NAME);
    const ATree* id = name ? name->lastChild() : nullptr;
    const char* text = id && id->type() == AT_IDENT ? names.text(uint32_t(id->value())) : nullptr;
    if (args && args->value() == 0 && text && !std::strcmp(text, "finalize")) return true;
  }
  for (ATree* child = node.firstChild(); child; child = child->next())
    if (callsSuperFinalize(*child, names)) return true;
  return false;
}

class BodyCompiler {
public:
  BodyCompiler(JavaMachine& vm, CompiledClass& k) : vm_(vm), k_(k), c_(*k.ccd) {}

  void compileMethod(MethodRecord& m, const ATree& params);
  void compileInitializer(uint32_t index, bool isStatic);

private:
  void constructorPrologue(ATree& block);
  void checkOverriding(const MethodRecord& m, const std::string& name, const std::string& descriptor);
  void enterParameters(const MethodRecord& m, const ATree& params);
  void endOfBody(ATree& block, const std::string& name, const std::string& descriptor);
  void statement(ATree& s);
  void constructorCall(ATree& call);
  void fieldInitializer(ATree& s, bool isStatic);
  std::string constant(ATree& value);
  void convertTo(const std::string& source, const std::string& target, const ATree& origin);
  [[noreturn]] void unsupported(const ATree& node);

  void emit(const ATree& origin, Op op) { code_->appendChild(ATree::madeFor(origin, instructionNode(op))); }
  void emit(const ATree& origin, Op op, uint16_t kind, int32_t value) {
    code_->appendChild(ATree::madeFor(origin, instructionNode(op, kind), value));
  }
  uint32_t text(const std::string& t) { return uint32_t(c_.textTable.addText(t.data(), int(t.size()))); }
  int32_t member(const std::string& cls, const std::string& name, const std::string& type) {
    uint32_t klass = uint32_t(c_.textTable.addClass(text(cls)));
    return c_.textTable.addMember(klass, uint32_t(c_.textTable.addNameAndType(text(name), text(type))));
  }
  void finish(uint32_t index) { k_.bodies[index] = std::move(code_); }

  JavaMachine& vm_;
  CompiledClass& k_;
  CCD& c_;
  std::vector<LocalScope> scopes_;
  std::unique_ptr<ATree> code_;
};

void BodyCompiler::compileMethod(MethodRecord& m, const ATree& params) {
  std::string name = c_.text(m.name);
  std::string descriptor = c_.text(m.descriptor);
  ATree& root = *k_.bodies[m.codeBlock];
  ATree* block = root.firstChild();
  vm_.compileLine = block->line();
  if (name == "<init>") constructorPrologue(*block);
  checkOverriding(m, name, descriptor);
  code_.reset(ATree::madeFor(root, AT_ROOT));
  if (!block->firstChild()) return finish(m.codeBlock);
  enterParameters(m, params);
  endOfBody(*block, name, descriptor);
  if (name == "finalize" && descriptor == "()V" && !callsSuperFinalize(*block, c_.textTable))
    vmFatal({"finalize() misses to call super.finalize()!", vm_.compilePosition()});
  for (ATree* s = block->firstChild(); s; s = s->next()) statement(*s);
  m.localCount = uint32_t(scopes_.front().size());
  finish(m.codeBlock);
}

void BodyCompiler::compileInitializer(uint32_t index, bool isStatic) {
  ATree& root = *k_.bodies[index];
  code_.reset(ATree::madeFor(root, AT_ROOT));
  ATree* statements = root.firstChild();
  for (ATree* s = statements->firstChild(); s; s = s->next()) fieldInitializer(*s, isStatic);
  emit(statements->lastChild() ? *statements->lastChild() : *statements, Op::RETURN);
  finish(index);
}

// The parser opens every constructor with super() unless it calls this(...); the
// fields' initialiser runs right after it, and a class without superclass drops it.
void BodyCompiler::constructorPrologue(ATree& block) {
  ATree* first = block.firstChild();
  if (!isConstructorCall(first, AT_SUPER_CALL)) return;
  if (c_.instanceInit != kNone) {
    ATree* call = ATree::madeFor(*first, AT_OPERATOR, OP_CONSTRUCTOR_CALL);
    call->appendChild(ATree::madeFor(*first, AT_ARGS_END, 0));
    call->appendChild(ATree::madeFor(*first, AT_INIT_CALL));
    ATree* name = ATree::madeFor(*first, AT_NAME);
    name->appendChild(ATree::madeFor(*first, AT_EXPR));
    call->appendChild(name);
    first->insertAfter(call);
  }
  if (c_.superClass == kNone) delete first;
}

void BodyCompiler::checkOverriding(const MethodRecord& m, const std::string& name, const std::string& descriptor) {
  const CCD* super = vm_.superDescriptor(c_);
  if (!super) return;
  const CCD* found = nullptr;
  const MethodRecord* overridden = vm_.getMethod(*super, name.c_str(), descriptor.c_str(), &found);
  if (!overridden || !found) return;
  std::string other = found->text(overridden->descriptor) ? found->text(overridden->descriptor) : "";
  if (paramsOf(other) != paramsOf(descriptor)) return;
  if (resultOf(other) != resultOf(descriptor))
    vmFatal({"Overriding method has different return type ", c_.name, ".", name, descriptor, "<->", other});
  if ((overridden->flags & kFlagStatic) != (m.flags & kFlagStatic))
    vmFatal({"Overriding method has different staticness ", c_.name, ".", name, descriptor});
}

// "this" first, then the parameters from the last to the first.
void BodyCompiler::enterParameters(const MethodRecord& m, const ATree& params) {
  scopes_.assign(1, LocalScope());
  LocalScope& scope = scopes_.front();
  if (!(m.flags & kFlagStatic)) scope.add({vm_.names().intern(("L" + c_.name + ";").c_str()), 0, "this"});
  for (ATree* p = params.lastChild(); p; p = p->prev()) {
    const char* name = c_.textTable.text(uint32_t(p->value()));
    const ATree* type = p->firstChild();
    const char* descriptor = type ? c_.textTable.text(uint32_t(type->value())) : nullptr;
    vm_.compileLine = p->line();
    if (!scope.add({vm_.names().intern(descriptor ? descriptor : ""), 0, name ? name : ""}))
      vmFatal({"parameter name redefinition (", name ? name : "", ")", vm_.compilePosition()});
  }
}

// Only the last statement of the outermost block counts.
void BodyCompiler::endOfBody(ATree& block, const std::string& name, const std::string& descriptor) {
  ATree* last = block.lastChild();
  std::string result = resultOf(descriptor);
  vm_.compileLine = last->line();
  if (name == "<init>" || result == "V") {
    if (last->type() == AI_RETURN) return;
    if (isReturnValue(last)) vmFatal({"void method returning a value", vm_.compilePosition()});
    block.appendChild(ATree::madeFor(*last, AI_RETURN));
    return;
  }
  if (isReturnValue(last)) return;
  const char* what = last->type() == AI_RETURN ? "method not returning a value" : "missing 'return (expr)'";
  vmFatal({what, " at ", c_.name, ".", name});
}

void BodyCompiler::statement(ATree& s) {
  vm_.compileLine = s.line();
  if (s.type() == AI_RETURN) return emit(s, Op::RETURN);
  if (s.type() == AT_OPERATOR && s.value() == OP_CONSTRUCTOR_CALL) return constructorCall(s);
  unsupported(s);
}

void BodyCompiler::constructorCall(ATree& call) {
  const ATree* args = call.firstChild();
  if (!args || args->type() != AT_ARGS_END || args->value() != 0) unsupported(call);
  bool super = call.findChild(AT_SUPER_CALL);
  const char* name = call.findChild(AT_INIT_CALL) ? "<i>" : "<init>";
  const CCD* start = super ? vm_.superDescriptor(c_) : &c_;
  const CCD* found = nullptr;
  const MethodRecord* m = start ? vm_.getMethod(*start, name, "()", &found) : nullptr;
  if (!m || !found) vmFatal({"Method call error: ", name, "()", vm_.compilePosition()});
  emit(call, Op::LOCAL_LOAD, AT_INT, 0);
  emit(call, Op::INVOKESPECIAL, AT_POOL, member(found->name, name, found->text(m->descriptor)));
}

// AT_EXPR [AT_GROUP [AT_NAME [AT_IDENT field], value], AT_OPERATOR =].
void BodyCompiler::fieldInitializer(ATree& s, bool isStatic) {
  vm_.compileLine = s.line();
  ATree* group = s.firstChild();
  ATree* target = group ? group->firstChild() : nullptr;
  ATree* value = target ? target->next() : nullptr;
  const ATree* id = target ? target->firstChild() : nullptr;
  const char* name = id ? c_.textTable.text(uint32_t(id->value())) : nullptr;
  if (!value || !name) unsupported(s);
  const FieldRecord* field = nullptr;
  for (const FieldRecord& f : isStatic ? c_.staticFields : c_.instanceFields)
    if (!std::strcmp(c_.text(f.name), name)) field = &f;
  if (!field) unsupported(s);
  std::string type = c_.text(field->type);
  convertTo(constant(*value), type, *value);
  emit(s, isStatic ? Op::PUTFIELD_STATIC : Op::PUTFIELD_QUICK, AT_POOL, member(c_.name, name, type));
}

// A literal, or the negation of a numeric literal; answers its type.
std::string BodyCompiler::constant(ATree& value) {
  bool negate = value.type() == AT_OPERATOR && value.value() == OP_NEGATE;
  ATree* literal = negate ? value.firstChild() : &value;
  ATree* node = literal && literal->type() == AT_OPERATOR && literal->value() == OP_LITERAL ? literal->firstChild() : nullptr;
  if (!node) unsupported(value);
  std::string type;
  switch (node->type()) {
    case AI_NULL_LITERAL: type = "L;"; break;
    case AI_FLOAT_LITERAL: type = "F"; break;
    case AI_STRING_LITERAL: type = kString; break;
    case AI_BOOL_LITERAL:
    case AI_INT_LITERAL:
    case AI_CHAR_LITERAL:
    case AI_RID_LITERAL: type = "I"; break;
    default: vmFatal({"internal compiler error 3041"});
  }
  if (negate && type != "I" && type != "F") unsupported(value);
  code_->appendChild(ATree::copy(*node));
  if (negate) emit(value, type == "F" ? Op::FNEG : Op::INEG);
  return type;
}

void BodyCompiler::convertTo(const std::string& source, const std::string& target, const ATree& origin) {
  if (source == target) return;
  if (target == "F" && source == "I") return emit(origin, Op::I2F);
  if (target == "I" && source == "F") return emit(origin, Op::F2I);
  if (target == "I" || target == "F") return;
  if (source == "I" || source == "F") {
    if (target == kString) return emit(origin, source == "I" ? Op::I2S : Op::F2S);
    vmFatal({source == "I" ? "cannot cast int to non-string refrence" : "cannot cast float to non-string refrence",
             vm_.compilePosition()});
  }
  if (source == "L;") return;
  auto distance = [&](const std::string& from, const std::string& to) {
    const CCD* a = vm_.findDescriptor(from.c_str());
    const CCD* d = vm_.findDescriptor(to.c_str());
    if (a->kind == d->kind) return vm_.classDistance(*a, *d);
    if (a->kind == 0) return vm_.implementsInterface(*a, *d) ? 0 : 100;
    return 100;
  };
  if (distance(source, target) >= 0) return;
  if (distance(target, source) >= 0) {
    std::string name = target[0] == '[' ? target : target.substr(1, target.size() - 2);
    return emit(origin, Op::CAST, AT_POOL, c_.textTable.addClass(text(name)));
  }
  vmFatal({"no cast allowed between incompatible types", vm_.compilePosition()});
}

void BodyCompiler::unsupported(const ATree& node) {
  vm_.compileLine = node.line();
  vmFatal({"JVM::compileHook: statement not supported in this body", vm_.compilePosition()});
}

}  // namespace

void compileBodies(JavaMachine& vm, CompiledClass& k) {
  CCD& c = *k.ccd;
  BodyCompiler compiler(vm, k);
  for (size_t i = 0; i < c.staticMethods.size(); ++i)
    if (c.staticMethods[i].codeBlock != kNone) compiler.compileMethod(c.staticMethods[i], *k.staticParams[i]);
  for (size_t i = 0; i < c.instanceMethods.size(); ++i) {
    MethodRecord& m = c.instanceMethods[i];
    if (m.codeBlock == kNone) continue;
    if (m.codeBlock == c.instanceInit) compiler.compileInitializer(m.codeBlock, false);
    else compiler.compileMethod(m, *k.instanceParams[i]);
  }
  if (c.staticInit != kNone) compiler.compileInitializer(c.staticInit, true);
  c.codeBlocks.assign(k.bodies.size(), CodeBlock());
  for (size_t i = 0; i < k.bodies.size(); ++i) {
    ATree& body = *k.bodies[i];
    moveOperands(c.pool, body, c.textTable);
    CodeBlock& block = c.codeBlocks[i];
    for (ATree* op = body.firstChild(); op; op = op->next()) {
      block.lines.push_back({uint32_t(block.code.size()), uint32_t(op->line())});
      op->encode(block.code);
    }
  }
}

}  // namespace script
