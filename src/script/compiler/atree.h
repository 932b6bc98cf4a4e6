#pragma once
#include <cstdint>
#include <vector>

#include "script/opcodes.h"

// The compiler's one tree type. A node is a syntax node (types from 0x80 up, removed
// by the back end), or an instruction (types 0..85: the opcode in the low byte, the
// operand kind in the top four bits), so a method body ends as a flat list of
// instruction nodes that encode one-to-one into byte code.
//
// Ownership: a node owns its child list and every node in it; destroying a node
// destroys its subtree and unlinks it from its parent. A detached node belongs to
// whoever holds it.

namespace script {

// Operand kinds: the top four bits of a node type.
constexpr uint16_t AT_KIND_MASK = 0xF000;
constexpr uint16_t AT_INT = 0x1000;
constexpr uint16_t AT_FLOAT = 0x2000;
constexpr uint16_t AT_POOL = 0x4000;

// Syntax node types.
constexpr uint16_t AT_UPCAST = 0x108A;
constexpr uint16_t AT_LOCAL_DECL = 0x008B;
constexpr uint16_t AT_RETURN_VALUE = 0x008C;
constexpr uint16_t AT_TYPE_REF = 0x108D;
constexpr uint16_t AT_OPERATOR = 0x108E;
constexpr uint16_t AT_NAME = 0x108F;
constexpr uint16_t AT_CLASS_REF = 0x1090;
constexpr uint16_t AT_INIT_START = 0x0091;
constexpr uint16_t AT_SUPER_MEMBER = 0x0092;
constexpr uint16_t AT_EXPR_MEMBER = 0x0093;
constexpr uint16_t AT_EMPTY = 0x0094;
constexpr uint16_t AT_IMPORTS = 0x0095;
constexpr uint16_t AT_IMPORT_PACK = 0x0096;
constexpr uint16_t AT_IMPORT_NAME = 0x0097;
constexpr uint16_t AT_IMPORT = 0x0098;
constexpr uint16_t AT_IMPORT_ALL = 0x0099;
constexpr uint16_t AT_IMPLEMENTS = 0x409A;
constexpr uint16_t AT_INTERFACE = 0x009B;
constexpr uint16_t AT_TYPE_DECLS = 0x009C;
constexpr uint16_t AT_CLASS = 0x009D;
constexpr uint16_t AT_EXTENDS = 0x009F;
constexpr uint16_t AT_TYPE = 0x10A0;
constexpr uint16_t AT_DIMS = 0x10A1;
constexpr uint16_t AT_DECLARATOR = 0x40A2;
constexpr uint16_t AT_PARAMS = 0x00A3;
constexpr uint16_t AT_MODIFIERS = 0x10A4;
constexpr uint16_t AT_STATIC_BLOCK = 0x00A5;
constexpr uint16_t AT_BLOCK = 0x00A6;
constexpr uint16_t AT_FIELD_DECL = 0x00A7;
constexpr uint16_t AT_METHOD_DECL = 0x40A8;
constexpr uint16_t AT_CONSTRUCTOR_DECL = 0x40A9;
constexpr uint16_t AT_CONTINUE_POINT = 0x00AA;
constexpr uint16_t AT_CONTINUE = 0x00AB;
constexpr uint16_t AT_LOOP = 0x00AC;
constexpr uint16_t AT_BREAK = 0x00AD;
constexpr uint16_t AT_SWITCH = 0x00AE;
constexpr uint16_t AT_CASE = 0x00AF;
constexpr uint16_t AT_LABEL = 0x10B0;
constexpr uint16_t AT_GROUP = 0x00B1;
constexpr uint16_t AT_EXPR = 0x00B2;
constexpr uint16_t AT_IDENT = 0x40B3;
constexpr uint16_t AT_ARGS_END = 0x10B4;
constexpr uint16_t AT_ROOT = 0x00B5;
constexpr uint16_t AT_CALL_PLAIN = 0x00B6;
constexpr uint16_t AT_CALL_MEMBER = 0x00B7;
constexpr uint16_t AT_CALL_SUPER = 0x00B8;
constexpr uint16_t AT_NEW_CALL = 0x00B9;
constexpr uint16_t AT_THIS_CALL = 0x00BA;
constexpr uint16_t AT_SUPER_CALL = 0x00BB;
constexpr uint16_t AT_INIT_CALL = 0x00BC;

// The instruction nodes the parser itself builds: opcode + operand kind. A resource
// constant keeps an int operand (its text-table entry) until the back end moves it
// into the constant pool.
constexpr uint16_t instructionNode(Op op, uint16_t kind = 0) {
  return static_cast<uint16_t>(static_cast<uint16_t>(op) | kind);
}
constexpr uint16_t AI_NULL_LITERAL = instructionNode(Op::NULL_LITERAL);
constexpr uint16_t AI_BOOL_LITERAL = instructionNode(Op::BOOL_LITERAL, AT_INT);
constexpr uint16_t AI_INT_LITERAL = instructionNode(Op::INT_LITERAL, AT_INT);
constexpr uint16_t AI_FLOAT_LITERAL = instructionNode(Op::FLOAT_LITERAL, AT_FLOAT);
constexpr uint16_t AI_CHAR_LITERAL = instructionNode(Op::CHAR_LITERAL, AT_INT);
constexpr uint16_t AI_STRING_LITERAL = instructionNode(Op::STRING_LITERAL, AT_POOL);
constexpr uint16_t AI_RID_LITERAL = instructionNode(Op::RID_LITERAL, AT_INT);
constexpr uint16_t AI_RETURN = instructionNode(Op::RETURN);
constexpr uint16_t AI_JMP = instructionNode(Op::JMP, AT_INT);
constexpr uint16_t AI_JMP_NE = instructionNode(Op::JMP_NE, AT_INT);
constexpr uint16_t AI_JMP_EQ = instructionNode(Op::JMP_EQ, AT_INT);
constexpr uint16_t AI_JMP_EQ2 = instructionNode(Op::JMP_EQ2, AT_INT);
constexpr uint16_t AI_ARRAY_INIT = instructionNode(Op::ARRAY_INIT, AT_INT);
constexpr uint16_t AI_EMPTYDIMS = instructionNode(Op::EMPTYDIMS, AT_INT);
constexpr uint16_t AI_ARRAY_ACCESS = instructionNode(Op::ARRAY_ACCESS);
constexpr uint16_t AI_POP = instructionNode(Op::POP);
constexpr uint16_t AI_SHORTCUT_AND = instructionNode(Op::SHORTCUT_AND);
constexpr uint16_t AI_SHORTCUT_OR = instructionNode(Op::SHORTCUT_OR);
static_assert(AI_INT_LITERAL == 0x1005 && AI_JMP == 0x1017 && AI_RETURN == 0x0016);

// The jump nodes: their target is a label node until the back end resolves it.
constexpr bool isJump(uint16_t type) {
  return type == AI_JMP || type == AI_JMP_NE || type == AI_JMP_EQ || type == AI_JMP_EQ2;
}

// Type kinds: the value of AT_TYPE.
constexpr int TYPE_BOOLEAN = 1;
constexpr int TYPE_INTEGRAL = 2;
constexpr int TYPE_FLOATING = 3;
constexpr int TYPE_NAME = 4;
constexpr int TYPE_CLASS = 5;
constexpr int TYPE_INTERFACE = 6;
constexpr int TYPE_VOID = 7;

// Operator numbers: the value of AT_OPERATOR.
enum Operator : int {
  OP_CONDITIONAL = 0, OP_OROR, OP_ANDAND, OP_OR, OP_XOR, OP_AND, OP_NE, OP_EQ, OP_GE,
  OP_LE, OP_GT, OP_LT, OP_USHR, OP_SHR, OP_SHL, OP_SUB, OP_ADD, OP_MOD, OP_DIV, OP_MUL,
  OP_COMPLEMENT, OP_NOT, OP_NEGATE, OP_POST_INC, OP_POST_DEC, OP_PRE_INC, OP_PRE_DEC,
  OP_CALL, OP_LITERAL, OP_UNUSED, OP_NEW, OP_NEW_ARRAY, OP_INSTANCEOF, OP_CAST,
  OP_CONSTRUCTOR_CALL, OP_ASSIGN, OP_MUL_ASSIGN, OP_DIV_ASSIGN, OP_MOD_ASSIGN,
  OP_ADD_ASSIGN, OP_SUB_ASSIGN, OP_SHL_ASSIGN, OP_SHR_ASSIGN, OP_USHR_ASSIGN,
  OP_AND_ASSIGN, OP_XOR_ASSIGN, OP_OR_ASSIGN
};

// Modifier bits: the value of AT_MODIFIERS.
constexpr int MOD_PUBLIC = 1;
constexpr int MOD_PRIVATE = 2;
constexpr int MOD_PROTECTED = 4;
constexpr int MOD_STATIC = 8;
constexpr int MOD_FINAL = 0x10;
constexpr int MOD_SYNCHRONIZED = 0x20;
constexpr int MOD_VOLATILE = 0x40;
constexpr int MOD_TRANSIENT = 0x80;
constexpr int MOD_NATIVE = 0x100;
constexpr int MOD_ABSTRACT = 0x400;

class ATree;

// A sibling link. Sentinels are bare links whose outer link is null, so a walk stops
// at a link whose own next (or prev) is null.
class ATreeLink {
public:
  ATreeLink() = default;
  ATreeLink(const ATreeLink&) = delete;
  ATreeLink& operator=(const ATreeLink&) = delete;
  virtual ~ATreeLink() { unlink(); }

protected:
  friend class ATree;
  friend class ATreeList;
  void unlink();
  void linkAfter(ATreeLink* link);

  ATreeLink* next_ = nullptr;
  ATreeLink* prev_ = nullptr;
  ATree* parent_ = nullptr;
};

// A node's children: head.next is the first child, tail.prev the last.
class ATreeList {
public:
  ATreeList();
  ~ATreeList();
  ATreeList(const ATreeList&) = delete;
  ATreeList& operator=(const ATreeList&) = delete;
  bool empty() const { return head_.next_ == &tail_; }
  ATree* first() const;
  ATree* last() const;

private:
  friend class ATree;
  ATreeLink head_;
  ATreeLink tail_;
};

class ATree : public ATreeLink {
public:
  // The line comes from the current line source (the scanner while it parses).
  explicit ATree(uint16_t type);
  ATree(uint16_t type, int32_t value);
  ATree(uint16_t type, float value);
  ~ATree() override;

  // A node made on behalf of another one takes that node's line, not the line source's:
  // after parsing the source only knows the file's last line.
  static ATree* madeFor(const ATree& origin, uint16_t type, int32_t value = 0);
  // Deep copy. The value is copied for the operand kinds only; a jump's target is
  // kept as it is.
  static ATree* copy(const ATree& node);

  void appendChild(ATree* child);
  void prependChild(ATree* child);
  void insertAfter(ATree* node);
  void insertBefore(ATree* node);
  // Takes the node out of its parent's list; the subtree stays whole.
  void detach();
  // Moves every node of the list, in order, in behind this node as its siblings.
  void spliceAfter(ATreeList& list);
  // Gives this node the list as its children. A node that already has a child list
  // refuses (answers false) and the list stays with the caller.
  bool addAsChildren(ATreeList* list);

  ATree* firstChild() const { return children_ ? children_->first() : nullptr; }
  ATree* lastChild() const { return children_ ? children_->last() : nullptr; }
  ATree* next() const;
  ATree* prev() const;
  ATree* parent() const { return parent_; }
  ATreeList* children() const { return children_; }
  int childCount() const;
  // The first node found more than `limit` levels below this one, or null.
  const ATree* deeperThan(int limit) const;
  // The first child whose whole 16-bit type equals `type`.
  ATree* findChild(uint16_t type) const;

  uint16_t type() const { return type_; }
  void setType(uint16_t type) { type_ = type; }
  uint16_t kind() const { return type_ & AT_KIND_MASK; }
  int32_t line() const { return line_; }
  void setLine(int32_t line) { line_ = line; }
  int32_t value() const { return value_.i; }
  void setValue(int32_t value) { value_.i = value; }
  float floatValue() const { return value_.f; }
  void setFloatValue(float value) { value_.f = value; }
  // A jump's label until the back end turns it into an offset.
  ATree* target() const { return target_; }
  void setTarget(ATree* label) { target_ = label; }

  int encodedSize() const;
  void encode(std::vector<uint8_t>& out) const;

  // Where new nodes read their line; none gives line 0. Answers the previous source.
  static const int32_t* setLineSource(const int32_t* line);
  static int32_t currentLine();

private:
  ATreeList* ensureChildren();
  bool hasOperand() const;

  ATreeList* children_ = nullptr;
  uint16_t type_;
  int32_t line_;
  union {
    int32_t i;
    float f;
  } value_{0};
  ATree* target_ = nullptr;
};

}  // namespace script
