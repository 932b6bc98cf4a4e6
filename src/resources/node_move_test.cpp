/*
 * Moves nodes about the engine's tree and checks that what depends on their place follows: the top
 * ancestor, lookup by id and type, the world-tree root and the depth-first order.
 * linkAsFirstChildOf puts a node before its new siblings, while setParent on a handle appends it.
 * expectValid then has the engine check its own state, which also shows that refused moves did no
 * damage. The last test leaves moving aside and covers the load fraction.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/messages.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"
#include "resources/resources_test_support.h"

namespace res {
namespace {

class NodeMoveTest : public test::EngineTest {
protected:
  // An id of 0 asks for a fresh one, and a null parent means the root. Passing an id lets two
  // nodes share it.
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
  // For nodes derived from BoundedNode only, as the cast gives null for others.
  static ResourceNode* worldRoot(ResourceNode* n) { return dynamic_cast<BoundedNode*>(n)->worldRef.target(); }
};

// A world tree of render type under the root: world > branch > object > part.
TEST_F(NodeMoveTest, AMovedSubtreeKeepsTopIndexAndWorldTreeTrue) {
  ResourceNode* world = add(INSTANCE_RENDER, nullptr);
  ResourceNode* branch = add(INSTANCE_GAME, world);
  ResourceNode* object = add(INSTANCE_GAME, branch);
  ResourceNode* part = add(INSTANCE_PHYSICS, object);
  // The type is compared with the top ancestor, here the render node world, and not with the game
  // nodes in between.
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_GAME), nullptr);

  // A move within the same top: the order of siblings changes, the world-tree root doesn't.
  ASSERT_TRUE(object->linkAsFirstChildOf(world));
  expectValid();
  EXPECT_EQ(world->firstChild(), object);
  EXPECT_EQ(object->nextSibling(), branch);
  EXPECT_EQ(worldRoot(part), world);

  // Directly under the root the object becomes its own top, so its part is now found under the
  // game type and no longer under the render type.
  ASSERT_TRUE(object->linkAsFirstChildOf(engine.root()));
  expectValid();
  EXPECT_EQ(object->top(), object);
  EXPECT_EQ(part->top(), object);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_GAME), part);
  EXPECT_EQ(engine.findNode(part->id(), INSTANCE_RENDER), nullptr);
  EXPECT_EQ(worldRoot(object), object);
  EXPECT_EQ(worldRoot(part), object);

  // Going back must undo this for the whole subtree, not just for the moved node.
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
  // The node made first comes back to the front, so the order follows the latest move and not the
  // order of creation or of earlier moves.
  ASSERT_TRUE(first->linkAsFirstChildOf(world));
  EXPECT_EQ(engine.findNode(shared), first);
  expectValid();
}

TEST_F(NodeMoveTest, MovesThatWouldBreakTheTreeAreRefused) {
  ResourceNode* object = add(INSTANCE_GAME, nullptr);
  ResourceNode* part = add(INSTANCE_PHYSICS, object);
  // A node under its own descendant would form a loop cut off from the root.
  EXPECT_FALSE(object->linkAsFirstChildOf(part));
  EXPECT_FALSE(object->linkAsFirstChildOf(object));
  EXPECT_FALSE(object->linkAsFirstChildOf(nullptr));
  EXPECT_FALSE(engine.root()->linkAsFirstChildOf(object));
  EXPECT_EQ(part->parent(), object);
  expectValid();
}

TEST_F(NodeMoveTest, SetParentAppendsAndRefusesCycles) {
  crvn::test::MessageCapture capture;
  ResourceNode* world = add(INSTANCE_RENDER, nullptr);
  ResourceNode* object = add(INSTANCE_RENDER, world);
  ResourceNode* child = add(INSTANCE_RENDER, object);
  ResourceNode* grandchild = add(INSTANCE_RENDER, child);
  ResourceNode* deep = add(INSTANCE_RENDER, grandchild);
  ResRef h, to;
  h.setNode(object);
  to.setNode(world);
  // Counts as success, yet moves nothing and gives no message.
  EXPECT_EQ(h.setParent(to), 1) << "the current parent";
  EXPECT_EQ(world->firstChild(), object);
  EXPECT_TRUE(capture.messages.empty());
  // A direct child, the node itself and a descendant three levels down, so the check has to follow
  // the whole parent chain.
  for (ResourceNode* below : {child, object, deep}) {
    to.setNode(below);
    EXPECT_EQ(h.setParent(to), 0);
    EXPECT_EQ(object->parent(), world);
  }
  // One message for each refusal in the loop. It is counted before the calls with empty handles,
  // so their messages are not part of the check.
  EXPECT_EQ(capture.messages.size(), 3u);
  ResRef empty;
  EXPECT_EQ(h.setParent(empty), 0);
  EXPECT_EQ(empty.setParent(to), 0);

  // Into another world tree: appended last, the subtree's world-tree root follows.
  ResourceNode* other = add(INSTANCE_RENDER, nullptr);
  // Gives the new parent a child already, so that being last differs from being first.
  add(INSTANCE_RENDER, other);
  to.setNode(other);
  EXPECT_EQ(h.setParent(to), 1);
  EXPECT_EQ(other->lastChild(), object);
  EXPECT_EQ(worldRoot(object), other);
  EXPECT_EQ(worldRoot(deep), other);
  expectValid();
}

TEST_F(NodeMoveTest, LoadFractionOfARenderTypeMultipliesItsResources) {
  auto* type = static_cast<RenderTypeNode*>(add(RESTYPE_RENDER_OBJECT, nullptr));
  type->setLoaded(1);
  RenderTypePart& part = type->part();
  ResourceNode* mesh = add(RESOURCE_MESH, nullptr);
  ResourceNode* textures[] = {add(RESOURCE_TEXTURE, nullptr), add(RESOURCE_TEXTURE, nullptr)};
  mesh->reqDetail = 0.5f;
  textures[0]->reqDetail = 1.0f;
  textures[1]->reqDetail = 0.5f;
  part.mesh.setNode(mesh);
  part.makeTextures(2);
  for (int i = 0; i < 2; ++i) part.textures[i].setNode(textures[i]);
  ResRef h;
  h.setNode(type);
  // The mesh's 0.5 times the textures' 1.0 and 0.5 gives 0.25.
  EXPECT_FLOAT_EQ(h.loadFraction(1.0f, 1.0f), 0.25f);
  EXPECT_FLOAT_EQ(h.requestedDetail(), 0.0f);
  // An emptied entry counts as 0 and is not left out, which brings the whole product to 0.
  part.textures[1].release();
  EXPECT_EQ(h.loadFraction(1.0f, 1.0f), 0.0f) << "a missing list entry";
  h.setNode(textures[0]);
  EXPECT_EQ(h.loadFraction(1.0f, 1.0f), 1.0f);
  EXPECT_EQ(h.requestedDetail(), 1.0f);
  h.release();
  EXPECT_EQ(h.loadFraction(1.0f, 1.0f), 0.0f);
}

}  // namespace
}  // namespace res
