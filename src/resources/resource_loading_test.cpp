#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/async_loader.h"
#include "platform/file.h"
#include "platform/timer.h"
#include "render/scene/render_memory.h"
#include "render/scene/scene.h"
#include "resources/resources_test_support.h"
#include "resources/source_file_node.h"
#include "sound/sound_memory.h"
#include "testsupport/test_support.h"

namespace res {
namespace {

using crvn::test::MessageCapture;

std::vector<ResourceId> gUnloaded;

uint64_t& usageOf(uint32_t type) {
  switch (type) {
    case RESOURCE_MESH: return scene::vertexMemory;
    case RESOURCE_SOUND: return sound::soundMemory;
    default: return scene::textureMemory;
  }
}

// Counts what the engine asks of it; a loaded node adds `cost` to its type's usage.
class FakeNode : public ResourceNode {
public:
  explicit FakeNode(const NodeInfo& info) : ResourceNode(info) {}
  void load(const uint8_t* data, uint32_t length, int synchronous) override {
    ++loads;
    if (synchronous) ++syncLoads;
    if (!data) {
      state() |= NODE_NEVER_LOAD;
      return;
    }
    bytes.assign(reinterpret_cast<const char*>(data), length);
    if (!loaded()) usageOf(type()) += cost;
    setLoaded(1);
    detail = 1.0f;
  }
  int unload(uint32_t) override {
    gUnloaded.push_back(id());
    if (refuse) return 1;
    if (loaded()) usageOf(type()) -= cost;
    setLoaded(0);
    if (releaseOnUnload) releaseOnUnload->release();
    return 0;
  }
  int update(std::vector<ResourceNode*>*) override {
    ++updates;
    return 1;
  }

  int loads = 0;
  int syncLoads = 0;
  int updates = 0;
  std::string bytes;
  uint64_t cost = 1000;
  bool refuse = false;
  ResourceNode* releaseOnUnload = nullptr;
};

ResourceNode* makeFake(const NodeInfo& info, const BoundingVolume*, ResourceNode*) { return new FakeNode(info); }

std::string dataOf(uint32_t index) { return "node data " + std::to_string(index) + "\n"; }

class LoadingTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    AsyncLoader::instance().start();
    for (uint32_t type : {RESOURCE_MESH, RESOURCE_SOUND, RESOURCE_TEXTURE}) engine.setNodeFactory(type, makeFake);
    scene::vertexMemory = scene::textureMemory = sound::soundMemory = 0;
    gUnloaded.clear();
    engine.setFrame(1);
  }
  void TearDown() override {
    EngineTest::TearDown();
    AsyncLoader::instance().stop();
  }

  // Node 1 of each type holds the others of its type; nodes first..first+count-1
  // follow with their own data (none for `empty` indexes).
  void writeTypedPack(const char* path, const std::vector<std::pair<uint32_t, uint32_t>>& typeCounts,
                      std::vector<uint32_t> empty = {}) {
    rpk::PackWriter writer;
    uint32_t index = 1;
    for (auto [type, count] : typeCounts) {
      uint32_t holder = index;
      for (uint32_t k = 0; k <= count; ++k, ++index) {
        rpk::Node node;
        node.id = index;
        node.parent = k == 0 ? 0 : holder;
        node.type = static_cast<uint8_t>(type);
        if (std::find(empty.begin(), empty.end(), index) == empty.end()) {
          std::string d = dataOf(index);
          node.data.assign(d.begin(), d.end());
        }
        writer.addNode(node);
      }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writer.build(bytes, &error, &layout)) << error;
    writeBytes(path, bytes);
    fileSize = static_cast<uint32_t>(bytes.size());
  }
  void writeMeshPack(uint32_t count, std::vector<uint32_t> empty = {}) {
    writeTypedPack("p.rpk", {{RESOURCE_MESH, count}}, empty);
  }
  FakeNode* node(uint32_t index) {
    return static_cast<FakeNode*>(engine.findNode(engine.findByName("p.rpk", index)));
  }
  void nextFrame() { engine.setFrame(engine.frame() + 1); }
  // Frames until the condition holds (the loader thread serves the reads meanwhile).
  template <typename Done>
  bool framesUntil(Done done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      nextFrame();
      engine.processLoadQueue();
      if (!done()) RLSleep(1);
    }
    return done();
  }
  // The pack's data range preloaded as one block, read before the call returns.
  PackBlock* preload(uint32_t offset, uint32_t length) {
    engine.findByName("p.rpk", 1);
    ResourcePack* p = engine.pack(0);
    PackBlock* block = p->loadSubtree(offset, length, &held);
    for (int i = 0; i < 2000 && block && !block->ready(); ++i) RLSleep(1);
    return block;
  }
  uint32_t dataStart() const { return layout.data.front(); }

  PackBlock* preloadAll() { return preload(dataStart(), fileSize - dataStart()); }

  rpk::Layout layout;
  uint32_t fileSize = 0;
  PackBlock* held = nullptr;
};

TEST_F(LoadingTest, LockAnswersAndStartsLoads) {
  writeMeshPack(3, {3});
  FakeNode* queued = node(2);
  FakeNode* empty = node(3);
  FakeNode* folder = node(1);

  EXPECT_EQ(empty->lock(LOCK_DEFAULT, 0), 0);
  EXPECT_TRUE(empty->loaded());
  EXPECT_EQ(empty->detail, 1.0f);
  EXPECT_EQ(empty->loads, 0);

  EXPECT_EQ(folder->lock(LOCK_NO_LOAD, LOCK_WAIT), kLockNotLoaded);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  EXPECT_EQ(engine.pack(0)->syncFileReads, 0u);

  EXPECT_EQ(queued->lock(LOCK_DEFAULT, 0), kLockNotLoaded);
  EXPECT_EQ(queued->lock(LOCK_DEFAULT, 0), kLockNotLoaded);
  EXPECT_TRUE(queued->flags() & RIF_IN_LOAD_QUEUE);
  EXPECT_EQ(engine.pendingLoads(), 1u);

  folder->orFlags(RIF_IN_UPDATE_QUEUE);
  EXPECT_EQ(folder->lock(0xA0000000, LOCK_WAIT), 0);
  EXPECT_EQ(folder->bytes, dataOf(1));
  EXPECT_EQ(folder->syncLoads, 1);
  EXPECT_EQ(folder->updates, 0);
  EXPECT_TRUE(folder->flags() & RIF_IN_UPDATE_QUEUE);
  EXPECT_EQ(folder->lock(LOCK_DEFAULT, 0), 0);
  EXPECT_EQ(folder->updates, 1);
  EXPECT_FALSE(folder->flags() & RIF_IN_UPDATE_QUEUE);
  EXPECT_EQ(folder->lastTouch(), engine.frame());
  EXPECT_TRUE(folder->state() & NODE_IN_USED);

  // The queued read completes on a later frame and is handed over once.
  ASSERT_TRUE(framesUntil([&] { return queued->loaded(); }));
  EXPECT_EQ(queued->loads, 1);
  EXPECT_EQ(queued->syncLoads, 0);
  EXPECT_EQ(queued->bytes, dataOf(2));
  EXPECT_FALSE(queued->flags() & RIF_IN_LOAD_QUEUE);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  EXPECT_EQ(engine.pack(0)->asyncFileReads, 1u);
  EXPECT_EQ(queued->lastTouch(), engine.frame());
}

TEST_F(LoadingTest, TheFrameCanFollowTheFrameLoopsCounter) {
  uint32_t counter = 41;
  engine.useFrameCounter(&counter);
  ++counter;
  EXPECT_EQ(engine.frame(), 42u);
  engine.setFrame(7);
  ++counter;
  EXPECT_EQ(engine.frame(), 7u);
}

TEST_F(LoadingTest, ALockTouchesALoadedNodeOnceInEachFrameOfTheCounterTheEngineFollows) {
  writeMeshPack(1);
  FakeNode* a = node(1);
  ASSERT_EQ(a->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_EQ(a->lastTouch(), 1u);
  uint32_t counter = 41;
  engine.useFrameCounter(&counter);
  EXPECT_EQ(a->lock(), 0);
  EXPECT_EQ(a->lastTouch(), 41u);
  ++counter;
  EXPECT_EQ(a->lock(), 0);
  EXPECT_EQ(a->lastTouch(), 42u) << "the counter moved on";
  EXPECT_EQ(a->lock(LOCK_NO_LOAD), 0);
  engine.setFrame(7);
  EXPECT_EQ(a->lock(LOCK_NO_LOAD), 0);
  EXPECT_EQ(a->lastTouch(), 42u) << "no touch without loading";
  EXPECT_EQ(a->lock(), 0);
  EXPECT_EQ(a->lastTouch(), 7u) << "the engine's own frame again";
}

TEST_F(LoadingTest, SynchronousLockTakesOverACompletedQueuedRead) {
  writeMeshPack(2);
  FakeNode* a = node(2);
  PackBlock* block = preloadAll();
  ASSERT_TRUE(block && block->ready());
  a->lock(LOCK_DEFAULT, 0);
  EXPECT_EQ(engine.pendingLoads(), 1u);
  EXPECT_EQ(a->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_EQ(a->syncLoads, 1);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  EXPECT_EQ(engine.pack(0)->syncFileReads, 0u);

  // With LOCK_READ_AGAIN the completed read is dropped and the data read again.
  FakeNode* b = node(3);
  b->lock(LOCK_DEFAULT, 0);
  EXPECT_EQ(b->lock(LOCK_DEFAULT, LOCK_WAIT | LOCK_READ_AGAIN), 0);
  EXPECT_EQ(b->loads, 1);
  EXPECT_EQ(engine.pack(0)->syncBlockReads, 1u);
  EXPECT_EQ(engine.pendingLoads(), 0u);
}

TEST_F(LoadingTest, AtMostTheLoadRateCompletesPerFrame) {
  writeMeshPack(20);
  PackBlock* block = preloadAll();
  ASSERT_TRUE(block && block->ready());
  // The data now come from memory: the file is not opened again.
  ASSERT_EQ(RLDeleteFile("p.rpk"), 0);
  std::vector<FakeNode*> nodes;
  for (uint32_t i = 2; i <= 21; ++i) nodes.push_back(node(i));
  for (FakeNode* n : nodes) n->lock(LOCK_DEFAULT, 0);
  EXPECT_EQ(engine.pendingLoads(), 20u);
  engine.processLoadQueue();
  auto loaded = [&] { return std::count_if(nodes.begin(), nodes.end(), [](FakeNode* n) { return n->loaded(); }); };
  EXPECT_EQ(loaded(), 16);
  EXPECT_EQ(engine.pendingLoads(), 4u);
  EXPECT_EQ(engine.loadActive(), 1);
  engine.processLoadQueue();
  EXPECT_EQ(loaded(), 20);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  EXPECT_EQ(engine.pendingPeak(), 20u);
  for (FakeNode* n : nodes) EXPECT_EQ(n->bytes, dataOf(n->id() & 0xFFFF));
  ResourcePack* p = engine.pack(0);
  EXPECT_EQ(p->asyncBlockReads, 20u);
  EXPECT_EQ(p->asyncFileReads + p->syncFileReads, 0u);
  for (uint32_t frame = 0; frame < kLoadRing; ++frame) engine.processLoadQueue();
  EXPECT_EQ(engine.loadActive(), 0);
  engine.resetLoadStats();
  EXPECT_EQ(engine.loadActive(), 1);
}

// More reads than the loader has room for: those that could not start wait between
// started ones, and a frame with the loader full still completes the started reads
// that lie beyond them.
TEST_F(LoadingTest, ReadsBeyondTheLoaderRoomAllComplete) {
  constexpr uint32_t kCount = 400;
  writeMeshPack(kCount);
  std::vector<FakeNode*> nodes;
  for (uint32_t i = 2; i <= kCount + 1; ++i) nodes.push_back(node(i));
  for (FakeNode* n : nodes) {
    n->lock(LOCK_DEFAULT, 0);
    if (n->id() % 50 == 0) RLSleep(1);  // the loader frees room meanwhile
  }
  EXPECT_EQ(engine.pendingLoads(), kCount);
  uint32_t frames = 0;
  size_t before = 0;
  while (engine.pendingLoads() > 0 && frames < 2000) {
    nextFrame();
    engine.processLoadQueue();
    ++frames;
    size_t loaded = std::count_if(nodes.begin(), nodes.end(), [](FakeNode* n) { return n->loaded(); });
    EXPECT_LE(loaded - before, 16u);
    before = loaded;
    RLSleep(1);
  }
  EXPECT_EQ(engine.pendingLoads(), 0u);
  for (FakeNode* n : nodes) EXPECT_EQ(n->bytes, dataOf(n->id() & 0xFFFF));
}

TEST_F(LoadingTest, BlocksServeOnlyRangesWhollyInside) {
  writeMeshPack(3);
  uint32_t second = layout.data[2];  // node 3
  // The block ends one byte before node 3's data end.
  PackBlock* block = preload(dataStart(), second + uint32_t(dataOf(3).size()) - 1 - dataStart());
  ASSERT_TRUE(block && block->ready());
  ResourcePack* p = engine.pack(0);
  FakeNode* inside = node(2);
  FakeNode* across = node(3);
  EXPECT_EQ(inside->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_EQ(p->syncBlockReads, 1u);
  EXPECT_TRUE(inside->state() & NODE_DATA_KEPT);
  EXPECT_EQ(across->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_EQ(across->bytes, dataOf(3));
  EXPECT_EQ(p->syncFileReads, 1u);
  EXPECT_FALSE(across->state() & NODE_DATA_KEPT);

  // Once the block is gone a new read comes from the file and is not taken for
  // borrowed: its data are freed after the hand-over.
  p->releaseSubtree(block);
  EXPECT_EQ(held, nullptr);
  inside->setLoaded(0);
  EXPECT_EQ(inside->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_EQ(p->syncFileReads, 2u);
  EXPECT_FALSE(inside->state() & NODE_DATA_KEPT);
  inside->setLoaded(0);
  inside->lock(LOCK_DEFAULT, 0);
  ASSERT_TRUE(framesUntil([&] { return inside->loaded(); }));
  EXPECT_FALSE(inside->state() & NODE_DATA_KEPT);
  EXPECT_EQ(p->asyncFileReads, 1u);

  EXPECT_EQ(p->loadSubtree(dataStart(), 0, nullptr), nullptr);
  PackBlock* again = p->loadSubtree(dataStart(), 8, nullptr);
  ASSERT_NE(again, nullptr);
  {
    MessageCapture capture;
    EXPECT_EQ(p->loadSubtree(dataStart() + 4, 8, nullptr), nullptr);
    EXPECT_EQ(capture.messages.size(), 1u);
  }
  p->clearSubtrees();
  EXPECT_EQ(p->blockCount(), 0u);
  EXPECT_THROW(p->releaseSubtree(again), crvn::test::FatalError);
}

TEST_F(LoadingTest, CancelWaitsForARunningRead) {
  writeMeshPack(2);
  FakeNode* a = node(2);
  FakeNode* b = node(3);
  // A read held inside its callback keeps the loader busy.
  static std::atomic<bool> entered, gate;
  entered = false;
  gate = false;
  auto hold = [](void*, int, void* buffer, int) {
    entered = true;
    while (!gate) RLSleep(1);
    std::free(buffer);
  };
  ASSERT_GE(AsyncLoader::instance().queueFile("p.rpk", nullptr, 0, hold, nullptr, 1000), 0);
  while (!entered) RLSleep(1);
  a->lock(LOCK_DEFAULT, 0);
  b->lock(LOCK_DEFAULT, 0);
  a->setLoaded(0);
  EXPECT_TRUE(a->flags() & RIF_IN_LOAD_QUEUE);
  EXPECT_EQ(engine.pendingLoads(), 2u);
  engine.processLoadQueue();
  EXPECT_EQ(engine.pendingLoads(), 2u);
  // b's node goes away while its read is queued: the request is released.
  delete b;
  engine.processLoadQueue();
  EXPECT_EQ(engine.pendingLoads(), 1u);
  gate = true;
  ASSERT_TRUE(framesUntil([&] { return a->loaded(); }));
  EXPECT_EQ(a->loads, 1);
  EXPECT_EQ(engine.pendingLoads(), 0u);
}

TEST_F(LoadingTest, CancelDropsAReadThatCouldNotStart) {
  writeMeshPack(1);
  FakeNode* a = node(2);
  AsyncLoader::instance().stop();
  a->lock(LOCK_DEFAULT, 0);
  EXPECT_EQ(engine.pendingLoads(), 1u);
  engine.processLoadQueue();
  EXPECT_FALSE(a->loaded());
  a->setLoaded(0);
  EXPECT_FALSE(a->flags() & RIF_IN_LOAD_QUEUE);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  // Started again once the loader runs.
  AsyncLoader::instance().start();
  a->lock(LOCK_DEFAULT, 0);
  ASSERT_TRUE(framesUntil([&] { return a->loaded(); }));
}

TEST_F(LoadingTest, FailedReadsHandOverNoData) {
  writeMeshPack(1);
  FakeNode* a = node(2);
  // The pack shrinks under the engine: the queued read comes up short.
  std::vector<uint8_t> head(dataStart());
  ASSERT_EQ(RLSaveFile("p.rpk", head.data(), int(head.size())), int(head.size()));
  a->lock(LOCK_DEFAULT, 0);
  ASSERT_TRUE(framesUntil([&] { return a->loads == 1; }));
  EXPECT_TRUE(a->state() & NODE_NEVER_LOAD);
  EXPECT_EQ(a->lock(LOCK_DEFAULT, 0), kLockNotLoaded);
  EXPECT_EQ(engine.pendingLoads(), 0u);
}

class BudgetTest : public LoadingTest {
protected:
  // count meshes loaded and touched at frame 1, each worth 1000 of vertex memory.
  std::vector<FakeNode*> loadMeshes(uint32_t count) {
    writeMeshPack(count);
    engine.setFrame(1);
    std::vector<FakeNode*> nodes;
    for (uint32_t i = 2; i <= count + 1; ++i) {
      nodes.push_back(node(i));
      EXPECT_EQ(nodes.back()->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
    }
    return nodes;
  }
  // A fresh engine with no mesh loaded and no unload seen.
  void restart() {
    engine.shutdown();
    engine.init();
    engine.setNodeFactory(RESOURCE_MESH, makeFake);
    scene::vertexMemory = 0;
    gUnloaded.clear();
  }
  void runFrames(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      nextFrame();
      engine.processLoadQueue();
      engine.update();
    }
  }
  // One unforced frame of the mesh budget as the Part has it: the demotion whole, then
  // a scan of the idle list for each unload.
  void plainFrame(bool* flushing, uint64_t upper, uint64_t lower) {
    engine.settings().vertexMax = ~uint64_t(0);
    engine.flush(0, RESOURCE_MESH);  // demotes only
    if (!*flushing && scene::vertexMemory > upper) *flushing = true;
    for (uint32_t count = 0; *flushing;) {
      ResourceNode* n = engine.scanForUnload(RESOURCE_MESH, 32);
      if (!n) {
        *flushing = false;
        break;
      }
      n->unload(0);
      if (scene::vertexMemory < lower) *flushing = false;
      if (++count > 16) break;
    }
  }
  // The same frame through the engine's own choice.
  void rankedFrame(uint64_t upper, uint64_t lower) {
    engine.settings().vertexMax = upper;
    engine.settings().vertexMin = lower;
    engine.flush(0, RESOURCE_MESH);
  }
  // Whether a node of the used list is older than the demotion age.
  bool dueNodeLeft() {
    IntrusiveList& used = engine.typeList(RESOURCE_MESH, 0);
    for (IntrusiveListNode* link = used.first(); link; link = used.next(link)) {
      if (engine.frame() - static_cast<LruLink*>(link)->node->lastTouch() > 16) return true;
    }
    return false;
  }
};

TEST_F(BudgetTest, UnloadsTheLowestRankedIdleNodesWithinTheLimits) {
  std::vector<FakeNode*> nodes = loadMeshes(30);
  engine.settings().vertexMax = 20000;
  engine.settings().vertexMin = 5000;
  EXPECT_EQ(scene::vertexMemory, 30000u);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->setFlushPriority(float(30 - i) / 30.0f);
  nodes[4]->setFlushPriority(nodes[7]->flushPriority());  // a tie: the later in the list first
  runFrames(32);  // frame 33: idle, but not older than 32 frames
  EXPECT_TRUE(nodes[0]->state() & NODE_IN_IDLE);
  EXPECT_TRUE(gUnloaded.empty());
  runFrames(1);
  EXPECT_EQ(gUnloaded.size(), 17u);
  EXPECT_TRUE(engine.flushing(RESOURCE_MESH));
  EXPECT_EQ(gUnloaded[0], nodes[29]->id());
  EXPECT_EQ(gUnloaded[16], nodes[13]->id());
  // A factor changed between frames counts at once.
  nodes[0]->setFlushPriority(0.0f);
  runFrames(1);
  EXPECT_EQ(gUnloaded[17], nodes[0]->id());
  EXPECT_EQ(scene::vertexMemory, 4000u);
  EXPECT_EQ(gUnloaded.size(), 26u);
  EXPECT_FALSE(engine.flushing(RESOURCE_MESH));
  auto at = [&](FakeNode* n) { return std::find(gUnloaded.begin(), gUnloaded.end(), n->id()) - gUnloaded.begin(); };
  EXPECT_LT(at(nodes[7]), at(nodes[4]));  // equal keys: the later in the idle list first
  EXPECT_EQ(at(nodes[1]), 26);  // never chosen: the budget was met
  EXPECT_TRUE(nodes[29]->state() & NODE_IN_UNLOADED);
  // An unloaded node loads again when locked and joins the idle list.
  EXPECT_EQ(nodes[29]->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  EXPECT_TRUE(nodes[29]->state() & NODE_IN_USED);
}

TEST_F(BudgetTest, SomeNodesAreNeverChosen) {
  std::vector<FakeNode*> nodes = loadMeshes(5);
  FakeNode* folder = node(1);
  ASSERT_EQ(folder->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  nodes[0]->addRef();
  nodes[1]->orFlags(RIF_UPDATEABLE);
  nodes[2]->orFlags(RIF_UPDATEABLE | RIF_OBJINSHADOWFRUSTUM);
  nodes[3]->setLoaded(0);
  nodes[3]->lock(LOCK_DEFAULT, LOCK_WAIT);
  AsyncLoader::instance().stop();  // nodes[3] stays queued
  nodes[3]->setLoaded(1);
  nodes[3]->orFlags(RIF_IN_LOAD_QUEUE);
  FakeNode* busy = nodes[4];
  engine.settings().vertexMax = 0;
  engine.settings().vertexMin = 0;
  for (int frame = 0; frame < 40; ++frame) {
    nextFrame();
    busy->lock();
    engine.update();
  }
  engine.flush(1, 0);
  EXPECT_EQ(gUnloaded, std::vector<ResourceId>{nodes[2]->id()});
  nodes[3]->clearFlags(RIF_IN_LOAD_QUEUE);
}

TEST_F(BudgetTest, ForcedFlushOfOneType) {
  writeTypedPack("p.rpk", {{RESOURCE_MESH, 2}, {RESOURCE_TEXTURE, 3}});
  engine.setFrame(1);
  for (uint32_t i = 2; i <= 7; ++i) {
    if (i != 4) {
      ASSERT_EQ(node(i)->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
    }
  }
  engine.setFrame(3);
  node(7)->lock();
  engine.setFrame(4);
  engine.flush(1, RESOURCE_TEXTURE);
  std::sort(gUnloaded.begin(), gUnloaded.end());
  EXPECT_EQ(gUnloaded, (std::vector<ResourceId>{node(5)->id(), node(6)->id()}));
  EXPECT_FALSE(engine.flushing(RESOURCE_TEXTURE));
  EXPECT_TRUE(node(2)->loaded());
  MessageCapture capture;
  engine.flush(1, 22);
  EXPECT_EQ(capture.messages.size(), 1u);
}

// The ordered choice takes the same nodes in the same order as the plain scan, for
// keys with ties, above the cut-off, negative, signed zeros and NaN, ages on both
// sides of the limit, frames that wrap around 0 or go back, held, queued and
// updateable nodes, unloads that release another node's hold, a parent whose id
// becomes 0 and back, and frames between which nodes are touched, reloaded, held,
// released and re-ranked.
TEST_F(BudgetTest, OrderedChoiceMatchesThePlainScan) {
  const float keys[] = {0.0f, -0.0f, 0.25f, 0.5f, -1.0f, 100000.0f, 200000.0f, std::nanf("")};
  auto someKey = [&](std::mt19937& random) { return keys[random() % std::size(keys)]; };
  uint32_t base = 0;
  auto randomState = [&](std::mt19937& random) {
    restart();
    std::vector<FakeNode*> nodes = loadMeshes(300);
    for (FakeNode* n : nodes) {
      engine.setFrame(base + 1 + random() % 43);
      n->lock();
      n->setFlushPriority(float(random() % 5) * 0.25f);
      n->setFlushWeight(random() % 3 == 0 ? someKey(random) : 1.0f);
      if (random() % 7 == 0) n->addRef();
      if (random() % 11 == 0) n->orFlags(RIF_UPDATEABLE);
    }
    for (FakeNode* n : nodes) {
      if (random() % 40 == 0) {
        n->releaseOnUnload = nodes[random() % nodes.size()];
        n->releaseOnUnload->addRef();
      }
    }
    engine.setFrame(base + 60);  // every node is older than the demotion age
    return nodes;
  };
  auto changeSome = [&](std::mt19937& random, std::vector<FakeNode*>& nodes) {
    // One kind of change per frame, and often none, so that each kind alone must
    // reach the order.
    int kind = random() % 12;
    int changes = random() % 3 == 0 ? 1 + random() % 4 : 0;
    uint32_t step = 1;
    for (int k = 0; k < changes; ++k) {
      FakeNode* n = nodes[random() % nodes.size()];
      switch (kind) {
        case 0: n->lock(LOCK_DEFAULT, LOCK_WAIT); break;
        case 1: n->setFlushPriority(float(random() % 5) * 0.25f); break;
        case 2: n->addRef(); break;
        case 3: n->release(); break;
        case 4: n->orFlags(RIF_UPDATEABLE); break;
        case 5: n->clearFlags(RIF_UPDATEABLE); break;
        case 6: n->setFlushWeight(someKey(random)); break;
        case 7: n->orFlags(RIF_IN_LOAD_QUEUE); break;
        case 8: n->clearFlags(RIF_IN_LOAD_QUEUE); break;
        case 9:
          // Loaded again without a touch: it joins the idle list at its old age.
          if (!n->loaded()) n->setLoaded(1);
          break;
        case 10: {
          ResourceNode* holder = n->parent();
          if (k == 0) holder->setId(holder->id() ? 0 : engine.findByName("p.rpk", 1));
          break;
        }
        default: step = random() % 2 ? 40 : uint32_t(-3); break;
      }
    }
    engine.setFrame(engine.frame() + step);
  };
  const ResourceId kFrameMark = 0;
  int keptRankings = 0;
  for (int force = 0; force <= 1; ++force) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      // Some runs cross frame 0, where the frames of too young nodes wrap.
      base = seed % 3 == 0 ? uint32_t(-70) : 0;
      std::mt19937 random(seed);
      std::vector<FakeNode*> nodes = randomState(random);
      for (int frame = 0; frame < (force ? 1 : 60); ++frame) {
        engine.settings().vertexMax = 0;
        engine.settings().vertexMin = 0;
        engine.flush(force, RESOURCE_MESH);
        if (engine.flushStats().unloadExamined == 0) ++keptRankings;
        gUnloaded.push_back(kFrameMark);
        changeSome(random, nodes);
      }
      std::vector<ResourceId> ordered = gUnloaded;

      random.seed(seed);
      nodes = randomState(random);
      for (int frame = 0; frame < (force ? 1 : 60); ++frame) {
        engine.settings().vertexMax = ~uint64_t(0);
        engine.flush(0, RESOURCE_MESH);  // demotes only: under budget
        for (int k = 0; k < (force ? 100000 : 17); ++k) {
          ResourceNode* n = engine.scanForUnload(RESOURCE_MESH, force ? 2 : 32);
          if (!n) break;
          n->unload(0);
        }
        gUnloaded.push_back(kFrameMark);
        changeSome(random, nodes);
      }
      EXPECT_EQ(ordered, gUnloaded) << "seed " << seed << " force " << force;
      EXPECT_GT(ordered.size(), 80u);
    }
  }
  EXPECT_GT(keptRankings, 20);
}

// In the main loop's flow (one frame at a time, groups of nodes going idle in
// different frames) a large demotion is spread over frames and the idle nodes are
// ranked a batch per frame before they may be unloaded; the choice still takes what
// the plain scan takes (which finishes any demotion first) while nodes still to be
// demoted, waiting or ranked are touched again, destroyed, held and released, queued
// and unqueued, made updateable, re-keyed, unloaded and loaded again, other nodes
// become due meanwhile, and the budget changes between frames. Twice, in frames without
// unloads, a third of the nodes are wanted again at once (most of them idle, their
// moves to the used list spread over the next frames, while the events meet them); the
// plain side does every such move at its touch.
TEST_F(BudgetTest, BatchedRankingMatchesThePlainScan) {
  constexpr uint32_t kNodes = 13000;
  const float keys[] = {0.25f, 0.5f, 0.5f, 0.75f, -0.0f, 0.0f, 300000.0f};
  const uint64_t budgets[][2] = {{0, 0}, {5000000, 4000000}, {3000000, 2900000}, {~uint64_t(0), 0}};
  struct Run {
    std::vector<ResourceId> unloaded;
    uint32_t partialFrames = 0;
    uint32_t spreadFrames = 0;
    size_t pendingMoves = 0;
    uint32_t pendingFrames = 0;  // ends of frames with moves still to do
  };
  auto run = [&](bool plain) {
    restart();
    std::mt19937 random(7);
    std::vector<FakeNode*> nodes = loadMeshes(kNodes);
    for (FakeNode* n : nodes) n->setFlushPriority(keys[random() % std::size(keys)]);
    Run result;
    bool flushing = false;
    auto exact = [&] {
      if (plain) engine.finishPromotions(RESOURCE_MESH);
    };
    for (uint32_t frame = 2; frame < 110; ++frame) {
      engine.setFrame(frame);
      if (frame == 29 || frame == 65) {
        for (size_t i = nodes.size(); i-- > 0;) {
          if (nodes[i] && i % 3 == frame % 3) nodes[i]->lock();
          exact();
        }
        result.pendingMoves = std::max(result.pendingMoves, engine.pendingPromotions(RESOURCE_MESH));
      }
      // Most nodes stay in use until frame 4 (their demotion is spread from frame 21;
      // those the events touch in frame 5 are due in frame 22, before it is done), some
      // until 6, the rest until 30.
      for (uint32_t i = 0; i < nodes.size(); ++i) {
        uint32_t last = i % 8 < 6 ? 4 : i % 8 == 6 ? 6 : 30;
        if (nodes[i] && frame <= last) nodes[i]->lock();
        exact();
      }
      for (int k = 0; k < 12; ++k) {
        uint32_t at = random() % nodes.size();
        FakeNode* n = nodes[at];
        if (!n) continue;
        switch (random() % 10) {
          case 0: n->lock(LOCK_DEFAULT, LOCK_WAIT); break;
          case 1:
            delete n;
            nodes[at] = nullptr;
            break;
          case 2: n->addRef(); break;
          case 3: n->release(); break;
          case 4: n->orFlags(RIF_IN_LOAD_QUEUE); break;
          case 5: n->clearFlags(RIF_IN_LOAD_QUEUE); break;
          case 6: (n->flags() & RIF_UPDATEABLE) ? n->clearFlags(RIF_UPDATEABLE) : n->orFlags(RIF_UPDATEABLE); break;
          case 7: n->setFlushWeight(keys[random() % std::size(keys)]); break;
          case 8:
            // Loaded again (which ends a spread demotion at once) but not in frame 22.
            if (n->loaded() || frame != 22) n->setLoaded(n->loaded() ? 0 : 1);
            break;
          default: break;
        }
        exact();
      }
      const uint64_t* budget = budgets[(frame / 9) % std::size(budgets)];
      if (!plain) {
        rankedFrame(budget[0], budget[1]);
        result.pendingMoves = std::max(result.pendingMoves, engine.pendingPromotions(RESOURCE_MESH));
        if (engine.pendingPromotions(RESOURCE_MESH) > 0) ++result.pendingFrames;
        // Read only where no move waits: reading the lists does the moves.
        if (engine.pendingPromotions(RESOURCE_MESH) == 0) {
          uint32_t idle = uint32_t(engine.typeList(RESOURCE_MESH, 1).count());
          if (engine.flushStats().unloadExamined > 0 && engine.flushStats().unloadExamined < idle) ++result.partialFrames;
          if (dueNodeLeft()) ++result.spreadFrames;
        }
      } else {
        engine.settings().vertexMin = budget[1];
        plainFrame(&flushing, budget[0], budget[1]);
      }
      gUnloaded.push_back(0);
    }
    result.unloaded = gUnloaded;
    return result;
  };
  Run ranked = run(false);
  Run plain = run(true);
  EXPECT_EQ(ranked.unloaded, plain.unloaded);
  EXPECT_GT(ranked.unloaded.size(), 108u + 500u);
  EXPECT_GT(ranked.partialFrames, 5u);
  EXPECT_GE(ranked.spreadFrames, 1u);
  EXPECT_GT(ranked.pendingMoves, 2000u);
  EXPECT_GE(ranked.pendingFrames, 2u);
  EXPECT_EQ(plain.pendingMoves, 0u);
}

// After frames without resource work every node in use may be unloaded at once: the
// catch-up walk moves them over frames while the choice takes what the plain scan takes
// (which finishes the walk first), among the nodes still to move (the latest with the
// used list's lowest key), the ranked idle ones and those waiting to be ranked: ties
// with nodes idle before the gap, a lower key among those, held nodes at the end of the
// used list (too many of them: the walk is finished at once), and nodes re-keyed (down
// to 0 and to never), touched, held, released, reloaded and destroyed during the walk,
// under budgets that take more than the few hundred nodes picked out at a time.
TEST_F(BudgetTest, ACatchUpMatchesThePlainScan) {
  constexpr uint32_t kNodes = 6000;
  struct Case {
    float idleKey;  // of the nodes idle before the gap
    float usedKeys[3];
    uint32_t heldAtEnd;
    bool spread;
  };
  const Case cases[] = {
      {0.5f, {0.5f, 0.5f, 0.5f}, 0, true},
      {0.25f, {0.5f, 0.5f, 0.5f}, 0, true},
      {0.5f, {0.5f, 0.5f, 0.5f}, 40, true},
      {0.5f, {0.5f, 0.75f, 0.25f}, 0, true},
      {0.5f, {0.75f, 0.5f, 0.5f}, 1500, false},
  };
  const float newKeys[] = {0.0f, 0.25f, 0.5f, 300000.0f};
  const uint64_t budgets[][2] = {{0, 0}, {5000000, 4000000}, {~uint64_t(0), 0}, {0, 0}};
  struct Run {
    std::vector<ResourceId> unloaded;
    bool spread = false;
    uint32_t firstScanned = 0;
  };
  auto run = [&](const Case& c, bool plain) {
    restart();
    std::mt19937 random(11);
    std::vector<FakeNode*> nodes = loadMeshes(kNodes);
    // A tenth of the nodes go idle before the gap, the rest stay in use until frame 25.
    for (uint32_t i = 0; i < kNodes; ++i)
      nodes[i]->setFlushPriority(i % 10 == 0 ? c.idleKey : c.usedKeys[i % std::size(c.usedKeys)]);
    for (uint32_t i = kNodes - c.heldAtEnd; i < kNodes; ++i) nodes[i]->addRef();
    Run result;
    bool flushing = false;
    for (uint32_t frame = 2; frame < 130; ++frame) {
      engine.setFrame(frame);
      for (uint32_t i = 0; i < kNodes; ++i) {
        if (nodes[i] && frame <= (i % 10 == 0 ? 2u : 25u)) nodes[i]->lock();
      }
      // No resource work from frame 26 to 65, and again for 5 frames during the walk.
      if ((frame > 25 && frame < 66) || (frame > 70 && frame < 76)) continue;
      for (int k = 0; frame > 66 && k < 10; ++k) {
        uint32_t at = random() % kNodes;
        FakeNode* n = nodes[at];
        if (!n) continue;
        switch (random() % 8) {
          case 0: n->lock(); break;
          case 1:
            delete n;
            nodes[at] = nullptr;
            break;
          case 2: n->addRef(); break;
          case 3: n->release(); break;
          case 4:
          case 5: n->setFlushPriority(newKeys[random() % std::size(newKeys)]); break;
          case 6:
            if (!n->loaded()) n->setLoaded(1);
            break;
          default: break;
        }
      }
      const uint64_t* budget = budgets[(frame / 7) % std::size(budgets)];
      if (plain) {
        engine.settings().vertexMin = budget[1];
        plainFrame(&flushing, budget[0], budget[1]);
      } else {
        rankedFrame(budget[0], budget[1]);
        if (frame == 66) {
          result.spread = dueNodeLeft();
          result.firstScanned = engine.flushStats().demotionScanned;
        }
      }
      gUnloaded.push_back(0);
    }
    result.unloaded = gUnloaded;
    return result;
  };
  for (const Case& c : cases) {
    Run ranked = run(c, false);
    Run plain = run(c, true);
    EXPECT_EQ(ranked.unloaded, plain.unloaded) << "idle key " << c.idleKey << " held " << c.heldAtEnd;
    EXPECT_GT(ranked.unloaded.size(), 128u + 900u);
    EXPECT_EQ(ranked.spread, c.spread);
    if (c.spread) {
      EXPECT_LT(ranked.firstScanned, kNodes / 4);
    }
  }
}

// A demotion of many nodes goes on over frames; a node it has still to move counts as
// idle already: touched, it goes to the end of the used list, behind a node that was
// in use all along.
TEST_F(BudgetTest, ANodeStillToBeDemotedIsTouchedAsAnIdleOne) {
  constexpr uint32_t kCount = 5000;
  std::vector<FakeNode*> nodes = loadMeshes(kCount);
  engine.settings().vertexMax = ~uint64_t(0);
  FakeNode* last = nodes.back();
  FakeNode* later = nodes[0];
  later->setLoaded(0);
  engine.setFrame(10);
  ASSERT_EQ(later->lock(LOCK_DEFAULT, LOCK_WAIT), 0);  // used again, behind `last`
  engine.setFrame(18);
  engine.update();
  size_t idle = engine.typeList(RESOURCE_MESH, 1).count();
  EXPECT_GT(idle, 0u);
  EXPECT_LT(idle, kCount - 1);
  EXPECT_TRUE(last->state() & NODE_IN_USED);  // not moved yet
  engine.setFrame(19);
  last->lock();
  later->lock();
  for (uint32_t frame = 20; frame <= 36; ++frame) {
    engine.setFrame(frame);
    engine.update();
  }
  EXPECT_EQ(engine.typeList(RESOURCE_MESH, 1).count(), size_t(kCount));
  std::vector<ResourceNode*> order;
  IntrusiveList& list = engine.typeList(RESOURCE_MESH, 1);
  for (IntrusiveListNode* link = list.first(); link; link = list.next(link)) order.push_back(static_cast<LruLink*>(link)->node);
  EXPECT_EQ(order[kCount - 2], later);
  EXPECT_EQ(order[kCount - 1], last);
}

// A node touched while idle counts as used at once and moves to the used list over the
// next frames; whatever meets it meanwhile finds the lists, the demotion and the unloads
// of an engine that moves each node at its touch: nodes touched in another order than
// the idle list's, a node still to move unloaded, destroyed, touched again, held or
// re-keyed, an idle one touched later, a node joining the used list from the unloaded
// list, frames turned back, a forced flush, the plain scan, and a frame that wants
// every idle node, whose choice finds none.
TEST_F(BudgetTest, NodesTouchedWhileIdleMoveAsAtTheirTouch) {
  constexpr uint32_t kNodes = 5000;
  struct Case {
    const char* name;
    void (*meet)(ResourceEngine& engine, std::vector<FakeNode*>& nodes);
  };
  const Case cases[] = {
      {"nothing", [](ResourceEngine&, std::vector<FakeNode*>&) {}},
      {"unloaded", [](ResourceEngine&, std::vector<FakeNode*>& nodes) { nodes[3]->setLoaded(0); }},
      {"destroyed",
       [](ResourceEngine&, std::vector<FakeNode*>& nodes) {
         delete nodes[3];
         nodes[3] = nullptr;
       }},
      {"touched again",
       [](ResourceEngine& engine, std::vector<FakeNode*>& nodes) {
         engine.setFrame(engine.frame() + 1);
         nodes[3]->lock();
         nodes[10]->lock();
       }},
      {"held", [](ResourceEngine&, std::vector<FakeNode*>& nodes) { nodes[3]->addRef(); }},
      {"re-keyed", [](ResourceEngine&, std::vector<FakeNode*>& nodes) { nodes[3]->setFlushPriority(0.0f); }},
      {"from the unloaded list",
       [](ResourceEngine& engine, std::vector<FakeNode*>& nodes) {
         nodes[20]->setLoaded(0);
         engine.touchNode(nodes[20]);
       }},
      {"frames turned back",
       [](ResourceEngine& engine, std::vector<FakeNode*>& nodes) {
         engine.setFrame(engine.frame() - 5);
         nodes[30]->lock();
       }},
      {"forced flush", [](ResourceEngine& engine, std::vector<FakeNode*>&) { engine.flush(1, RESOURCE_MESH); }},
      {"plain scan", [](ResourceEngine& engine, std::vector<FakeNode*>&) { engine.scanForUnload(RESOURCE_MESH, 2)->unload(0); }},
  };
  struct Run {
    std::vector<ResourceId> unloaded;
    std::vector<ResourceId> lists[3];
    size_t pendingAtMeet = 0;
    uint32_t examinedWhenAllWanted = 0;
  };
  auto run = [&](const Case& c, bool exact) {
    restart();
    std::vector<FakeNode*> nodes = loadMeshes(kNodes);
    auto settle = [&] {
      if (exact) engine.finishPromotions(RESOURCE_MESH);
    };
    for (uint32_t i = 0; i < kNodes; ++i) nodes[i]->setFlushPriority(i % 3 == 0 ? 0.25f : 0.5f);
    engine.settings().vertexMax = ~uint64_t(0);
    runFrames(40);  // every node idle and ranked
    // Nine in ten wanted again, the later in the idle list first.
    nextFrame();
    for (uint32_t i = kNodes; i-- > 0;) {
      if (i % 10) nodes[i]->lock();
      settle();
    }
    engine.update();
    runFrames(1);  // the moves of the first 4096
    Run result;
    result.pendingAtMeet = engine.pendingPromotions(RESOURCE_MESH);
    c.meet(engine, nodes);
    settle();
    for (int frame = 0; frame < 60; ++frame) {
      rankedFrame(frame < 8 ? ~uint64_t(0) : 0, 0);
      gUnloaded.push_back(0);
      nextFrame();
      for (uint32_t i = 0; frame == 2 && i < kNodes; i += 7) {
        if (nodes[i]) nodes[i]->lock(LOCK_DEFAULT, LOCK_WAIT);
        settle();
      }
    }
    // Every idle node wanted again, over a budget: the choice finds none.
    for (int pass = 0; pass < 2; ++pass) {
      nextFrame();
      for (FakeNode* n : nodes) {
        if (n && n->loaded()) n->lock();
        settle();
      }
      rankedFrame(0, 0);
    }
    result.examinedWhenAllWanted = engine.flushStats().unloadExamined;
    result.unloaded = gUnloaded;
    for (int which = 0; which < 3; ++which) {
      IntrusiveList& list = engine.typeList(RESOURCE_MESH, which);
      for (IntrusiveListNode* link = list.first(); link; link = list.next(link))
        result.lists[which].push_back(static_cast<LruLink*>(link)->node->id());
    }
    std::string fault;
    EXPECT_TRUE(engine.validate(&fault)) << fault;
    return result;
  };
  for (const Case& c : cases) {
    Run spread = run(c, false);
    Run exact = run(c, true);
    EXPECT_EQ(spread.unloaded, exact.unloaded) << c.name;
    for (int which = 0; which < 3; ++which) EXPECT_EQ(spread.lists[which], exact.lists[which]) << c.name << " " << which;
    EXPECT_GT(spread.pendingAtMeet, 0u) << c.name;
    EXPECT_EQ(exact.pendingAtMeet, 0u);
    EXPECT_GT(spread.unloaded.size(), 60u + 800u) << c.name;
    EXPECT_EQ(spread.examinedWhenAllWanted, 0u) << c.name;
  }
}

// Clearing the queue flag through clearFlags makes the node a candidate again at once.
TEST_F(BudgetTest, AQueuedNodeIsChosenOnceItsQueueFlagIsCleared) {
  std::vector<FakeNode*> nodes = loadMeshes(3);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i]->setFlushPriority(0.1f * float(i + 1));
  nodes[0]->orFlags(RIF_IN_LOAD_QUEUE);
  // One unload brings the usage under both limits.
  engine.settings().vertexMax = 2500;
  engine.settings().vertexMin = 2001;
  runFrames(40);
  EXPECT_EQ(gUnloaded, std::vector<ResourceId>{nodes[1]->id()});
  nodes[0]->clearFlags(RIF_IN_LOAD_QUEUE);
  engine.settings().vertexMax = 1500;
  engine.settings().vertexMin = 1001;
  runFrames(1);
  EXPECT_EQ(gUnloaded, (std::vector<ResourceId>{nodes[1]->id(), nodes[0]->id()}));
}

// A type part that copies a number, for clones.
struct CountPart : TypePart {
  explicit CountPart(ResourceNode* owner) : TypePart(owner) {}
  int copyTo(TypePart* other) override {
    static_cast<CountPart*>(other)->value = value;
    return refuse ? 0 : 1;
  }
  int value = 0;
  bool refuse = false;
};

class CountNode : public FakeNode {
public:
  explicit CountNode(const NodeInfo& info) : FakeNode(info), part(this) {}
  TypePart* typePart() override { return &part; }
  CountPart part;
};

ResourceNode* makeCounted(const NodeInfo& info, const BoundingVolume*, ResourceNode*) { return new CountNode(info); }

TEST_F(LoadingTest, ClonesAndDuplicates) {
  engine.setNodeFactory(RESOURCE_MESH, makeCounted);
  writeMeshPack(2);
  auto* source = static_cast<CountNode*>(node(2));
  source->part.value = 7;
  source->orFlags(RIF_UNREPRODUCABLE);
  auto* copy = static_cast<CountNode*>(source->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(source->loaded());
  EXPECT_EQ(source->syncLoads, 1);
  EXPECT_TRUE(isDynamicId(copy->id()));
  EXPECT_EQ(copy->parent(), source->parent());
  EXPECT_EQ(copy->part.value, 7);
  EXPECT_TRUE(copy->loaded());
  EXPECT_EQ(copy->detail, 1.0f);
  EXPECT_TRUE(copy->flags() & RIF_UPDATEABLE);
  EXPECT_TRUE(copy->flags() & RIF_IN_UPDATE_QUEUE);

  auto* refusing = static_cast<CountNode*>(node(3));
  refusing->part.refuse = true;
  uint32_t count = engine.nodeCount();
  EXPECT_EQ(refusing->clone(), nullptr);
  EXPECT_EQ(engine.nodeCount(), count);

  // A duplicate has no data: its first lock loads it at detail 1.0 without a read.
  ResourceNode* dup = source->duplicateUnder(nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->lock(LOCK_DEFAULT, 0), 0);
  EXPECT_EQ(dup->detail, 1.0f);
  EXPECT_EQ(engine.pendingLoads(), 0u);
  EXPECT_EQ(engine.pack(0)->syncFileReads, 2u);  // the two sources
  std::string fault;
  EXPECT_TRUE(engine.validate(&fault)) << fault;
}

TEST_F(LoadingTest, WorldTreeChangesTellTheScene) {
  NodeInfo rootInfo;
  rootInfo.type = INSTANCE_GAME;
  rootInfo.id = engine.allocId();
  rootInfo.flags = RIF_WORLDTREEROOT;
  auto* world = static_cast<BoundedNode*>(engine.addNodeToParent(rootInfo.id, 0, rootInfo, nullptr, nullptr, nullptr));
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->worldRef.target(), world);
  Scene scene(world);
  NodeInfo childInfo;
  childInfo.type = INSTANCE_RENDER;
  childInfo.id = engine.allocId();
  auto* child = static_cast<BoundedNode*>(engine.addNodeToParent(childInfo.id, 0, childInfo, world, nullptr, nullptr));
  EXPECT_EQ(child->worldRef.target(), world);
  EXPECT_EQ(scene.removals(), 1);  // after the change; before it there was no root
  child->setFlags(RIF_WORLDTREELEAF);
  child->clearFlags(RIF_WORLDTREELEAF);
  child->orFlags(RIF_WORLDTREELEAF);
  child->setFlags(RIF_NOTMOVING);
  EXPECT_EQ(scene.removals(), 3);
  ResRef none;
  child->setWorldTreeParent(none);
  EXPECT_EQ(child->worldRef.target(), nullptr);
  EXPECT_EQ(scene.removals(), 4);
  world->propagateWorldTreeParent();
  EXPECT_EQ(child->worldRef.target(), world);
  child->unload(0);
  ResourceId id = child->id();
  delete child;
  // The unload, the forced unload of the instance's destruction and the node's own.
  EXPECT_EQ(scene.forgotten(), (std::vector<ResourceId>{id, id, id}));
}

TEST_F(LoadingTest, SourceFileNodesReadTheNamedTrack) {
  writeFile("walk.trk", "keys 1 2 3");
  writeFile("run.trk", "keys 4");
  writeFile("empty.trk", "");
  rpk::PackWriter writer;
  rpk::Node n;
  n.id = 1;
  n.type = RESTYPE_SOURCEFILE;
  std::string text = "SourceFile walk.trk\nother x\nsourcefile run.trk\nsourcefile empty.trk\nsourcefile missing.trk\n";
  n.data.assign(text.begin(), text.end());
  writer.addNode(n);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(writer.build(bytes, &error)) << error;
  writeBytes("p.rpk", bytes);
  auto* source = dynamic_cast<SourceFileNode*>(engine.findNode(engine.findByName("p.rpk", 1)));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  ASSERT_NE(source->track(), nullptr);
  EXPECT_EQ(source->track()->text(), "keys 4");
  EXPECT_EQ(source->unload(0), 0);
  EXPECT_FALSE(source->loaded());
  EXPECT_EQ(source->track(), nullptr);
}

}  // namespace
}  // namespace res
