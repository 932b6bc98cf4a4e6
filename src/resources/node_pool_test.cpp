#include "resources/node_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define CRVN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRVN_ADDRESS_SANITIZER 1
#endif
#endif

namespace res {
namespace {

bool fresh(const NodeLockState& s) {
  return (s.lastTouch | s.flags | s.state | s.type) == 0 && s.flushWeight == 1.0f && s.flushPriority == 0.5f;
}

uintptr_t chunkOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{NodePool::kChunkBytes - 1}; }

// More nodes than a chunk holds, so that every slot of a full chunk and the next
// chunk's first are found: each node's entry is its own and lies in its chunk's table,
// before the chunk's first node.
TEST(NodePool, EveryNodeFindsItsOwnLockStateFromItsAddress) {
  struct Case {
    size_t size;
    size_t alignment;
  };
  for (Case c : {Case{8, 16}, Case{24, 16}, Case{336, 16}, Case{330, 64}, Case{4104, 16}}) {
    const size_t count = NodePool::kChunkBytes / (c.size + sizeof(NodeLockState)) + 10;
    const size_t before = NodePool::inUse();
    std::vector<void*> nodes;
    std::set<const NodeLockState*> entries;
    for (size_t i = 0; i < count; ++i) {
      void* node = NodePool::alloc(c.size, c.alignment);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(node) % c.alignment, 0u) << c.size;
      NodeLockState& state = NodePool::stateOf(node);
      EXPECT_TRUE(fresh(state));
      state.lastTouch = static_cast<uint32_t>(i);
      ASSERT_TRUE(entries.insert(&state).second) << c.size << " node " << i;
      ASSERT_EQ(chunkOf(&state), chunkOf(node));
      ASSERT_LE(reinterpret_cast<const std::byte*>(&state + 1), static_cast<const std::byte*>(node));
      nodes.push_back(node);
    }
    EXPECT_GT(std::set<uintptr_t>({chunkOf(nodes.front()), chunkOf(nodes.back())}).size(), 1u);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(NodePool::stateOf(nodes[i]).lastTouch, i);
    EXPECT_EQ(NodePool::inUse(), before + count);
    // A slot given back is handed out again first, with a new node's state.
    NodePool::stateOf(nodes[5]).flushWeight = 7;
    NodePool::giveBack(nodes[5]);
    EXPECT_EQ(NodePool::alloc(c.size, c.alignment), nodes[5]);
    EXPECT_TRUE(fresh(NodePool::stateOf(nodes[5])));
    for (void* node : nodes) NodePool::giveBack(node);
    EXPECT_EQ(NodePool::inUse(), before);
  }
}

TEST(NodePool, OversizedNodesAreRefused) {
  EXPECT_THROW(NodePool::alloc(NodePool::kChunkBytes), std::bad_alloc);
}

#ifdef CRVN_ADDRESS_SANITIZER
// For the nodes of resources and the cache-line aligned ones of game objects: a node
// read after its delete is reported; its slot handed out again is readable, and so is
// the table entry of a node given back.
TEST(NodePoolDeathTest, ReadOfAFreedNodeIsReported) {
  for (size_t alignment : {16, 64}) {
    auto* node = static_cast<volatile uint32_t*>(NodePool::alloc(48, alignment));
    node[3] = 7;
    NodePool::giveBack(const_cast<uint32_t*>(node));
    EXPECT_DEATH(static_cast<void>(node[3]), "use-after-poison") << alignment;
    EXPECT_TRUE(fresh(NodePool::stateOf(const_cast<uint32_t*>(node))));
    ASSERT_EQ(NodePool::alloc(48, alignment), node);
    node[11] = 1;
    EXPECT_EQ(node[11], 1u);
    NodePool::giveBack(const_cast<uint32_t*>(node));
  }
}
#endif
#undef CRVN_ADDRESS_SANITIZER

}  // namespace
}  // namespace res
