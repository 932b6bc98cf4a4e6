/*
 * Drives a ResourceEngine through its public calls and compares the ids, nodes, lists and texts
 * that come back with exact values. Every test starts from a fixture whose engine already has its
 * root node and no registered packs, so the first pack gets slot 0 and the first dynamic id is
 * 0xFFFF0080. Nodes come mostly from the fixture's add, which registers them under a parent or the
 * root; the tests then look them up, touch, rename, duplicate or delete them. Expected values
 * depend on the order of calls within a test, because lookups fill the find cache and allocations
 * move the free ids on.
 */
#include "resources/resource_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "resources/resources_test_support.h"
#include "testsupport/test_support.h"

namespace res {
namespace {

using crvn::test::FatalError;
using test::EngineTest;

// Fills in only type, id and name; data offset, length, block and flags keep NodeInfo's defaults,
// so a test that needs them sets them on the result.
NodeInfo info(uint32_t type, ResourceId id, const char* name = nullptr) {
  NodeInfo i;
  i.type = type;
  i.id = id;
  i.name = name;
  return i;
}

class ResourceEngineTest : public EngineTest {
protected:
  // Without a parent it passes id 0 and a null parent node, which puts the new node under the
  // root. The id is used as given, so a test may repeat one on purpose. The answer is null for a
  // type that has no factory.
  ResourceNode* add(uint32_t type, ResourceId id, ResourceNode* parent = nullptr) {
    return engine.addNodeToParent(id, parent ? parent->id() : 0, info(type, id), parent, nullptr, nullptr);
  }
};

TEST_F(ResourceEngineTest, FindPackIgnoresCaseAndSlashKind) {
  EXPECT_EQ(engine.findPack("Data/Sys.rpk"), 0u);
  EXPECT_EQ(engine.findPack("data\\SYS.RPK"), 0u);
  EXPECT_EQ(engine.findPack("other.rpk"), 1u);
  EXPECT_EQ(engine.findPack("DATA/sys.rpk"), 0u);
  EXPECT_EQ(engine.packCount(), 2u);
  // The slot keeps the spelling of the first registration, with '/' turned into '\\' but the case
  // unchanged; later spellings only match it.
  EXPECT_STREQ(engine.pack(0)->fileName(), "Data\\Sys.rpk");
  // Registering a name does not open the pack, so names of files that do not exist will do here.
  EXPECT_EQ(engine.pack(0)->loadState(), kPackNotRead);
}

TEST_F(ResourceEngineTest, FindPackRefusesWhatItCannotKeep) {
  // 63 characters is the longest name a slot keeps; the 64-character one must be refused, not cut,
  // or it would match the slot just registered.
  std::string longest(63, 'a');
  std::string tooLong(64, 'a');
  EXPECT_EQ(engine.findPack(longest.c_str()), 0u);
  EXPECT_EQ(engine.findPack(longest.c_str()), 0u);
  EXPECT_EQ(engine.findPack(tooLong.c_str()), kNoSlot);
  EXPECT_EQ(engine.findPack(tooLong.c_str()), kNoSlot);
  EXPECT_EQ(engine.findByName(tooLong.c_str(), 1), 0u);
  char name[16];
  // Slot 0 is taken by the long name, so these 255 names fill slots 1 to 255 and the table is full
  // at 256.
  for (int i = 1; i < 256; ++i) {
    RLFormat(name, "p%d", i);
    EXPECT_EQ(engine.findPack(name), uint32_t(i));
  }
  EXPECT_EQ(engine.findPack("one too many"), kNoSlot);
  EXPECT_EQ(engine.packCount(), 256u);
  // A full table refuses new names only; one already registered is still found, in either case.
  EXPECT_EQ(engine.findPack("P255"), 255u);
  // Slot 300 lies past the 256 pack slots, so the lookup has to answer null without reaching into
  // the table.
  EXPECT_EQ(engine.findNode(makeId(300, 1)), nullptr);
}

// Free indices are made in blocks of 128 and handed out from the top of the block. The first block
// gives 0x80 down to 1: two calls, 125 in the loop, and one more that gets 0x0001. The next block
// is 0x81 to 0x100 and so starts at 0x0100.
TEST_F(ResourceEngineTest, DynamicIdsComeLastInFirstOut) {
  EXPECT_EQ(engine.allocId(), 0xFFFF0080u);
  EXPECT_EQ(engine.allocId(), 0xFFFF007Fu);
  for (int i = 0; i < 125; ++i) engine.allocId();
  EXPECT_EQ(engine.allocId(), 0xFFFF0001u);
  EXPECT_EQ(engine.allocId(), 0xFFFF0100u);
  engine.freeId(0xFFFF0042);
  engine.freeId(0x00010042);  // not dynamic: ignored
  // The freed id goes on top of the free ones, ahead of the rest of the second block, which then
  // goes on at 0xFF.
  EXPECT_EQ(engine.allocId(), 0xFFFF0042u);
  EXPECT_EQ(engine.allocId(), 0xFFFF00FFu);
}

TEST_F(ResourceEngineTest, DynamicIdsRunOutInsteadOfWrapping) {
  // Index 0 is never handed out as a free id, which leaves 65535 usable ones; an answer with index
  // 0 means there is none left.
  for (uint32_t n = 1; n <= 0xFFFF; ++n) ASSERT_NE(idIndex(engine.allocId()), 0u);
  EXPECT_EQ(engine.allocId(), 0xFFFF0000u);
  EXPECT_EQ(engine.allocId(), 0xFFFF0000u);
  // Running out is not final: one freed id makes the next allocation succeed again.
  engine.freeId(0xFFFF1234);
  EXPECT_EQ(engine.allocId(), 0xFFFF1234u);
}

TEST_F(ResourceEngineTest, DestroyedNodeGivesItsIdBackAndEmptiesItsHandles) {
  ResourceId id = engine.allocId();
  EXPECT_EQ(id, 0xFFFF0080u);
  ResourceNode* node = add(RESOURCE_MESH, id);
  ResourceNode* child = add(RESOURCE_MESH, engine.allocId(), node);
  ResRef a, b, c;
  // Setting a handle by id goes through findNode, which also leaves a handle in the find cache;
  // setNode takes the pointer and adds only its own.
  EXPECT_EQ(a.set(id), node);
  b.setNode(node);
  c.setTyped(child->id(), RESOURCE_MESH);
  EXPECT_EQ(node->handleCount(), 3);  // a, b and the find cache
  uint32_t nodes = engine.nodeCount();
  delete node;
  // Deleting a node destroys its children too, so the count falls by two and the handle on the
  // child is emptied as well.
  EXPECT_EQ(engine.nodeCount(), nodes - 2);
  EXPECT_EQ(a.target(), nullptr);
  EXPECT_EQ(b.target(), nullptr);
  EXPECT_EQ(c.target(), nullptr);
  EXPECT_EQ(engine.findNode(id), nullptr);
  EXPECT_EQ(engine.root()->childCount(), 0u);
  // The parent's id comes out first, so it was freed last: the child gave back 0x007F before the
  // parent gave back 0x0080.
  EXPECT_EQ(engine.allocId(), 0xFFFF0080u);
  EXPECT_EQ(engine.allocId(), 0xFFFF007Fu);
}

TEST_F(ResourceEngineTest, UnregistrableTypesMakeNoNode) {
  for (uint32_t type : {0u, 4u, 11u, 15u, 16u, 17u, 22u, 255u}) {
    EXPECT_EQ(add(type, engine.allocId()), nullptr) << type;
  }
  EXPECT_EQ(engine.root()->childCount(), 0u);
  // The previous factory is null for this type, which marks it as one without a class; setting a
  // factory does not make such a type registrable.
  EXPECT_EQ(engine.setNodeFactory(RESOURCE_FORCEFX, nullptr), nullptr);
}

// Under the fixture a fatal error arrives as a FatalError exception, so its text can be compared.
// The message gives only the index part of an id after the colon: 0xFFFF0080 is written as
// 00000080.
TEST_F(ResourceEngineTest, MissingParentAndFailedCreationAreFatal) {
  try {
    engine.addNode(0xFFFF0080, 0xFFFF0005, info(RESOURCE_MESH, 0xFFFF0080), nullptr, nullptr);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "Unregistrable node: :00000080 (invalid parent :00000005)");
  }
  engine.setNodeFactory(RESTYPE_GAME, [](const NodeInfo&, const BoundingVolume*, ResourceNode*) -> ResourceNode* {
    return nullptr;
  });
  try {
    engine.addNode(0xFFFF0081, 0, info(RESTYPE_GAME, 0xFFFF0081, "car"), nullptr, nullptr);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "Node registration error: :00000081, (car) type=8");
  }
  // Neither failure may leave a node linked under the root.
  EXPECT_EQ(engine.root()->childCount(), 0u);
}

TEST_F(ResourceEngineTest, MissingParentEndsTheProcess) {
  // With this scope a fatal error ends the process instead of throwing; EXPECT_EXIT runs the call
  // in a child process, so the test program itself goes on.
  crvn::test::RealFatalScope real;
  EXPECT_EXIT(engine.addNode(0xFFFF0080, 0xFFFF0005, info(RESOURCE_MESH, 0xFFFF0080), nullptr, nullptr),
              ::testing::ExitedWithCode(1), "");
}

TEST_F(ResourceEngineTest, FactoriesMakeTheNodesOfTheirType) {
  // NodeFactory is a plain function pointer, so the lambda cannot capture; a static counter can be
  // used without capturing.
  static int made = 0;
  engine.setNodeFactory(RESOURCE_SOUND, [](const NodeInfo& i, const BoundingVolume*, ResourceNode*) -> ResourceNode* {
    ++made;
    return new ResourceNode(i);
  });
  ResourceNode* sound = add(RESOURCE_SOUND, engine.allocId());
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(made, 1);
  ResourceNode* instance = add(INSTANCE_RENDER, engine.allocId());
  auto* bounded = dynamic_cast<BoundedNode*>(instance);
  ASSERT_NE(bounded, nullptr);
  // Null bounds at registration become the kind Everything, not an empty box.
  EXPECT_EQ(bounded->bounds.kind, BoundingVolume::Everything);
  EXPECT_EQ(bounded->flags(), RIF_UNREPRODUCABLE);
  EXPECT_EQ(bounded->worldRef.target(), instance);  // a child of the root is its own world-tree root
  ResourceNode* child = add(INSTANCE_RENDER, engine.allocId(), instance);
  EXPECT_EQ(dynamic_cast<BoundedNode*>(child)->worldRef.target(), instance);
}

// The order of the lookups is the test: a null answer leaves nothing in the cache, while the first
// successful one does, so the same mesh query answers the node once and null the next time.
TEST_F(ResourceEngineTest, TypedLookupAnswersNullForANodeCachedWithAnotherType) {
  ResourceNode* folder = add(RESOURCE_MESH, 0xFFFF0001);
  ResourceNode* game = engine.registerNode(0, info(RESTYPE_GAME, 0xFFFF0002), nullptr, nullptr, folder);
  EXPECT_EQ(engine.findNode(0xFFFF0002, RESTYPE_GAME), nullptr);  // below a root child of another type
  EXPECT_EQ(engine.findNode(0xFFFF0002, RESOURCE_MESH), game);    // the walk answers any type below a mesh
  EXPECT_EQ(engine.findNode(0xFFFF0002, RESOURCE_MESH), nullptr);  // now cached as a game type
  EXPECT_EQ(engine.findNode(0xFFFF0002, RESTYPE_GAME), game);
  EXPECT_EQ(engine.findNode(0xFFFF0002), game);
  EXPECT_EQ(engine.findNode(0), nullptr);
}

TEST_F(ResourceEngineTest, CacheDropsDestroyedNodesAndKeepsThirtyTwo) {
  std::vector<ResourceNode*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(add(RESOURCE_MESH, engine.allocId()));
  for (ResourceNode* n : nodes) EXPECT_EQ(engine.findNode(n->id()), n);
  int cached = 0;
  for (ResourceNode* n : nodes) cached += n->handleCount();
  // No other handles exist, so the handle counts add up to the number of cache entries: 32 of the
  // 40 nodes looked up.
  EXPECT_EQ(cached, FindCache::kEntries);
  // The last node looked up is certainly still cached, so deleting it shows that a cached answer
  // does not outlive its node.
  ResourceId gone = nodes.back()->id();
  delete nodes.back();
  EXPECT_EQ(engine.findNode(gone), nullptr);
  EXPECT_EQ(engine.findNode(nodes[0]->id()), nodes[0]);
}

// Two nodes share one id. A handle already on the second keeps it when set to that same id,
// because no new lookup is made; after being emptied by id 0 it looks the id up and gets the
// first.
TEST_F(ResourceEngineTest, HandleKeepsItsTargetWhenSetToItsId) {
  ResourceNode* first = add(RESOURCE_MESH, 0xFFFF0007);
  ResourceNode* second = add(RESOURCE_MESH, 0xFFFF0007);
  ResRef ref;
  ref.setNode(second);
  EXPECT_EQ(ref.set(0xFFFF0007), second);
  EXPECT_EQ(ref.set(0), nullptr);
  EXPECT_EQ(ref.set(0xFFFF0007), first);
  ref.release();
  // A second release of an empty handle must not lower the node's count again.
  ref.release();
  EXPECT_EQ(first->handleCount(), 1);  // the find cache only
}

// The index answers exactly what the tree walk answers, whatever the shape of the
// tree, repeated ids, types of the root's children, removals and id changes.
TEST_F(ResourceEngineTest, IndexAnswersLikeTheTreeWalk) {
  // The fixed seed makes a failure repeat with the same tree.
  std::mt19937 random(7);
  const uint32_t types[] = {RESOURCE_MESH, RESOURCE_TEXTURE, RESTYPE_GAME, INSTANCE_GAME};
  std::vector<ResourceNode*> nodes;
  // Three slots of 150 indices give 450 possible ids, fewer than the 600 nodes added per round, so
  // repeated ids are certain.
  auto randomId = [&] { return makeId(random() % 3, 1 + random() % 150); };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 600; ++i) {
      ResourceNode* parent = nodes.empty() || random() % 8 == 0 ? engine.root() : nodes[random() % nodes.size()];
      uint32_t type = types[random() % 4];
      ResourceId id = randomId();
      nodes.push_back(engine.registerNode(0, info(type, id), nullptr, nullptr, parent));
    }
    for (int i = 0; i < 40; ++i) nodes[random() % nodes.size()]->setId(randomId());
    for (int i = 0; i < 15; ++i) {
      ResourceNode* victim = nodes[random() % nodes.size()];
      delete victim;
      // The deletion took the victim's whole subtree with it, so pointers in the list may dangle.
      // It is rebuilt from the tree before the next random pick: down to the first child where
      // there is one, else up until a node has a next sibling, ending at the root.
      nodes.clear();
      for (ResourceNode* n = engine.root()->firstChild(); n;) {
        nodes.push_back(n);
        if (n->firstChild()) {
          n = n->firstChild();
          continue;
        }
        while (n != engine.root() && !n->nextSibling()) n = n->parent();
        n = n == engine.root() ? nullptr : n->nextSibling();
      }
    }
    std::string fault;
    ASSERT_TRUE(engine.validate(&fault)) << fault;
    for (uint32_t slot = 0; slot < 3; ++slot) {
      // Goes over every id that could have been used, present or not, so wrong hits show up as
      // well as missed nodes.
      for (uint32_t index = 1; index <= 150; ++index) {
        ResourceId id = makeId(slot, index);
        ASSERT_EQ(engine.index().find(id, 0), engine.root()->findById(id)) << std::hex << id;
        for (uint32_t type : types) {
          ASSERT_EQ(engine.index().find(id, type), engine.root()->findByIdType(id, type)) << std::hex << id;
        }
      }
    }
  }
}

TEST_F(ResourceEngineTest, DeepTreesAreSearchedAndDestroyedWithoutRecursion) {
  ResourceNode* parent = engine.root();
  // A single chain 200000 deep, where one call per level could exhaust the stack. Indices repeat
  // after 65536 nodes: the last is 200000 & 0xFFFF = 3392, which nodes 3392, 68928 and 134464 also
  // have, so the lookup below compares ids and not pointers.
  for (uint32_t i = 1; i <= 200000; ++i) parent = add(RESOURCE_MESH, makeId(1, i & 0xFFFF) | 0x10000000, parent);
  // No node has this id, so the search has to visit the whole chain.
  EXPECT_EQ(engine.root()->findById(0x7FFFFFFF), nullptr);
  EXPECT_EQ(engine.findNode(parent->id(), RESOURCE_MESH)->id(), parent->id());
  engine.destroyRoot();
  EXPECT_EQ(engine.root(), nullptr);
  EXPECT_EQ(engine.nodeCount(), 0u);
}

TEST_F(ResourceEngineTest, SetIdFreesTheDataAndTheOldIdOfADynamicNode) {
  NodeInfo i = info(RESOURCE_MESH, engine.allocId());
  i.dataLength = 16;
  i.dataBlock = allocNodeData(16);
  ResourceNode* node = engine.addNode(i.id, 0, i, nullptr, nullptr);
  // This lookup puts the node in the find cache under its old id, so the null answer after setId
  // shows that the cache does not answer for that id any more.
  EXPECT_EQ(engine.findNode(0xFFFF0080), node);
  node->setId(0x00030004);
  EXPECT_EQ(node->dataLength(), 0u);
  EXPECT_EQ(node->dataBlock(), nullptr);
  EXPECT_EQ(engine.findNode(0xFFFF0080), nullptr);
  EXPECT_EQ(engine.findNode(0x00030004), node);
  EXPECT_EQ(engine.allocId(), 0xFFFF0080u);
}

TEST_F(ResourceEngineTest, DuplicatesOfDynamicNodesTakeDynamicIds) {
  ResourceNode* mesh = add(RESOURCE_MESH, engine.allocId());
  mesh->lastUse = 77;
  engine.setFrame(5);
  ResourceNode* copy = mesh->duplicateUnder(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->id(), 0xFFFF007Fu);
  EXPECT_EQ(copy->parent(), engine.root());
  // The copy takes over lastUse, but its last touch is the current frame, 5, and it starts in the
  // used list.
  EXPECT_EQ(copy->lastUse, 77u);
  EXPECT_EQ(copy->lastTouch(), 5u);
  EXPECT_EQ(copy->state() & NODE_LIST_BITS, NODE_IN_USED);
  EXPECT_EQ(copy->dataLength(), 0u);

  engine.findPack("a.rpk");
  // This id belongs to pack slot 0, so its duplicates stay in that slot and take indices from the
  // top down, 0xFFFF and then 0xFFFE, away from the low index used here.
  ResourceNode* packNode = add(RESTYPE_GAME, 0x00000009);
  ResRef parent;
  parent.setNode(mesh);
  EXPECT_EQ(packNode->duplicate(parent)->id(), 0x0000FFFFu);
  EXPECT_EQ(packNode->duplicate(parent)->id(), 0x0000FFFEu);
  EXPECT_EQ(mesh->childCount(), 2u);
}

TEST_F(ResourceEngineTest, DuplicateOfABoundedNodeKeepsBoundsAndDetailTerms) {
  BoundingVolume box;
  box.setBox(Vec3::make(0, 0, 0), Vec3::make(2, 0, 0));
  auto* object = dynamic_cast<BoundedNode*>(
      engine.addNode(0xFFFF0001, 0, info(INSTANCE_GAME, 0xFFFF0001), &box, nullptr));
  // Set after creation, so the factory cannot have supplied them to the copy; duplicateUnder has
  // to carry them over.
  object->detailBias = 0.25f;
  object->detailScale = 3;
  auto* copy = dynamic_cast<BoundedNode*>(object->duplicateUnder(object));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->bounds.kind, BoundingVolume::Box);
  EXPECT_EQ(copy->bounds.extent.x, 2);
  EXPECT_EQ(copy->detailBias, 0.25f);
  EXPECT_EQ(copy->detailScale, 3);
  // The copy lies below the object, which as a child of the root is its own world-tree root, and
  // so refers to it.
  EXPECT_EQ(copy->worldRef.target(), object);
}

// Loading puts a node in the idle list, not the used one; only a touch moves it on. Loading it
// again changes nothing, and unloading returns it to the unloaded list and sets its detail back to
// 0.
TEST_F(ResourceEngineTest, SetLoadedMovesBetweenTheTypeLists) {
  ResourceNode* node = add(RESOURCE_TEXTURE, engine.allocId());
  EXPECT_EQ(node->state(), NODE_IN_UNLOADED);
  EXPECT_EQ(engine.typeList(RESOURCE_TEXTURE, 2).count(), 1u);
  node->detail = 1;
  node->setLoaded(1);
  EXPECT_EQ(node->state(), NODE_LOADED | NODE_IN_IDLE);
  EXPECT_EQ(static_cast<LruLink*>(engine.typeList(RESOURCE_TEXTURE, 1).first())->node, node);
  // Calls touchNode directly because touch passes over a node whose last touch equals the current
  // frame.
  engine.touchNode(node);
  EXPECT_EQ(node->state(), NODE_LOADED | NODE_IN_USED);
  node->setLoaded(1);
  EXPECT_EQ(node->state(), NODE_LOADED | NODE_IN_USED);
  node->setLoaded(0);
  EXPECT_EQ(node->state(), NODE_IN_UNLOADED);
  EXPECT_EQ(node->detail, 0);
  EXPECT_EQ(engine.typeList(RESOURCE_TEXTURE, 0).count(), 0u);
  delete node;
  // Deletion has to unlink the node from its type's list, which would otherwise keep a link into
  // freed memory.
  EXPECT_EQ(engine.typeList(RESOURCE_TEXTURE, 2).count(), 0u);
}

// Within a frame the largest request wins: 0.3 stays after 0.2. The first request of a new frame
// replaces the old value even when lower, here 0.1, and requests above 1 are cut to 1.
TEST_F(ResourceEngineTest, DetailRequestsKeepTheHighestOfAFrame) {
  ResourceNode* node = add(RESOURCE_MESH, engine.allocId());
  engine.setFrame(10);
  node->requestDetail(0.3f);
  node->requestDetail(0.2f);
  EXPECT_FLOAT_EQ(node->reqDetail, 0.3f);
  engine.setFrame(11);
  node->requestDetail(0.1f);
  EXPECT_FLOAT_EQ(node->reqDetail, 0.1f);
  node->requestDetail(1.7f);
  EXPECT_FLOAT_EQ(node->reqDetail, 1.0f);
  EXPECT_EQ(node->lastRequest, 11u);
}

TEST_F(ResourceEngineTest, DescribeWritesTheDebugLine) {
  NodeInfo i = info(RESOURCE_MESH, 0x00020005, "wheel");
  i.flags = RIF_INSTANCE | RIF_UPDATEABLE;
  i.dataOffset = 0x1234;
  i.dataLength = 99;
  ResourceNode* mesh = engine.registerNode(0, i, nullptr, nullptr, nullptr);
  mesh->detail = 0.5f;
  char text[kRLFormatSize];
  mesh->describe(text);
  EXPECT_STREQ(text,
               "00020005;typeof=RESOURCE_MESH;dataoffset=00001234;datalen=99;alias=wheel;loaded=0;detail=0.5;"
               "reqdetail=0.0;flags=(00000101) ;RIF_INSTANCE;RIF_UPDATEABLE");

  BoundingVolume box;
  box.setBox(Vec3::make(1, 2, 3), Vec3::make(4, 5, 6.5f));
  auto* object = dynamic_cast<BoundedNode*>(
      engine.registerNode(0, info(INSTANCE_GAME, 0xFFFF0001), &box, nullptr, nullptr));
  object->describe(text);
  EXPECT_TRUE(std::string(text).ends_with(";boundmode=AABB;boundcenter=1.0 2.0 3.0;boundradius=4.0 5.0 6.5")) << text;
  // A sphere uses the x extent alone as its radius, so the same bounds now print 4.0 in place of
  // three numbers.
  object->bounds.kind = BoundingVolume::Sphere;
  object->describe(text);
  EXPECT_TRUE(std::string(text).ends_with(";boundmode=sphere;boundcenter=1.0 2.0 3.0;boundradius=4.0")) << text;
  object->bounds.kind = BoundingVolume::Everything;
  object->setFlags(0xFFFFFFFF);
  object->describe(text);  // every flag name still fits the buffer
  EXPECT_TRUE(std::string(text).ends_with(";RIF_INFRUSTUM;RIF_DELETE;boundmode=#INF")) << text;
  object->bounds.kind = static_cast<BoundingVolume::Kind>(3);
  object->describe(text);
  EXPECT_TRUE(std::string(text).ends_with(";boundmode=planes")) << text;

  NodeInfo zone = info(RESTYPE_ZONE, 0xFFFF0002);
  engine.registerNode(0, zone, nullptr, nullptr, nullptr)->describe(text);
  EXPECT_TRUE(std::string(text).starts_with("ffff0002;typeof=RESTYPE_ZONE;")) << text;
}

TEST_F(ResourceEngineTest, UpdateRequestsAskTheNode) {
  struct Refusing : ResourceNode {
    using ResourceNode::ResourceNode;
    // Accepts only argument 7, so the queue flag shows whether requestUpdate asked the node and
    // passed its argument on.
    int wantsUpdate(uint32_t arg) override { return arg == 7; }
  };
  engine.setNodeFactory(RESTYPE_RENDER_LIGHT, [](const NodeInfo& i, const BoundingVolume*, ResourceNode*) -> ResourceNode* {
    return new Refusing(i);
  });
  ResourceNode* light = add(RESTYPE_RENDER_LIGHT, engine.allocId());
  engine.requestUpdate(light, 0);
  EXPECT_EQ(light->flags() & RIF_IN_UPDATE_QUEUE, 0u);
  engine.requestUpdate(light, 7);
  EXPECT_EQ(light->flags() & RIF_IN_UPDATE_QUEUE, RIF_IN_UPDATE_QUEUE);
  // A plain node accepts every request (a mesh node asks its mesh).
  ResourceNode* camera = add(RESTYPE_RENDER_CAMERA, engine.allocId());
  engine.requestUpdate(camera, 0);
  EXPECT_EQ(camera->flags(), RIF_IN_UPDATE_QUEUE);
}

// A lock without updates (the typed reads') leaves pending ones to the next lock that
// runs them; both touch the node.
TEST_F(ResourceEngineTest, LocksWithoutUpdatesLeaveThemPending) {
  struct Counting : ResourceNode {
    using ResourceNode::ResourceNode;
    int update(std::vector<ResourceNode*>*) override { return ++updates; }
    void updateWorldTreeNode() override { ++builds; }
    int updates = 0, builds = 0;
  };
  engine.setNodeFactory(RESOURCE_TEXTURE, [](const NodeInfo& i, const BoundingVolume*, ResourceNode*) -> ResourceNode* {
    return new Counting(i);
  });
  auto* node = static_cast<Counting*>(add(RESOURCE_TEXTURE, engine.allocId()));
  // A loaded node needs no read when locked, which leaves the update flags as the only thing the
  // two locks treat differently.
  node->setLoaded(1);
  constexpr uint32_t kPending = RIF_IN_UPDATE_QUEUE | RIF_UPDATEWTN;
  node->orFlags(kPending);
  engine.setFrame(5);
  EXPECT_EQ(node->lock(kPartLock), 0);
  EXPECT_EQ(node->flags() & kPending, kPending);
  EXPECT_EQ(node->updates + node->builds, 0);
  EXPECT_EQ(node->lastTouch(), 5u);
  engine.setFrame(6);
  // The lock answers 0 although update answers 1, so the update's result is not the lock's.
  EXPECT_EQ(node->lock(LOCK_DEFAULT), 0);
  EXPECT_EQ(node->flags() & kPending, 0u);
  EXPECT_EQ(node->updates, 1);
  EXPECT_EQ(node->builds, 1);
  EXPECT_EQ(node->lastTouch(), 6u);
}

TEST_F(ResourceEngineTest, InitMakesTheRootAndOpensTheChannel) {
  ResourceNode* root = engine.root();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->name(), "nulltype");
  EXPECT_EQ(root->type(), 0u);
  EXPECT_EQ(root->id(), 0u);
  EXPECT_TRUE(root->loaded());
  EXPECT_EQ(root->detail, 1.0f);
  EXPECT_TRUE(engine.channel().isOpen());
  EXPECT_STREQ(engine.channel().name(), "ResourceEngine");
  EXPECT_EQ(engine.rootPack().slot(), kRootPackSlot);
  // Shutdown must leave the engine in a state from which init can build a new root.
  engine.shutdown();
  EXPECT_EQ(engine.root(), nullptr);
  EXPECT_FALSE(engine.channel().isOpen());
  engine.init();
  EXPECT_NE(engine.root(), nullptr);
}

}  // namespace
}  // namespace res
