/*
 * Checks the intrusive list, the two chained hash maps, the sorted string table, the sort and the
 * tagged buffer against hand-worked results, plus one randomized run against a standard map. The
 * list tests link Item objects and read their order back through values(). In both hash maps an
 * insert adds an entry in front of older ones with the same key, and the tests watch block and
 * chain counts to see where entries went. The string table keeps two numberings apart: ids by
 * insertion and positions by sort order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/int_hash_map.h"
#include "platform/intrusive_list.h"
#include "platform/ptr_hash_map.h"
#include "platform/sort.h"
#include "platform/sorted_string_table.h"
#include "platform/tagged_buffer.h"

namespace {

// A list node that can report its own destruction: the destructor, virtual through the base,
// counts into the caller's integer when one is given. Copies share that pointer.
struct Item : IntrusiveListNode {
  explicit Item(int v, int* deleted = nullptr) : value(v), deleted(deleted) {}
  ~Item() override {
    if (deleted) ++*deleted;
  }
  int value;
  int* deleted;
};

// The cast holds because these tests link nothing but Item objects.
std::vector<int> values(const IntrusiveList& list) {
  std::vector<int> out;
  for (IntrusiveListNode* n = list.first(); n; n = list.next(n)) out.push_back(static_cast<Item*>(n)->value);
  return out;
}

TEST(IntrusiveListTest, LinkingAndOrder) {
  IntrusiveList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(list.last(), nullptr);
  Item a(1), b(2), c(3), d(4);
  EXPECT_FALSE(a.linked());
  list.pushBack(&b);
  list.pushFront(&a);
  list.pushBack(&d);
  list.insertBefore(&d, &c);
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list.count(), 4u);
  EXPECT_EQ(list.previous(&a), nullptr);
  EXPECT_EQ(list.last(), &d);
  EXPECT_TRUE(a.linked());

  c.unlink();
  EXPECT_FALSE(c.linked());
  EXPECT_EQ(values(list), (std::vector<int>{1, 2, 4}));
  list.insertAfter(&a, &d);  // moving a member relinks it at its new place
  EXPECT_EQ(values(list), (std::vector<int>{1, 4, 2}));
  // A node placed next to itself is its own anchor; the order must survive instead of the node
  // losing its place.
  list.insertBefore(&d, &d);
  list.insertAfter(&d, &d);
  EXPECT_EQ(values(list), (std::vector<int>{1, 4, 2}));

  IntrusiveList other;
  other.pushBack(&a);  // a node sits in one list at a time
  EXPECT_EQ(values(list), (std::vector<int>{4, 2}));
  EXPECT_EQ(values(other), (std::vector<int>{1}));

  Item copy = b;  // a copy starts unlinked and leaves the original in place
  EXPECT_FALSE(copy.linked());
  EXPECT_EQ(values(list), (std::vector<int>{4, 2}));
}

TEST(IntrusiveListTest, MovingARangeToTheBackOfAnotherList) {
  IntrusiveList from, to;
  Item a(1), b(2), c(3), d(4), e(5), x(9);
  for (Item* i : {&a, &b, &c, &d, &e}) from.pushBack(i);
  to.pushBack(&x);
  // Both ends belong to the range: 2, 3 and 4 leave, and 1 and 5 become neighbours.
  from.moveRangeToBack(&b, &d, to);
  EXPECT_EQ(values(from), (std::vector<int>{1, 5}));
  EXPECT_EQ(values(to), (std::vector<int>{9, 2, 3, 4}));
  from.moveRangeToBack(&a, &e, to);  // the whole list, into a list's end
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(values(to), (std::vector<int>{9, 2, 3, 4, 1, 5}));
  to.moveRangeToBack(&x, &x, from);
  EXPECT_EQ(values(from), (std::vector<int>{9}));
  EXPECT_EQ(to.last(), &e);
}

TEST(IntrusiveListTest, DestroyingAMemberUnlinksIt) {
  IntrusiveList list;
  Item a(1), c(3);
  list.pushBack(&a);
  {
    // Destroyed at the end of the block while linked between a and c, so both neighbours have to
    // be joined.
    Item b(2);
    list.pushBack(&b);
    list.pushBack(&c);
  }
  EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
}

TEST(IntrusiveListTest, DestroyingTheListLeavesMembersUnlinkedAndAlive) {
  // The items outlive the list, so their destructors run later and must not find links into it.
  Item a(1), b(2), c(3);
  {
    IntrusiveList list;
    list.pushBack(&a);
    list.pushBack(&b);
    list.pushBack(&c);
  }
  for (Item* item : {&a, &b, &c}) {
    EXPECT_FALSE(item->linked());
  }
  EXPECT_EQ(b.value, 2);
}

TEST(IntrusiveListTest, ReleaseDeletesEveryMember) {
  int deleted = 0;
  IntrusiveList list;
  // Members have to come from new here, because release() deletes them.
  for (int i = 0; i < 5; ++i) list.pushBack(new Item(i, &deleted));
  list.release();
  EXPECT_EQ(deleted, 5);
  EXPECT_TRUE(list.empty());
}

TEST(PtrHashMapTest, BlocksAndChains) {
  int objects[10];
  // Seven chains and blocks of four entries; the first block exists before any insert.
  PtrHashMap<int> map(7, 4);
  EXPECT_EQ(map.blockCount(), 1u);
  EXPECT_EQ(map.freeCount(), 4u);
  for (int i = 0; i < 4; ++i) map.insert(i, &objects[i]);
  EXPECT_EQ(map.blockCount(), 1u);
  EXPECT_EQ(map.freeCount(), 0u);
  map.insert(4, &objects[4]);  // b + 1 keys: a second block
  EXPECT_EQ(map.blockCount(), 2u);
  EXPECT_EQ(map.freeCount(), 3u);

  map.insert(3 + 7, &objects[5]);  // k and k + n share one chain
  EXPECT_EQ(map.chainLength(3), 2u);
  EXPECT_EQ(map.chainLength(4), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.find(i), &objects[i]) << i;
  EXPECT_EQ(map.find(10), &objects[5]);
  // 17 mod 7 is 3, so this searches the chain holding 3 and 10 and still misses; 99 mod 7 is 1,
  // the chain of key 1.
  EXPECT_EQ(map.find(17), nullptr);
  EXPECT_EQ(map.find(99), nullptr);
}

TEST(PtrHashMapTest, SecondInsertShadowsTheFirst) {
  int first = 1, second = 2;
  PtrHashMap<> map(16, 8);
  map.insert(0xFFFFFFFFu, &first);
  map.insert(0xFFFFFFFFu, &second);
  // An insert does not replace: both entries stay in the chain, and the lookup meets the newer one
  // first.
  EXPECT_EQ(map.find(0xFFFFFFFFu), &second);
  EXPECT_EQ(map.chainLength(0xFFFFFFFFu), 2u);
}

TEST(PtrHashMapTest, ManyKeysAcrossBlocks) {
  PtrHashMap<const char> map(13, 3);
  static const char bytes[1000] = {};
  // The product wraps at 32 bits, and since the multiplier is odd, 1000 different k give 1000
  // different keys.
  for (uint32_t k = 0; k < 1000; ++k) map.insert(k * 2654435761u, &bytes[k]);
  EXPECT_EQ(map.blockCount(), 334u);  // 1 + ceil((1000 - 3) / 3)
  for (uint32_t k = 0; k < 1000; ++k) ASSERT_EQ(map.find(k * 2654435761u), &bytes[k]);
}

TEST(IntHashMapTest, ChunksShadowingAndRemoval) {
  IntHashMap map(7, 4);
  EXPECT_EQ(map.find(0), -1);
  EXPECT_EQ(map.find(0xFFFFFFFFu), -1);
  for (int i = 0; i < 5; ++i) map.insert(i * 7, 100 + i);  // chunk + 1, all in one chain
  EXPECT_EQ(map.blockCount(), 2u);
  EXPECT_EQ(map.chainLength(0), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.find(i * 7), 100 + i) << i;

  map.insert(14, 200);  // shadows 102
  EXPECT_EQ(map.find(14), 200);
  EXPECT_EQ(map.remove(14), 200);
  EXPECT_EQ(map.find(14), 102);

  // An absent key (in a used chain and in an empty one) changes nothing.
  const uint32_t freeBefore = map.freeCount();
  // 721 is 7 times 103, so it falls in the used chain 0; key 3 has an empty chain.
  EXPECT_EQ(map.remove(21 + 7 * 100), -1);
  EXPECT_EQ(map.remove(3), -1);
  EXPECT_EQ(map.freeCount(), freeBefore);
  EXPECT_EQ(map.chainLength(0), 5u);
  EXPECT_EQ(map.chainLength(3), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(map.find(i * 7), 100 + i) << i;
  // The freed node is the next one taken: no third chunk.
  map.insert(3, 1);
  // 10 mod 7 is 3, so it joins the chain of key 3. Five entries remained, and these two make
  // seven, within two chunks of four.
  map.insert(10, 2);
  EXPECT_EQ(map.blockCount(), 2u);
}

TEST(IntHashMapTest, EveryValueOfAKeyAndRemovalOfOneEntry) {
  IntHashMap map(16, 8);
  for (int v : {1, 2, 3}) map.insert(5, v);
  map.insert(21, 9);  // same chain, other key
  std::vector<int32_t> seen;
  // visit() hands over the values of one key, newest first, until the callback returns false.
  map.visit(5, [&](int32_t v) {
    seen.push_back(v);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
  seen.clear();
  map.visit(5, [&](int32_t v) {
    seen.push_back(v);
    return v != 2;  // stops there
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2}));

  EXPECT_EQ(map.remove(5, 2), 2);
  EXPECT_EQ(map.remove(5, 2), -1);
  // 3 is stored in this chain, but under key 5: key and value must both match.
  EXPECT_EQ(map.remove(21, 3), -1);
  EXPECT_EQ(map.find(5), 3);
  EXPECT_EQ(map.remove(5), 3);
  EXPECT_EQ(map.find(5), 1);
  EXPECT_EQ(map.find(21), 9);
}

TEST(IntHashMapTest, RandomOperationsAgainstAReference) {
  IntHashMap map(64, 16);
  std::map<uint32_t, std::vector<int32_t>> reference;  // newest last
  uint64_t state = 12345;
  auto next = [&] {
    // A linear congruential step with a fixed seed, so a failure repeats. The shift drops the low
    // bits, whose periods are short.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  for (int i = 0; i < 10000; ++i) {
    const uint32_t key = next() % 300;
    if (next() % 3) {
      const int32_t value = int32_t(next() % 1000000);
      map.insert(key, value);
      reference[key].push_back(value);
    } else {
      // operator[] creates an empty stack for an unseen key, which is why the lookup below also
      // tests for an empty one.
      std::vector<int32_t>& stack = reference[key];
      const int32_t expected = stack.empty() ? -1 : stack.back();
      if (!stack.empty()) stack.pop_back();
      ASSERT_EQ(map.remove(key), expected) << i;
    }
    const uint32_t probe = next() % 300;
    const auto it = reference.find(probe);
    ASSERT_EQ(map.find(probe), it == reference.end() || it->second.empty() ? -1 : it->second.back()) << i;
  }
}

TEST(SortedStringTableTest, IdsInOrderOfFirstInsertion) {
  SortedStringTable table;
  EXPECT_EQ(table.search("x", 1, false), -1);  // the complement of position 0
  EXPECT_EQ(table.add("wheel", false), 0);
  EXPECT_EQ(table.add("  wheel\n", false), 0);
  EXPECT_EQ(table.find("  wheel\n", false), -1);  // find does not trim
  EXPECT_EQ(table.add("engine", false), 1);
  EXPECT_EQ(table.add("\t\n", false), 2);  // trimmed to nothing: a string of its own
  EXPECT_EQ(table.add("", false), 2);
  EXPECT_EQ(table.add(nullptr, false), -1);
  EXPECT_EQ(table.find(nullptr, false), -1);
  EXPECT_STREQ(table.text(0), "wheel");
  EXPECT_STREQ(table.text(2), "");
  EXPECT_EQ(table.text(3), nullptr);
  EXPECT_EQ(table.find("WHEEL", false), 0);
  EXPECT_EQ(table.find("WHEEL", true), -1);
  table.clear();
  EXPECT_EQ(table.count(), 0);
  // Clearing restarts the ids: engine had 1 before and gets 0 after.
  EXPECT_EQ(table.add("engine", false), 0);
}

TEST(SortedStringTableTest, CaseAndOrder) {
  struct Step {
    const char* text;
    bool exact;
    int id;
  };
  // Without exact, Engine and ENGINE are one string; with exact they are two.
  const Step steps[] = {{"Engine", false, 0}, {"ENGINE", false, 0}, {"ENGINE", true, 1},
                        {"engine", true, 2},  {"Engine", true, 0},  {"abc", true, 3},
                        {"Ab", true, 4},      {"zz", true, 5},      {"longer text", true, 6}};
  SortedStringTable table;
  for (const Step& s : steps) EXPECT_EQ(table.add(s.text, s.exact), s.id) << s.text;

  // Shorter first; equal lengths ignoring case; then by bytes.
  std::vector<std::string> order;
  // idAt() turns a sorted position into an id, which text() then resolves.
  for (int p = 0; p < table.count(); ++p) order.push_back(table.text(table.idAt(p)));
  EXPECT_EQ(order, (std::vector<std::string>{"Ab", "zz", "abc", "ENGINE", "Engine", "engine",
                                             "longer text"}));
  EXPECT_EQ(table.search("zz", 2, true), 1);
  // A miss answers the complement of the insert position. Z sorts before z by bytes, so ZZ would
  // go to 1; abd would follow abc at 2, hence ~3.
  EXPECT_EQ(table.search("ZZ", 2, true), ~1);
  EXPECT_EQ(table.search("a", 1, false), ~0);
  EXPECT_EQ(table.search("abd", 3, false), ~3);
  EXPECT_EQ(table.search("a very long text", 16, false), ~7);
  EXPECT_EQ(table.idAt(7), -1);
}

TEST(SortedStringTableTest, GrowsPastItsSteps) {
  SortedStringTable table;
  std::string big(20000, 'q');
  EXPECT_EQ(table.add(big.c_str(), true), 0);
  for (int i = 1; i < 350; ++i) ASSERT_EQ(table.add(("name" + std::to_string(i)).c_str(), true), i);
  EXPECT_EQ(table.text(0), big);
  EXPECT_STREQ(table.text(349), "name349");
  EXPECT_EQ(table.find("NAME200", false), 200);
  // A part of a stored text may be added even when the block moves.
  for (int i = 0; i < 3; ++i) table.add(big.c_str() + i + 1, true);
  // The loop gave the tails of 19999, 19998 and 19997 characters the ids 350 to 352; this one,
  // five characters in, is new.
  EXPECT_EQ(table.add(table.text(0) + 5, true), 353);
  EXPECT_EQ(std::strlen(table.text(353)), 19995u);
}

int compareInts(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  // Comparing instead of subtracting keeps extreme values from overflowing; the result is -1, 0 or
  // 1.
  return (x > y) - (x < y);
}

TEST(RLSortTest, SortsInPlace) {
  int numbers[] = {5, -3, 9, 0, 5, 1};
  RLSort(numbers, 6, sizeof(int), compareInts);
  EXPECT_EQ(std::vector<int>(numbers, numbers + 6), (std::vector<int>{-3, 0, 1, 5, 5, 9}));
  // With no elements the null pointer must not be touched.
  RLSort(nullptr, 0, sizeof(int), compareInts);
}

TEST(TaggedBufferTest, ClearFreesAndResetsTheTag) {
  TaggedBuffer buffer;
  buffer.data = std::make_unique<uint8_t[]>(16);
  buffer.tag = 7;
  buffer.clear();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.tag, 0u);
}

}  // namespace
