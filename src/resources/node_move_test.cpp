#include <gtest/gtest.h>

#include <string>

#include "resources/resource_engine.h"
#include "resources/resources_test_support.h"

namespace res {
namespace {

class NodeMoveTest : public test::EngineTest {
protected:
  ResourceNode* add(uint32_t type, ResourceNode* parent, ResourceId id = 0) {
    NodeInfo info;
    info.type = type;
    info.id = id ? id : engine.allocId();
    return engine.registerNode(0, info, nullptr, nullptr, parent ? parent : engine.root());
  }
  void expectValid() {
    std::string fault;
    EXPECT_TRUE(engine.validate(&fault)) << fault;
  }
  static ResourceNode* worldRoot(ResourceNode* n) { return dynamic_cast<BoundedNode*>(n)->worldRef.target(); }
};

// A world tree of render type under the root: world > branch > object > part.
TEST_F(NodeMoveTest, AMovedSubtreeKeepsTopIndexAndWorldTreeTrue) {
  ResourceNode* world = add(INSTANCE_RENDER, nullptr);
  ResourceNode* branch = add(INSTANCE_GAME, world);
  ResourceNode* object = add(INSTANCE_GAME, branch);
  ResourceNode* part = add(INSTANCE_PHYSICS, object);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_GAME), nullptr);

  ASSERT_TRUE(object->linkAsFirstChildOf(world));
  expectValid();
  EXPECT_EQ(world->firstChild(), object);
  EXPECT_EQ(object->nextSibling(), branch);
  EXPECT_EQ(worldRoot(part), world);

  ASSERT_TRUE(object->linkAsFirstChildOf(engine.root()));
  expectValid();
  EXPECT_EQ(object->top(), object);
  EXPECT_EQ(part->top(), object);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_GAME), part);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_RENDER), nullptr);
  EXPECT_EQ(worldRoot(object), object);
  EXPECT_EQ(worldRoot(part), object);

  ASSERT_TRUE(object->linkAsFirstChildOf(branch));
  expectValid();
  EXPECT_EQ(part->top(), world);
  EXPECT_EQ(worldRoot(part), world);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_RENDER), part);
}

TEST_F(NodeMoveTest, TheFrontComesFirstDepthFirst) {
  ResourceNode* world = add(INSTANCE_GAME, nullptr);
  const ResourceId shared = engine.allocId();
  ResourceNode* first = add(INSTANCE_GAME, world, shared);
  ResourceNode* second = add(INSTANCE_GAME, world, shared);
  EXPECT_EQ(engine.findNode(shared), first);
  ASSERT_TRUE(second->linkAsFirstChildOf(world));
  EXPECT_EQ(engine.findNode(shared), second);
  ASSERT_TRUE(first->linkAsFirstChildOf(world));
  EXPECT_EQ(engine.findNode(shared), first);
  expectValid();
}

TEST_F(NodeMoveTest, MovesThatWouldBreakTheTreeAreRefused) {
  ResourceNode* object = add(INSTANCE_GAME, nullptr);
  ResourceNode* part = add(INSTANCE_PHYSICS, object);
  EXPECT_FALSE(object->linkAsFirstChildOf(part));
  EXPECT_FALSE(object->linkAsFirstChildOf(object));
  EXPECT_FALSE(object->linkAsFirstChildOf(nullptr));
  EXPECT_FALSE(engine.root()->linkAsFirstChildOf(object));
  EXPECT_EQ(part->parent(), object);
  expectValid();
}

}  // namespace
}  // namespace res
