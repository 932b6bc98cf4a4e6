/*
 * Renders a syntax tree as an S-expression for reading or comparing. printTree makes two passes
 * over the tree with one Printer: the first numbers the labels, the second appends text to a
 * shared buffer, so a jump can name a label that comes later in the tree. Node names come from a
 * table, then from the instruction mnemonics, then from the type number in hex. Values are read as
 * text, label, resource, float or integer depending on the node's type and kind.
 */
#include "script/compiler/tree_printer.h"

#include <charconv>
#include <map>

namespace script {

namespace {

struct TypeName {
  uint16_t type;
  const char* name;
};

constexpr TypeName kTypeNames[] = {
    {AT_UPCAST, "AT_UPCAST"},
    {AT_LOCAL_DECL, "AT_LOCAL_DECL"},
    {AT_RETURN_VALUE, "AT_RETURN_VALUE"},
    {AT_TYPE_REF, "AT_TYPE_REF"},
    {AT_OPERATOR, "AT_OPERATOR"},
    {AT_NAME, "AT_NAME"},
    {AT_CLASS_REF, "AT_CLASS_REF"},
    {AT_INIT_START, "AT_INIT_START"},
    {AT_SUPER_MEMBER, "AT_SUPER_MEMBER"},
    {AT_EXPR_MEMBER, "AT_EXPR_MEMBER"},
    {AT_EMPTY, "AT_EMPTY"},
    {AT_IMPORTS, "AT_IMPORTS"},
    {AT_IMPORT_PACK, "AT_IMPORT_PACK"},
    {AT_IMPORT_NAME, "AT_IMPORT_NAME"},
    {AT_IMPORT, "AT_IMPORT"},
    {AT_IMPORT_ALL, "AT_IMPORT_ALL"},
    {AT_IMPLEMENTS, "AT_IMPLEMENTS"},
    {AT_INTERFACE, "AT_INTERFACE"},
    {AT_TYPE_DECLS, "AT_TYPE_DECLS"},
    {AT_CLASS, "AT_CLASS"},
    {AT_EXTENDS, "AT_EXTENDS"},
    {AT_TYPE, "AT_TYPE"},
    {AT_DIMS, "AT_DIMS"},
    {AT_DECLARATOR, "AT_DECLARATOR"},
    {AT_PARAMS, "AT_PARAMS"},
    {AT_MODIFIERS, "AT_MODIFIERS"},
    {AT_STATIC_BLOCK, "AT_STATIC_BLOCK"},
    {AT_BLOCK, "AT_BLOCK"},
    {AT_FIELD_DECL, "AT_FIELD_DECL"},
    {AT_METHOD_DECL, "AT_METHOD_DECL"},
    {AT_CONSTRUCTOR_DECL, "AT_CONSTRUCTOR_DECL"},
    {AT_CONTINUE_POINT, "AT_CONTINUE_POINT"},
    {AT_CONTINUE, "AT_CONTINUE"},
    {AT_LOOP, "AT_LOOP"},
    {AT_BREAK, "AT_BREAK"},
    {AT_SWITCH, "AT_SWITCH"},
    {AT_CASE, "AT_CASE"},
    {AT_LABEL, "AT_LABEL"},
    {AT_GROUP, "AT_GROUP"},
    {AT_EXPR, "AT_EXPR"},
    {AT_IDENT, "AT_IDENT"},
    {AT_ARGS_END, "AT_ARGS_END"},
    {AT_ROOT, "AT_ROOT"},
    {AT_CALL_PLAIN, "AT_CALL_PLAIN"},
    {AT_CALL_MEMBER, "AT_CALL_MEMBER"},
    {AT_CALL_SUPER, "AT_CALL_SUPER"},
    {AT_NEW_CALL, "AT_NEW_CALL"},
    {AT_THIS_CALL, "AT_THIS_CALL"},
    {AT_SUPER_CALL, "AT_SUPER_CALL"},
    {AT_INIT_CALL, "AT_INIT_CALL"},
};

// For these types the node's value is an index into the constant pool, so printing it as a number
// would show the index and not the text.
bool valueIsText(uint16_t type) {
  return type == AT_IDENT || type == AT_DECLARATOR || type == AT_METHOD_DECL ||
         type == AT_CONSTRUCTOR_DECL || type == AI_STRING_LITERAL;
}

std::string quoted(const char* text) {
  if (!text) return "?";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    // Unsigned, so that a byte from 128 up gives a valid index into kHex: 0xE9 becomes \xE9, and a
    // newline becomes \x0A.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

class Printer {
public:
  Printer(const ConstantPool& names, TreeLayout layout) : names_(names), layout_(layout) {}

  void numberLabels(const ATree& node) {
    // The size is read before the insertion, so the first label gets 1. A parent is numbered
    // before its children, and the node's address is the key, so the tree must stay in place until
    // print is done.
    if (node.type() == AT_LABEL) labels_.emplace(&node, static_cast<int>(labels_.size()) + 1);
    for (ATree* c = node.firstChild(); c; c = c->next()) numberLabels(*c);
  }

  void print(const ATree& node, int depth) {
    out_ += '(';
    std::string name = atreeTypeName(node.type());
    if (!name.empty()) {
      out_ += name;
    } else {
      // A 16-bit type needs at most four hex digits. to_chars writes no terminator, hence the
      // append up to r.ptr.
      char hex[8];
      std::to_chars_result r = std::to_chars(hex, hex + sizeof hex, node.type(), 16);
      out_.append("0x").append(hex, r.ptr);
    }
    std::string value = valueText(node);
    // An empty text still prints, since quoted returns its two quote marks; only a node without a
    // value is skipped.
    if (!value.empty()) out_ += ' ' + value;
    for (ATree* c = node.firstChild(); c; c = c->next()) {
      if (layout_ == TreeLayout::Compact) {
        out_ += ' ';
      } else {
        out_ += '\n';
        out_.append(static_cast<size_t>(depth + 1) * 2, ' ');
      }
      print(*c, depth + 1);
    }
    out_ += ')';
  }

  std::string take() { return layout_ == TreeLayout::Compact ? out_ : out_ + '\n'; }

private:
  std::string labelName(const ATree* label) const {
    auto it = labels_.find(label);
    // Reached when a jump's target is not a label within the printed tree; the jump then reads
    // ->?.
    if (it == labels_.end()) return "?";
    std::string name = "L";
    return name.append(std::to_string(it->second));
  }

  std::string valueText(const ATree& node) const {
    uint16_t type = node.type();
    if (type == AT_LABEL) return labelName(&node);
    if (isJump(type)) return std::string("->").append(labelName(node.target()));
    uint32_t index = static_cast<uint32_t>(node.value());
    if (valueIsText(type)) return quoted(names_.text(index));
    if (type == AI_RID_LITERAL) {
      // The kind is checked before the entry is dereferenced below.
      if (!names_.isKind(index, kPoolResource)) return "?";
      const PoolEntry& e = *names_.entry(index);
      return quoted(names_.text(e.a)).append(":").append(std::to_string(e.b));
    }
    if (node.kind() == AT_FLOAT) {
      char text[32];
      // Gives the shortest digits that read back as the same float: 1.5 prints as 1.5f and 1.0 as
      // 1f.
      std::to_chars_result r = std::to_chars(text, text + sizeof text, node.floatValue());
      return std::string(text, r.ptr) + "f";
    }
    // A name's value holds nothing.
    if (node.kind() == AT_INT && type != AT_NAME) return std::to_string(node.value());
    return {};
  }

  const ConstantPool& names_;
  TreeLayout layout_;
  std::map<const ATree*, int> labels_;
  std::string out_;
};

}  // namespace

std::string atreeTypeName(uint16_t type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  // Instructions go by their mnemonic, blanks written as "_".
  unsigned opcode = type & 0xFF;
  if (opcode < static_cast<unsigned>(kOpcodeCount)) {
    std::string name = kOpcodeInfo[opcode].name;
    for (char& c : name)
      if (c == ' ') c = '_';
    return name;
  }
  return {};
}

std::string printTree(const ATree& root, const ConstantPool& names, TreeLayout layout) {
  Printer printer(names, layout);
  printer.numberLabels(root);
  printer.print(root, 0);
  return printer.take();
}

}  // namespace script
