/*
 * Pins down the heap's exact array layout as well as its pop order: how ties are settled, when the
 * array grows, and that emptying the heap keeps the allocation. The last test compares 10000
 * random keys with a sorted copy.
 */
#include "platform/min_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> popAll(MinHeap& heap) {
  std::vector<int32_t> ids;
  while (!heap.empty()) {
    ids.push_back(heap.top().id);
    heap.pop();
  }
  return ids;
}

TEST(MinHeap, EqualKeyStaysBelowItsParent) {
  MinHeap heap;
  heap.push({1, 5});
  heap.push({2, 5});
  EXPECT_EQ(heap[0].id, 1);
  EXPECT_EQ(heap[1].id, 2);
}

TEST(MinHeap, LeftChildMovesUpWhenChildrenAreEqual) {
  MinHeap heap;
  // The pop takes {3, 9} from the end and finds keys 4 and 4 below the root. The left one, id 1,
  // moves up, and id 3 settles at index 1.
  for (HeapEntry e : {HeapEntry{0, 1}, HeapEntry{1, 4}, HeapEntry{2, 4}, HeapEntry{3, 9}}) heap.push(e);
  ASSERT_TRUE(heap.pop());
  EXPECT_EQ(heap.top().id, 1);
  EXPECT_EQ(heap[1].id, 3);
  EXPECT_EQ(heap[2].id, 2);
}

TEST(MinHeap, GrowsBy1024WithEntriesInPlace) {
  MinHeap heap;
  // Rising keys never move up, so each id equals its index, and push 1025 is the first to need a
  // larger array.
  for (int i = 0; i < 1024; ++i) heap.push({i, float(i)});
  EXPECT_EQ(heap.capacity(), 1024);
  heap.push({1024, 1024});
  EXPECT_EQ(heap.capacity(), 2048);
  for (int i = 0; i <= 1024; ++i) EXPECT_EQ(heap[i].id, i);
}

TEST(MinHeap, PopOfTheLastKeepsTheArray) {
  MinHeap heap;
  heap.push({7, 1});
  const HeapEntry* array = heap.data();
  EXPECT_TRUE(heap.pop());
  EXPECT_EQ(heap.count(), 0);
  EXPECT_EQ(heap.data(), array);
  // Popping the last entry only lowers the count, so slot 0 still holds it.
  EXPECT_EQ(heap[0].id, 7);
}

TEST(MinHeap, PopOfAnEmptyHeapDoesNothing) {
  MinHeap heap;
  EXPECT_FALSE(heap.pop());
  heap.push({3, 2});
  heap.pop();
  EXPECT_FALSE(heap.pop());
  EXPECT_EQ(heap.count(), 0);
  heap.push({4, 1});
  EXPECT_EQ(heap.count(), 1);
  EXPECT_EQ(heap.top().id, 4);
}

TEST(MinHeap, ClearKeepsTheArrayForReuse) {
  MinHeap heap;
  for (int i = 0; i < 10; ++i) heap.push({i, float(-i)});
  const HeapEntry* array = heap.data();
  heap.clear();
  EXPECT_TRUE(heap.empty());
  heap.push({1, 1});
  EXPECT_EQ(heap.data(), array);
}

TEST(MinHeap, PopsInAscendingKeyOrderAgainstASortedReference) {
  // A fixed seed repeats the same random sequence on each run.
  std::mt19937 random(59);
  std::uniform_real_distribution<float> key(-1000, 1000);
  std::vector<float> keys(10000);
  MinHeap heap;
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i] = key(random);
    heap.push({int32_t(i), keys[i]});
  }
  std::vector<float> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<float> popped;
  // Ids lead back to the keys, so the comparison does not depend on the order among equal keys.
  for (int32_t id : popAll(heap)) popped.push_back(keys[size_t(id)]);
  EXPECT_EQ(popped, sorted);
}

}  // namespace
