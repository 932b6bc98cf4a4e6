/*
 * Tests the class image reader and writer, the constant pool, the line map, the code listing and
 * the code verifier on classes built in memory with ClassAssembler. The image tests find the
 * chunks with chunks(), compare sizes and words with values worked out by hand, and then read the
 * bytes back or alter them and expect a given message. Reported messages are collected by a
 * MessageCapture that lives for one case, and a fatal report arrives as a thrown FatalError. The
 * later tests pin exact offsets, so they depend on the encoded length of the instructions.
 */
#include <cstring>
#include <functional>

#include "platform/messages.h"
#include "script/byte_io.h"
#include "script/class_file.h"
#include "script/code_verifier.h"
#include "script/line_map.h"
#include "script/test_class_assembler.h"
#include "testsupport/test_support.h"

using namespace script;
using script::test::ClassAssembler;
using crvn::test::FatalError;
using crvn::test::MessageCapture;

namespace {

// The header lies just before the data: the tag is at at - 8 and the size word at at - 4, which
// the mutations below rely on.
struct Chunk {
  std::string tag;
  uint32_t size;
  size_t at;  // offset of the data
};

// Follows the size words without checking them against the image, so it is meant for images as the
// writer made them, before a test alters them.
std::vector<Chunk> chunks(const std::vector<uint8_t>& image) {
  std::vector<Chunk> out;
  for (size_t at = 0; at + 8 <= image.size();) {
    Chunk c{std::string(reinterpret_cast<const char*>(&image[at]), 4), ByteReader::load32(&image[at + 4]),
            at + 8};
    out.push_back(c);
    at += 8 + c.size;
  }
  return out;
}

// A class with something in each list: one static and two instance fields, one static and two
// instance methods, one of them native, an interface and a static initialiser. Its code blocks are
// <init> at 0, twice at 1 and the initialiser at 2; the native method has none. The tests below
// count on these numbers.
ClassAssembler outerClass() {
  ClassAssembler a("a.b.Outer");
  a.field(kFlagStatic, "count", "I").field(0, "x", "F").field(0, "name", "Ljava.lang.String;");
  a.method(0x0001, "<init>", "()").op(Op::RETURN);
  a.method(kFlagStatic, "twice", "(I)I", 1).line(7).op(Op::LOCAL_LOAD, 0).op(Op::INT_LITERAL, 2).op(Op::IMUL).line(8).op(Op::RETURN);
  a.native(0, "poke", "(F)V");
  a.text("");
  a.staticInit().op(Op::RETURN);
  a.implement("a.b.Face");
  return a;
}

// A failed read is recorded but does not stop the test; the list is then empty, so callers assert
// its size before they index it.
std::vector<std::unique_ptr<CCD>> readBack(const std::vector<uint8_t>& image) {
  std::vector<std::unique_ptr<CCD>> classes;
  EXPECT_TRUE(readClassImage(image.data(), image.size(), classes));
  return classes;
}

}  // namespace

TEST(ClassFile, ChunksAndSizesOfAnOuterClassWithInnerClasses) {
  ClassAssembler outer = outerClass();
  ClassAssembler inner1("a.b.Outer$1"), inner2("a.b.Outer$2");
  std::vector<uint8_t> image = ClassAssembler::image({&outer, &inner1, &inner2});
  std::vector<Chunk> list = chunks(image);
  // Three classes of six chunks each.
  ASSERT_EQ(list.size(), 18u);
  const char* order[] = {"TUFA", "CONS", "FILD", "MTHD", "CLSS", "TREE"};
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].tag, order[i % 6]);
  EXPECT_EQ(list[0].size, 4u);
  EXPECT_EQ(ByteReader::load32(&image[list[0].at]), kClassFileVersion);
  // Outer: one static and two instance fields of 16 bytes, two static (twice and
  // nothing else) ... each method record 20 bytes.
  EXPECT_EQ(list[2].size, 8u + 3 * 16);
  // Two count words, then one static method and two instance methods.
  EXPECT_EQ(list[3].size, 8u + 3 * 20);
  // Six header words take 24 bytes, and the single interface adds one index.
  EXPECT_EQ(list[4].size, 24u + 4 * 1);
  const CCD& o = outer.ccd();
  // Starts with the block count; each block then adds its length word and its code.
  uint32_t tree = 4;
  for (const CodeBlock& b : o.codeBlocks) tree += 4 + uint32_t(b.code.size());
  EXPECT_EQ(list[5].size, tree);
  // An inner class without members still has both lists, and no initialiser.
  EXPECT_EQ(list[8].size, 8u);
  // The chunks of the first inner class are 6 to 11, so 8 is its FILD, 9 its MTHD and 10 its CLSS.
  // Eight bytes are two counts of 0.
  EXPECT_EQ(list[9].size, 8u);
  // Five words precede the static initialiser in the header, hence offset 20.
  EXPECT_EQ(ByteReader::load32(&image[list[10].at + 20]), kNone);

  auto classes = readBack(image);
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0]->name, "a.b.Outer");
  EXPECT_EQ(classes[2]->name, "a.b.Outer$2");
  const CCD& r = *classes[0];
  // Entries are compared index by index, because the records refer to them by position and a
  // reordered pool would break those references.
  EXPECT_EQ(r.pool.size(), o.pool.size());
  for (uint32_t i = 0; i < r.pool.size(); ++i) {
    EXPECT_EQ(r.pool.entry(i)->kind, o.pool.entry(i)->kind);
    EXPECT_EQ(r.pool.entry(i)->text, o.pool.entry(i)->text);
    EXPECT_EQ(r.pool.entry(i)->a, o.pool.entry(i)->a);
    EXPECT_EQ(r.pool.entry(i)->b, o.pool.entry(i)->b);
  }
  ASSERT_EQ(r.instanceFields.size(), 2u);
  EXPECT_STREQ(r.text(r.instanceFields[1].name), "name");
  EXPECT_STREQ(r.text(r.instanceFields[1].type), "Ljava.lang.String;");
  ASSERT_EQ(r.staticMethods.size(), 1u);
  EXPECT_EQ(r.staticMethods[0].localCount, 1u);
  EXPECT_EQ(r.instanceMethods[1].flags, kFlagNative);
  // A native method has no code block, and kNone has to survive the round trip.
  EXPECT_EQ(r.instanceMethods[1].codeBlock, kNone);
  EXPECT_EQ(r.staticInit, 2u);
  EXPECT_EQ(r.codeBlocks[1].code, o.codeBlocks[1].code);
  ASSERT_EQ(r.interfaces.size(), 1u);
  EXPECT_STREQ(r.pool.className(r.interfaces[0]), "a.b.Face");
  EXPECT_STREQ(classes[1]->pool.className(classes[1]->superClass), "java.lang.Object");
  // The image written again from what was read is the same bytes.
  std::vector<const CCD*> again;
  for (auto& c : classes) again.push_back(c.get());
  // Comparing whole images also covers the values not checked one by one above, such as flags and
  // the words of the inner classes.
  EXPECT_EQ(writeClassImage(again), image);
}

// The expected results are pool indexes, so the order of the calls matters: each new entry takes
// the next number, and a repeated add returns the earlier one.
TEST(ClassFile, PoolEntrySizesAndAdds) {
  ConstantPool p;
  EXPECT_EQ(p.addText("", 0), 0);
  EXPECT_EQ(p.addText("a", 1), 1);
  EXPECT_EQ(p.addText("ab", 2), 2);
  EXPECT_EQ(p.addText("a", 1), 1);
  // Null is refused with -1, unlike the empty text above, which became entry 0.
  EXPECT_EQ(p.addText(nullptr, 0), -1);
  EXPECT_EQ(p.findText("ab"), 2);
  EXPECT_EQ(p.findText("abc"), -1);
  // Entry 2 is the text "ab", used here as the pack text. Asking for the same pair again must give
  // 3 again and leave the pool as it is.
  EXPECT_EQ(p.addResource(2, 7), 3);
  EXPECT_EQ(p.addResource(2, 7), 3);
  EXPECT_EQ(p.addClass(1), 4);
  EXPECT_EQ(p.addNameAndType(1, 2), 5);
  EXPECT_EQ(p.addMember(4, 5), 6);
  EXPECT_EQ(p.addMember(4, 5), 6);
  // Accessors of another kind read nothing.
  EXPECT_EQ(p.text(3), nullptr);
  // Entry 1 is a text, so asking for it as a class gives 0 even though the index is valid.
  EXPECT_EQ(p.word(1, kPoolClass), 0u);
  EXPECT_STREQ(p.className(4), "a");
  std::vector<uint8_t> bytes;
  p.write(bytes);
  // count + "" (2) + "a" (3) + "ab" (4) + resource, class, nat, member (9, 5, 9, 9)
  EXPECT_EQ(bytes.size(), 4u + 2 + 3 + 4 + 9 + 5 + 9 + 9);
  // The count fills bytes 0 to 3. The first entry follows as its kind at 4 and, being empty, just
  // its terminator at 5.
  EXPECT_EQ(bytes[4], kPoolText);
  EXPECT_EQ(bytes[5], 0);
}

// Cuts the image at each length short of the full one. Depending on the place, the cut falls in a
// chunk header, in a chunk's data or between two chunks; a length of 0 leaves no class at all and
// must fail too.
TEST(ClassFile, EveryTruncationFailsWithAMessage) {
  ClassAssembler a = outerClass();
  std::vector<uint8_t> image = ClassAssembler::image({&a});
  for (size_t n = 0; n < image.size(); ++n) {
    MessageCapture capture;
    std::vector<std::unique_ptr<CCD>> classes;
    std::vector<uint8_t> cut(image.begin(), image.begin() + n);
    EXPECT_FALSE(readClassImage(cut.data(), cut.size(), classes)) << n;
    EXPECT_TRUE(classes.empty());
    // This one stops the test, since back() on an empty list would be undefined.
    ASSERT_FALSE(capture.messages.empty()) << n;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(capture.messages.back().text.rfind("!JVM::addClass: ", 0), 0u) << n;
  }
}

TEST(ClassFile, MutationsFailWithAMessage) {
  ClassAssembler a = outerClass();
  const std::vector<uint8_t> image = ClassAssembler::image({&a});
  std::vector<Chunk> list = chunks(image);
  // Overwrites one little-endian word in place, so the offsets found in the untouched image still
  // hold.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const CCD& c = a.ccd();
  // Offsets inside the pool: the first entry is the class's name text.
  size_t pool = list[1].at;
  size_t fild = list[2].at, mthd = list[3].at, clss = list[4].at, tree = list[5].at;
  // Each case alters its own copy of the image and names the message expected without the common
  // prefix. Offsets are built from the layout: fild + 4 + 4 skips the static count and the first
  // field's flags to reach its name, and clss + 16 is the fifth header word, the interface count.
  // Index 0 serves as the wrong kind because that entry is a text.
  struct Case {
    const char* what;
    const char* message;
    std::function<void(std::vector<uint8_t>&)> mutate;
  } cases[] = {
      {"unknown constant kind", "unknown constant kind", [&](auto& b) { b[pool + 4] = 6; }},
      {"constant count past the data", "constant count past the data",
       [&](auto& b) { put32(b, pool, 0x7FFFFFFF); }},
      {"pool shorter than its count", "truncated chunk", [&](auto& b) { put32(b, pool, c.pool.size() + 1); }},
      {"chunk size past the data", "chunk size past the data", [&](auto& b) { put32(b, list[5].at - 4, 0xFFFFFFF0); }},
      {"chunk longer than its data", "chunk size does not match its data", [&](auto& b) {
         // The size is raised to 8 and four bytes are inserted behind the version, so the chunk
         // still fits the image but its parser leaves four bytes unread.
         put32(b, list[0].at - 4, 8);
         b.insert(b.begin() + list[0].at + 4, 4, 0);
       }},
      {"field count", "member count past the data", [&](auto& b) { put32(b, fild, 1000); }},
      {"method count", "member count past the data", [&](auto& b) { put32(b, mthd, 0x10000000); }},
      {"interface count", "interface count past the data", [&](auto& b) { put32(b, clss + 16, 0x40000000); }},
      {"block count", "code block count past the data", [&](auto& b) { put32(b, tree, 0x40000000); }},
      {"block length", "truncated chunk", [&](auto& b) { put32(b, tree + 4, 0x7FFFFFFF); }},
      {"field name of the wrong kind", "field refers to an entry of the wrong kind",
       [&](auto& b) { put32(b, fild + 4 + 4, c.thisClass); }},
      {"field name outside the pool", "field refers to an entry of the wrong kind",
       [&](auto& b) { put32(b, fild + 4 + 4, 5000); }},
      {"method descriptor of the wrong kind", "method refers to an entry of the wrong kind",
       [&](auto& b) { put32(b, mthd + 4 + 8, c.superClass); }},
      {"locals", "method has too many locals", [&](auto& b) { put32(b, mthd + 4 + 16, 0x7FFFFFFF); }},
      {"this class not a class entry", "class entry missing", [&](auto& b) { put32(b, clss + 8, 0); }},
      {"superclass of the wrong kind", "superclass entry of the wrong kind", [&](auto& b) { put32(b, clss + 12, 0); }},
      {"interface of the wrong kind", "interface entry of the wrong kind", [&](auto& b) { put32(b, clss + 24, 0); }},
      {"class kind", "unknown class kind", [&](auto& b) { put32(b, clss + 4, 2); }},
      {"static initialiser", "static initialiser outside the code blocks", [&](auto& b) { put32(b, clss + 20, 9); }},
      {"chunks out of order", "chunks out of order", [&](auto& b) {
         // Swaps the two tags and leaves the data alone. Both tags are known, so this must end as
         // ordinary damage and not as the fatal case tested below.
         std::memcpy(&b[list[2].at - 8], "MTHD", 4);
         std::memcpy(&b[list[3].at - 8], "FILD", 4);
       }},
      {"class without its TREE", "class incomplete", [&](auto& b) { b.resize(list[5].at - 8); }},
      {"trailing byte", "truncated chunk", [&](auto& b) { b.push_back(0); }},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = image;
    k.mutate(bytes);
    MessageCapture capture;
    std::vector<std::unique_ptr<CCD>> classes;
    EXPECT_FALSE(readClassImage(bytes.data(), bytes.size(), classes)) << k.what;
    EXPECT_TRUE(classes.empty()) << k.what;
    // Looks for the exact message, so a case that fails for some other reason does not pass.
    EXPECT_TRUE(capture.has(std::string("!JVM::addClass: ") + k.message)) << k.what;
  }
  std::vector<uint8_t> bytes = image;
  // No chunk has this tag, so the reader has to stop fatally instead of returning false.
  std::memcpy(&bytes[list[4].at - 8], "CLAS", 4);
  std::vector<std::unique_ptr<CCD>> classes;
  try {
    readClassImage(bytes.data(), bytes.size(), classes);
    // Reached only if the call returned, in which case the test must fail.
    ADD_FAILURE() << "an unknown chunk must be fatal";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "!JVM::addClass: unknown chunk");
  }
}

TEST(LineMap, PairsPerBlockAndLookup) {
  ClassAssembler a("p.Lines");
  a.method(kFlagStatic, "f", "()V").line(3).op(Op::INT_LITERAL, 1).op(Op::POP).line(5).op(Op::RETURN);
  a.method(kFlagStatic, "g", "()V").line(10).op(Op::RETURN);
  CCD& c = a.ccd();
  // Each block has a header word with the offset of its pairs. The first block's start at 8,
  // behind two such words, and take 16 bytes, so the second block's start at 24.
  std::vector<uint8_t> map = writeLineMap(c);
  // Two header words, then f's two pairs (line 3 at 0, line 5 at 6) and g's one.
  ASSERT_EQ(map.size(), 8u + 3 * 8);
  EXPECT_EQ(ByteReader::load32(&map[0]), 8u);
  EXPECT_EQ(ByteReader::load32(&map[4]), 24u);
  struct {
    uint32_t block, offset, line;
  } cases[] = {{0, 0, 3}, {0, 5, 3}, {0, 6, 5}, {0, 100, 5}, {1, 0, 10}, {2, 0, 0}};
  for (auto k : cases) EXPECT_EQ(findSourceLine(map.data(), map.size(), 2, k.block, k.offset), k.line);
}

TEST(LineMap, OneBlockAndDamagedMaps) {
  ClassAssembler a("p.One");
  a.method(kFlagStatic, "f", "()V").line(4).op(Op::RETURN);
  // One header word and one pair, 12 bytes in all.
  std::vector<uint8_t> map = writeLineMap(a.ccd());
  EXPECT_EQ(ByteReader::load32(&map[0]), 4u);
  EXPECT_EQ(findSourceLine(map.data(), map.size(), 1, 0, 0), 4u);
  // A block without pairs: the header only, nothing past the file is read.
  ClassAssembler empty("p.Empty");
  empty.method(kFlagStatic, "f", "()V");
  std::vector<uint8_t> bare = writeLineMap(empty.ccd());
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_EQ(findSourceLine(bare.data(), bare.size(), 1, 0, 0), 0u);
  // Offsets past the end, and a map shorter than its header.
  std::vector<uint8_t> bad = map;
  // Changes the low byte of the header word from 4 to 240, far past the 12 bytes of the map.
  bad[0] = 0xF0;
  EXPECT_EQ(findSourceLine(bad.data(), bad.size(), 1, 0, 0), 0u);
  EXPECT_EQ(findSourceLine(map.data(), 3, 1, 0, 0), 0u);
  // The map is read as if it had three blocks, so the word found for block 1 belongs to the pair
  // and not to a header; no line may come from it.
  EXPECT_EQ(findSourceLine(map.data(), map.size(), 3, 1, 0), 0u);
}

TEST(CodeListing, HeaderAndInstructionLines) {
  ClassAssembler a("p.List");
  auto& f = a.method(kFlagStatic, "f", "(I)F", 1);
  // The label is bound at the first instruction, so the jump goes backwards to offset 0.
  int loop = f.label();
  f.line(2).bind(loop).op(Op::LOCAL_LOAD, 0).jump(Op::JMP_NE, loop).line(3).opf(Op::FLOAT_LITERAL, 1.25f);
  f.op(Op::STRING_LITERAL, int32_t(a.text("hi"))).op(Op::POP).op(Op::RETURN);
  a.staticInit().line(12).op(Op::NULL_LITERAL).op(Op::RETURN);
  // Offsets are hexadecimal and grow by five for an instruction with an operand and by one
  // without: 0, 5, A, F, 14, 15. A source line holds until the next one is set, the jump shows its
  // target's offset, and the initialiser counts from 0 again.
  EXPECT_EQ(writeCodeListing(a.ccd()),
            "::f (I)F\n"
            "0000    2 LOCAL_LOAD 0\n"
            "0005    2 JMP_NE 0000\n"
            "000A    3 FLOAT LITERAL 1.25\n"
            "000F    3 STRING LITERAL 6\n"
            "0014    3 POP\n"
            "0015    3 RETURN\n"
            "\n"
            "::<s> \n"
            "0000   12 NULL LITERAL\n"
            "0001   12 RETURN\n"
            "\n");
}

// Each row is a hand-written block with the error it must give, null for accepted code. Operands
// are four bytes, lowest first. The refused jumps land inside an operand (2), at the end of a
// six-byte block (6) and outside the block (FB FF FF FF, or -5 when signed).
TEST(CodeVerifier, AcceptsSoundCodeAndRefusesEachFault) {
  ClassAssembler a("p.V");
  uint32_t text = a.text("s");
  uint32_t member = a.member("p.V", "f", "()V");
  const ConstantPool& pool = a.ccd().pool;
  auto code = [](std::initializer_list<int> bytes) {
    std::vector<uint8_t> v;
    for (int b : bytes) v.push_back(uint8_t(b));
    return v;
  };
  // The pool is small enough for both indexes to fit one byte, so the rows can write the other
  // three operand bytes as zeros.
  uint8_t t = uint8_t(text), m = uint8_t(member);
  struct {
    std::vector<uint8_t> code;
    const char* error;
  } cases[] = {
      {code({22}), nullptr},
      {code({5, 1, 0, 0, 0, 62, 23, 11, 0, 0, 0, 5, 0, 0, 0, 0, 64, 41, 22}), nullptr},
      {code({8, t, 0, 0, 0, 41, 16, m, 0, 0, 0, 22}), nullptr},
      // The string literal reads its whole operand: high bits name no entry.
      {code({8, t, 0, 1, 0, 41, 22}), "constant index outside the pool"},
      {code({23, 0, 0, 0, 0}), nullptr},
      {code({}), "empty code block"},
      {code({86}), "unknown opcode"},
      {code({40, 22}), "unknown opcode"},
      {code({5, 1, 0}), "operand past the end of the block"},
      {code({41}), "code runs off the end of the block"},
      {code({24, 2, 0, 0, 0, 22}), "jump target not on an instruction"},
      {code({23, 6, 0, 0, 0, 22}), "jump target not on an instruction"},
      {code({23, 0xFB, 0xFF, 0xFF, 0xFF, 22}), "jump target not on an instruction"},
      {code({62, 41, 22}), "shortcut without its jump"},
      {code({8, 99, 0, 0, 0, 22}), "constant index outside the pool"},
      {code({16, t, 0, 0, 0, 22}), "constant of the wrong kind"},
      {code({39, m, 0, 0, 0, 22}), "constant of the wrong kind"},
  };
  for (const auto& k : cases) {
    const char* e = verifyCodeBlock(k.code, pool);
    if (k.error) EXPECT_STREQ(e, k.error);
    else EXPECT_EQ(e, nullptr) << e;
  }
}
