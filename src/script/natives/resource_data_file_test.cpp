/*
 * Tests the data file format from both sides: some tests write through ResourceDataFile and
 * examine the bytes or read them back, others assemble files by hand, including older versions and
 * damaged ones, and open those. The fixture supplies a running engine and collects the messages,
 * so a test can tell a refused open from a reference that could not be resolved. Byte offsets in
 * the checks follow the version 3 layout, with values starting at 12.
 */
#include "script/natives/resource_data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/node_creation.h"
#include "resources/resources_test_support.h"

namespace {

using res::ResourceId;

class DataFileTest : public res::test::EngineTest {
protected:
  // A node of the pack's slot with that local index.
  res::ResourceNode* packNode(const char* pack, uint32_t index) {
    // The id is built from the pack's slot, so writeRef treats the node as belonging to the pack.
    // Its sound type would be unsaveable for a dynamic node, which shows that the pack is tested
    // first.
    res::NodeInfo info;
    info.type = res::RESOURCE_SOUND;
    info.id = res::makeId(engine.findPack(pack), index);
    return engine.addNode(info.id, 0, info, nullptr, nullptr);
  }
  std::vector<uint8_t> bytesOf(const char* path) {
    std::string text = readFile(path);
    return {text.begin(), text.end()};
  }
  // Low byte first, the order in which the data file stores its words.
  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  // Collects messages over the whole test; loops clear it for each case so that an earlier warning
  // cannot satisfy a later check.
  crvn::test::MessageCapture capture;
};

TEST_F(DataFileTest, ValuesAndAPackReferenceReadBackInThePacksCurrentSlot) {
  // This pack has a node but is never referenced, so pack record 1 belongs to second.rpk.
  packNode("first.rpk", 2);
  res::ResourceNode* node = packNode("second.rpk", 5);
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("save.dat", 1), 1);
    EXPECT_EQ(file.writeInt(-7), 4);
    EXPECT_EQ(file.writeFloat(2.5f), 4);
    EXPECT_EQ(file.writeString(nullptr), 0);
    EXPECT_EQ(file.writeString(""), 0);
    res::ResRef ref;
    ref.setNode(node);
    EXPECT_EQ(file.writeRef(nullptr, ref), 4);
    file.close();
    EXPECT_FALSE(file.writeFailed());
  }
  std::vector<uint8_t> bytes = bytesOf("save.dat");
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SDAT");
  EXPECT_EQ(bytes[6], 3);
  // Two bytes are enough for the end position, as the file has 64 bytes: 12 of header, 21 of
  // values, 27 of tables and 4 for the table size.
  EXPECT_EQ(bytes[8] | bytes[9] << 8, int(bytes.size()));
  // The null string is length 0, the empty one length 1; the pack is record 1.
  const uint8_t values[] = {0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0x20, 0x40, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 0, 1, 0};
  // The 21 bytes are 4 for -7, 4 for 2.5, 4 for the null string, 5 for the empty one with its
  // terminator, and 4 for the code 0x10005.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 33), std::vector<uint8_t>(values, values + 21));

  // Restarting the engine and finding two other packs first means the reference has to be resolved
  // through the stored name, not the slot it had when written.
  engine.shutdown();
  engine.init();
  engine.findPack("other.rpk");
  engine.findPack("more.rpk");
  uint32_t slot = engine.findPack("second.rpk");
  ResourceDataFile file;
  ASSERT_EQ(file.open("save.dat", 0), 1);
  int32_t i = 0;
  float f = 0;
  std::string text;
  bool isNull = false;
  EXPECT_TRUE(file.readInt(i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(file.readFloat(f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_TRUE(file.readString(text, isNull));
  EXPECT_TRUE(isNull);
  EXPECT_TRUE(file.readString(text, isNull));
  EXPECT_FALSE(isNull);
  EXPECT_EQ(text, "");
  EXPECT_EQ(file.readRef(nullptr), res::makeId(slot, 5));
  // The tables still follow in the file, but they do not count as values, so the next readInt must
  // fail.
  EXPECT_EQ(file.valuesLeft(), 0);
  EXPECT_FALSE(file.readInt(i));
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(DataFileTest, TwoReferencesToOneDynamicTextureShareARecord) {
  res::ResRef folder;
  res::ResRef texture;
  // A texture without a creation text is saved to a side file, which is why its record ends with a
  // length of 0.
  texture.setNode(res::createTextureNode(folder, 0, nullptr, 0));
  ResourceDataFile file;
  ASSERT_EQ(file.open("tex.dat", 1), 1);
  file.writeRef(nullptr, texture);
  file.writeRef(nullptr, texture);
  file.close();
  std::vector<uint8_t> bytes = bytesOf("tex.dat");
  // Two codes of record 1, one record {1, 7, K = 0}, no packs, the table size 20.
  const uint8_t tail[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
  // 12 bytes of header and 32 of tail: two codes, the 20 bytes of tables and the size word.
  ASSERT_EQ(bytes.size(), 12 + sizeof tail);
  EXPECT_EQ(std::memcmp(bytes.data() + 12, tail, sizeof tail), 0);
}

TEST_F(DataFileTest, AnUnsaveableResourcesIdMatchesNoRecord) {
  res::ResRef folder;
  res::ResRef texture;
  texture.setNode(res::createTextureNode(folder, 0, nullptr, 0));
  ResourceDataFile file;
  ASSERT_EQ(file.open("mixed.dat", 1), 1);
  file.writeRef(nullptr, texture);
  // What writeRef writes for an unsaveable node whose index equals the record's id.
  file.writeInt(int32_t(res::kDynamicBase | 1));
  file.close();
  // Opening again empties the tables left from writing, so the node found below was made from the
  // file's record.
  ASSERT_EQ(file.open("mixed.dat", 0), 1);
  // The record makes a texture node again.
  EXPECT_NE(file.readRef(nullptr), 0u);
  EXPECT_EQ(file.readRef(nullptr), 0u);
  EXPECT_TRUE(capture.has("ERROR! Unsaved resource!"));
}

TEST_F(DataFileTest, AnUnsaveableAndAnUnsavedResourceAreReported) {
  res::ResRef object;
  // The type is neither mesh nor texture and the node belongs to no pack, so writeRef reports it
  // and writes its raw id.
  object.setNode(res::registerDynamic(nullptr, res::INSTANCE_GAME, 0));
  ResourceDataFile file;
  ASSERT_EQ(file.open("odd.dat", 1), 1);
  file.writeRef(nullptr, object);
  // 3 lies in the range of resource codes, but the file has no resource records.
  file.writeInt(3);
  file.close();
  EXPECT_TRUE(capture.has("ERROR! Unsaveable resource!"));
  ASSERT_EQ(file.open("odd.dat", 0), 1);
  // The first code is a raw dynamic id, the second a record that does not exist; both must read as
  // 0.
  EXPECT_EQ(file.readRef(nullptr), 0u);
  EXPECT_EQ(file.readRef(nullptr), 0u);
  EXPECT_TRUE(capture.has("ERROR! Unsaved resource!"));
}

TEST_F(DataFileTest, OlderVersionsReadTheirTables) {
  uint32_t slot = engine.findPack("p.rpk");
  // Version 1: values at 8, then the pack records, their byte count and their count.
  std::vector<uint8_t> v1 = {'S', 'D', 'A', 'T', 0, 1, 1, 0};
  // Pack record 2, index 3. The single record below has id 2, so this also shows that records are
  // found by id and not by their place in the table.
  put32(v1, 0x20003);
  put32(v1, 2);
  put32(v1, 6);
  for (char c : std::string("p.rpk")) v1.push_back(uint8_t(c));
  v1.push_back(0);
  // The record's bytes: id 4, length 4 and the name with its terminator 6.
  put32(v1, 14);
  put32(v1, 1);
  writeBytes("v1.dat", v1);
  // Version 2: values at 8, tables, the table size last.
  std::vector<uint8_t> v2 = {'S', 'D', 'A', 'T', 0, 1, 2, 0};
  put32(v2, 0x10009);
  put32(v2, 0);
  put32(v2, 1);
  put32(v2, 1);
  put32(v2, 6);
  for (char c : std::string("p.rpk")) v2.push_back(uint8_t(c));
  v2.push_back(0);
  // Two counts of 4 bytes each and the 14-byte pack record; the size word itself is left out.
  put32(v2, 22);
  writeBytes("v2.dat", v2);
  for (auto [path, expected] : {std::pair{"v1.dat", res::makeId(slot, 3)}, std::pair{"v2.dat", res::makeId(slot, 9)}}) {
    ResourceDataFile file;
    ASSERT_EQ(file.open(path, 0), 1) << path;
    EXPECT_EQ(file.readRef(nullptr), expected) << path;
    // The code is the one value, so values must end exactly where the tables begin.
    EXPECT_EQ(file.valuesLeft(), 0) << path;
  }
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(DataFileTest, ATableThatDoesNotFitTheFileFailsTheOpenWithAWarning) {
  std::vector<uint8_t> good;
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("good.dat", 1), 1);
    file.writeInt(1);
    res::ResRef ref;
    ref.setNode(packNode("a.rpk", 1));
    file.writeRef(nullptr, ref);
    file.close();
    good = bytesOf("good.dat");
  }
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // From here the resource count is at +0, the pack count at +4, the pack's id at +8 and its name
  // length at +12.
  size_t tables = 20;  // after the header, the end position and two values
  // Each case replaces one word of a good 46-byte file. A name length of 200 runs past the table,
  // and a length of 3 ends the name on the "r" of "a.rpk" instead of on its terminator.
  const Case cases[] = {
      {"end position past the file", 8, 1000},
      {"table size below 8", good.size() - 4, 4},
      {"table size past the header", good.size() - 4, 1000},
      {"resource count past the table", tables, 50},
      {"pack count past the table", tables + 4, 0x7FFFFFFF},
      {"pack name length past the table", tables + 12, 200},
      {"pack name without terminator", tables + 12, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // Overwrites the four bytes of the word, low byte first.
    for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
    writeBytes("bad.dat", bad);
    capture.messages.clear();
    ResourceDataFile file;
    EXPECT_EQ(file.open("bad.dat", 0), 0) << c.what;
    EXPECT_TRUE(capture.has("Invalid datafile: bad.dat")) << c.what;
  }
}

TEST_F(DataFileTest, TruncationAtEveryByteNeverReadsPastTheFile) {
  {
    ResourceDataFile file;
    ASSERT_EQ(file.open("full.dat", 1), 1);
    file.writeString("text");
    res::ResRef ref;
    ref.setNode(packNode("a.rpk", 1));
    file.writeRef(nullptr, ref);
    file.close();
  }
  std::vector<uint8_t> full = bytesOf("full.dat");
  // A cut file is either too short to hold its end position or smaller than the one it stores, so
  // open should refuse it; the reads inside check the bounds should one be accepted.
  for (size_t n = 0; n < full.size(); ++n) {
    writeBytes("cut.dat", std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
    ResourceDataFile file;
    if (file.open("cut.dat", 0)) {
      std::string text;
      bool isNull;
      file.readString(text, isNull);
      file.readRef(nullptr);
      EXPECT_GE(file.valuesLeft(), 0);
    }
  }
}

// A version 3 file of one reference code, with one texture record of that text
// and one pack record of that name.
std::vector<uint8_t> fileWith(uint32_t code, const std::string& texture, const std::string& pack) {
  // The last four bytes are the end position, filled in once the whole size is known.
  std::vector<uint8_t> out = {'S', 'D', 'A', 'T', 0, 1, 3, 0, 0, 0, 0, 0};
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](const std::string& t) { out.insert(out.end(), t.begin(), t.end()); };
  put(code);
  // Remembered so that the table size can be counted from the resource count to the terminator of
  // the pack name.
  size_t tables = out.size();
  put(1);
  put(1);
  put(res::RESOURCE_TEXTURE);
  put(uint32_t(texture.size()));
  text(texture);
  put(1);
  put(1);
  put(uint32_t(pack.size() + 1));
  text(pack);
  out.push_back(0);
  put(uint32_t(out.size() - tables));
  // Runs after the size word is added, so the end position is the full length, as writeTables
  // leaves it.
  for (int i = 0; i < 4; ++i) out[8 + size_t(i)] = uint8_t(out.size() >> (8 * i));
  return out;
}

TEST_F(DataFileTest, NamesAndTextsReachingOutsideLeaveTheirRecordEmpty) {
  const std::string plain = "sourcefile pics/a.jpg\r\nflags 0x0\r\n";
  struct Case {
    uint32_t code;
    std::string texture;
    std::string pack;
  };
  // Code 0x10001 asks for pack record 1 and code 1 for the texture record, whose name or text is
  // refused. The last two cases have acceptable contents but ask for pack record 3 and resource
  // record 2, which do not exist. The "IPTX" text is given its length so that its zero bytes are
  // kept.
  const Case cases[] = {
      {0x10001, plain, "../x.rpk"},
      {0x10001, plain, "/abs.rpk"},
      {0x10001, plain, "C:x.rpk"},
      {0x10001, plain, "a\nb.rpk"},
      {1, "rendertarget 8192 8192\r\n", "p.rpk"},
      {1, "sourcefile ../../etc/passwd\r\n", "p.rpk"},
      {1, std::string("IPTX\0\0\0\0", 8), "p.rpk"},
      {0x30001, plain, "p.rpk"},
      {2, plain, "p.rpk"},
  };
  for (const Case& c : cases) {
    writeBytes("refused.dat", fileWith(c.code, c.texture, c.pack));
    capture.messages.clear();
    ResourceDataFile file;
    // The open succeeds in each case: a refused name or text costs its own record, not the file.
    ASSERT_EQ(file.open("refused.dat", 0), 1) << c.texture << c.pack;
    EXPECT_EQ(file.readRef(nullptr), 0u) << c.texture << c.pack;
    EXPECT_TRUE(capture.has("ERROR! Unsaved resource!")) << c.texture << c.pack;
  }
  // The same file with a plain text and name reads both.
  writeBytes("plain.dat", fileWith(1, plain, "p.rpk"));
  // Shows that the refusals above come from the contents and not from the way fileWith lays out
  // the file.
  ResourceDataFile file;
  ASSERT_EQ(file.open("plain.dat", 0), 1);
  EXPECT_NE(file.readRef(nullptr), 0u);
}

TEST_F(DataFileTest, DamagedLengthsAndCountsFailTheOpen) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Its stored length is 301, above the 256 that a name with its terminator may take.
  std::vector<uint8_t> longName = fileWith(0, "", std::string(300, 'n'));
  std::vector<uint8_t> v1 = {'S', 'D', 'A', 'T', 0, 1, 1, 0};
  put32(v1, 0);
  put32(v1, 1000);  // B: more than the file
  put32(v1, 1);
  std::vector<uint8_t> v1Count = {'S', 'D', 'A', 'T', 0, 1, 1, 0};
  put32(v1Count, 0);
  // 4 is exactly what this 20-byte file has room for, so the byte count passes and the open must
  // fail on the record count.
  put32(v1Count, 4);
  put32(v1Count, 50);  // M records cannot fit 4 bytes
  std::vector<uint8_t> v2 = {'S', 'D', 'A', 'T', 0, 1, 2, 0};
  // With 12 bytes the file just reaches the minimum size for version 2, so it is the table size
  // that gets refused.
  put32(v2, 4);  // T below 8
  const Case cases[] = {
      {"pack name of 300 characters", longName},
      {"version 1 pack bytes past the file", v1},
      {"version 1 pack count past its bytes", v1Count},
      {"version 2 table size below 8", v2},
      {"too short for a header", {'S', 'D', 'A'}},
  };
  for (const Case& c : cases) {
    writeBytes("damaged.dat", c.bytes);
    capture.messages.clear();
    ResourceDataFile file;
    EXPECT_EQ(file.open("damaged.dat", 0), 0) << c.what;
    EXPECT_TRUE(capture.has("Invalid datafile: damaged.dat")) << c.what;
  }
}

TEST_F(DataFileTest, AStringWithoutItsTerminatorKeepsLMinusOneCharacters) {
  std::vector<uint8_t> v2 = {'S', 'D', 'A', 'T', 0, 1, 2, 0};
  // Promises two characters and a terminator, but the third byte is "c"; the reader gives up that
  // last byte and returns "ab".
  put32(v2, 3);
  for (char c : std::string("abc")) v2.push_back(uint8_t(c));
  put32(v2, 0);
  put32(v2, 0);
  // The two zero counts before it make 8, the smallest table size accepted.
  put32(v2, 8);
  writeBytes("s.dat", v2);
  ResourceDataFile file;
  ASSERT_EQ(file.open("s.dat", 0), 1);
  std::string text;
  bool isNull = true;
  EXPECT_TRUE(file.readString(text, isNull));
  EXPECT_EQ(text, "ab");
}

TEST_F(DataFileTest, ATextureInTheSaveFolderIsStoredAsASideFile) {
  struct Case {
    std::string text;
    uint32_t storedLength;
  };
  const std::string kept = "sourcefile pics/a.jpg\r\nflags 0x0\r\n";
  // The second case checks that the folder is matched without regard to case and with a backslash,
  // the third that "sourcefile" is found behind another line.
  const Case cases[] = {{kept, uint32_t(kept.size())},
                        {"sourcefile SAVE\\a.jpg\r\n", 0},
                        {"flags 0x0\r\nsourcefile save/b.jpg\r\n", 0}};
  for (const Case& c : cases) {
    // A side file left by an earlier case or run would make the existence check below meaningless.
    std::filesystem::remove("t.dat.1");
    res::ResRef folder, texture;
    uint8_t* data = res::allocNodeData(uint32_t(c.text.size()));
    std::memcpy(data, c.text.data(), c.text.size());
    texture.setNode(res::createTextureNode(folder, 0, data, uint32_t(c.text.size())));
    ResourceDataFile file;
    ASSERT_EQ(file.open("t.dat", 1), 1);
    file.writeRef(nullptr, texture);
    file.close();
    std::vector<uint8_t> bytes = bytesOf("t.dat");
    // The code, N, then the record's id and type: K follows.
    EXPECT_EQ(bytes[28] | bytes[29] << 8, int(c.storedLength)) << c.text;
    // A side file must appear exactly when no text was stored, or the texture would be kept twice
    // or not at all.
    EXPECT_EQ(std::filesystem::exists("t.dat.1"), c.storedLength == 0) << c.text;
  }
}

}  // namespace
