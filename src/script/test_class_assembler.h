/*
 * Appends instructions as bytes to a code block and collects records, names and blocks in one
 * class descriptor. Jumps may name labels not yet bound: they are written with operand 0 and
 * patched when the builder is finished. That happens when the next block is opened or when ccd()
 * is called, and image() goes through ccd(), so a label in use must be bound by then. Flags decide
 * whether a member joins the static or the instance list.
 */
#pragma once
// Test-side class assembler: builds class descriptors entry by entry (pool, fields,
// methods, instructions with labels and line numbers) and writes them through the
// production writer, so the machine can be tested before the compiler exists and
// damaged files can be made from sound ones.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/class_file.h"
#include "script/class_output.h"
#include "script/opcodes.h"

namespace script::test {

class CodeBuilder {
public:
  explicit CodeBuilder(CodeBlock& block) : block_(block) {}

  // Holds for the instructions that follow until the next call; op() notes it with each
  // instruction's offset.
  CodeBuilder& line(uint32_t n) {
    line_ = n;
    return *this;
  }
  CodeBuilder& op(Op o) {
    mark();
    block_.code.push_back(uint8_t(o));
    return *this;
  }
  CodeBuilder& op(Op o, int32_t operand) {
    op(o);
    put(uint32_t(operand));
    return *this;
  }
  CodeBuilder& opf(Op o, float operand) {
    uint32_t bits;
    std::memcpy(&bits, &operand, 4);
    return op(o, int32_t(bits));
  }
  int label() {
    labels_.push_back(-1);
    return int(labels_.size() - 1);
  }
  // The label stands for the offset of the next instruction; until bound it holds -1.
  CodeBuilder& bind(int label) {
    labels_[label] = int(block_.code.size());
    return *this;
  }
  // A jump whose operand is filled in by finish(), relative to the jump itself.
  CodeBuilder& jump(Op o, int label) {
    // Recorded before op() appends, so it is the offset of the opcode, and the operand starts one
    // byte later.
    fixups_.push_back({block_.code.size(), label});
    return op(o, 0);
  }
  void finish() {
    for (const Fixup& f : fixups_) {
      // A jump at 10 to a label at 4 gives -6, stored low byte first as FA FF FF FF in bytes 11 to
      // 14.
      uint32_t rel = uint32_t(labels_[f.label] - int(f.at));
      for (int i = 0; i < 4; ++i) block_.code[f.at + 1 + i] = uint8_t(rel >> (8 * i));
    }
    // With the list empty a second finish changes nothing, as when ccd() is called again.
    fixups_.clear();
  }

private:
  struct Fixup {
    size_t at;
    int label;
  };
  void mark() { block_.lines.push_back({uint32_t(block_.code.size()), line_}); }
  void put(uint32_t v) {
    for (int i = 0; i < 4; ++i) block_.code.push_back(uint8_t(v >> (8 * i)));
  }
  CodeBlock& block_;
  uint32_t line_ = 1;
  std::vector<int> labels_;
  std::vector<Fixup> fixups_;
};

class ClassAssembler {
public:
  explicit ClassAssembler(const std::string& name, const char* super = "java.lang.Object",
                          uint32_t kind = 0) {
    c_.kind = kind;
    c_.thisClass = cls(name);
    c_.superClass = super ? cls(super) : kNone;
    c_.name = name;
  }

  uint32_t text(const std::string& t) { return uint32_t(c_.pool.addText(t.data(), int(t.size()))); }
  uint32_t cls(const std::string& name) { return uint32_t(c_.pool.addClass(text(name))); }
  uint32_t member(const std::string& owner, const std::string& name, const std::string& type) {
    return uint32_t(c_.pool.addMember(cls(owner), uint32_t(c_.pool.addNameAndType(text(name), text(type)))));
  }

  ClassAssembler& field(uint32_t flags, const std::string& name, const std::string& type) {
    FieldRecord f;
    f.flags = flags;
    f.name = text(name);
    f.type = text(type);
    (flags & kFlagStatic ? c_.staticFields : c_.instanceFields).push_back(f);
    return *this;
  }
  // A method with code; the builder stays valid until the next method is added.
  CodeBuilder& method(uint32_t flags, const std::string& name, const std::string& descriptor,
                      uint32_t locals = 0) {
    MethodRecord m;
    m.flags = flags;
    m.name = text(name);
    m.descriptor = text(descriptor);
    // The index of the block that newBlock is about to append, so it must be read before that
    // call.
    m.codeBlock = uint32_t(c_.codeBlocks.size());
    m.localCount = locals;
    (flags & kFlagStatic ? c_.staticMethods : c_.instanceMethods).push_back(m);
    return newBlock();
  }
  // A native gets no code block, and the open builder stays valid.
  ClassAssembler& native(uint32_t flags, const std::string& name, const std::string& descriptor) {
    MethodRecord m;
    m.flags = flags | kFlagNative;
    m.name = text(name);
    m.descriptor = text(descriptor);
    (flags & kFlagStatic ? c_.staticMethods : c_.instanceMethods).push_back(m);
    return *this;
  }
  CodeBuilder& staticInit() {
    c_.staticInit = uint32_t(c_.codeBlocks.size());
    return newBlock();
  }
  ClassAssembler& implement(const std::string& iface) {
    c_.interfaces.push_back(cls(iface));
    return *this;
  }

  CCD& ccd() {
    if (current_) current_->finish();
    return c_;
  }

  static std::vector<uint8_t> image(std::vector<ClassAssembler*> classes) {
    std::vector<const CCD*> list;
    for (ClassAssembler* a : classes) list.push_back(&a->ccd());
    return writeClassImage(list);
  }
  static std::string imageText(std::vector<ClassAssembler*> classes) {
    std::vector<uint8_t> bytes = image(std::move(classes));
    return std::string(bytes.begin(), bytes.end());
  }

private:
  CodeBuilder& newBlock() {
    // The open builder is patched now because the assignment below destroys it, which also ends
    // the references handed out to it.
    if (current_) current_->finish();
    c_.codeBlocks.emplace_back();
    current_ = std::make_unique<CodeBuilder>(c_.codeBlocks.back());
    return *current_;
  }
  CCD c_;
  std::unique_ptr<CodeBuilder> current_;
};

}  // namespace script::test
