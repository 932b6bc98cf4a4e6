/*
 * Exercises ATree both as an owning sibling list and as something that encodes to byte code. Nodes
 * are made with new and handed to a parent on the stack, whose destructor frees what is still
 * attached; a detached or copied node is freed by the test itself. New nodes read their line
 * through one shared source pointer, so the test that sets it also puts the previous one back.
 */
#include "script/compiler/atree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace script;

TEST(ATreeTest, ChildlessNodeHasNoList) {
  ATree node(AT_BLOCK);
  EXPECT_EQ(node.children(), nullptr);
  EXPECT_EQ(node.firstChild(), nullptr);
  EXPECT_EQ(node.lastChild(), nullptr);
  EXPECT_EQ(node.childCount(), 0);
  // Null is ignored, and ignoring it must not leave an empty list behind.
  node.appendChild(nullptr);
  EXPECT_EQ(node.children(), nullptr);
}

TEST(ATreeTest, ListOperationsKeepOrderAndParents) {
  ATree root(AT_GROUP);
  ATree* b = new ATree(AI_INT_LITERAL, 2);
  root.appendChild(b);
  root.prependChild(new ATree(AI_INT_LITERAL, 1));
  // Both insertions are relative to b: 1, 2 becomes 1, 2, 4 and then 1, 3, 2, 4.
  b->insertAfter(new ATree(AI_INT_LITERAL, 4));
  b->insertBefore(new ATree(AI_INT_LITERAL, 3));
  ASSERT_EQ(root.childCount(), 4);
  int expected[] = {1, 3, 2, 4};
  int i = 0;
  for (ATree* c = root.firstChild(); c; c = c->next(), ++i) {
    EXPECT_EQ(c->value(), expected[i]);
    EXPECT_EQ(c->parent(), &root);
  }
  EXPECT_EQ(root.firstChild()->prev(), nullptr);
  EXPECT_EQ(root.lastChild()->next(), nullptr);

  b->detach();
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(b->next(), nullptr);
  EXPECT_EQ(root.childCount(), 3);
  delete b;

  // Replacing a group by its contents.
  ATree* group = new ATree(AT_GROUP);
  group->appendChild(new ATree(AI_INT_LITERAL, 7));
  group->appendChild(new ATree(AI_INT_LITERAL, 8));
  root.firstChild()->insertAfter(group);
  // The children land between the group and 3. The list is left empty, so deleting the group does
  // not take 7 and 8 with it.
  group->spliceAfter(*group->children());
  EXPECT_EQ(group->childCount(), 0);
  delete group;
  int afterSplice[] = {1, 7, 8, 3, 4};
  i = 0;
  for (ATree* c = root.firstChild(); c; c = c->next(), ++i) {
    EXPECT_EQ(c->value(), afterSplice[i]);
    EXPECT_EQ(c->parent(), &root);
  }
  EXPECT_EQ(i, 5);
}

TEST(ATreeTest, DestroyingAChildUnlinksIt) {
  ATree root(AT_GROUP);
  root.appendChild(new ATree(AT_EMPTY));
  ATree* middle = new ATree(AT_BLOCK);
  middle->appendChild(new ATree(AT_EMPTY));
  root.appendChild(middle);
  root.appendChild(new ATree(AT_EMPTY));
  delete middle;
  EXPECT_EQ(root.childCount(), 2);
  EXPECT_EQ(root.firstChild()->next(), root.lastChild());
}

TEST(ATreeTest, CopyTakesOperandsOnlyAndExactFloatBits) {
  ATree source(AT_GROUP);
  source.setValue(77);  // kind 0: not an operand
  source.setLine(70000);
  float odd;
  uint32_t bits = 0x7FC00123;  // a NaN with a payload
  // A NaN does not compare equal to itself, so the test sets and compares the raw bits.
  std::memcpy(&odd, &bits, 4);
  source.appendChild(new ATree(AI_FLOAT_LITERAL, odd));
  source.appendChild(new ATree(AT_IDENT, 5));
  std::unique_ptr<ATree> copy(ATree::copy(source));
  EXPECT_EQ(copy->type(), AT_GROUP);
  EXPECT_EQ(copy->value(), 0);
  EXPECT_EQ(copy->line(), 70000);  // lines are not cut to 16 bits
  ASSERT_EQ(copy->childCount(), 2);
  float copied = copy->firstChild()->floatValue();
  uint32_t copiedBits;
  std::memcpy(&copiedBits, &copied, 4);
  EXPECT_EQ(copiedBits, bits);
  EXPECT_EQ(copy->lastChild()->value(), 5);
}

TEST(ATreeTest, EncodeAndFindCompareWholeTypes) {
  ATree literal(AI_INT_LITERAL, 0x12345678);
  std::vector<uint8_t> out;
  EXPECT_EQ(literal.encodedSize(), 5);
  literal.encode(out);
  // One opcode byte, then the operand with its low byte first.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x05, 0x78, 0x56, 0x34, 0x12}));
  ATree ret(AI_RETURN);
  out.clear();
  EXPECT_EQ(ret.encodedSize(), 1);
  ret.encode(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x16}));

  ATree parent(AT_GROUP);
  // Same opcode byte as AI_INT_LITERAL but without the AT_INT bits, so the search must pass it by.
  parent.appendChild(new ATree(0x0005));
  EXPECT_EQ(parent.findChild(AI_INT_LITERAL), nullptr);
  ATree* real = new ATree(AI_INT_LITERAL, 1);
  parent.appendChild(real);
  EXPECT_EQ(parent.findChild(AI_INT_LITERAL), real);
}

TEST(ATreeTest, LinesComeFromTheSourceOrTheOrigin) {
  int32_t line = 12;
  const int32_t* previous = ATree::setLineSource(&line);
  ATree first(AT_EMPTY);
  // Nodes that read the source from here on get 99; madeFor ignores it and takes 12 from first.
  line = 99;
  std::unique_ptr<ATree> made(ATree::madeFor(first, AI_JMP, 3));
  ATree later(AT_EMPTY);
  ATree::setLineSource(previous);
  EXPECT_EQ(first.line(), 12);
  EXPECT_EQ(made->line(), 12);
  EXPECT_EQ(made->value(), 3);
  EXPECT_EQ(later.line(), 99);
}

TEST(ATreeTest, SecondChildListIsRefused) {
  ATree node(AT_BLOCK);
  auto* list = new ATreeList;
  ASSERT_TRUE(node.addAsChildren(list));
  node.appendChild(new ATree(AT_EMPTY));
  // This list lives on the stack, so a node that refuses it must neither keep nor delete it.
  ATreeList other;
  EXPECT_FALSE(node.addAsChildren(&other));
  EXPECT_EQ(node.childCount(), 1);
}

}  // namespace
