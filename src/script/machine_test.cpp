/*
 * Exercises the script machine from the bottom up: the hash table, the name and string pools and
 * the instance pool, then fields, arrays, strings, roots and native boxes. The container tests
 * build their object on the stack, while the others work on the fixture's vm, which ObjectModel
 * fills with three small classes before init. Failures are observed in two ways: fatalText runs a
 * call and yields the text it ended with, while nonFatalErrors set to 1 lets the call return and
 * MessageCapture collects the report. Objects travel as Ref numbers; vm->object turns one into its
 * record, whose raw slots are compared with what the accessors by name return.
 */
#include <cstring>
#include <map>
#include <random>

#include "script/accessors.h"
#include "script/script_test_fixture.h"
#include "testsupport/allocation_counter.h"

using namespace script;
using script::test::ClassAssembler;
using script::test::MachineTest;
using crvn::test::FatalError;
using crvn::test::fatalText;
using crvn::test::MessageCapture;

TEST(VmHashTable, BucketOrderCursorAndRemoval) {
  // With seven buckets the keys 3, 10, 17 and 24 each leave remainder 3, so the whole test works
  // on one chain. The values go in as 1, 2, 3, 4 and the chain grows 1; 1,2; 1,3,2; 1,4,3,2.
  VmHashTable<int> t(7, 2);
  int a = 1, b = 2, c = 3, d = 4;
  t.insert(3, &a);
  t.insert(10, &b);  // same bucket, other key
  t.insert(3, &c);
  t.insert(3, &d);
  // The first entry stays first, the others follow newest first.
  std::vector<int> seen;
  t.forEach([&](int* v) { seen.push_back(*v); });
  EXPECT_EQ(seen, (std::vector<int>{1, 4, 3, 2}));
  EXPECT_EQ(t.find(3), &a);
  // findNext goes on from where the last find stopped and keeps to that find's key: after find(3)
  // it yields 4 and 3, passes over 2 because its key is 10, and ends with null. The order of these
  // calls therefore matters.
  EXPECT_EQ(t.findNext(), &d);
  EXPECT_EQ(t.findNext(), &c);
  EXPECT_EQ(t.findNext(), nullptr);
  EXPECT_EQ(t.find(10), &b);
  EXPECT_EQ(t.find(17), nullptr);
  // Removing the inline entry moves its successor into the bucket.
  EXPECT_TRUE(t.remove(3, &a));
  EXPECT_EQ(t.find(3), &d);
  // Removal needs the value pointer as well as the key, since one key may have several entries.
  // The same pair a second time is simply not found.
  EXPECT_TRUE(t.remove(10, &b));
  EXPECT_FALSE(t.remove(10, &b));
  int e = 5;
  t.insert(24, &e);  // reuses a freed record
  seen.clear();
  t.forEach([&](int* v) { seen.push_back(*v); });
  // Removing 1 and 2 left 4,3; the new entry goes in directly behind the first one, which gives
  // 4,5,3.
  EXPECT_EQ(seen, (std::vector<int>{4, 5, 3}));
}

TEST(Pools, KeysAndInterning) {
  // The second text weighs 73 times the first: 73 x 98 + 97 = 7251. Characters count as signed, so
  // the byte 0xE9 adds -23 and not 233, and the negative sum wraps into a uint32_t.
  EXPECT_EQ(nativeHash("a", "b"), 73u * 'b' + 'a');
  EXPECT_EQ(nativeHash("\xE9", ""), uint32_t(-23));
  EXPECT_EQ(nameKey("", 0), 0u);
  EXPECT_EQ(nameKey("abc", 3), uint32_t('a' + 3));
  // For three characters the key is the first character plus the length, 97 + 3 = 100 for both
  // texts. A key match alone thus doesn't prove equal names, and the pool has to keep these two
  // apart by their text, as the pointer checks below expect.
  EXPECT_EQ(nameKey("abd", 3), nameKey("abc", 3));
  const char* t = "abcdefg";  // (s[3] + s[3]) x 73 + s[5] + 7
  // Worked out: (100 + 100) x 73 + 102 + 7 = 14709.
  EXPECT_EQ(nameKey(t, 7), uint32_t(('d' + 'd') * 73 + 'f' + 7));
  EXPECT_EQ(nameKey("\xFF\x01", 2), uint32_t(-1 + 2));
  NamePool names;
  const char* p = names.intern("abc");
  EXPECT_EQ(names.intern(std::string("abc").c_str()), p);
  EXPECT_NE(names.intern("abd"), p);
  EXPECT_EQ(names.find("abd"), names.intern("abd"));
  EXPECT_EQ(names.find("zzz"), nullptr);
  StringPool strings;
  StringEntry* e = strings.intern(u"xyz", 3, 7);
  StringEntry* f = strings.intern(u"xyq", 3, 8);
  EXPECT_NE(e, f);
  // Interning a text that is already there returns the same entry with one more reference. The
  // owner passed by the later call, 9, is ignored and the first one, 7, stays.
  EXPECT_EQ(strings.intern(u"xyz", 3, 9), e);
  EXPECT_EQ(e->refs, 2);
  EXPECT_EQ(e->owner, 7u);
  strings.release(e);
  // The entry took two references, so only this second release makes the text unfindable. Its near
  // twin xyq must survive that.
  strings.release(e);
  EXPECT_EQ(strings.find(u"xyz", 3), nullptr);
  EXPECT_EQ(strings.find(u"xyq", 3), f);
}

// Alike texts through growth and removals in random order: every live text is
// found as its own entry and every released one is gone.
TEST(Pools, StringPoolKeepsAlikeTextsThroughGrowthAndRemoval) {
  StringPool strings;
  std::map<std::u16string, StringEntry*> live;
  // A fixed seed repeats the same sequence of insertions and removals on each run, so a failure
  // can be reproduced.
  std::mt19937 random(7);
  // Builds texts that differ in few characters, such as s12_0 and s12_1, to put many near-equal
  // texts into the table at once.
  auto name = [](unsigned number, unsigned suffix) {
    std::u16string text(u"s");
    for (char c : std::to_string(number) + "_" + std::to_string(suffix)) text.push_back(char16_t(c));
    return text;
  };
  for (int round = 0; round < 40000; ++round) {
    unsigned number = random() % 20000;
    std::u16string text = name(number, random() % 3);
    auto it = live.find(text);
    // A text already live is released about half the time and otherwise left alone. It is interned
    // only while absent, so each live entry holds exactly one reference and a single release must
    // remove it.
    if (it != live.end() && random() % 2) {
      strings.release(it->second);
      live.erase(it);
    } else if (it == live.end()) {
      live[text] = strings.intern(text.data(), text.size(), Ref(round));
    }
  }
  EXPECT_EQ(strings.size(), live.size());
  for (auto& [text, entry] : live) ASSERT_EQ(strings.find(text.data(), text.size()), entry);
  // Looks up absent texts, both released and never added; suffix 0 alone is enough of a sample of
  // the three suffixes.
  for (unsigned i = 0; i < 20000; ++i) {
    std::u16string text = name(i, 0);
    if (!live.count(text)) {
      ASSERT_EQ(strings.find(text.data(), text.size()), nullptr);
    }
  }
}

// Entries of every length around the short block's size, let go and made again
// with other texts in the blocks they leave.
TEST(Pools, StringEntriesOfAnyLengthKeepTheirTexts) {
  StringPool strings;
  for (size_t length : {0, 1, 22, 23, 24, 25, 200}) {
    for (char16_t fill : {u'a', u'b'}) {
      std::u16string text(length, fill);
      // The second fill is one unit longer than the first, so at length 23 the texts have 23 and
      // then 24 units. A block given back by one entry is thereby asked for again with a different
      // size and content.
      text += fill == u'a' ? u"" : u"!";
      StringEntry* e = strings.intern(text.data(), text.size(), 5);
      EXPECT_EQ(e->text, text) << length;
      strings.release(e);
      EXPECT_EQ(strings.find(text.data(), text.size()), nullptr) << length;
    }
    std::u16string kept(length, u'k');
    // Uses add with a hash computed by the caller, which must come from hashOf or the later find
    // would look in the wrong place. The length makes each kept text unique, and as none is
    // released, seven lengths leave seven entries.
    StringEntry* k = strings.add(kept.data(), kept.size(), StringPool::hashOf(kept.data(), kept.size()), 6);
    EXPECT_EQ(strings.find(kept.data(), kept.size()), k) << length;
  }
  EXPECT_EQ(strings.size(), 7u);
}

// The free list's room doubles as the pool grows: growing block by block maps memory
// a few times overall, not once per block (that made object-heavy scripts quadratic).
TEST(InstancePool, GrowingBlockByBlockReallocatesTheFreeListRarely) {
  InstancePool pool;
  constexpr long kBlocks = 16;
  // The counter is global, so it is zeroed first and switched on just around the loop; otherwise
  // allocations made by the test framework would count against the limit.
  crvn::test::gAllocations = 0;
  crvn::test::gCounting = true;
  for (uint32_t i = 0; i < kBlocks * kPoolBlockRecords; ++i) pool.allocate();
  crvn::test::gCounting = false;
  // A block each, and a few for the block list and the free list.
  EXPECT_LE(crvn::test::gAllocations, kBlocks + 12);
}

TEST(InstancePool, ReferencesAreExactRecordTests) {
  InstancePool pool;
  uint32_t first = pool.allocate();
  uint32_t second = pool.allocate();
  Ref r = InstancePool::refOf(second);
  EXPECT_EQ(pool.indexOf(r), int32_t(second));
  // A reference counts as a record only if it is aligned to the stride and its index was handed
  // out. Tried here are zero, a misaligned value, the next index not yet given out, two values
  // below the base, and one near the top of the 32-bit range.
  EXPECT_FALSE(pool.isRecord(0));
  EXPECT_FALSE(pool.isRecord(r + 1));
  EXPECT_FALSE(pool.isRecord(InstancePool::refOf(2)));
  EXPECT_FALSE(pool.isRecord(kRefBase - kRefStride));
  EXPECT_FALSE(pool.isRecord(kRefBase - 1));
  EXPECT_FALSE(pool.isRecord(0xFFFFFFF8u));
  EXPECT_EQ(pool.recordOf(0xFFFFFFF8u), nullptr);
  EXPECT_TRUE(pool.isRecord(InstancePool::refOf(first)));
  EXPECT_EQ(pool.get(r), nullptr);  // handed out but not live
  pool.release(first);
  EXPECT_EQ(pool.allocate(), first);
  // Two indexes are in use after the reuse above, so this loop adds kPoolBlockRecords - 1 more.
  // The total is one more than a block holds, and the last index, kPoolBlockRecords, is the first
  // one in the second block.
  for (uint32_t i = 2; i < kPoolBlockRecords + 1; ++i) pool.allocate();
  EXPECT_EQ(pool.handedOut(), kPoolBlockRecords + 1);
  EXPECT_TRUE(pool.isRecord(InstancePool::refOf(kPoolBlockRecords)));
}

TEST(VmMessage, FatalTextsAreCutToTheBuffer) {
  // The result is the exclamation mark plus 254 of the 300 x characters; the tail no longer fits.
  std::string text = fatalText([] { vmFatal({std::string(300, 'x'), "tail"}); });
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 2), "!x");
  text = fatalText([] {
    // A message put together by the append calls collects in a shared buffer, so it has to be
    // cleared first. It comes out without the exclamation mark that vmFatal puts in front.
    vm_message_clear();
    vm_message_append("n=");
    vm_message_append_int(-42);
    vm_message_fatal();
  });
  EXPECT_EQ(text, "n=-42");
}

// Sets up the classes the object tests share. Sub repeats the field name same from Base to test
// shadowing, and Base has one static among its instance fields to show that statics take no slot.
// Vec carries both x, y, z and p, r, so the vector and the rotation shortcuts work on one object.
// The classes are installed before init runs.
class ObjectModel : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    ClassAssembler base("p.Base");
    base.field(0, "a", "I").field(0, "b", "F").field(kFlagStatic, "shared", "I").field(0, "same", "I");
    install(base);
    ClassAssembler sub("p.Sub", "p.Base");
    sub.field(0, "c", "Ljava.lang.String;").field(0, "same", "I");
    install(sub);
    ClassAssembler vec("p.Vec");
    vec.field(0, "x", "F").field(0, "y", "F").field(0, "z", "F").field(0, "p", "F").field(0, "r", "F");
    install(vec);
    vm->init();
  }
};

TEST_F(ObjectModel, SlotsFollowTheChainAndLookupPrefersTheSubclass) {
  Class* sub = vm->findClass("p.Sub");
  ASSERT_NE(sub, nullptr);
  Ref o = sub->newInstance();
  // Base's a, b and same take slots 0 to 2, then Sub's c and same take 3 and 4. Looking up same
  // from Sub finds slot 4, while slot 2 still exists in the object but is hidden by name.
  EXPECT_EQ(vm->object(o)->slotCount, 5);
  EXPECT_EQ(sub->findField("a")->slot, 0);
  EXPECT_EQ(sub->findField("b")->slot, 1);
  EXPECT_EQ(sub->findField("c")->slot, 3);
  EXPECT_EQ(sub->findField("same")->slot, 4);
  EXPECT_EQ(sub->findField("shared")->declaring, vm->findClass("p.Base"));
  EXPECT_EQ(sub->findField("nothing"), nullptr);
  EXPECT_EQ(sub->countFields(false), 5);
  EXPECT_EQ(sub->countFields(true), 1);

  vm_set_int_field(o, "a", 7);
  vm_set_float_field(o, "b", 2.5f);
  vm_set_int_field(o, "same", 9);
  // The instance accessor also reaches a static field: the value lands in the class, where the
  // static getter reads it back below.
  vm_set_int_field(o, "shared", 11);
  EXPECT_EQ(vm_get_int_field(o, "a"), 7);
  EXPECT_EQ(vm_get_float_field(o, "b"), 2.5f);
  EXPECT_EQ(vm->object(o)->slots[4], 9u);
  EXPECT_EQ(vm_get_static_int_field(vm->findClass("p.Base"), "shared"), 11);
  // No type check: an int read as a float is its bits.
  float bits;
  int32_t seven = 7;
  std::memcpy(&bits, &seven, 4);
  EXPECT_EQ(vm_get_float_field(o, "a"), bits);
  Ref s = vm->newString("txt");
  vm_set_instance_field(o, "c", s);
  EXPECT_EQ(vm_get_instance_field(o, "c", "java.lang.Object"), s);
  int32_t out = -5;
  // The find variants report a missing field by returning 0 and leave the output as it was,
  // whereas the get variants end in a fatal error.
  EXPECT_EQ(vm_find_int_field(o, "missing", &out), 0);
  EXPECT_EQ(out, -5);
  EXPECT_EQ(vm_find_int_field(o, "a", &out), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(vm_find_static_int_field(sub, "shared", &out), 1);
  EXPECT_EQ(vm_fieldcheck(sub, "shared", "I"), 1);
  // The missing field is answered before the type is looked at, so a null type does no harm here;
  // for a field that exists it is fatal, as the next test shows.
  EXPECT_EQ(vm_fieldcheck(sub, "missing", nullptr), 0);
  EXPECT_EQ(vm_get_native_ptr(0, 0), 0u);
  // Slot access by number ignores names and types: slot 2 is Base's int field same. The setter
  // returns the address of the slot it wrote.
  EXPECT_EQ(*vm_set_native_ptr(o, 2, 0x1234), 0x1234u);
  EXPECT_EQ(vm_get_native_ptr(o, 2), 0x1234u);
}

TEST_F(ObjectModel, AccessorFatalTexts) {
  Class* base = vm->findClass("p.Base");
  Ref o = base->newInstance();
  // Scripts' error texts are compared character for character, so the function name in a text need
  // not be the one called: vm_find_int_field reports as vm_get_int_field. A null object prints as
  // null/name and a null class as null::name. Base has three instance slots, so slot numbers 4 and
  // -1 are both outside it and appear as the field name.
  struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[] { vm_get_int_field(0, "a"); }, "!vm_get_it_field: null/a"},
      {[] { vm_get_float_field(0, "a"); }, "!vm_get_float_field: null/a"},
      {[] { vm_set_instance_field(0, "a", 0); }, "!vm_set_instance_field: null/a"},
      {[] { int32_t v; vm_find_int_field(0, "a", &v); }, "!vm_get_int_field: null/a"},
      {[&] { vm_get_int_field(o, "zz"); }, "!vm_get_int_field: unknown field: p.Base/zz"},
      {[&] { vm_set_float_field(o, "zz", 1); }, "!vm_set_float_field: unknown field: p.Base/zz"},
      {[] { vm_get_static_float_field(nullptr, "q"); }, "!vm_get_float_field: null::q"},
      {[] { float v; vm_find_static_float_field(nullptr, "q", &v); }, "!vm_get_float_field: null::q"},
      {[&] { vm_get_static_instance_field(base, "a"); }, "!vm_get_instance_field: unknown field: p.Base/a"},
      {[] { vm_fieldcheck(nullptr, "q", "I"); }, "!vm_fieldcheck: null::q"},
      {[&] { vm_fieldcheck(base, "shared", nullptr); }, "!vm_fieldcheck: null type given"},
      {[&] { vm_get_native_ptr(o, 4); }, "!vm_get_int_field: unknown field: p.Base/4"},
      {[&] { vm_set_native_ptr(o, -1, 0); }, "!vm_set_float_field: unknown field: p.Base/-1"},
  };
  for (const auto& k : cases) EXPECT_EQ(fatalText(k.call), k.text);
}

TEST_F(ObjectModel, ShortcutsAndNullObjects) {
  Ref v = vm->findClass("p.Vec")->newInstance();
  vm_set_vector3(1, 2, 3, v);
  float xyz[3] = {9, 9, 9};
  vm_get_vector3(xyz, v);
  EXPECT_EQ(xyz[0], 1);
  EXPECT_EQ(xyz[2], 3);
  vm_set_ypr(4, 5, 6, v);
  EXPECT_EQ(vm_get_float_field(v, "p"), 5);
  float keep[3] = {7, 7, 7};
  // With a null object the vector shortcuts do nothing, unlike the accessors by name: the output
  // keeps its 7s and the write is dropped without an error.
  vm_get_vector3(keep, 0);
  EXPECT_EQ(keep[1], 7);
  vm_set_vector3(1, 1, 1, 0);
}

// One FloatFields meets classes of other layouts in turn, one of them with a static
// field of a name: each read and write is what the accessors by name do.
TEST_F(ObjectModel, FloatFieldsFollowTheClass) {
  ClassAssembler wide("p.Wide", "p.Base");
  wide.field(0, "z", "F").field(0, "y", "F").field(0, "x", "F");
  install(wide);
  ClassAssembler half("p.HalfStatic");
  half.field(0, "x", "F").field(kFlagStatic, "y", "F").field(0, "z", "F");
  install(half);
  Class* vec = vm->findClass("p.Vec");
  Class* halfClass = vm->findClass("p.HalfStatic");
  const char* names[3] = {"x", "y", "z"};
  FloatFields fields{names[0], names[1], names[2]};
  // x, y, z sit in slots 0, 1, 2 of Vec but in 5, 4, 3 of Wide, and HalfStatic keeps y in the
  // class. The last object has the class of the first, so between the two rounds the same layout
  // also comes twice in a row with a different object.
  const Ref objects[] = {vec->newInstance(), vm->findClass("p.Wide")->newInstance(), halfClass->newInstance(),
                         vec->newInstance()};
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < std::size(objects); ++k) {
      const float values[3] = {float(round), float(k), 3};
      fields.write(objects[k], values);
      float out[3] = {};
      fields.read(objects[k], out);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i], values[i]);
        EXPECT_EQ(vm_get_float_field(objects[k], names[i]), values[i]);
      }
    }
  }
  EXPECT_EQ(vm->object(objects[1])->slots[5], vmFloatBits(1));  // x after Base's three and z, y
  // The static y was last written in round 1 for object index 2, hence the value 2.
  EXPECT_EQ(vm_get_static_float_field(halfClass, "y"), 2);
  EXPECT_EQ(fatalText([&] {
              float out[3];
              fields.read(vm->findClass("p.Base")->newInstance(), out);
            }),
            "!vm_get_float_field: unknown field: p.Base/x");
}

TEST_F(ObjectModel, ArraysAndTheirStores) {
  Class* ints = vm->getArrayClass("[I");
  Ref empty = ints->newArray(0);
  Ref three = ints->newArray(3);
  EXPECT_EQ(vm->object(three)->slots[vm_array_length_slot], 3u);
  EXPECT_NE(vm->object(three)->slots[vm_array_data_slot], 0u);
  // An array of length zero gets no element store at all, so its data slot stays 0.
  EXPECT_EQ(vm->object(empty)->slots[vm_array_data_slot], 0u);
  vm_set_array_element(three, 2, 44);
  EXPECT_EQ(vm_get_array_element(three, 2), 44u);
  EXPECT_EQ(fatalText([&] { vm_get_array_element(empty, 0); }),
            "Runtime error\nInstance::getArrayElement: index (0) out of bounds (0)");
  EXPECT_EQ(fatalText([&] { vm_get_array_element(three, 3); }),
            "Runtime error\nInstance::getArrayElement: index (3) out of bounds (3)");
  EXPECT_EQ(fatalText([&] { ints->newArray(-2); }), "Runtime error\nInstance::initialize: array length negative");
  // From here on index and length errors are reported and the call returns 0, or makes an array
  // whose length slot is 0, which lets one test go through several failures.
  vm->nonFatalErrors = 1;
  {
    MessageCapture capture;
    EXPECT_EQ(vm_get_array_element(three, 7), 0u);
    EXPECT_EQ(vm_get_array_element(three, -1), 0u);
    Ref negative = ints->newArray(-2);
    EXPECT_EQ(vm->object(negative)->slots[0], 0u);
    EXPECT_EQ(capture.messages.size(), 2u);
    // A length slot written past the store still reads nothing outside it.
    vm->object(three)->slots[0] = 100;
    EXPECT_EQ(vm_get_array_element(three, 50), 0u);
    // With the length forced to 2, index 1 passes the bounds check, and the missing store is what
    // stops the read.
    vm->object(empty)->slots[0] = 2;
    EXPECT_EQ(vm_get_array_element(empty, 1), 0u);
    EXPECT_TRUE(capture.has("Runtime error\nInstance::getArrayElement: null array ptr"));
    Ref huge = ints->newArray(0x7FFFFFFF);
    EXPECT_EQ(vm->object(huge)->slots[0], 0u);
    EXPECT_TRUE(capture.has("Runtime error\nInstance::initialize: array length too large (2147483647)"));
  }
  Class* objects = vm->getArrayClass("[Ljava.lang.Object;");
  Class* vecs = vm->getArrayClass("[p.Vec");
  Ref oa = objects->newArray(2);
  Ref va = vecs->newArray(2);
  Ref s = vm->newString("s");
  vm_set_instance_array_field(oa, 0, s);
  EXPECT_EQ(vm_get_array_element(oa, 0), s);
  // Null may go into an array of any element class. A string fits an Object array but not a Vec
  // array, and that refusal still ends in a fatal text although nonFatalErrors is 1.
  vm_set_instance_array_field(va, 1, 0);
  EXPECT_EQ(fatalText([&] { vm_set_instance_array_field(va, 1, s); }),
            "!vm_set_instance_array_field: [p.Vec/1 is not compatible with 'java.lang.String'");
}

TEST_F(ObjectModel, StringsAreInterned) {
  Ref a = vm->newString("h\xC3\xA9llo");
  // UTF-8 and UTF-16 input of the same text must give the same Ref, so equal strings can be
  // compared by reference.
  Ref b = vm->newStringW(u"h\u00E9llo");
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_NE(vm->newString("hello"), a);
  EXPECT_EQ(vm->newString(nullptr), 0u);
  EXPECT_EQ(vm->stringOf(a)->text, u"h\u00E9llo");
  EXPECT_EQ(vm->stringOf(a)->owner, a);
  Ref e1 = vm->newString("");
  EXPECT_EQ(vm->newStringW(u""), e1);
}

// A literal is the string of its pool text, also after the text was replaced.
TEST_F(ObjectModel, LiteralsFollowTheirPoolText) {
  ConstantPool pool;
  uint32_t text = uint32_t(pool.addText("h\xC3\xA9", 3));
  uint32_t cls = uint32_t(pool.addClass(text));
  EXPECT_EQ(vm->newLiteral(pool, text), vm->newString("h\xC3\xA9"));
  EXPECT_EQ(vm->newLiteral(pool, text), vm->newStringW(u"h\u00E9"));
  // An index that names a class entry, or lies beyond the pool, gives null and not an error.
  EXPECT_EQ(vm->newLiteral(pool, cls), 0u);
  EXPECT_EQ(vm->newLiteral(pool, 99), 0u);
  // The literal has been made twice by now, so a result remembered for this index would show the
  // old text here.
  pool.setText(text, "x");
  EXPECT_EQ(vm->stringOf(vm->newLiteral(pool, text))->text, u"x");
}

TEST_F(ObjectModel, RootsAndNativeBoxes) {
  Class* vec = vm->findClass("p.Vec");
  Ref a = vec->newInstance(), b = vec->newInstance();
  vm->addRoot(a);
  // Adding a root twice keeps one cell, and one removal is then enough to clear the flag on the
  // object.
  vm->addRoot(a);
  EXPECT_EQ(vm->roots().size(), 1u);
  vm->removeRoot(a);
  EXPECT_FALSE(vm->object(a)->flags & kObjRooted);
  vm->addRoot(b);
  EXPECT_EQ(vm->roots(), std::vector<Ref>{b});
  int engineObject = 3;
  vm->setNative(a, kNativeEngineFirst, &engineObject);
  // The object doesn't hold the engine pointer itself: the slot refers to a box that carries the
  // tag and the pointer. Asking with another tag yields null and one report, and storing null
  // empties the slot.
  EXPECT_NE(vm_get_native_ptr(a, vm_native_slot), 0u);
  EXPECT_EQ(vm->getNative(a, kNativeEngineFirst), &engineObject);
  vm->nonFatalErrors = 1;
  MessageCapture capture;
  EXPECT_EQ(vm->getNative(a, kNativeResRef), nullptr);
  EXPECT_EQ(capture.messages.size(), 1u);
  vm->setNative(a, kNativeEngineFirst, nullptr);
  EXPECT_EQ(vm_get_native_ptr(a, vm_native_slot), 0u);
}

TEST_F(ObjectModel, ANewRootTakesTheFirstEmptyCell) {
  Class* vec = vm->findClass("p.Vec");
  Ref a = vec->newInstance(), b = vec->newInstance(), c = vec->newInstance(), d = vec->newInstance();
  for (Ref r : {a, b, c}) vm->addRoot(r);
  vm->removeRoot(c);
  vm->removeRoot(a);
  // The cells go from a,b,c to a,b,0 and then 0,b,0. Removing a again must change nothing.
  vm->removeRoot(a);
  vm->addRoot(d);
  // Removal leaves a zero cell and doesn't shrink the list, so whoever walks the roots has to
  // expect zeros. New roots fill the holes from the front, and the list grows only when none is
  // left.
  EXPECT_EQ(vm->roots(), (std::vector<Ref>{d, b, 0}));
  vm->addRoot(a);
  EXPECT_EQ(vm->roots(), (std::vector<Ref>{d, b, a}));
  vm->addRoot(c);
  EXPECT_EQ(vm->roots(), (std::vector<Ref>{d, b, a, c}));
}

TEST_F(ObjectModel, ShutdownLeavesAnEmptyMachine) {
  Ref s = vm->newString("kept");
  vm->addRoot(s);
  vm->registerNative("p.N", "f", "()V", nullptr);
  vm->shutdown();
  EXPECT_TRUE(vm->roots().empty());
  // A reference kept from before the shutdown no longer resolves to an object.
  EXPECT_EQ(vm->object(s), nullptr);
  EXPECT_EQ(vm->strings().size(), 0u);
  EXPECT_EQ(vm->getLoadedClass("java.lang.String"), nullptr);
  EXPECT_TRUE(vm->classes().empty());
  // The machine can load again afterwards, and a new one can follow it.
  vm->init();
  EXPECT_NE(vm->newString("kept"), 0u);
  // Destroys the old machine first. Without this, make_unique would build the new one while the
  // old one is alive, and the assignment would destroy the old one last.
  vm.reset();
  vm = std::make_unique<JavaMachine>();
  EXPECT_EQ(JavaMachine::current(), vm.get());
}

namespace {
// Collects what the package functions saw; the test clears it before init because it outlives a
// single test.
std::vector<std::string> gRegistered;
void packageA(JavaMachine& m) {
  // Records the machine's state at the moment of the call: the expected a+classes shows that the
  // string and thread classes are already loaded and that the finalizer thread doesn't exist yet.
  gRegistered.push_back(std::string("a") + (m.stringClass && m.threadClass ? "+classes" : "") +
                        (m.finalizerThread ? "+fin" : ""));
}
void packageB(JavaMachine&) { gRegistered.push_back("b"); }
}  // namespace

TEST_F(MachineTest, InitRegistersThePackagesInOrderBeforeTheFinalizerThread) {
  gRegistered.clear();
  const NativePackage packages[] = {packageA, packageB};
  // Uses the plain fixture, since ObjectModel has already called init without packages.
  vm->init(packages);
  EXPECT_EQ(gRegistered, (std::vector<std::string>{"a+classes", "b"}));
  ASSERT_NE(vm->finalizerThread, nullptr);
  EXPECT_STREQ(vm->finalizerThread->name, "THRD-FIN");
  EXPECT_EQ(vm->finalizerThread->priority, 10);
  EXPECT_EQ(vm->finalizerThread->flags, kThreadSystem | kThreadSuspended);
  EXPECT_GE(vm->finalizeIndex, 0);
}
