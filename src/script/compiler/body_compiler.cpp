/*
 * Turns the syntax trees of a class's method bodies into flat instruction lists and then into byte
 * code. compileBodies drives it: one BodyCompiler walks each body, appending instruction nodes to
 * code_ while the expression methods answer the type descriptor of the value they leave. Types
 * often become known only after code has been emitted, so callers remember the last node as a mark
 * and later insert conversions or a receiver behind it, or drop what follows it. Jumps point at
 * label nodes until finish() turns them into byte offsets and puts the new list in the place of
 * the source tree. Only after that are operands moved to the constant pool and the nodes encoded.
 */
#include "script/compiler/body_compiler.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "script/compiler/compiler_support.h"
#include "script/compiler/method_descriptor.h"
#include "script/compiler/name_resolver.h"
#include "script/java_machine.h"

namespace script {

namespace {

// Descriptors here separate packages by dots, and a string operand is recognised by comparing its
// whole descriptor with this text.
const char* const kString = "Ljava.lang.String;";

// convertTo's flag of an explicit cast, beside 1 (compound assignment), 2 (plain
// assignment) and 4 (+=).
constexpr int kConvertExplicitCast = 8;

// The constructor-like calls share one operator number; the tag child tells this(...), super(...)
// and the field initialiser's call apart.
bool isConstructorCall(const ATree* node, uint16_t tag) {
  return node && node->type() == AT_OPERATOR && node->value() == OP_CONSTRUCTOR_CALL && node->findChild(tag);
}

// An if statement is an AT_GROUP as well; the AT_RETURN_VALUE marker at the end is what sets a
// return with a value apart.
bool isReturnValue(const ATree* statement) {
  return statement && statement->type() == AT_GROUP && statement->lastChild() &&
         statement->lastChild()->type() == AT_RETURN_VALUE;
}

// "(IF)V" gives "V"; a text without ')' gives an empty string.
std::string resultOf(const std::string& descriptor) {
  size_t close = descriptor.find(')');
  return close == std::string::npos ? std::string() : descriptor.substr(close + 1);
}

// "(IF)V" gives "(IF)"; a text without ')' is answered whole.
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
  // The search goes through the whole subtree, so a call nested in a block or a branch counts as
  // well.
  for (ATree* child = node.firstChild(); child; child = child->next())
    if (callsSuperFinalize(*child, names)) return true;
  return false;
}

// The null type "L;" also counts as a reference, so code that needs a class behind the descriptor
// has to test for it separately.
bool isReference(const std::string& t) { return !t.empty() && (t[0] == 'L' || t[0] == '['); }
bool isNumeric(const std::string& t) { return t == "I" || t == "F"; }

// {e1, ..., en}: AT_GROUP [e1, ..., en, ARRAY_INIT n], with a field's type behind.
bool isArrayInitializer(const ATree* node) {
  if (!node || node->type() != AT_GROUP) return false;
  // The whole list is searched, because ARRAY_INIT is not the last child when a field's type
  // follows it.
  for (const ATree* c = node->firstChild(); c; c = c->next())
    if (c->type() == AI_ARRAY_INIT) return true;
  return false;
}

bool isConditionalJump(const ATree* node) {
  return node && (node->type() == AI_JMP_NE || node->type() == AI_JMP_EQ || node->type() == AI_JMP_EQ2);
}

// The class name a reference descriptor stands for: arrays keep their descriptor.
std::string classNameOf(const std::string& descriptor) {
  // "Ljava.lang.String;" gives "java.lang.String", while "[I" stays as it is. The descriptor must
  // not be empty.
  return descriptor[0] == '[' ? descriptor : descriptor.substr(1, descriptor.size() - 2);
}

// The package of a dotted class name.
std::string packageOf(const std::string& className) {
  // "a.b.C" gives "a.b"; a name without a dot is in the unnamed package, given as an empty string.
  size_t dot = className.rfind('.');
  return dot == std::string::npos ? std::string() : className.substr(0, dot);
}

// A loop or switch the body walk is inside; break and continue jump to its labels.
struct Flow {
  bool loop;
  size_t depth;  // scopes open outside it
  ATree* breakLabel;
  // Null for a switch. A continue looks for the nearest loop and passes switches by, so it does
  // not pick this up.
  ATree* continueLabel;
};

// Where the first identifier of a name starts.
enum class From { Plain, Value, Super };

// What the identifiers of a name resolved to so far.
struct Path {
  std::string type;  // of the value, or "L" + class + ";" of a class reference
  bool isClass = false;
  // True where no object is at hand: for the first identifier in a static body, or right behind a
  // class name. An instance field met then is an error.
  bool staticContext = false;
};

// One object compiles the bodies of a class one after another. startBody() resets the emitted
// code, the flows and the labels, but not scopes_ or the flags, which compileMethod() and
// compileInitializer() set up themselves.
class BodyCompiler {
public:
  BodyCompiler(JavaMachine& vm, CompiledClass& k)
      : vm_(vm), k_(k), c_(*k.ccd), names_{vm, k.package, k.imports.get(), &k.ccd->textTable, {}} {}

  void compileMethod(MethodRecord& m, const ATree& params);
  void compileInitializer(uint32_t index, bool isStatic);

private:
  void constructorPrologue(ATree& block);
  void checkOverriding(const MethodRecord& m, const std::string& name, const std::string& descriptor);
  void enterParameters(const MethodRecord& m, const ATree& params);
  void endOfBody(ATree& block, const std::string& name, const std::string& descriptor);
  void startBody(const ATree& root);
  void finish(uint32_t index);

  // Statements.
  void statements(ATree& block);
  void statement(ATree& s);
  void innerBlock(ATree& block);
  void control(ATree& group, Flow* flow);
  void flow(ATree& s, bool loop);
  void localDeclaration(ATree& decl);
  void breakOrContinue(ATree& s);
  void bareReturn(const ATree& s);
  void returnValue(ATree& group);
  void clearLocals(const ATree& origin, int count);

  // Expressions: each emits its code and answers the type of its value.
  std::string value(ATree& e);
  std::string group(ATree& g);
  std::string operatorValue(ATree& op, bool used);
  std::string literal(const ATree& op);
  std::string conditional(ATree& op);
  std::string shortcut(ATree& op, Op result);
  std::string integral(ATree& op, Op instruction);
  std::string arithmetic(ATree& op);
  std::string shift(ATree& op, Op instruction);
  std::string relation(ATree& op);
  std::string unary(ATree& op);
  std::string assignment(ATree& e, bool used);
  std::string incDec(ATree& op, bool used);
  std::string call(ATree& op, bool used);
  std::string constructorCall(ATree& op);
  std::string cast(ATree& op);
  std::string newObject(ATree& op, bool used);
  std::string newArray(ATree& op);
  std::string instanceOf(ATree& op);
  std::string arrayInitializer(ATree& init, const std::string& type);

  // Names.
  Path path(ATree& name, From from, Path start, ATree* receiverMark, bool forCall);
  const CCD* classOf(const std::string& type, const ATree& origin);
  bool fieldOf(const CCD& start, const std::string& name, const FieldRecord*& field, const CCD*& owner);
  void checkAccess(uint32_t flags, const CCD& owner, const CCD& searched, const std::string& what,
                   const std::string& member);
  std::string invoke(ATree& op, const CCD& start, const std::string& name, ATree* before, ATree* receiverEnd,
                     bool hasReceiver, bool staticContext, Op special);

  // Conversions.
  std::string numericPromotion(const std::string& a, const std::string& b);
  std::string stringConversion(const std::string& a, const std::string& b);
  void convertTo(const std::string& source, const std::string& target, const ATree& origin, int flags = 0,
                 bool classGiven = true, ATree* after = nullptr);
  bool mayShareObject(const std::string& a, const std::string& b);

  [[noreturn]] void fail(std::initializer_list<std::string_view> pieces);
  [[noreturn]] void unsupported(const ATree& node);

  // Emission.
  ATree* emit(const ATree& origin, Op op) { return append(ATree::madeFor(origin, instructionNode(op))); }
  ATree* emit(const ATree& origin, Op op, uint16_t kind, int32_t value) {
    return append(ATree::madeFor(origin, instructionNode(op, kind), value));
  }
  ATree* append(ATree* node) {
    code_->appendChild(node);
    return node;
  }
  // A null mark means that no code had been emitted when the mark was taken, so the node belongs
  // at the very front.
  void insertAfter(ATree* mark, ATree* node) {
    if (mark) mark->insertAfter(node);
    else code_->prependChild(node);
  }
  void dropAfter(ATree* mark, ATree* end);
  ATree* label(const ATree* original);
  ATree* newLabel(const ATree& origin);
  void place(ATree* label);
  void jump(const ATree& original, ATree* target);
  void fixJumps();

  uint32_t text(const std::string& t) { return uint32_t(c_.textTable.addText(t.data(), int(t.size()))); }
  // Enters the class, the name with its type, and the member that joins them. The answer is a
  // text-table entry, good as an operand until compileBodies() runs moveOperands() over the
  // finished body.
  int32_t member(const std::string& cls, const std::string& name, const std::string& type) {
    uint32_t klass = uint32_t(c_.textTable.addClass(text(cls)));
    return c_.textTable.addMember(klass, uint32_t(c_.textTable.addNameAndType(text(name), text(type))));
  }
  int slotCount() const;
  const char* intern(const std::string& t) { return vm_.names().intern(t.c_str()); }

  JavaMachine& vm_;
  CompiledClass& k_;
  CCD& c_;
  NameContext names_;
  // The open blocks, innermost last. A variable's slot is the number of variables in the scopes
  // outside its own plus its index there.
  std::vector<LocalScope> scopes_;
  // The list being built. Its last child serves throughout as a mark for "everything emitted so
  // far", and is null while the list is empty.
  std::unique_ptr<ATree> code_;
  std::vector<Flow> flows_;
  // From a label node of the source tree to the label that stands for it in code_.
  std::unordered_map<const ATree*, ATree*> labels_;
  // Owns the labels that have been made but not yet put into the code; place() hands them over to
  // code_.
  std::vector<std::unique_ptr<ATree>> unplaced_;
  bool static_ = false;
  bool initializer_ = false;
  bool constructor_ = false;
  std::string result_;
  // The highest number of slots in use at one time in a method, stored as its localCount.
  int mostLocals_ = 0;
};

// The steps depend on each other: the prologue and endOfBody() edit the source tree and so come
// before statements() walks it, and the parameters must be in scope before a name is resolved.
void BodyCompiler::compileMethod(MethodRecord& m, const ATree& params) {
  std::string name = c_.text(m.name);
  std::string descriptor = c_.text(m.descriptor);
  ATree& root = *k_.bodies[m.codeBlock];
  ATree* block = root.firstChild();
  vm_.compileLine = block->line();
  if (name == "<init>") constructorPrologue(*block);
  checkOverriding(m, name, descriptor);
  startBody(root);
  static_ = m.flags & kFlagStatic;
  initializer_ = false;
  constructor_ = name == "<init>";
  result_ = resultOf(descriptor);
  if (!block->firstChild()) return finish(m.codeBlock);
  enterParameters(m, params);
  endOfBody(*block, name, descriptor);
  if (name == "finalize" && descriptor == "()V" && !callsSuperFinalize(*block, c_.textTable))
    vmFatal({"finalize() misses to call super.finalize()!", vm_.compilePosition()});
  // Start from the parameters, so that a method without local variables still reports their slots.
  mostLocals_ = slotCount();
  statements(*block);
  m.localCount = uint32_t(mostLocals_);
  // Frees the source tree, so block and root must not be used after this.
  finish(m.codeBlock);
}

// Field initialisers have no parameters. The scope stack is emptied, which makes path() skip the
// search for local variables and go straight to the fields, and the closing RETURN is added here
// because endOfBody() is not run.
void BodyCompiler::compileInitializer(uint32_t index, bool isStatic) {
  ATree& root = *k_.bodies[index];
  startBody(root);
  scopes_.clear();
  static_ = isStatic;
  initializer_ = true;
  constructor_ = false;
  result_.assign(1, 'V');
  ATree* body = root.firstChild();
  statements(*body);
  emit(body->lastChild() ? *body->lastChild() : *body, Op::RETURN);
  finish(index);
}

// Must run before the first node is emitted. Clearing labels_ matters because its keys point into
// the previous source tree, which finish() has destroyed.
void BodyCompiler::startBody(const ATree& root) {
  code_.reset(ATree::madeFor(root, AT_ROOT));
  flows_.clear();
  labels_.clear();
  unplaced_.clear();
}

// Assigning to the slot destroys the source tree and makes the flat list the body under the same
// index, so method records need no change.
void BodyCompiler::finish(uint32_t index) {
  fixJumps();
  k_.bodies[index] = std::move(code_);
}

// The parser opens every constructor with super() unless it calls this(...); the
// fields' initialiser runs right after it, and a class without superclass drops it.
void BodyCompiler::constructorPrologue(ATree& block) {
  ATree* first = block.firstChild();
  if (!isConstructorCall(first, AT_SUPER_CALL)) return;
  // Inserted before super() may be deleted, since super() marks the position. A constructor that
  // starts with this(...) has already returned above: the constructor it calls runs the
  // initialiser, and the fields would otherwise be set up twice.
  if (c_.instanceInit != kNone) first->insertAfter(makeConstructorCall(*first, AT_INIT_CALL));
  if (c_.superClass == kNone) delete first;
}

void BodyCompiler::checkOverriding(const MethodRecord& m, const std::string& name, const std::string& descriptor) {
  const CCD* super = vm_.superDescriptor(c_);
  if (!super) return;
  const CCD* found = nullptr;
  const MethodRecord* overridden = vm_.getMethod(*super, name.c_str(), descriptor.c_str(), &found);
  if (!overridden || !found) return;
  std::string other = found->text(overridden->descriptor) ? found->text(overridden->descriptor) : "";
  // The lookup also serves calls, where the parameters need only fit the arguments, so it can
  // answer a method with other parameter types. "(F)V" found for "(I)V" is an overload and not an
  // overridden method.
  if (paramsOf(other) != paramsOf(descriptor)) return;
  if (resultOf(other) != resultOf(descriptor))
    vmFatal({"Overriding method has different return type ", c_.name, ".", name, descriptor, "<->", other});
  if ((overridden->flags & kFlagStatic) != (m.flags & kFlagStatic))
    vmFatal({"Overriding method has different staticness ", c_.name, ".", name, descriptor});
}

// "this" first, then the parameters from the last to the first.
void BodyCompiler::enterParameters(const MethodRecord& m, const ATree& params) {
  // For an instance method m(a, b) the slots are this = 0, b = 1, a = 2; for a static one b = 0, a
  // = 1.
  scopes_.assign(1, LocalScope());
  LocalScope& scope = scopes_.front();
  // "this" has to get slot 0, because invoke() loads slot 0 when a call names no receiver.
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
  // The block must not be empty; compileMethod() has returned by then if it is.
  ATree* last = block.lastChild();
  std::string result = resultOf(descriptor);
  vm_.compileLine = last->line();
  if (name == "<init>" || result == "V") {
    // A written return at the end is enough; otherwise one is appended with the line of the last
    // statement.
    if (last->type() == AI_RETURN) return;
    if (isReturnValue(last)) vmFatal({"void method returning a value", vm_.compilePosition()});
    block.appendChild(ATree::madeFor(*last, AI_RETURN));
    return;
  }
  // There is no flow analysis: a body that ends in a loop or an if is rejected even if its
  // branches return a value.
  if (isReturnValue(last)) return;
  const char* what = last->type() == AI_RETURN ? "method not returning a value" : "missing 'return (expr)'";
  vmFatal({what, " at ", c_.name, ".", name});
}

// The number of variables in all open scopes, which is also the slot that the next declared
// variable gets.
int BodyCompiler::slotCount() const {
  int n = 0;
  for (const LocalScope& s : scopes_) n += s.size();
  return n;
}

void BodyCompiler::statements(ATree& block) {
  for (ATree* s = block.firstChild(); s; s = s->next()) statement(*s);
}

void BodyCompiler::statement(ATree& s) {
  vm_.compileLine = s.line();
  switch (s.type()) {
    case AI_RETURN: return bareReturn(s);
    case AT_BLOCK: return innerBlock(s);
    case AT_LOCAL_DECL: return localDeclaration(s);
    case AT_BREAK:
    case AT_CONTINUE: return breakOrContinue(s);
    case AT_EMPTY: return;
    case AT_LABEL: return place(label(&s));  // behind a for loop, inside the for's block
    case AT_LOOP: return flow(s, true);
    case AT_SWITCH: return flow(s, false);
    // With used false an assignment leaves nothing on the stack, so no POP follows.
    case AT_EXPR: assignment(s, false); return;
    case AT_GROUP:
      // Tested before control(), which would take the same AT_GROUP for an if statement.
      if (isReturnValue(&s)) return returnValue(s);
      return control(s, nullptr);
    case AT_OPERATOR: {
      int op = s.value();
      std::string type = operatorValue(s, false);
      // Calls, constructor calls and new take care of their unused value themselves.
      if (op != OP_CALL && op != OP_CONSTRUCTOR_CALL && op != OP_NEW && type != "V") emit(s, Op::POP);
      return;
    }
    default: unsupported(s);
  }
}

void BodyCompiler::innerBlock(ATree& block) {
  if (initializer_ && static_) vmFatal({"JVM::compileHook: block found in field initializer code"});
  scopes_.emplace_back();
  statements(block);
  // The count is needed after the scope is gone. Once it is popped, the next block uses the same
  // slot numbers again, so the variables have to be cleared at run time too.
  int count = scopes_.back().size();
  scopes_.pop_back();
  clearLocals(block.lastChild() ? *block.lastChild() : block, count);
}

// Emits code only and leaves scopes_ alone, so that breakOrContinue() can clear variables on its
// way out while the code behind the jump is still inside the same scopes. A count of 0 emits
// nothing.
void BodyCompiler::clearLocals(const ATree& origin, int count) {
  if (count == 1) emit(origin, Op::LOCAL_CLEAR);
  else if (count > 1) emit(origin, Op::LOCAL_CLEARN, AT_INT, count);
}

// The children of an if, a loop or a switch in order: labels, jumps, the values that
// a conditional jump tests (and the switch value), and statements. The statements of
// a switch body are in statement position: their values are not kept.
void BodyCompiler::control(ATree& group, Flow* flow) {
  // An if passes no flow, so its group must not hold a continue point.
  bool hasContinuePoint = group.findChild(AT_CONTINUE_POINT);
  for (ATree* c = group.firstChild(); c; c = c->next()) {
    uint16_t type = c->type();
    if (type == AT_LABEL) place(label(c));
    else if (isJump(type)) jump(*c, label(c->target()));
    else if (type == AI_POP) emit(*c, Op::POP);
    else if (type == AT_CONTINUE_POINT) place(flow->continueLabel);
    else if (isConditionalJump(c->next()) || (group.type() == AT_SWITCH && c == group.firstChild())) {
      // A child counts as a tested value because a conditional jump stands right behind it, or
      // because it heads a switch. Compiled as a statement instead, its value would be popped
      // before the jump could test it.
      vm_.compileLine = c->line();
      value(*c);
    } else {
      // A switch opens no scope of its own, and a jump to a later case would pass over the
      // LOCAL_CREATE that the slot numbers count on.
      if (type == AT_LOCAL_DECL && group.type() == AT_SWITCH) {
        vm_.compileLine = c->line();
        fail({"local variable declaration directly in a switch body (put the case into a block)"});
      }
      statement(*c);
    }
    // A loop without a continue point goes on right behind its first child. If that child is a
    // label, both labels end up with the same offset.
    if (flow && flow->loop && !hasContinuePoint && c == group.firstChild()) place(flow->continueLabel);
  }
}

void BodyCompiler::flow(ATree& s, bool loop) {
  // The scope count is taken before the body is compiled: scopes from this index on are the ones
  // that a break or continue has to clear.
  flows_.push_back({loop, scopes_.size(), newLabel(s), loop ? newLabel(s) : nullptr});
  // A copy and not a reference, because a nested loop or switch pushes onto flows_ and may move
  // its elements.
  Flow f = flows_.back();
  control(s, &f);
  flows_.pop_back();
  // Placed behind all code of the statement, after the entry has been popped.
  place(f.breakLabel);
}

// break leaves the nearest loop or switch, continue goes on with the nearest loop.
void BodyCompiler::breakOrContinue(ATree& s) {
  bool isBreak = s.type() == AT_BREAK;
  if (initializer_) fail({"JVM::compileHook: break/continue found field initializer code"});
  const Flow* target = nullptr;
  for (auto f = flows_.rbegin(); f != flows_.rend() && !target; ++f)
    if (isBreak || f->loop) target = &*f;
  if (!target) fail({"illegal 'break'"});
  // Adds up the scopes opened since the target was entered. With depth 2 and four open scopes, the
  // inner two holding 1 and 2 variables, the count is 3 and LOCAL_CLEARN 3 goes in front of the
  // jump.
  int count = 0;
  for (size_t i = target->depth; i < scopes_.size(); ++i) count += scopes_[i].size();
  clearLocals(s, count);
  ATree* j = emit(s, Op::JMP, AT_INT, 0);
  // The flow's labels already belong to the emitted code, so they are set directly and not looked
  // up through label().
  j->setTarget(isBreak ? target->breakLabel : target->continueLabel);
}

void BodyCompiler::localDeclaration(ATree& decl) {
  const ATree* typeNode = decl.findChild(AT_TYPE_REF);
  if (!typeNode) unsupported(decl);
  std::string type = c_.textTable.text(uint32_t(typeNode->value()));
  for (ATree* d = decl.firstChild(); d; d = d->next()) {
    if (d->type() != AT_DECLARATOR) continue;
    vm_.compileLine = d->line();
    const char* name = c_.textTable.text(uint32_t(d->value()));
    // Read before the variable is added; afterwards the count would already include it.
    int slot = slotCount();
    // The name enters the scope before its initialiser is compiled, so in int x = x + 1 the x on
    // the right is the new variable itself.
    if (!scopes_.back().add({intern(type), 0, name ? name : ""}))
      fail({"local variable redefinition (", name ? name : "", ")"});
    // Sibling blocks share slots, so this is a maximum and not a sum: one parameter and two blocks
    // with 2 and 3 variables give 1 + 3 = 4.
    mostLocals_ = std::max(mostLocals_, slot + 1);
    emit(*d, Op::LOCAL_CREATE);
    ATree* init = d->firstChild();
    if (!init) continue;
    // arrayInitializer() builds an array of exactly this type, so no conversion is needed.
    if (isArrayInitializer(init)) arrayInitializer(*init, type);
    else convertTo(value(*init), type, *init);
    emit(*d, Op::LOCAL_STORE, AT_INT, slot);
  }
}

void BodyCompiler::bareReturn(const ATree& s) {
  if (!constructor_ && result_ != "V") fail({"missing 'return (expr)'"});
  emit(s, Op::RETURN);
}

void BodyCompiler::returnValue(ATree& group) {
  if (constructor_) vmFatal({"'return (expr)' statement in constructor"});
  if (result_ == "V") fail({"void method returning a value!"});
  ATree* e = group.firstChild();
  // The conversion has to come before RETURN: return 1 in a float method gives INT_LITERAL 1, I2F,
  // RETURN.
  convertTo(value(*e), result_, *e);
  emit(*group.lastChild(), Op::RETURN);
}

// Emits the code of an expression whose value is wanted and answers the descriptor of that value.
// Callers use the descriptor to choose conversions and instructions.
std::string BodyCompiler::value(ATree& e) {
  switch (e.type()) {
    case AT_OPERATOR: return operatorValue(e, true);
    case AT_NAME: {
      // The current end of the code is the receiver mark: if the name turns out to reach a static
      // field, the loads emitted behind the mark are dropped.
      Path at = path(e, From::Plain, {}, code_->lastChild(), false);
      // A class has no value of its own.
      if (at.isClass) fail({"Cannot parse \"", dottedName(c_.textTable, &e), "\""});
      return at.type;
    }
    case AT_GROUP: return group(e);
    case AT_EXPR: return assignment(e, true);
    default: vmFatal({"internal compiler error 3300"});
  }
}

// Element accesses [index, array, ARRAY_ACCESS], member accesses [primary,
// AT_EXPR_MEMBER [name]] and super.name [AT_SUPER_MEMBER [name]].
std::string BodyCompiler::group(ATree& g) {
  std::string type;
  // Taken before the primary is compiled, so that a static field reached through it can drop the
  // primary's code.
  ATree* mark = code_->lastChild();
  for (ATree* c = g.firstChild(); c; c = c->next()) {
    if (c->type() == AI_ARRAY_ACCESS) {
      if (type.empty() || type[0] != '[') fail({"Field access on primitive variable"});
      emit(*c, Op::ARRAY_ACCESS);
      // One access takes off one dimension: "[[I" becomes "[I".
      type = type.substr(1);
    } else if (c->type() == AI_EMPTYDIMS) {
      append(ATree::copy(*c));
    } else if (c->type() == AT_EXPR_MEMBER) {
      type = path(*c->firstChild(), From::Value, {type, false, false}, mark, false).type;
    } else if (c->type() == AT_SUPER_MEMBER) {
      type = path(*c->firstChild(), From::Super, {}, mark, false).type;
    } else {
      // In an element access the index comes first and its type is overwritten by the array's, so
      // at ARRAY_ACCESS type holds the array type.
      type = value(*c);
    }
  }
  return type;
}

// Increments, calls and new obey used themselves. The other value operators leave their value in
// either case, and statement() pops it.
std::string BodyCompiler::operatorValue(ATree& op, bool used) {
  vm_.compileLine = op.line();
  switch (op.value()) {
    case OP_LITERAL: return literal(op);
    case OP_CONDITIONAL: return conditional(op);
    case OP_OROR: return shortcut(op, Op::OROR);
    case OP_ANDAND: return shortcut(op, Op::ANDAND);
    case OP_OR: return integral(op, Op::OR);
    case OP_XOR: return integral(op, Op::XOR);
    case OP_AND: return integral(op, Op::AND);
    case OP_MOD: return integral(op, Op::MOD);
    case OP_NE:
    case OP_EQ:
    case OP_GE:
    case OP_LE:
    case OP_GT:
    case OP_LT: return relation(op);
    case OP_USHR: return shift(op, Op::LSR);
    case OP_SHR: return shift(op, Op::ASR);
    case OP_SHL: return shift(op, Op::ASL);
    case OP_SUB:
    case OP_ADD:
    case OP_DIV:
    case OP_MUL: return arithmetic(op);
    case OP_COMPLEMENT:
    case OP_NOT:
    case OP_NEGATE: return unary(op);
    case OP_POST_INC:
    case OP_POST_DEC:
    case OP_PRE_INC:
    case OP_PRE_DEC: return incDec(op, used);
    case OP_CALL: return call(op, used);
    case OP_CONSTRUCTOR_CALL: return constructorCall(op);
    case OP_CAST: return cast(op);
    case OP_NEW: return newObject(op, used);
    case OP_NEW_ARRAY: return newArray(op);
    case OP_INSTANCEOF: return instanceOf(op);
    default: vmFatal({"internal compiler error 3240"});
  }
}

std::string BodyCompiler::literal(const ATree& op) {
  const ATree* node = op.firstChild();
  std::string type;
  switch (node ? node->type() : 0) {
    // Null gets the descriptor "L;", a reference without a class name, which convertTo() lets
    // through to other reference types.
    case AI_NULL_LITERAL: type = "L;"; break;
    case AI_FLOAT_LITERAL: type = "F"; break;
    case AI_STRING_LITERAL: type = kString; break;
    case AI_BOOL_LITERAL:
    case AI_INT_LITERAL:
    case AI_CHAR_LITERAL:
    case AI_RID_LITERAL: type = "I"; break;
    default: vmFatal({"internal compiler error 3041"});
  }
  // A copy, because the source tree still owns the literal.
  append(ATree::copy(*node));
  return type;
}

// [c, JMP_NE -> L1, x, JMP -> L2, L1, y, L2]: both branches must have one type.
std::string BodyCompiler::conditional(ATree& op) {
  std::vector<std::string> types;
  for (ATree* c = op.firstChild(); c; c = c->next()) {
    if (c->type() == AT_LABEL) place(label(c));
    else if (isJump(c->type())) jump(*c, label(c->target()));
    else types.push_back(value(*c));
  }
  // The condition and the two branches make three values.
  if (types.size() != 3) unsupported(op);
  // The descriptors are compared as text without promotion, so c ? 1 : 2.0f is refused, and so is
  // a null branch beside a string.
  if (types[1] != types[2]) fail({"Conditional expression: result branches must be of same type"});
  return types[1];
}

// [a, SHORTCUT_*, JMP -> L, b, L] gives a, SHORTCUT_*, JMP -> L, b, the operator, L.
std::string BodyCompiler::shortcut(ATree& op, Op result) {
  for (ATree* c = op.firstChild(); c; c = c->next()) {
    if (c->type() == AT_LABEL) {
      // Emitted before the label is placed, so a jump that skips b also skips the operator behind
      // it.
      emit(op, result);
      place(label(c));
    } else if (isJump(c->type())) {
      jump(*c, label(c->target()));
    } else if (c->type() == AI_SHORTCUT_AND || c->type() == AI_SHORTCUT_OR) {
      append(ATree::copy(*c));
    } else {
      value(*c);
    }
  }
  return "I";
}

std::string BodyCompiler::integral(ATree& op, Op instruction) {
  ATree* left = op.firstChild();
  std::string a = value(*left);
  std::string b = value(*left->next());
  // Promotion answers "F" as soon as one side is a float, so 5 % 2.0f is refused. Two ints need no
  // conversion.
  if (numericPromotion(a, b) != "I") fail({"non-integral operands"});
  emit(op, instruction);
  return "I";
}

std::string BodyCompiler::arithmetic(ATree& op) {
  ATree* left = op.firstChild();
  std::string a = value(*left);
  // The left operand may need a conversion that is known only once the right one has been typed;
  // this mark is the place to insert it. For 1 + 2.5f the result is INT_LITERAL 1, I2F,
  // FLOAT_LITERAL 2.5, FADD.
  ATree* mark = code_->lastChild();
  std::string b = value(*left->next());
  // Only + can join strings. An empty answer means that neither side is a string, and the operands
  // are promoted as numbers.
  std::string type = op.value() == OP_ADD ? stringConversion(a, b) : std::string();
  if (type.empty()) type = numericPromotion(a, b);
  convertTo(b, type, op);
  convertTo(a, type, op, 0, true, mark);
  bool f = type == "F";
  switch (op.value()) {
    case OP_SUB: emit(op, f ? Op::FSUB : Op::ISUB); break;
    case OP_ADD: emit(op, type == kString ? Op::SADD : f ? Op::FADD : Op::IADD); break;
    case OP_DIV: emit(op, f ? Op::FDIV : Op::IDIV); break;
    default: emit(op, f ? Op::FMUL : Op::IMUL); break;
  }
  return type;
}

std::string BodyCompiler::shift(ATree& op, Op instruction) {
  ATree* left = op.firstChild();
  std::string a = value(*left);
  std::string b = value(*left->next());
  // The sides are not promoted together: the left one must be an int and gives the result type,
  // while a float count is converted to int.
  if (a != "I" || !isNumeric(b)) fail({"non-integral operand"});
  convertTo(b, "I", op);
  emit(op, instruction);
  return "I";
}

std::string BodyCompiler::relation(ATree& op) {
  ATree* left = op.firstChild();
  std::string a = value(*left);
  ATree* mark = code_->lastChild();
  std::string b = value(*left->next());
  // The index into both tables below, which rely on the enum's order: OP_NE gives 0, OP_EQ 1 and
  // OP_LT 5. Reordering either the enum or a table would select the wrong instruction.
  int i = op.value() - OP_NE;  // NE EQ GE LE GT LT
  if (isReference(a) || a == "L;" || isReference(b) || b == "L;") {
    if (a == "I") fail({"Relation expression error: cannot compare integer against reference"});
    if (a == "F") fail({"Relation expression error: cannot compare float against reference"});
    if (isNumeric(b)) fail({"Relation expression error: cannot compare primitive against reference"});
    // References can be compared for identity only, that is with indexes 0 and 1. They share INE
    // and IEQ with the ints.
    if (i > 1) fail({"Relation expression error: invalid relation type for references"});
    emit(op, i == 0 ? Op::INE : Op::IEQ);
    return "I";
  }
  std::string type = numericPromotion(a, b);
  convertTo(b, type, op);
  convertTo(a, type, op, 0, true, mark);
  static const Op ints[] = {Op::INE, Op::IEQ, Op::IGE, Op::ILE, Op::IGT, Op::ILT};
  static const Op floats[] = {Op::FNE, Op::FEQ, Op::FGE, Op::FLE, Op::FGT, Op::FLT};
  emit(op, type == "F" ? floats[i] : ints[i]);
  return "I";
}

std::string BodyCompiler::unary(ATree& op) {
  std::string type = value(*op.firstChild());
  if (op.value() == OP_NOT) {
    emit(op, Op::EXCLAMATION);
    return "I";
  }
  if (op.value() == OP_COMPLEMENT) {
    if (type != "I") fail({"Cannot NOT type ", type});
    emit(op, Op::NOT);
    return "I";
  }
  if (!isNumeric(type)) fail({"Cannot NEG type ", type});
  emit(op, type == "F" ? Op::FNEG : Op::INEG);
  return type;
}

// The store instruction that writes where a load read, with the copy that keeps the
// stored value under the store's operands.
struct Store {
  Op op;
  Op copy;
};

bool storeFor(const ATree* load, Store& store) {
  if (!load) return false;
  // The low byte is the opcode; the operand kind in the top bits would keep a LOCAL_LOAD node from
  // matching.
  switch (Op(load->type() & 0xFF)) {
    case Op::LOCAL_LOAD: store = {Op::LOCAL_STORE, Op::DUP}; return true;
    case Op::FIELD_REF_QUICK: store = {Op::PUTFIELD_QUICK, Op::DUP}; return true;
    case Op::FIELD_REF_STATIC: store = {Op::PUTFIELD_STATIC, Op::DUP}; return true;
    // The object lies under the value, so the copy has to go below two entries. For an array
    // element, index and array lie there, hence DUP_X2, while locals and static fields have
    // nothing under the value.
    case Op::FIELD_REF_INSTANCE: store = {Op::PUTFIELD_INSTANCE, Op::DUP_X1}; return true;
    case Op::ARRAY_ACCESS: store = {Op::ARRAY_STORE, Op::DUP_X2}; return true;
    default: return false;
  }
}

// The target's load, emitted as for reading: = drops it; a compound operator keeps it
// and shares the object (DUP) or array and index (DUP2) between load and store.
ATree* targetLoad(ATree* load, Store& store, bool keep) {
  if (!storeFor(load, store)) return nullptr;
  // The copy is not emitted. It carries the operand kind and the slot or member over to the store
  // instruction, and the caller owns it. It is taken first because the load may be deleted below.
  ATree* copy = ATree::madeFor(*load, load->type(), load->value());
  if (keep && store.op == Op::PUTFIELD_INSTANCE) load->insertBefore(ATree::madeFor(*load, instructionNode(Op::DUP)));
  // For a[i] += 2 the code becomes i, a, DUP2, ARRAY_ACCESS, INT_LITERAL 2, IADD, ARRAY_STORE: the
  // load uses up one pair and the store the other.
  if (keep && store.op == Op::ARRAY_STORE) load->insertBefore(ATree::madeFor(*load, instructionNode(Op::DUP2)));
  if (!keep) delete load;
  return copy;
}

// AT_EXPR [AT_GROUP [target, value], AT_OPERATOR op] or AT_EXPR [++/-- operator].
std::string BodyCompiler::assignment(ATree& e, bool used) {
  ATree* first = e.firstChild();
  if (first && first->type() == AT_OPERATOR) return incDec(*first, used);
  ATree* target = first ? first->firstChild() : nullptr;
  ATree* val = target ? target->next() : nullptr;
  if (!val || !e.lastChild() || e.lastChild()->type() != AT_OPERATOR) unsupported(e);
  int op = e.lastChild()->value();
  // The target is compiled as if it were read, which yields its type and leaves the load as the
  // last node. An expression that ends in another instruction, such as a call, is no valid target.
  std::string t = value(*target);
  Store store{};
  std::unique_ptr<ATree> storeNode(targetLoad(code_->lastChild(), store, op != OP_ASSIGN));
  if (!storeNode) fail({"invalid assignment target"});
  std::string v;
  if (isArrayInitializer(val)) {
    // Only a field's initialiser carries its declared type.
    if (val->lastChild()->type() != AT_TYPE_REF || op != OP_ASSIGN)
      fail({"array initializer outside a declaration"});
    v = arrayInitializer(*val, c_.textTable.text(uint32_t(val->lastChild()->value())));
  } else {
    v = value(*val);
  }
  // Plain assignment passes 1 + 2, += passes 1 + 4 and the other operators 1. The value takes the
  // target's type before the operator runs, so s += 1 on a string emits I2S and then SADD.
  convertTo(v, t, *val, op == OP_ASSIGN ? 3 : op == OP_ADD_ASSIGN ? 5 : 1);
  if (op != OP_ASSIGN) {
    // NA0 stands for "no instruction fits" until the tests below have chosen one.
    Op instruction = Op::NA0;
    static const Op ints[] = {Op::IMUL, Op::IDIV, Op::MOD, Op::IADD, Op::ISUB, Op::ASL, Op::ASR, Op::LSR,
                              Op::AND, Op::XOR, Op::OR};
    // The table follows the enum from OP_MUL_ASSIGN on: OP_SHL_ASSIGN gives 5 and selects ASL,
    // OP_USHR_ASSIGN gives 7 and selects LSR.
    int i = op - OP_MUL_ASSIGN;
    if (t == "I") instruction = ints[i];
    else if (t == "F" && op == OP_MUL_ASSIGN) instruction = Op::FMUL;
    else if (t == "F" && op == OP_DIV_ASSIGN) instruction = Op::FDIV;
    else if (t == "F" && op == OP_ADD_ASSIGN) instruction = Op::FADD;
    else if (t == "F" && op == OP_SUB_ASSIGN) instruction = Op::FSUB;
    else if (t == kString && op == OP_ADD_ASSIGN) instruction = Op::SADD;
    if (instruction == Op::NA0) {
      bool shiftOp = op == OP_SHL_ASSIGN || op == OP_SHR_ASSIGN || op == OP_USHR_ASSIGN;
      if (shiftOp) fail({"non-integral operand"});
      if (t == "F") fail({"non-integral operands"});
      // The target is neither int nor float here, so this call is made for the message it fails
      // with.
      numericPromotion(t, v);
      fail({"non-integral operands"});
    }
    emit(e, instruction);
  }
  // The store uses up the value, so an outer expression, as in a = b = 1, needs a copy made before
  // it.
  if (used) emit(e, store.copy);
  emit(e, store.op, storeNode->kind(), storeNode->value());
  return t;
}

std::string BodyCompiler::incDec(ATree& op, bool used) {
  std::string t = value(*op.firstChild());
  if (!isNumeric(t)) fail({"Cannot INC/DEC type ", t});
  Store store{};
  // The load is kept, since the old value is needed, and the object or array operands are doubled
  // for the store.
  std::unique_ptr<ATree> storeNode(targetLoad(code_->lastChild(), store, true));
  if (!storeNode) fail({"invalid assignment target"});
  bool inc = op.value() == OP_POST_INC || op.value() == OP_PRE_INC;
  bool post = op.value() == OP_POST_INC || op.value() == OP_POST_DEC;
  Op step = t == "F" ? (inc ? Op::FINC : Op::FDEC) : (inc ? Op::IINC : Op::IDEC);
  // The place of the copy is the difference between the two forms: x++ gives LOCAL_LOAD, DUP,
  // IINC, LOCAL_STORE and leaves the old value, ++x gives LOCAL_LOAD, IINC, DUP, LOCAL_STORE and
  // leaves the new one.
  if (used && post) emit(op, store.copy);
  emit(op, step);
  if (used && !post) emit(op, store.copy);
  emit(op, store.op, storeNode->kind(), storeNode->value());
  return t;
}

// [operand, type]: the operand converted to the type as an assignment would.
std::string BodyCompiler::cast(ATree& op) {
  ATree* type = op.lastChild();
  if (!type || (type->type() != AT_TYPE_REF && type->type() != AT_CLASS_REF) || type == op.firstChild())
    fail({"Invalid Cast Expression"});
  std::string target = c_.textTable.text(uint32_t(type->value()));
  convertTo(value(*op.firstChild()), target, op, kConvertExplicitCast);
  // The target type is the answer even if no instruction was needed, so later lookups start from
  // the type that was written.
  return target;
}

const CCD* BodyCompiler::classOf(const std::string& type, const ATree& origin) {
  vm_.compileLine = origin.line();
  // Null has no class to search, so its type is refused along with the primitives.
  if (!isReference(type) || type == "L;") fail({"Field access on primitive variable"});
  return vm_.findDescriptor(type.c_str());
}

bool BodyCompiler::fieldOf(const CCD& start, const std::string& name, const FieldRecord*& field,
                           const CCD*& owner) {
  // The nearest class wins, so a field hides one of the same name in a superclass. Only the
  // superclass chain is searched, and field and owner stay untouched if nothing is found.
  for (const CCD* c = &start; c; c = vm_.superDescriptor(*c))
    for (const auto* list : {&c->instanceFields, &c->staticFields})
      for (const FieldRecord& f : *list)
        if (name == c->text(f.name)) {
          field = &f;
          owner = c;
          return true;
        }
  return false;
}

// Members that are not public, found by a search that did not start in this class.
// An interface's members are public whether written so or not.
void BodyCompiler::checkAccess(uint32_t flags, const CCD& owner, const CCD& searched, const std::string& what,
                               const std::string& member) {
  if ((flags & MOD_PUBLIC) || owner.kind == 1 || &searched == &c_) return;
  bool field = what == "field";
  if (flags & MOD_PRIVATE) fail({"Cannot access private ", what, " ", member});
  bool otherPackage = packageOf(owner.name) != k_.package;
  // Fields are measured against the class that declares them, methods against the class where the
  // search began. A negative distance means that this class does not derive from it.
  bool derived = vm_.classDistance(c_, field ? owner : searched) >= 0;
  if (flags & MOD_PROTECTED) {
    if (field && otherPackage) fail({"Cannot access non-public field from another package ", member});
    if (!derived) fail({"Cannot access protected ", what, " ", member});
    return;
  }
  // Reached by members without an access modifier, which are open to their own package.
  if (otherPackage) fail({"Cannot access non-public ", what, " from another package ", member});
}

// Resolves the identifiers of a name left to right, emitting the loads; with forCall
// the last identifier is left to the call. Nodes emitted after receiverMark are the
// receiver, dropped when a static member is reached.
Path BodyCompiler::path(ATree& name, From from, Path at, ATree* receiverMark, bool forCall) {
  std::vector<ATree*> ids;
  for (ATree* id = name.firstChild(); id; id = id->next()) ids.push_back(id);
  if (ids.empty()) unsupported(name);
  if (from == From::Plain) at.staticContext = static_;
  for (size_t i = 0; i < ids.size(); ++i) {
    ATree& id = *ids[i];
    vm_.compileLine = id.line();
    std::string written = c_.textTable.text(uint32_t(id.value()));
    bool last = i + 1 == ids.size();
    // For a call of one plain name this leaves at once with an empty type, which call() reads as a
    // method of this class.
    if (forCall && last) break;
    if (i == 0 && from == From::Plain && !scopes_.empty()) {
      // Starts at the end of all slots and moves back by a scope's size, so that slot is the first
      // one of the scope being searched. With scopes of 3 and 2 variables, index 1 of the inner
      // one is slot 5 - 2 + 1 = 4.
      int slot = slotCount();
      for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s) {
        slot -= s->size();
        int index = s->find(written);
        if (index < 0) continue;
        emit(id, Op::LOCAL_LOAD, AT_INT, slot + index);
        at = {s->get(index).type, false, false};
        break;
      }
      // A local variable was found, and it hides a field of the same name.
      if (!at.type.empty()) continue;
    }
    const CCD* searched = i == 0 && from == From::Plain ? &c_
                          : i == 0 && from == From::Super ? vm_.superDescriptor(c_)
                                                          : classOf(at.type, id);
    const FieldRecord* field = nullptr;
    const CCD* owner = nullptr;
    if (searched && fieldOf(*searched, written, field, owner)) {
      std::string where = owner->name + "." + written;
      checkAccess(field->flags, *owner, *searched, "field", where);
      std::string type = owner->text(field->type);
      int32_t constant = member(owner->name, written, type);
      if (field->flags & kFlagStatic) {
        // A static field needs no object: for obj.next.COUNT the loads of obj and next are dropped
        // and only the static load stays.
        dropAfter(receiverMark, code_->lastChild());
        emit(id, Op::FIELD_REF_STATIC, AT_POOL, constant);
      } else {
        if (at.staticContext) fail({"Invalid static access to instance field ", where});
        // A field of this object is loaded without an object on the stack; a field of another
        // value takes the object that the code before it left there.
        bool own = i == 0 && from != From::Value;
        emit(id, own ? Op::FIELD_REF_QUICK : Op::FIELD_REF_INSTANCE, AT_POOL, constant);
      }
      at = {type, false, false};
      continue;
    }
    if (i > 0 || from != From::Plain)
      fail({"Unknown field name \"", searched ? searched->name : at.type, ".", written, "\""});
    // Neither a variable nor a field, and a lone class name has no value.
    if (last) fail({"Cannot parse \"", written, "\""});
    // Adds identifiers until the name is a class: java.lang.Math.abs(x) tries "java", "java.lang"
    // and "java.lang.Math". For a call the last identifier is held back as the method name. The
    // outer index moves along, so the walk goes on behind the class name.
    for (;;) {
      std::string full = resolveClassName(names_, written, false);
      if (!full.empty()) {
        at = {"L" + full + ";", true, true};
        break;
      }
      if (++i + (forCall ? 1 : 0) >= ids.size()) fail({"Unknown class or name \"", written, "\""});
      written += std::string(".") + c_.textTable.text(uint32_t(ids[i]->value()));
    }
  }
  return at;
}

// Deletes the nodes behind mark up to and including end; a null mark means from the front of the
// code. If end equals mark, nothing was emitted between them and nothing is deleted.
void BodyCompiler::dropAfter(ATree* mark, ATree* end) {
  if (end == mark) return;
  for (ATree* n = mark ? mark->next() : code_->firstChild(); n;) {
    ATree* next = n == end ? nullptr : n->next();
    delete n;
    n = next;
  }
}

// [arguments..., AT_ARGS_END n, receiver?, call tag, AT_NAME].
std::string BodyCompiler::call(ATree& op, bool used) {
  ATree* argsEnd = op.findChild(AT_ARGS_END);
  ATree* name = op.lastChild();
  ATree* tag = name ? name->prev() : nullptr;
  if (!argsEnd || !tag || name->type() != AT_NAME) unsupported(op);
  // Everything emitted behind this node before invoke() runs is the receiver. It also marks where
  // "this" is inserted if there is none.
  ATree* before = code_->lastChild();
  Path at;
  From from = From::Plain;
  bool hasReceiver = false;
  // Nodes between the argument end and the tag are a receiver expression, as in f().g(). A
  // receiver written as a name is instead part of AT_NAME and is loaded by path().
  if (tag->type() == AT_CALL_MEMBER && tag->prev() != argsEnd) {
    for (ATree* r = argsEnd->next(); r != tag; r = r->next()) at.type = value(*r);
    from = From::Value;
    hasReceiver = true;
  } else if (tag->type() == AT_CALL_SUPER) {
    from = From::Super;
  }
  at = path(*name, from, at, before, true);
  // Loads that path() added, as for a in a.f(), are a receiver too. A class name adds none.
  hasReceiver = hasReceiver || (code_->lastChild() != before && !at.isClass);
  const CCD* start = from == From::Super && name->childCount() == 1 ? vm_.superDescriptor(c_)
                     : at.type.empty()                            ? &c_
                                                                  : classOf(at.type, op);
  if (!start) unsupported(op);
  std::string method = c_.textTable.text(uint32_t(name->lastChild()->value()));
  // With no type the method is one of this class, and the body's own staticness decides.
  bool staticContext = at.type.empty() ? static_ : at.staticContext;
  std::string result = invoke(op, *start, method, before, code_->lastChild(), hasReceiver, staticContext,
                              from == From::Super ? Op::INVOKESPECIAL : Op::NA0);
  // Emitted without a look at the result type, so a call instruction is taken to leave one entry
  // for void methods as well.
  if (!used) emit(op, Op::POP);
  return result;
}

// this(...), super(...) and the call of the field initialiser <i>.
std::string BodyCompiler::constructorCall(ATree& op) {
  bool super = op.findChild(AT_SUPER_CALL);
  const char* name = op.findChild(AT_INIT_CALL) ? "<i>" : "<init>";
  const CCD* start = super ? vm_.superDescriptor(c_) : &c_;
  if (!start) unsupported(op);
  ATree* before = code_->lastChild();
  // Passing the same node as start and end says that no receiver was emitted, so invoke() loads
  // "this" in front of the arguments.
  invoke(op, *start, name, before, before, false, false, Op::INVOKESPECIAL);
  return "V";
}

// The arguments (the nodes before AT_ARGS_END), the method found for their types, the
// receiver (this when there is none) and the call instruction.
std::string BodyCompiler::invoke(ATree& op, const CCD& start, const std::string& name, ATree* before,
                                 ATree* receiverEnd, bool hasReceiver, bool staticContext, Op special) {
  // Each argument's type with the last node of its code. The parameter types are known only after
  // the lookup, and conversions are then inserted behind these nodes.
  std::vector<std::pair<std::string, ATree*>> args;
  std::string requested = "(";
  for (ATree* a = op.firstChild(); a && a->type() != AT_ARGS_END; a = a->next()) {
    std::string t = value(*a);
    args.push_back({t, code_->lastChild()});
    requested += t;
  }
  requested += ")";
  vm_.compileLine = op.line();
  const CCD* found = nullptr;
  // The request holds the argument types alone, "(II)" for f(1, 2), because the result type is not
  // known yet. The method found may take other types, such as floats.
  const MethodRecord* m = vm_.getMethod(start, name.c_str(), intern(requested), &found);
  if (!m || !found) fail({"Method call error: ", name, requested});
  std::string where = start.name + "." + name + requested;
  bool isStatic = m->flags & kFlagStatic;
  // Constructor calls and calls through super are exempt from this test, since they pass a special
  // instruction.
  if (!isStatic && staticContext && special == Op::NA0)
    fail({"Invalid static access to instance method ", where});
  checkAccess(m->flags, *found, start, "method", where);
  std::string descriptor = found->text(m->descriptor);
  MethodDescriptor parsed(vm_.names(), intern(descriptor));
  // The lookup has already matched the classes, so classGiven is false and only numbers get
  // conversions: for f(1, 2) and "(FF)V" an I2F goes behind each literal.
  for (size_t i = args.size(); i-- > 0;)
    convertTo(args[i].first, parsed.paramType(int(i)), op, 0, false, args[i].second);
  // The arguments lie behind receiverEnd, so dropping the receiver leaves them in place. A missing
  // receiver is inserted in front of them as a load of slot 0.
  if (isStatic) dropAfter(before, receiverEnd);
  else if (!hasReceiver) insertAfter(before, ATree::madeFor(op, instructionNode(Op::LOCAL_LOAD, AT_INT), 0));
  Op instruction = special != Op::NA0 ? special : isStatic ? Op::INVOKESTATIC : Op::INVOKE;
  // The entry names the class that declares the method, which may be a superclass of the one
  // searched.
  emit(op, instruction, AT_POOL, member(found->name, name, descriptor));
  return parsed.returnType();
}

// [arguments..., AT_ARGS_END n, AT_NEW_CALL, AT_NAME]: NEW, its copy when the value
// is used, the arguments and the constructor.
std::string BodyCompiler::newObject(ATree& op, bool used) {
  ATree* name = op.lastChild();
  if (!name || name->type() != AT_NAME) unsupported(op);
  vm_.compileLine = op.line();
  std::string written = dottedName(c_.textTable, name);
  std::string full = resolveClassName(names_, written, false);
  if (full.empty()) fail({"no such class ", written});
  const CCD* cls = vm_.findDescriptor(full.c_str());
  ATree* before = code_->lastChild();
  emit(op, Op::NEW, AT_POOL, c_.textTable.addClass(text(full)));
  // The constructor uses up one reference, so a value that is wanted needs a second: new A(1)
  // gives NEW, DUP, INT_LITERAL 1, INVOKESPECIAL. Without DUP nothing is left over and no POP is
  // needed.
  if (used) emit(op, Op::DUP);
  // The reference from NEW is the receiver, so "this" must not be loaded.
  invoke(op, *cls, "<init>", before, code_->lastChild(), true, false, Op::INVOKESPECIAL);
  return "L" + full + ";";
}

// Behind the sized dimensions and EMPTYDIMS: [the array type].
std::string BodyCompiler::newArray(ATree& op) {
  const ATree* type = op.firstChild();
  if (!type || type->type() != AT_TYPE_REF) unsupported(op);
  // The dimensions are already on the stack: group() compiles them from the siblings in front of
  // this node.
  emit(op, Op::NEWARRAY, AT_POOL, type->value());
  return c_.textTable.text(uint32_t(type->value()));
}

// [value, the class name].
std::string BodyCompiler::instanceOf(ATree& op) {
  ATree* type = op.lastChild();
  if (!type || type == op.firstChild()) unsupported(op);
  if (!isReference(value(*op.firstChild()))) fail({"instanceof on primitive value"});
  emit(op, Op::INSTANCEOF, AT_POOL, type->value());
  return "I";
}

// The elements converted to the element type, the count, -1 for each further
// dimension, the array and ARRAY_INIT storing the elements into it.
std::string BodyCompiler::arrayInitializer(ATree& init, const std::string& type) {
  if (type.empty() || type[0] != '[') fail({"array initializer for a non-array type ", type});
  std::string element = type.substr(1);
  // Present because callers test isArrayInitializer() first. The loop stops here, which keeps a
  // field's type behind it from being compiled as an element.
  ATree* end = init.findChild(AI_ARRAY_INIT);
  int count = 0;
  for (ATree* e = init.firstChild(); e != end; e = e->next(), ++count) {
    if (isArrayInitializer(e)) fail({"array initializer outside a declaration"});
    convertTo(value(*e), element, *e);
  }
  // For {1, 2} and "[I" the code is 1, 2, INT_LITERAL 2, NEWARRAY, ARRAY_INIT 2. With "[[I" one -1
  // follows the count.
  emit(*end, Op::INT_LITERAL, AT_INT, count);
  for (size_t d = 1; d < type.size() && type[d] == '['; ++d) emit(*end, Op::INT_LITERAL, AT_INT, -1);
  emit(*end, Op::NEWARRAY, AT_POOL, int32_t(text(type)));
  emit(*end, Op::ARRAY_INIT, AT_INT, count);
  // The null type passes as a reference in convertTo(), so the new array is not checked against
  // its own declared type.
  return "L;";
}

std::string BodyCompiler::numericPromotion(const std::string& a, const std::string& b) {
  if (isNumeric(a) && isNumeric(b)) return a == "F" || b == "F" ? "F" : "I";
  if (a == "I") fail({"JVM::numericPromotion: cannot promote int to ", b});
  if (a == "F") fail({"JVM::numericPromotion: cannot promote float to ", b});
  fail({"JVM::numericPromotion: cannot promote ", a, " to ", b});
}

std::string BodyCompiler::stringConversion(const std::string& a, const std::string& b) {
  if (a != kString && b != kString) return "";
  const std::string& other = a == kString ? b : a;
  // Only strings and numbers can be joined; a null literal or another object beside a string is
  // refused.
  if (other != kString && !isNumeric(other))
    fail({"JVM::stringConversion: cannot convert ", other, " to ", kString});
  return kString;
}

void BodyCompiler::convertTo(const std::string& source, const std::string& target, const ATree& origin, int flags,
                             bool classGiven, ATree* after) {
  // Puts the conversion at the end of the code, or behind after if the value it belongs to is
  // followed by other code.
  auto put = [&](Op op, uint16_t kind = 0, int32_t value = 0) {
    ATree* node = ATree::madeFor(origin, instructionNode(op, kind), value);
    if (after) after->insertAfter(node);
    else append(node);
  };
  // Tested before equality, so that a void value is not accepted where void is the target.
  if (source == "V") fail({"trying to use a void value"});
  if (source == target) return;
  if (target == "F" && source == "I") return put(Op::I2F);
  if (target == "I" && source == "F") return put(Op::F2I);
  if (isNumeric(target) || target == "V" || target.empty()) return;
  if (isNumeric(source)) {
    if (target == kString) return put(source == "I" ? Op::I2S : Op::F2S);
    if (!classGiven) return;
    fail({source == "I" ? "cannot cast int to non-string refrence" : "cannot cast float to non-string refrence"});
  }
  if (!classGiven) return;
  // A compound operator on references gets through only if both types are equal, which has
  // returned above; plain assignment also sets 2 and goes on.
  if ((flags & 1) && !(flags & 2)) fail({"type mismatch in assignment"});
  if (source == "L;") return;
  auto distance = [&](const std::string& from, const std::string& to) {
    return vm_.referenceDistance(*vm_.findDescriptor(from.c_str()), *vm_.findDescriptor(to.c_str()));
  };
  // The value already is of the target type or a subtype, so no instruction is needed.
  if (distance(source, target) >= 0) return;
  // Going down to a subtype emits a CAST, for implicit conversions too, as only the second test
  // looks at the explicit flag.
  bool checked = distance(target, source) >= 0 || ((flags & kConvertExplicitCast) && mayShareObject(source, target));
  if (checked) return put(Op::CAST, AT_POOL, c_.textTable.addClass(text(classNameOf(target))));
  fail({"no cast allowed between incompatible types"});
}

// Neither is a supertype of the other, yet an object of a subclass may be both: one
// of them is an interface and the class side, if any, is not final. Class files do
// not record final, so only the file's own classes can be known to be.
bool BodyCompiler::mayShareObject(const std::string& a, const std::string& b) {
  if (a[0] == '[' || b[0] == '[') return false;
  const CCD* ca = vm_.findDescriptor(a.c_str());
  const CCD* cb = vm_.findDescriptor(b.c_str());
  // With a single superclass per class, an object could be both only if one class derived from the
  // other, and the caller has ruled that out.
  if (ca->kind == 0 && cb->kind == 0) return false;
  auto isFinal = [&](const CCD* c) {
    return c->kind == 0 && std::find(k_.fileFinalClasses.begin(), k_.fileFinalClasses.end(), c->name) !=
                               k_.fileFinalClasses.end();
  };
  return !isFinal(ca) && !isFinal(cb);
}

// The position comes from vm_.compileLine, so callers set it to the node at hand before they can
// fail.
void BodyCompiler::fail(std::initializer_list<std::string_view> pieces) {
  std::string message;
  for (std::string_view p : pieces) message += p;
  vmFatal({message, vm_.compilePosition()});
}

void BodyCompiler::unsupported(const ATree& node) {
  vm_.compileLine = node.line();
  fail({"JVM::compileHook: statement not supported in this body"});
}

// A jump may be met before or after its label; whichever comes first makes the new label and the
// other finds it here.
ATree* BodyCompiler::label(const ATree* original) {
  ATree*& l = labels_[original];
  if (!l) l = newLabel(*original);
  return l;
}

ATree* BodyCompiler::newLabel(const ATree& origin) {
  // The vector holds pointers, so the answered node stays where it is when the vector grows.
  unplaced_.emplace_back(ATree::madeFor(origin, AT_LABEL));
  return unplaced_.back().get();
}

// The node changes owner from unplaced_ to code_ and its entry becomes null, so a label cannot be
// placed twice.
void BodyCompiler::place(ATree* l) {
  for (auto& p : unplaced_)
    if (p.get() == l) code_->appendChild(p.release());
}

// The operand stays 0 until fixJumps() knows the offsets.
void BodyCompiler::jump(const ATree& original, ATree* target) {
  ATree* j = append(ATree::madeFor(original, original.type()));
  j->setTarget(target);
}

// Labels take no room: a jump's offset is its target's byte offset minus its own.
void BodyCompiler::fixJumps() {
  std::unordered_map<const ATree*, int32_t> offsets;
  int32_t offset = 0;
  for (ATree* n = code_->firstChild(); n; n = n->next()) {
    offsets[n] = offset;
    if (n->type() != AT_LABEL) offset += n->encodedSize();
  }
  for (ATree* n = code_->firstChild(); n; n = n->next())
    if (isJump(n->type())) {
      // The target is missing from the map if its label was never placed in the code.
      if (!offsets.count(n->target())) vmFatal({"Compiler internal error 2560", vm_.compilePosition()});
      n->setValue(offsets[n->target()] - offsets[n]);
    }
  // Labels go last, since the offsets are looked up by their addresses. Afterwards a jump's target
  // pointer is dead and only its value counts.
  for (ATree* n = code_->firstChild(); n;) {
    ATree* next = n->next();
    if (n->type() == AT_LABEL) delete n;
    n = next;
  }
}

}  // namespace

namespace {

// The descriptor is compared whole, so a method with another result type does not implement the
// interface's.
bool declaresConcrete(const CCD& c, const char* name, const char* descriptor) {
  for (const MethodRecord& m : c.instanceMethods)
    if (!(m.flags & MOD_ABSTRACT) && !std::strcmp(c.text(m.name), name) && !std::strcmp(c.text(m.descriptor), descriptor))
      return true;
  return false;
}

// A class that is not abstract has a method of its own or of a superclass for every
// instance method of every interface it implements.
void checkImplemented(JavaMachine& vm, const CompiledClass& k) {
  const CCD& c = *k.ccd;
  if (c.kind != 0 || k.isAbstract) return;
  // Holds the class itself with its superclasses and interfaces, so the inner search over the same
  // list also finds inherited implementations.
  const std::vector<const CCD*> order = vm.lookupOrder(c);
  for (const CCD* iface : order) {
    if (iface->kind != 1) continue;
    for (const MethodRecord& m : iface->instanceMethods) {
      const char* name = iface->text(m.name);
      const char* descriptor = iface->text(m.descriptor);
      if (name[0] == '<') continue;  // the interface's own constructor and initialiser
      if (std::any_of(order.begin(), order.end(),
                      [&](const CCD* k2) { return k2->kind == 0 && declaresConcrete(*k2, name, descriptor); }))
        continue;
      vm.compileLine = k.line;
      vmFatal({"Unimplemented interface method in class L", c.name, ";: L", iface->name, ";", name, descriptor,
               vm.compilePosition()});
    }
  }
}

}  // namespace

// Checks the interfaces, flattens the bodies and then encodes them. Errors end in vmFatal, so
// there is no partial result to hand back.
void compileBodies(JavaMachine& vm, CompiledClass& k) {
  CCD& c = *k.ccd;
  checkImplemented(vm, k);
  BodyCompiler compiler(vm, k);
  for (size_t i = 0; i < c.staticMethods.size(); ++i)
    if (c.staticMethods[i].codeBlock != kNone) compiler.compileMethod(c.staticMethods[i], *k.staticParams[i]);
  for (size_t i = 0; i < c.instanceMethods.size(); ++i) {
    MethodRecord& m = c.instanceMethods[i];
    if (m.codeBlock == kNone) continue;
    // The instance initialiser is listed among the methods but has no parameters to enter, so it
    // takes the other path.
    if (m.codeBlock == c.instanceInit) compiler.compileInitializer(m.codeBlock, false);
    else compiler.compileMethod(m, *k.instanceParams[i]);
  }
  // The static initialiser is known by its body index alone and is not met in the loops above.
  if (c.staticInit != kNone) compiler.compileInitializer(c.staticInit, true);
  // Code blocks keep the index of their body, because method records and the initialisers refer to
  // them by that number.
  c.codeBlocks.assign(k.bodies.size(), CodeBlock());
  for (size_t i = 0; i < k.bodies.size(); ++i) {
    ATree& body = *k.bodies[i];
    // Has to come before encoding, which writes the operands out as they stand.
    moveOperands(c.pool, body, c.textTable);
    CodeBlock& block = c.codeBlocks[i];
    for (ATree* op = body.firstChild(); op; op = op->next()) {
      // Recorded before the instruction is encoded, so the entry holds the offset of its first
      // byte together with its source line.
      block.lines.push_back({uint32_t(block.code.size()), uint32_t(op->line())});
      op->encode(block.code);
    }
  }
}

}  // namespace script
