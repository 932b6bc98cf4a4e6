#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script/class_file.h"
#include "script/compiler/atree.h"

// The class model's services to the compiler: descriptors of declarations, operand
// moves from a class's text table into its constant pool, local scopes and the test
// whether an expression's value is used.

namespace script {

// "(" + each parameter's descriptor + ")" + the result's descriptor (nothing after
// ")" without a result node, as for constructors). A parameter's first child is its
// resolved type node, whose value is the text-table index of its descriptor.
std::string methodDescriptor(const ConstantPool& textTable, const ATree& params, const ATree* result);

// After the last body of a class: walks the body in post-order and gives every text
// operand, resource constant and member or class constant its entry in the constant
// pool, so that the body's operands are pool indexes from then on.
void moveOperands(ConstantPool& pool, ATree& body, const ConstantPool& textTable);

// The entry of the text table at `index` (with the entries it refers to) added to
// the pool; -1 for an index that names no entry.
int32_t moveEntry(ConstantPool& pool, const ConstantPool& textTable, int32_t index);

// A constructor call with no arguments, [AT_ARGS_END 0, tag, AT_NAME [AT_EXPR]], on
// origin's line; the tag says whose constructor (AT_SUPER_CALL, AT_INIT_CALL).
ATree* makeConstructorCall(const ATree& origin, uint16_t tag);

struct LocalRecord {
  const char* type;  // interned descriptor
  uint32_t unused = 0;
  std::string name;
};

// The locals of one block, in declaration order.
class LocalScope {
public:
  // False when this scope already holds a local of that name.
  bool add(LocalRecord record);
  int find(const std::string& name) const;
  int size() const { return int(locals_.size()); }
  const LocalRecord& get(int index) const { return locals_[size_t(index)]; }

private:
  std::vector<LocalRecord> locals_;
};

// The local of a slot: slots are counted through the scopes, outermost first. A slot
// beyond all of them is "internal compiler error 1512".
const LocalRecord& localBySlot(int slot, const std::vector<LocalScope>& scopes);

// Whether the value of an arithmetic or comparison instruction or an operator is used
// by its parent.
bool isProductive(const ATree& node);

}  // namespace script
