/*
 * Checks the handle layer over the resource engine: how a ResRef resolves to a node, walks the
 * tree, exposes a node's typed part and duplicates its target. The fixture's add() builds nodes
 * directly in the engine, without a pack, and marks them loaded so that locks succeed. Two fake
 * node classes are put in through setNodeFactory to produce mismatches, and the previous factory
 * is put back once the node exists. The last test writes a real pack, because it counts reads.
 */
#include <gtest/gtest.h>

#include "resources/resources_test_support.h"
#include "resources/sound_node.h"
#include "resources/texture_node.h"

namespace res {
namespace {

// A node of the texture type carrying a part of no typed class.
class ForeignPartNode : public ResourceNode {
public:
  // The part is given its owner at construction and is a member, so the pointer from typePart() is
  // valid only as long as the node lives.
  explicit ForeignPartNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  TypePart* typePart() override { return &part_; }

private:
  TypePart part_;
};

ResourceNode* makeForeignPartNode(const NodeInfo& info, const BoundingVolume*, ResourceNode*) {
  return new ForeignPartNode(info);
}

// A mesh node whose clone comes out as a texture.
class MisclonedNode : public ResourceNode {
public:
  using ResourceNode::ResourceNode;
  // Registers a new texture node under its own fresh id and without a parent, so the caller gets a
  // valid node whose type differs from the source's.
  ResourceNode* clone() override {
    NodeInfo info;
    info.type = RESOURCE_TEXTURE;
    info.id = ResourceEngine::current()->allocId();
    return ResourceEngine::current()->addNode(info.id, 0, info, nullptr, nullptr);
  }
};

ResourceNode* makeMisclonedNode(const NodeInfo& info, const BoundingVolume*, ResourceNode*) {
  return new MisclonedNode(info);
}

class ResourceHandlesTest : public test::EngineTest {
protected:
  // A null parent is passed on as parent id 0. In the tree test such a node ends up under the
  // engine's root.
  ResourceNode* add(uint32_t type, ResourceNode* parent = nullptr, uint32_t flags = 0) {
    NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    info.flags = flags;
    ResourceNode* node = engine.addNodeToParent(info.id, parent ? parent->id() : 0, info, parent, nullptr, nullptr);
    // These nodes have no data to read, so they are marked loaded by hand; partOf() needs a node
    // it can lock.
    node->setLoaded(1);
    return node;
  }
};

TEST_F(ResourceHandlesTest, ConstructedHandlesFollowTheIdAndType) {
  ResourceNode* texture = add(RESOURCE_TEXTURE);
  EXPECT_EQ(ResRef(texture->id(), RESOURCE_TEXTURE).target(), texture);
  // The id exists, but the type disagrees, so the handle stays empty.
  EXPECT_EQ(ResRef(texture->id(), RESOURCE_SOUND).target(), nullptr);
  EXPECT_EQ(ResRef(texture->id() + 1, RESOURCE_TEXTURE).target(), nullptr);
  ResRef h;
  h.setFromId(texture->id());
  EXPECT_EQ(h.target(), texture);
  // The handle still holds the texture here, so this shows that id 0 clears an earlier target.
  h.setFromId(0);
  EXPECT_EQ(h.target(), nullptr);
}

TEST_F(ResourceHandlesTest, TreeQueries) {
  BoundingVolume none;
  ResourceNode* top = add(RESTYPE_GAME);
  ResourceNode* first = add(RESOURCE_SOUND, top);
  ResourceNode* last = add(RESOURCE_TEXTURE, top);
  NodeInfo info;
  info.type = INSTANCE_RENDER;
  info.id = engine.allocId();
  ResourceNode* bounded = engine.addNodeToParent(info.id, 0, info, top, &none, nullptr);
  ResRef h, out;
  // The tree is now root > top > first, last, bounded, in the order of adding.
  h.setNode(top);
  EXPECT_EQ(h.getParent(out), engine.root()->id());
  EXPECT_EQ(out.target(), engine.root());
  EXPECT_EQ(h.firstChild(out), first->id());
  EXPECT_EQ(out.target(), first);
  h.setNode(first);
  EXPECT_EQ(h.nextSibling(out), last->id());
  EXPECT_EQ(out.target(), last);
  // None there: the out handle is kept and answers its own id.
  h.setNode(bounded);
  // `out` still holds `last` from the sibling query above, which is why its id comes back although
  // `bounded` is the final child.
  EXPECT_EQ(h.nextSibling(out), last->id());
  EXPECT_EQ(h.firstChild(out), last->id());
  EXPECT_EQ(out.target(), last);
  // Its parent is outside the world tree: the node is its own root.
  EXPECT_EQ(h.getWTRoot(out), bounded->id());
  EXPECT_EQ(out.target(), bounded);
  EXPECT_EQ(h.worldTreeRootId(), bounded->id());
  // Nodes outside the world tree and the root have no root or parent: out is emptied.
  h.setNode(last);
  EXPECT_EQ(h.getWTRoot(out), 0u);
  EXPECT_EQ(out.target(), nullptr);
  EXPECT_EQ(h.worldTreeRootId(), 0u);
  h.setNode(engine.root());
  // Filled first, so that the empty result below can only come from getParent().
  out.setNode(last);
  EXPECT_EQ(h.getParent(out), 0u);
  EXPECT_EQ(out.target(), nullptr);
  ResRef empty;
  // The answer is 0 because `out` was just emptied; with `out` set to `first`, the next query
  // answers that node's id instead.
  EXPECT_EQ(empty.firstChild(out), 0u);
  out.setNode(first);
  EXPECT_EQ(empty.nextSibling(out), first->id());
  EXPECT_EQ(empty.typePart(), nullptr);
  std::string fault;
  EXPECT_TRUE(engine.validate(&fault)) << fault;
}

TEST_F(ResourceHandlesTest, PartOfAnswersOnlyTheTypedPartOfALockedNode) {
  auto* texture = static_cast<TextureNode*>(add(RESOURCE_TEXTURE));
  ResRef h;
  h.setNode(texture);
  EXPECT_EQ(partOf<TexturePart>(h), &texture->part());
  EXPECT_EQ(h.typePart(), &texture->part());
  EXPECT_EQ(partOf<SoundPart>(h), nullptr);
  EXPECT_EQ(partOf<TexturePart>(ResRef()), nullptr);
  EXPECT_EQ(partOf<TexturePart>(static_cast<ResourceNode*>(nullptr)), nullptr);
  // Not loaded and never to be loaded: no lock, no part.
  texture->setLoaded(0);
  // Without this flag the lock could start a load of the node just marked as not loaded.
  texture->state() |= NODE_NEVER_LOAD;
  EXPECT_EQ(partOf<TexturePart>(h), nullptr);
  NodeFactory previous = engine.setNodeFactory(RESOURCE_TEXTURE, makeForeignPartNode);
  ResourceNode* foreign = add(RESOURCE_TEXTURE);
  // Only the node made between the two factory calls has the foreign part.
  engine.setNodeFactory(RESOURCE_TEXTURE, previous);
  // The node has a part and is loaded, so the null below comes from the part's class, not from a
  // missing part or a failed lock.
  EXPECT_NE(foreign->typePart(), nullptr);
  EXPECT_EQ(partOf<TexturePart>(foreign), nullptr);
}

TEST_F(ResourceHandlesTest, CloneOfAnotherTypeIsAnEngineFault) {
  NodeFactory previous = engine.setNodeFactory(RESOURCE_MESH, makeMisclonedNode);
  ResRef source, copy;
  source.setNode(add(RESOURCE_MESH));
  engine.setNodeFactory(RESOURCE_MESH, previous);
  // The source is a mesh and its clone a texture, so the message carries two different type
  // numbers.
  EXPECT_EQ(crvn::test::fatalText([&] { copy.duplicate(source); }), "Duplicate error 1! type 5->7");
}

TEST_F(ResourceHandlesTest, LoadIfIdleAndTrackedNodes) {
  writePack("p.rpk", "node 1 type=RESTYPE_ZONE\n> zone data\n");
  ResourceNode* node = engine.findNode(engine.findByName("p.rpk", 1));
  ASSERT_NE(node, nullptr);
  // With 0 as the last argument the read is queued, not made at once, which sets up the queued
  // state that loadIfIdle() meets.
  engine.loadNode(node, 0);
  ASSERT_TRUE(node->flags() & RIF_IN_LOAD_QUEUE);
  // The zone type builds nothing from its data: the reads made at once are counted.
  uint32_t reads = engine.syncLoads();
  // The node is already queued, so asking again without waiting leaves the count at `reads`.
  engine.loadIfIdle(node, 0);
  EXPECT_EQ(engine.syncLoads(), reads);
  // Asking for the data at once does read despite the queued request: the count goes from `reads`
  // to `reads + 1`.
  engine.loadIfIdle(node, 1);
  EXPECT_EQ(engine.syncLoads(), reads + 1);
  // Marked by hand, since loading did not do it; a loaded node and a null one must then both leave
  // the count at `reads + 1`.
  node->setLoaded(1);
  engine.loadIfIdle(node, 1);
  engine.loadIfIdle(nullptr, 1);
  EXPECT_EQ(engine.syncLoads(), reads + 1);

  ResourceNode* plain = add(RESTYPE_GAME);
  ResourceNode* tracked = add(RESTYPE_GAME, nullptr, RIF_UNREPRODUCABLE);
  // The two nodes differ only in RIF_UNREPRODUCABLE, so that flag decides which one enters the
  // update queue. A null node is accepted and ignored.
  touchTrackedNode(plain, 0);
  touchTrackedNode(tracked, 0);
  touchTrackedNode(nullptr, 0);
  EXPECT_FALSE(plain->flags() & RIF_IN_UPDATE_QUEUE);
  EXPECT_TRUE(tracked->flags() & RIF_IN_UPDATE_QUEUE);
}

}  // namespace
}  // namespace res
