/*
 * Tests the natives of File and FindFile, and the saving and loading of MemBuffer, by running them
 * from a small script class. Calls go from a fixture helper through a static method of t.Files to
 * the native, and the results are checked both as script values and as bytes on disk. The script
 * class keeps one File, one FindFile and one MemBuffer in static fields, so a test must open, find
 * or create before it uses the matching calls. The fixtures at the end replace MemBuffer's script
 * source to make its constructor fail File.read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/node_creation.h"
#include "script/natives/mem_block.h"
#include "script/natives/native_test.h"
#include "script/natives/resource_data_file.h"

namespace script::test {
namespace {

// Each script call works on the static File, FindFile or MemBuffer of the class.
const char* const kFiles =
    "package t;\n"
    "import java.io.File;\n"
    "import java.io.FindFile;\n"
    "import java.util.MemBuffer;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Files {\n"
    "  static File f;\n"
    "  static FindFile ff;\n"
    "  static MemBuffer buf;\n"
    "  public static int open(String name, int mode) { f = new File(name); return f.open(mode); }\n"
    "  public static int reopen(String name, int mode) { f.name = name; return f.open(mode); }\n"
    "  public static void close() { f.close(); }\n"
    "  public static int writeInt(int v) { return f.write(v); }\n"
    "  public static int writeFloat(float v) { return f.write(v); }\n"
    "  public static int writeString(String s) { return f.write(s); }\n"
    "  public static int writeRef(int id) {\n"
    "    ResourceRef r = null;\n"
    "    if (id != 0) { r = new ResourceRef(); r.set(id); }\n"
    "    return f.write(r);\n"
    "  }\n"
    "  public static int readInt() { return f.readInt(); }\n"
    "  public static float readFloat() { return f.readFloat(); }\n"
    "  public static int readResID() { return f.readResID(); }\n"
    "  public static String readString() { return f.readString(); }\n"
    "  public static int read() { buf = f.read(); if (buf == null) return -1; return buf.size; }\n"
    "  public static int openDropped(String name, int mode) { File g = new File(name); return g.open(mode); }\n"
    "  public static String first(String mask, int flags) { ff = new FindFile(); return ff.first(mask, flags); }\n"
    "  public static String next() { return ff.next(); }\n"
    "  public static void newBuffer(int capacity, int size) { buf = new MemBuffer(capacity); buf.size = size; }\n"
    "  public static int save(String name) { return buf.save(name); }\n"
    "  public static int load(String name) { buf = new MemBuffer(); buf.load(name); return buf.size; }\n"
    "  public static int writeBuffer() { return f.write(buf); }\n"
    "  public static int exists(String p) { return File.exists(p); }\n"
    "  public static int copy(String a, String b) { return File.copy(a, b); }\n"
    "}\n";

// Helpers turn C++ values into script arguments and back. Because the script keeps its objects in
// static fields, they live on between two calls of run.
class FileNatives : public NativeTest {
protected:
  // A replacement MemBuffer has to be on disk before start, so that the machine can find it when
  // the class is loaded. SetUp runs after construction, so the virtual call reaches a derived
  // fixture's source.
  void SetUp() override {
    NativeTest::SetUp();
    if (!memBufferSource().empty()) writeFile("java/util/MemBuffer.java", memBufferSource());
    start({{"t.Files", kFiles}});
  }
  // An empty string writes no replacement, and the test uses the MemBuffer the fixture's base
  // provides.
  virtual std::string memBufferSource() const { return ""; }

  Ref str(const char* s) { return vm->newString(s); }
  // Makes a new File each time and puts it in the static field; the File that was there before is
  // not closed.
  uint32_t open(const char* name, int mode) { return run("t.Files", "open", "(Ljava.lang.String;I)I", {str(name), uint32_t(mode)}); }
  void close() { run("t.Files", "close", "()V"); }
  uint32_t writeInt(int32_t v) { return run("t.Files", "writeInt", "(I)I", {uint32_t(v)}); }
  uint32_t writeFloat(float v) { return run("t.Files", "writeFloat", "(F)I", {bits(v)}); }
  // A null pointer becomes a null script reference, which is a different case from "".
  uint32_t writeString(const char* s) { return run("t.Files", "writeString", "(Ljava.lang.String;)I", {s ? str(s) : 0}); }
  uint32_t writeRef(res::ResourceId id) { return run("t.Files", "writeRef", "(I)I", {id}); }
  // Null becomes the text "<null>", so that the tests can compare it as a string and still tell it
  // from "".
  std::string readString() {
    Ref s = run("t.Files", "readString", "()Ljava.lang.String;");
    return s ? utf8(s) : "<null>";
  }
  // Narrows each UTF-16 unit to one char, which is enough for the ASCII names and lines compared
  // here.
  std::string utf8(Ref s) {
    std::u16string t = text(s);
    return std::string(t.begin(), t.end());
  }
  // Through the file API, so that its cache of open files forgets the old file.
  void put(const char* path, const std::string& bytes) { writeBytes(path, {bytes.begin(), bytes.end()}); }
  // Reaches the native block behind the script's static buffer, so that a test can fill or check
  // its bytes directly. It may be null, as after a failed load.
  MemBlock* bufferBlock() {
    Ref b = vm_get_static_instance_field(vm->findClass("t.Files"), "buf");
    return memBlockOf(*vm, b);
  }
  // Looks for a part of the message, so a test need not repeat the whole text of a report.
  bool reported(const std::string& part) {
    for (const std::string& r : reports())
      if (r.find(part) != std::string::npos) return true;
    return false;
  }
  void collect() {
    // Raising the count to the threshold makes a collection due now, without allocating up to it.
    vm->allocCount = vm->gcThreshold;
    // The step comes before the test because the loop ends at state 0; if the collector already
    // rests there, a plain while would never begin a cycle.
    do vm->gcStep();
    while (vm->gcState != 0);
    vm->runThreads(0, -10);
  }
};

// Writes one value of each kind in mode 1, checks the layout, then restarts the engine and reads
// the values back in mode 0 in the same order.
TEST_F(FileNatives, DataValuesAndAPackReferenceRoundTrip) {
  writePack("first.rpk", "node 1 type=RESTYPE_GAME\n");
  writePack("second.rpk", "node 5 type=RESTYPE_GAME\n");
  engine.findPack("first.rpk");
  res::ResourceId node = engine.findByName("second.rpk", 5);
  ASSERT_NE(engine.findNode(node), nullptr);
  ASSERT_EQ(open("save.dat", 1), 1u);
  EXPECT_EQ(writeInt(-7), 4u);
  EXPECT_EQ(writeFloat(1.5f), 4u);
  EXPECT_EQ(writeString(nullptr), 0u);
  EXPECT_EQ(writeString(""), 0u);
  EXPECT_EQ(writeRef(node), 4u);
  close();
  std::string bytes = readFile("save.dat");
  // The length is given because the expected bytes contain zeros, at which a plain C string would
  // end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("SDAT\0\1\3\0", 8));
  // Bytes 8 and 9 hold the low half of the file's length, low byte first.
  EXPECT_EQ(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8, int(bytes.size()));
  // The header takes 12 bytes, the int 4 and the float 4, so the first string's length stands at
  // offset 20 and the second's at 24. The length of "" is 1 and that of null 0, which is how the
  // reader tells them apart.
  EXPECT_EQ(bytes.substr(20, 8), std::string("\0\0\0\0\1\0\0\0", 8)) << "null as length 0, \"\" as length 1";

  // After the restart the packs are found anew, so the reference has to be resolved again from
  // what the file says.
  engine.shutdown();
  engine.init();
  engine.findPack("other.rpk");
  uint32_t slot = engine.findPack("second.rpk");
  ASSERT_EQ(open("save.dat", 0), 1u);
  EXPECT_EQ(int32_t(run("t.Files", "readInt")), -7);
  EXPECT_EQ(real(run("t.Files", "readFloat", "()F")), 1.5f);
  EXPECT_EQ(readString(), "<null>");
  EXPECT_EQ(readString(), "");
  // The expected id is built from the slot that findPack has just answered, not from the id that
  // was written.
  EXPECT_EQ(run("t.Files", "readResID"), res::makeId(slot, 5));
  EXPECT_TRUE(reports().empty());
}

// A texture made at run time belongs to no pack, so its content goes to the side file tex.dat.1.
// Reading makes a new node, as the original is still there under its own id, and the second
// reference must find that node again and not make another.
TEST_F(FileNatives, TwoReferencesToADynamicTextureReadAsOneNewNode) {
  res::ResRef none;
  res::ResourceNode* texture = res::createTextureNode(none, 0, nullptr, 0);
  ASSERT_EQ(open("tex.dat", 1), 1u);
  writeRef(texture->id());
  writeRef(texture->id());
  close();
  EXPECT_TRUE(std::filesystem::exists("tex.dat.1"));
  ASSERT_EQ(open("tex.dat", 0), 1u);
  res::ResourceId first = run("t.Files", "readResID");
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, texture->id());
  EXPECT_EQ(run("t.Files", "readResID"), first);
}

TEST_F(FileNatives, ADynamicMeshComesBackFromItsSideFileUnderTheMeshFolder) {
  writePack("system.rpk", "node 7 type=RESOURCE_MESH name=meshes\nnode 8 type=RESOURCE_TEXTURE name=textures\n");
  engine.findPack("system.rpk");
  // system.rpk is written only after SetUp, so the standing handles are set again now that its
  // folder nodes can be found.
  ResourceDataFile::setStandingHandles();
  res::ResRef none;
  res::ResourceNode* mesh = res::createMeshNode(none, "car.msh");
  ASSERT_EQ(open("mesh.dat", 1), 1u);
  writeRef(mesh->id());
  close();
  EXPECT_TRUE(std::filesystem::exists("mesh.dat.1"));
  ASSERT_EQ(open("mesh.dat", 0), 1u);
  res::ResourceNode* back = engine.findNode(run("t.Files", "readResID"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type(), uint32_t(res::RESOURCE_MESH));
  // Node 7 is the pack's mesh folder; the texture folder, node 8, is there so that a wrong choice
  // would show.
  EXPECT_EQ(back->parent()->id(), engine.findByName("system.rpk", 7));
  // The node that comes back holds a line of text naming the side file, not the mesh itself.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->dataBlock()), back->dataLength()),
            "sourcefile mesh.dat.1\r\n");
}

// Mode 3 writes text and mode 2 reads it by lines. Numbers and references answer the characters
// printed: 1 for "7", 8 for "1.500000" and 17 for "system.rpk:0x0005". A string answers 0, and no
// write adds a line end, hence the separate "\n" writes.
TEST_F(FileNatives, TextFilesPrintValuesAndReadNonEmptyLines) {
  writePack("system.rpk", "node 5 type=RESTYPE_GAME\n");
  ASSERT_EQ(open("t.txt", 3), 1u);
  EXPECT_EQ(writeInt(7), 1u);
  writeString("\n");
  EXPECT_EQ(writeFloat(1.5f), 8u);
  writeString("\n");
  EXPECT_EQ(writeString("ab\n"), 0u);
  EXPECT_EQ(writeRef(engine.findByName("system.rpk", 5)), 17u);
  writeString("\n");
  close();
  ASSERT_EQ(open("t.txt", 2), 1u);
  for (const char* line : {"7", "1.500000", "ab", "system.rpk:0x0005", "<null>"}) EXPECT_EQ(readString(), line);

  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // The cases cover the line rules: empty lines are skipped, a last line needs no line end, and a
  // zero byte ends a line as well. A line gives at most 255 characters at a time, so 300 come back
  // as 255 and then 45.
  const Case cases[] = {
      {"a\r\n\r\nb", {"a", "b", "<null>"}},
      {std::string(300, 'x') + "\n", {std::string(255, 'x'), std::string(45, 'x'), "<null>"}},
      {"first\nlast", {"first", "last", "<null>"}},
      {std::string("z\0\0y", 4), {"z", "y", "<null>"}},
  };
  for (const Case& c : cases) {
    put("lines.txt", c.content);
    ASSERT_EQ(open("lines.txt", 2), 1u);
    for (const std::string& line : c.lines) EXPECT_EQ(readString(), line) << c.content.size();
  }
}

// Modes 3 and 5 both keep what the file holds and add at its end. Mode 5 refuses ints and strings
// with 0 and leaves the file unchanged by them.
TEST_F(FileNatives, TextAndRawWritesAppendAndRawTakesOnlyBuffers) {
  put("log.txt", "old\n");
  ASSERT_EQ(open("log.txt", 3), 1u);
  writeString("new");
  close();
  EXPECT_EQ(readFile("log.txt"), "old\nnew");
  ASSERT_EQ(open("log.txt", 5), 1u);
  EXPECT_EQ(writeInt(1), 0u);
  EXPECT_EQ(writeString("x"), 0u);
  // The buffer's capacity is 4 but its size 2, so the write must answer 2 and add only "AB".
  run("t.Files", "newBuffer", "(II)V", {4, 2});
  std::memcpy(bufferBlock()->data(), "AB", 2);
  EXPECT_EQ(run("t.Files", "writeBuffer"), 2u);
  close();
  EXPECT_EQ(readFile("log.txt"), "old\nnewAB");
}

// Opening files is what these natives are for: a path outside the working folder is
// honoured as given.
TEST_F(FileNatives, PathsOutsideTheWorkingFolderAreHonoured) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string outside = (here.parent_path() / (here.filename().string() + "-outside.dat")).string();
  ASSERT_EQ(open(outside.c_str(), 1), 1u);
  EXPECT_EQ(writeInt(7), 4u);
  close();
  EXPECT_NE(run("t.Files", "exists", "(Ljava.lang.String;)I", {str(outside.c_str())}), 0u);
  // The path climbs out of the working folder and comes back into it, so the copy must appear here
  // as plain back.dat.
  const std::string back = "../" + here.filename().string() + "/back.dat";
  EXPECT_EQ(int32_t(run("t.Files", "copy", "(Ljava.lang.String;Ljava.lang.String;)I", {str(outside.c_str()), str(back.c_str())})), 0);
  EXPECT_TRUE(std::filesystem::exists("back.dat"));
  std::filesystem::remove(outside);
}

// The folder holds only files at first, so a search for folders alone must give null; "." and ".."
// would show up here if they were let through. With flags 0 both files and the new subfolder are
// listed.
TEST_F(FileNatives, FindFileFiltersDotsAndKinds) {
  std::filesystem::create_directories("only/files");
  put("only/files/a.txt", "");
  put("only/files/b.txt", "");
  EXPECT_EQ(run("t.Files", "first", "(Ljava.lang.String;I)Ljava.lang.String;", {str("only/files/*.*"), 2}), 0u);
  std::filesystem::create_directories("only/files/sub");
  std::vector<std::string> names;
  for (Ref s = run("t.Files", "first", "(Ljava.lang.String;I)Ljava.lang.String;", {str("only/files/*.*"), 0}); s;
       s = run("t.Files", "next", "()Ljava.lang.String;"))
    names.push_back(utf8(s));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
}

// The block's capacity limits what is saved, not the size field that a script can set freely: a
// size of 1 << 20 on a block of 16 writes 16 bytes. A size of 0 or below, or a buffer without
// capacity, answers -1 and creates no file.
TEST_F(FileNatives, MemBufferSavesNoMoreThanItsBlock) {
  struct Case {
    int32_t capacity;
    int32_t size;
    int32_t answer;
    int64_t written;  // -1: no file
  };
  const Case cases[] = {{16, 0, -1, -1}, {16, 1 << 20, 16, 16}, {16, -5, -1, -1}, {16, 3, 3, 3}, {0, 8, -1, -1}};
  for (const Case& c : cases) {
    // Without this, the file of an earlier case would hide that a failing save wrote nothing.
    std::filesystem::remove("buf.bin");
    run("t.Files", "newBuffer", "(II)V", {uint32_t(c.capacity), uint32_t(c.size)});
    EXPECT_EQ(int32_t(run("t.Files", "save", "(Ljava.lang.String;)I", {str("buf.bin")})), c.answer) << c.size;
    EXPECT_EQ(std::filesystem::exists("buf.bin") ? int64_t(std::filesystem::file_size("buf.bin")) : -1, c.written)
        << c.size;
  }
  // The script's load answers the buffer's size field, so this shows that a failed load leaves its
  // error code there.
  EXPECT_EQ(int32_t(run("t.Files", "load", "(Ljava.lang.String;)I", {str("missing.bin")})), kLoadCannotOpen);
  EXPECT_EQ(bufferBlock(), nullptr);
}

// Mode 4 reads raw bytes, and the buffer's size becomes the file's length.
TEST_F(FileNatives, ReadMakesABufferWithTheWholeFile) {
  put("raw.bin", std::string(100, 'r'));
  ASSERT_EQ(open("raw.bin", 4), 1u);
  EXPECT_EQ(run("t.Files", "read"), 100u);
  ASSERT_NE(bufferBlock(), nullptr);
  // The length is passed because the block holds raw bytes and need not end in a zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bufferBlock()->data()), 100), std::string(100, 'r'));
}

// The same File object is opened under a second name with no close between, so open itself must
// finish one.dat. That the reference reads back afterwards shows that it did.
TEST_F(FileNatives, ReopeningADataFileFinishesTheFirstAndEmptiesTheTables) {
  writePack("p.rpk", "node 3 type=RESTYPE_GAME\n");
  ASSERT_EQ(open("one.dat", 1), 1u);
  writeRef(engine.findByName("p.rpk", 3));
  ASSERT_EQ(run("t.Files", "reopen", "(Ljava.lang.String;I)I", {str("two.dat"), 1}), 1u);
  close();
  ASSERT_EQ(open("one.dat", 0), 1u);
  EXPECT_EQ(run("t.Files", "readResID"), engine.findByName("p.rpk", 3));
  std::string two = readFile("two.dat");
  // Nothing was written to two.dat, so 24 bytes in all show that the reference recorded for
  // one.dat was not carried over.
  EXPECT_EQ(two.size(), 12u + 12u) << "no records: N = 0, M = 0, T = 8";
}

// Each openDropped leaves its File unreachable but still open. Once kFileHandleCount of them hold
// every handle the next open fails, and the same open works after a collection.
TEST_F(FileNatives, AFileLeftOpenGivesItsHandleBackWhenCollected) {
  for (int i = 0; i < kFileHandleCount; ++i) {
    const std::string name = std::string("h").append(std::to_string(i));
    ASSERT_EQ(run("t.Files", "openDropped", "(Ljava.lang.String;I)I", {str(name.c_str()), 3}), 1u);
  }
  EXPECT_EQ(run("t.Files", "openDropped", "(Ljava.lang.String;I)I", {str("last"), 3}), 0u);
  collect();
  EXPECT_EQ(run("t.Files", "openDropped", "(Ljava.lang.String;I)I", {str("last"), 3}), 1u);
}

// A java.util.MemBuffer whose constructor "(I)" has that body.
std::string memBufferWith(const std::string& constructor) {
  // The class must keep the "size" field and the native signatures that the engine's side uses;
  // only the body of the constructor with a length varies.
  return "package java.util;\n"
         "public class MemBuffer {\n"
         "  int nativeBlock;\n"
         "  public int size;\n"
         "  public MemBuffer() {}\n"
         "  public MemBuffer(int size) { " + constructor + " }\n"
         "  public native void newNative(int size);\n"
         "  public native void finalize();\n"
         "  public native int load(String file);\n"
         "  public native int save(String file);\n"
         "}\n";
}

// Constructors of a MemBuffer that File.read cannot use.
class SmallBuffer : public FileNatives {
  // The size field claims the full length while the block has 4 bytes, so only a check of the
  // block itself can notice.
  std::string memBufferSource() const override { return memBufferWith("this.size = size; newNative(4);"); }
};

class SleepingBuffer : public FileNatives {
  std::string memBufferSource() const override {
    return memBufferWith("Thread.sleep(10); this.size = size; newNative(size);");
  }
};

TEST_F(SmallBuffer, ReadGivesNullWhenTheBlockIsTooSmall) {
  put("raw.bin", std::string(100, 'r'));
  ASSERT_EQ(open("raw.bin", 4), 1u);
  // The -1 is the script's own answer for a null buffer; the native's answer is null.
  EXPECT_EQ(int32_t(run("t.Files", "read")), -1);
  EXPECT_TRUE(reported("fewer than the file's 100 bytes"));
}

TEST_F(SleepingBuffer, ReadGivesNullWhenTheConstructorSleeps) {
  put("raw.bin", std::string(100, 'r'));
  ASSERT_EQ(open("raw.bin", 4), 1u);
  // The call must come back with null and a report, and not wait for the sleeping constructor.
  EXPECT_EQ(int32_t(run("t.Files", "read")), -1);
  EXPECT_TRUE(reported("the MemBuffer constructor waited and was ended"));
}

}  // namespace
}  // namespace script::test
