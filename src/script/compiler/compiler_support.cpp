/*
 * Turns parsed declarations and bodies into what a class file needs, and answers questions about
 * scopes and expressions. Operands start as indexes into a text table; moveOperands walks a body
 * and uses moveEntry to replace them with pool indexes. The scope functions number locals across
 * nested blocks, and isProductive climbs from an expression to the parent that decides whether its
 * value is used.
 */
#include "script/compiler/compiler_support.h"

#include "script/java_machine.h"

namespace script {

std::string methodDescriptor(const ConstantPool& textTable, const ATree& params, const ATree* result) {
  std::string d = "(";
  for (ATree* p = params.firstChild(); p; p = p->next()) {
    const ATree* type = p->firstChild();
    const char* text = type ? textTable.text(uint32_t(type->value())) : nullptr;
    if (text) d += text;
  }
  d += ")";
  if (result)
    if (const char* text = textTable.text(uint32_t(result->value()))) d += text;
  return d;
}

int32_t moveEntry(ConstantPool& pool, const ConstantPool& textTable, int32_t index) {
  const PoolEntry* e = index < 0 ? nullptr : textTable.entry(uint32_t(index));
  if (!e) return -1;
  // Entries refer to others by text-table index, so each reference is moved first and the new
  // entry is built from the resulting pool indexes.
  auto moved = [&](uint32_t i) { return uint32_t(moveEntry(pool, textTable, int32_t(i))); };
  switch (e->kind) {
    case kPoolText: return pool.addText(e->text.data(), int(e->text.size()));
    case kPoolClass: return pool.addClass(moved(e->a));
    case kPoolNameAndType: return pool.addNameAndType(moved(e->a), moved(e->b));
    case kPoolMember: return pool.addMember(moved(e->a), moved(e->b));
    // A resource may lack its first reference; kNone is kept as it is, not looked up. The second
    // field is copied unchanged.
    case kPoolResource: return pool.addResource(e->a == kNone ? kNone : moved(e->a), e->b);
    default: {
      PoolEntry copy;
      copy.kind = e->kind;
      copy.a = e->a;
      return int32_t(pool.append(copy));
    }
  }
}

void moveOperands(ConstantPool& pool, ATree& body, const ConstantPool& textTable) {
  for (ATree* child = body.firstChild(); child; child = child->next()) moveOperands(pool, *child, textTable);
  // A value of -1 means there is no operand to move. Run this once per body, since a second pass
  // would read pool indexes as text-table indexes.
  if (body.value() == -1) return;
  if (body.type() == AI_RID_LITERAL || body.kind() == AT_POOL)
    body.setValue(moveEntry(pool, textTable, body.value()));
}

ATree* makeConstructorCall(const ATree& origin, uint16_t tag) {
  ATree* call = ATree::madeFor(origin, AT_OPERATOR, OP_CONSTRUCTOR_CALL);
  call->appendChild(ATree::madeFor(origin, AT_ARGS_END, 0));
  call->appendChild(ATree::madeFor(origin, tag));
  ATree* name = ATree::madeFor(origin, AT_NAME);
  name->appendChild(ATree::madeFor(origin, AT_EXPR));
  call->appendChild(name);
  return call;
}

bool LocalScope::add(LocalRecord record) {
  if (find(record.name) >= 0) return false;
  locals_.push_back(std::move(record));
  return true;
}

int LocalScope::find(const std::string& name) const {
  // The test comes before the decrement, so the unsigned index stops at 0 and an empty scope gives
  // -1.
  for (size_t i = locals_.size(); i-- > 0;)
    if (locals_[i].name == name) return int(i);
  return -1;
}

const LocalRecord& localBySlot(int slot, const std::vector<LocalScope>& scopes) {
  for (const LocalScope& s : scopes) {
    if (slot >= 0 && slot < s.size()) return s.get(slot);
    // With scopes of 2 and 3 locals, slot 3 becomes 1 here and names the second local of the
    // second scope. A negative slot matches no scope and ends in the fatal error.
    slot -= s.size();
  }
  vmFatal({"internal compiler error 1512"});
}

namespace {

bool isArithmetic(uint16_t type) { return (type >= 46 && type <= 61) || (type >= 66 && type <= 85); }

}  // namespace

bool isProductive(const ATree& node) {
  if (!isArithmetic(node.type()) && node.type() != AT_OPERATOR)
    vmFatal({"JavaMachine::isProductive: unknown node type: ", std::to_string(node.type())});
  const ATree* parent = node.parent();
  uint16_t type = parent ? parent->type() : 0;
  if (type == instructionNode(Op::LOCAL_CREATE)) return true;
  // An operand nested in arithmetic is used exactly when the outermost expression is, so the
  // question passes up the tree.
  if (isArithmetic(type)) return isProductive(*parent);
  switch (type) {
    case AT_BLOCK:
    case AT_ROOT: return false;
    case AT_LOOP:
    case AT_SWITCH:
    case AT_CASE:
    case AT_GROUP:
    case AT_OPERATOR: return true;
    default: vmFatal({"JavaMachine::isProductive: unknown parent node type: ", std::to_string(type)});
  }
}

}  // namespace script
