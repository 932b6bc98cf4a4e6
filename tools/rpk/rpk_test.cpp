/*
 * Checks that manifest text and binary packs convert into each other, and that bad input is
 * refused with an exact message. The helpers divide the work by stage: compile runs
 * compileManifest into a PackWriter and then build, expectRoundTrip adds dumpPack and a second
 * compile, and refusal stops after compileManifest. Faults in a single line therefore show through
 * refusal, while broken relations between nodes show only once build runs. Tests that write files
 * derive from TempFolderTest, because their manifests look files up from the folder ".".
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/test_support.h"
#include "tools/rpk/game_data.h"
#include "tools/rpk/manifest.h"
#include "tools/rpk/pack_writer.h"

namespace {

// EXPECT is used because gtest's ASSERT needs a function that returns void. After a failure the
// caller still gets whatever the pack holds, so later checks may fail as a consequence of the
// first.
std::vector<uint8_t> compile(const std::string& manifest) {
  rpk::PackWriter writer;
  std::string error;
  EXPECT_TRUE(rpk::compileManifest(manifest, ".", writer, &error)) << error;
  std::vector<uint8_t> pack;
  EXPECT_TRUE(writer.build(pack, &error)) << error;
  return pack;
}

// Compile, dump, compile the dump: the same bytes, and the dump is stable.
void expectRoundTrip(const std::string& manifest) {
  // Packs are compared with packs and dumps with dumps, never the dump with the manifest, since
  // one id or type can be spelled in several ways (0x40, type=8). An ASSERT that fails here leaves
  // only this helper; the calling test runs on.
  std::vector<uint8_t> first = compile(manifest);
  std::string dump, error;
  ASSERT_TRUE(rpk::dumpPack(first, dump, &error)) << error;
  std::vector<uint8_t> second = compile(dump);
  EXPECT_EQ(first, second) << dump;
  std::string again;
  ASSERT_TRUE(rpk::dumpPack(second, again, &error));
  EXPECT_EQ(dump, again);
}

TEST(RpkManifestTest, SampleSystemPackRoundTrips) {
  std::ifstream in(RPK_SYSTEM_MANIFEST);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A manifest that cannot be opened also reads as empty text, so the test stops here instead of
  // round-tripping nothing.
  ASSERT_FALSE(text.empty());
  expectRoundTrip(text);
  std::string dump, error;
  ASSERT_TRUE(rpk::dumpPack(compile(text), dump, &error));
  EXPECT_NE(dump.find("node 4 type=INSTANCE_GAME flags=0x11 bounds=0,0,0,100000,100000,100000\n"), std::string::npos)
      << dump;
}

TEST(RpkManifestTest, EveryFieldRoundTrips) {
  // Gathers the awkward spellings: escaped quotes and a control byte in a name, an empty data
  // line, decimal and hexadecimal ids, and the highest index, 65535. Bounds such as 3e-07 must be
  // printed so that they read back to the same float, because the packs are compared byte by byte.
  expectRoundTrip(
      "dep sound.rpk first=0x10000 last=7\n"
      "dep \"odd name=x.rpk\" second\n"
      "node 2 type=RESTYPE_GAME name=\"a \\\"quoted\\\" name\\x01\"\n"
      "> mesh 0x10005\n"
      ">\n"
      ">  two blanks\n"
      "node 9 parent=2 type=8 hex=00ff10\n"
      "node 0x40 parent=0x10003 type=INSTANCE_GAME bounds=-1.5,2,3e-07,4,5,6\n"
      "node 65535 type=RESOURCE_MESH flags=0x80\n");
}

// Why the manifest (read from the current folder) does not compile; "" when it does.
std::string refusal(const std::string& manifest) {
  // build is not run, so a manifest that only breaks a rule between nodes, or has "node 0 type=8",
  // still answers "".
  rpk::PackWriter writer;
  std::string error;
  return rpk::compileManifest(manifest, ".", writer, &error) ? "" : error;
}

TEST(RpkManifestTest, BadManifestLinesAreReported) {
  const char* cases[][2] = {
      {"node 1\n", "line 1: node needs a type"},
      {"> data\n", "line 1: a data line before any node"},
      {"node 1 type=NOPE\n", "line 1: bad node field: type"},
      {"node x type=8\n", "line 1: node needs an id"},
      {"dep\n", "line 1: dep needs a pack name"},
      {"node 1 type=8 name=\"open\n", "line 1: a quoted value does not end"},
      {"\nnode 1 type=8 file=../secret\n", "line 2: file= must name a file below the manifest's folder: ../secret"},
      {"bogus\n", "line 1: unknown line: bogus"},
      {"chunk ISCX hex=00\n", "line 1: a chunk before any node"},
      {"node 1 type=5\nchunk ISC hex=00\n", "line 2: chunk needs a four-character tag and hex= or file="},
      {"node 1 type=5\nchunk ISCX\n", "line 2: chunk needs a four-character tag and hex= or file="},
      {"node 1 type=5\nchunk ISCX hex=0\n", "line 2: bad chunk field: hex"},
      {"node 1 type=5\nchunk ISCX file=/etc/passwd\n",
       "line 2: file= must name a file below the manifest's folder: /etc/passwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c[0]), c[1]) << c[0];
}

class RpkDataFileTest : public crvn::test::TempFolderTest {};

// What opens as a stream without being a file is a line that cannot be read, not an
// exception out of the compiler: a folder, and a name whose zero byte cuts it down to
// the manifest's folder.
TEST_F(RpkDataFileTest, FoldersAndCutNamesCannotBeRead) {
  writeFile("sub/data.bin", "x");
  // The expected text with a zero byte needs its length given, or it would end at that byte: 20
  // characters up to the blank after "read", the zero, then "sub" make 24.
  const std::string cases[][2] = {
      {"node 1 type=8 file=sub\n", "line 1: cannot read sub"},
      {"node 1 type=8 file=\"\\x00sub\"\n", std::string("line 1: cannot read \0sub", 24)},
      {"node 1 type=8 file=sub/data.bin\nnode 2 type=8 file=sub/\n", "line 2: cannot read sub/"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c[0]), c[1]) << c[0];
}

TEST(RpkWriterTest, ChecksThatEveryNodeIsRegistrable) {
  struct Case {
    const char* manifest;
    const char* error;
  };
  // Ids carry the index in their low 16 bits, and the messages print only that part, so 0x10001 is
  // reported as node 1. A parent of 0x10001 has 1 in the high part, which refers to a dependency,
  // and no dep line supplies one here.
  const Case cases[] = {
      {"node 0 type=8\n", "node 0: the id must be an index 1..65535 of this pack or of a dependency"},
      {"node 0x10001 type=8\n", "node 1: the id must be an index 1..65535 of this pack or of a dependency"},
      {"node 1 type=8\nnode 1 type=8\n", "node 1: the id is used twice"},
      {"node 1 type=4\n", "node 1: type 4 makes no node"},
      {"node 2 parent=1 type=8\nnode 1 type=8\n", "node 2: the parent is not an earlier node of this pack"},
      {"node 1 type=8\nnode 2 parent=1 type=5\n", "node 2: the parent has another type, so the engine cannot find it"},
      {"node 1 parent=0x10001 type=8\n", "node 1: the parent names a missing dependency"},
      {"dep xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
       "dependency name \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" must have 1 to 55 characters"},
  };
  for (const Case& c : cases) {
    rpk::PackWriter writer;
    std::string error;
    // The manifest itself must be accepted; each of these rules belongs to build.
    ASSERT_TRUE(rpk::compileManifest(c.manifest, ".", writer, &error)) << error;
    std::vector<uint8_t> pack;
    EXPECT_FALSE(writer.build(pack, &error)) << c.manifest;
    EXPECT_EQ(error, c.error);
    // The same writer is built again with the checks relaxed, so every case proves both that the
    // rule is enforced by default and that allowBroken lifts it.
    writer.allowBroken(true);
    EXPECT_TRUE(writer.build(pack, &error)) << c.manifest;
  }
}

// Chunks between data lines: tag, size and payload in place, printed back as chunks
// wherever a tag of capitals and digits with a size that fits stands at a line start.
TEST(RpkManifestTest, ChunksAreAppendedAndPrintedBack) {
  const char* manifest =
      "node 1 type=RESOURCE_MESH\n"
      "> sourcefile a.scx\n"
      "chunk ISCY hex=0102\n"
      "chunk SRCF hex=\n"
      "> slot 3\n"
      "node 2 type=RESOURCE_TEXTURE hex=00\n"
      "chunk \"A B\\x01\" hex=ff\n";
  // A chunk is stored as four tag bytes, a little-endian 32-bit size and the payload, with no
  // padding. Node 2's expected hex reads 00 for its own data, 41204201 for the tag "A B\x01",
  // 01000000 for size 1, and ff for the payload.
  std::vector<uint8_t> pack = compile(manifest);
  std::string dump, error;
  ASSERT_TRUE(rpk::dumpPack(pack, dump, &error)) << error;
  EXPECT_NE(dump.find("node 1 type=RESOURCE_MESH\n> sourcefile a.scx\nchunk ISCY hex=0102\nchunk SRCF hex=\n"
                      "> slot 3\n"),
            std::string::npos)
      << dump;
  // A tag that is not all capitals and digits is dumped as bytes.
  EXPECT_NE(dump.find("node 2 type=RESOURCE_TEXTURE hex=004120420101000000ff\n"), std::string::npos) << dump;
  // In the second call the hex is the tag ISCX (49534358) and size 9 (09000000) with only the byte
  // 01 left, so printing it as a chunk would be wrong.
  expectRoundTrip(manifest);
  // A chunk-looking start whose size runs past the data stays bytes.
  expectRoundTrip("node 1 type=RESOURCE_MESH hex=495343580900000001\n");
}

class RpkFolderTest : public crvn::test::TempFolderTest {};

TEST_F(RpkFolderTest, ChunkPayloadsComeFromFiles) {
  // The payload starts with a zero byte, hence the explicit length 5. The dump shows the bytes
  // themselves, 00 01 78 79 7a, and not the file's name.
  writeFile("payload.bin", std::string("\0\1xyz", 5));
  rpk::PackWriter writer;
  std::string error;
  ASSERT_TRUE(rpk::compileManifest("node 1 type=7\nchunk IDDS file=payload.bin\n", ".", writer, &error)) << error;
  std::vector<uint8_t> pack;
  ASSERT_TRUE(writer.build(pack, &error)) << error;
  std::string dump;
  ASSERT_TRUE(rpk::dumpPack(pack, dump, &error));
  EXPECT_NE(dump.find("chunk IDDS hex=000178797a\n"), std::string::npos) << dump;
}

TEST(RpkDumpTest, DamagedPacksAreRefused) {
  std::vector<uint8_t> pack = compile("node 1 type=8 name=x\n> data\n");
  std::string text, error;
  // Each cut is a prefix of a pack that compiled, so the missing tail is the only thing dumpPack
  // can object to. The last one keeps all but 8 bytes.
  for (size_t cut : {size_t(10), size_t(30), pack.size() - 8}) {
    std::vector<uint8_t> shorter(pack.begin(), pack.begin() + cut);
    EXPECT_FALSE(rpk::dumpPack(shorter, text, &error)) << cut;
  }
}

// Embedded nodes of game-object data: the manifest form and the writer's own records
// give the same pack, the entries in the node table's format naming their data.
TEST(RpkManifestTest, EmbeddedNodesOfGameObjectData) {
  // "object" corresponds to objectData below and "subt" to preloadEmbedded. An embed without in=
  // belongs to the node itself, while in=4 nests it in embedded node 4.
  std::vector<uint8_t> fromManifest = compile(
      "node 2 type=INSTANCE_GAME object subt bounds=0,0,0,1,1,1\n"
      "chunk MNFO hex=0100000002000000030000000400000005000000\n"
      "embed 3 type=RESOURCE_MESH name=m\n> sourcefile a.scx\n"
      "embed 4 type=INSTANCE_GAME bounds=1,2,3,4,5,6\n"
      "embed 5 in=4 type=RESOURCE_MESH\n> sourcefile b.scx\n");
  rpk::Node map;
  map.id = 2;
  map.type = 1;
  map.hasBounds = true;
  // Only the upper corner is set; the lower one relies on a new Node's bounds being zero, to match
  // 0,0,0,1,1,1.
  map.bounds[3] = map.bounds[4] = map.bounds[5] = 1;
  map.objectData = true;
  map.preloadEmbedded = true;
  const uint32_t info[5] = {1, 2, 3, 4, 5};
  // Must give the same bytes as the MNFO line: five little-endian words, 1 to 5.
  map.data = rpk::GameObjectData().mapInfo(info).bytes;
  rpk::Node mesh;
  mesh.id = 3;
  mesh.parent = 2;
  mesh.type = 5;
  mesh.name = "m";
  const std::string a = "sourcefile a.scx\n";
  mesh.data.assign(a.begin(), a.end());
  rpk::Node inner;
  inner.id = 4;
  inner.parent = 2;
  inner.type = 1;
  inner.hasBounds = true;
  const float box[6] = {1, 2, 3, 4, 5, 6};
  std::copy(box, box + 6, inner.bounds);
  inner.objectData = true;
  // Copied from mesh for its type; id, parent, name and data are then replaced.
  rpk::Node deep = mesh;
  deep.id = 5;
  deep.parent = 4;
  deep.name.clear();
  const std::string b = "sourcefile b.scx\n";
  deep.data.assign(b.begin(), b.end());
  inner.embedded.push_back(deep);
  // The nodes are copied in, so inner has to hold deep before this line.
  map.embedded = {mesh, inner};
  rpk::PackWriter writer;
  writer.addNode(map);
  std::vector<uint8_t> fromWriter;
  std::string error;
  rpk::Layout layout;
  ASSERT_TRUE(writer.build(fromWriter, &error, &layout)) << error;
  EXPECT_EQ(fromManifest, fromWriter);
  // The object's data: word 0, two entries, its chunk, then the SUBT of the range that
  // the embedded data take, which follow at once.
  auto word = [&](size_t at) {
    return uint32_t(fromWriter[at]) | uint32_t(fromWriter[at + 1]) << 8 | uint32_t(fromWriter[at + 2]) << 16 |
           uint32_t(fromWriter[at + 3]) << 24;
  };
  const size_t data = layout.data[0];
  EXPECT_EQ(word(data + 4), 2u);
  const size_t firstEntry = data + 8;
  EXPECT_EQ(word(firstEntry + 4), 3u);
  // An entry holds its node's id at offset 4 and, at offset 14, where its data start, counted from
  // the beginning of the pack.
  const uint32_t meshData = word(firstEntry + 14);
  EXPECT_EQ(std::string(fromWriter.begin() + meshData, fromWriter.begin() + meshData + a.size()), a);
  // Skips word 0 and the count (8 bytes), the two direct entries, and the MNFO chunk of 4 + 4 + 20
  // = 28 bytes. deep has no entry here, as it is listed in inner's own data.
  const size_t subt = data + 8 + rpk::entryLength(mesh) + rpk::entryLength(inner) + 28;
  EXPECT_EQ(std::string(fromWriter.begin() + subt, fromWriter.begin() + subt + 4), "SUBT");
  // After SUBT's tag and size come the start of the range and its length; the range runs from the
  // first embedded data to the end of the pack.
  EXPECT_EQ(word(subt + 8), meshData);
  EXPECT_EQ(word(subt + 12), fromWriter.size() - meshData);
  EXPECT_EQ(refusal("embed 3 type=5\n"), "line 1: an embed before any node");
  EXPECT_EQ(refusal("node 2 type=1\nembed 3 in=9 type=5\n"), "line 2: embed in=9 names no earlier embedded node");
}

}  // namespace
