/*
 * Exercises the pack reader mostly through a ResourceEngine. Packs are built from short text
 * manifests or by altering the built bytes, written to disk, and then looked up by name and id. A
 * lookup makes the engine read the pack, so a file must be in its intended shape before the first
 * successful lookup, and a MessageCapture must exist before the step whose messages it checks. The
 * cases cover registration, id translation between packs, reading node data, and damage, where
 * both the surviving nodes and the exact warning are compared. Tests that rewrite the same file
 * use a fresh engine each time, because a pack once read is not read again.
 */
#include "resources/resource_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/messages.h"
#include "platform/zip_test_writer.h"
#include "resources/pack_file.h"
#include "resources/resources_test_support.h"
#include "testsupport/test_support.h"

namespace res {
namespace {

using crvn::test::FatalError;
using crvn::test::MessageCapture;
using test::EngineTest;

// A line starting with > gives data to the node above it, with its line end: node 7 gets the 10
// bytes of "mesh data" and a newline. Nodes 1, 4 and 7 name no parent, while 2 and 9 hang under 1
// and 7. Node 4 carries both a name and bounds, so a wrong entry length there would spoil the
// entries after it.
const char kSystem[] =
    "node 1 type=RESTYPE_GAME name=gametypes\n"
    "node 2 parent=1 type=RESTYPE_GAME name=java.game.Car\n"
    "> class java.game.Car\n"
    "node 4 type=INSTANCE_GAME flags=0x11 bounds=1,2,3,40,50,60 name=kept-only-for-game-types\n"
    "node 7 type=RESOURCE_MESH name=unkept\n"
    "> mesh data\n"
    "node 9 parent=7 type=RESOURCE_MESH hex=0001020304\n";

class ResourcePackTest : public EngineTest {};

TEST_F(ResourcePackTest, PackNodesAreRegisteredAndFoundByName) {
  writePack("system.rpk", kSystem);
  // The name is asked for in capitals although the file was written in small letters.
  ResourceId id = engine.findByName("SYSTEM.RPK", 4);
  EXPECT_EQ(id, 0x00000004u);
  EXPECT_EQ(engine.pack(0)->loadState(), kPackRead);
  auto* world = dynamic_cast<BoundedNode*>(engine.findNode(id, INSTANCE_GAME));
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->bounds.kind, BoundingVolume::Box);
  EXPECT_EQ(world->bounds.centre.z, 3);
  EXPECT_EQ(world->bounds.extent.x, 40);
  EXPECT_EQ(world->bounds.extent.z, 60);
  EXPECT_EQ(world->flags(), RIF_INSTANCE | RIF_WORLDTREEROOT);
  EXPECT_STREQ(world->name(), "");  // only game types keep their names
  // A node flagged as the root of a world tree is its own world.
  EXPECT_EQ(world->worldRef.target(), world);

  ResourceNode* car = engine.findNode(engine.findByName("system.rpk", 2), RESTYPE_GAME);
  ASSERT_NE(car, nullptr);
  EXPECT_STREQ(car->name(), "java.game.Car");
  EXPECT_EQ(car->parent(), engine.findNode(1));
  // Reading the table only registers nodes; it does not load them.
  EXPECT_FALSE(car->loaded());
  EXPECT_EQ(car->state(), NODE_IN_UNLOADED);
  // The entry after the bounds block is read from the right place.
  ResourceNode* mesh = engine.findNode(7, RESOURCE_MESH);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->dataLength(), 10u);
  EXPECT_EQ(engine.findNode(9)->parent(), mesh);
  // Nodes 1, 4 and 7. The other two sit under their parents.
  EXPECT_EQ(engine.root()->childCount(), 3u);
  std::string fault;
  EXPECT_TRUE(engine.validate(&fault)) << fault;
}

TEST_F(ResourcePackTest, PackNamesDifferingInCaseAndSlashesAreOnePack) {
  writePack("data/cars.rpk", "node 3 type=RESOURCE_MESH\n");
  EXPECT_EQ(engine.findByName("data/cars.rpk", 3), 3u);
  // If the spellings were told apart, this one would take slot 1, giving 0x10003 instead of 3 and
  // a pack count of 2.
  EXPECT_EQ(engine.findByName("DATA\\Cars.RPK", 3), 3u);
  EXPECT_EQ(engine.packCount(), 1u);
  EXPECT_NE(engine.findNode(3, RESOURCE_MESH), nullptr);
}

TEST_F(ResourcePackTest, HeaderBytesAreNotChecked) {
  std::vector<uint8_t> bytes = build(kSystem);
  // Overwrites exactly the first 8 bytes. The dependency counts start at byte 8 and stay intact,
  // so the rest of the pack still reads normally.
  std::memcpy(bytes.data(), "XXXX\x09\x09\x09\x09", 8);
  writeBytes("system.rpk", bytes);
  EXPECT_NE(engine.findNode(engine.findByName("system.rpk", 9), RESOURCE_MESH), nullptr);
}

TEST_F(ResourcePackTest, MissingPackIsRetriedOnEachUse) {
  MessageCapture capture;
  EXPECT_EQ(engine.findByName("late.rpk", 1), 0u);
  EXPECT_EQ(engine.findNode(makeId(0, 1)), nullptr);
  // load() returns before changing the state when there is no file, which is what lets the same
  // engine pick the pack up once it is written below.
  EXPECT_EQ(engine.pack(0)->loadState(), kPackNotRead);
  writePack("late.rpk", "node 1 type=RESOURCE_SOUND\n");
  EXPECT_EQ(engine.findByName("late.rpk", 1), 1u);
  EXPECT_NE(engine.findNode(1, RESOURCE_SOUND), nullptr);
  // A missing file is no damage, so none of the lookups reports anything.
  EXPECT_TRUE(capture.messages.empty());
}

// Packs are read through file handles, which see the disk only: a pack inside an
// overlay archive is missing, not an empty pack.
TEST_F(ResourcePackTest, PackOnlyInAnOverlayArchiveIsMissing) {
  std::vector<uint8_t> pack = build("node 1 type=RESOURCE_SOUND\n");
  ASSERT_TRUE(crvn::test::writeZip("data.zip", {{"only.rpk", std::string(pack.begin(), pack.end())}}));
  RLInitArchives();
  // Shows that the archive is in use and does hold the file; otherwise the checks below would pass
  // for the wrong reason.
  ASSERT_EQ(RLFileExists("only.rpk"), 1);
  EXPECT_FALSE(PackFile::exists("only.rpk"));
  EXPECT_EQ(engine.findByName("only.rpk", 1), 0u);
  EXPECT_EQ(engine.pack(0)->loadState(), kPackNotRead);
}

TEST_F(ResourcePackTest, MissingDependencyLeavesItsIdsUnresolved) {
  MessageCapture capture;
  writePack("cars.rpk",
            "dep missing.rpk\n"
            "dep common.rpk\n"
            "node 1 type=RESTYPE_GAME\n"
            "node 2 parent=0x20001 type=RESOURCE_MESH\n");
  writePack("common.rpk", "node 1 type=RESOURCE_MESH\n");
  // Reading cars.rpk looks its two records up in order, so they take slots 1 and 2 after its own
  // slot 0, whether their files exist or not.
  EXPECT_EQ(engine.findByName("cars.rpk", 1), 1u);
  uint32_t missing = engine.findPack("missing.rpk");
  uint32_t common = engine.findPack("common.rpk");
  EXPECT_EQ(missing, 1u);
  EXPECT_EQ(common, 2u);
  // Record 1, index 5. The translation needs only the slot, so it succeeds without the file; it is
  // the node lookup that finds nothing.
  ResourceId intoMissing = engine.findByName("cars.rpk", 0x10005);
  EXPECT_EQ(intoMissing, makeId(missing, 5));
  EXPECT_EQ(engine.findNode(intoMissing), nullptr);
  EXPECT_EQ(engine.pack(missing)->loadState(), kPackNotRead);
  // A parent in another pack reads that pack first.
  ResourceNode* child = engine.findNode(2, RESOURCE_MESH);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent()->id(), makeId(common, 1));
  EXPECT_EQ(engine.pack(0)->depPack(2), engine.pack(common));
  // Record 1 has a slot but its file is missing, and record 3 is one past the end: the table holds
  // the pack itself and two records.
  EXPECT_EQ(engine.pack(0)->depPack(1), nullptr);
  EXPECT_EQ(engine.pack(0)->depPack(3), nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(ResourcePackTest, TranslateIdUsesThePacksOwnRecords) {
  writePack("a.rpk", "dep b.rpk\nnode 1 type=RESOURCE_MESH\n");
  // More packs are registered than a.rpk has records, so that a record number checked against the
  // engine's pack count instead of the pack's own table would be accepted and give a wrong id.
  for (const char* name : {"a.rpk", "c.rpk", "d.rpk", "e.rpk"}) engine.findPack(name);
  ResourcePack* pack = engine.packOf(makeId(0, 1));
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(engine.packCount(), 5u);
  EXPECT_EQ(pack->translateId(0x00000007), 0x00000007u);
  EXPECT_EQ(pack->translateId(0x00010007), makeId(engine.findPack("b.rpk"), 7));
  EXPECT_EQ(pack->translateId(0x00020007), 0u);  // beyond its one record, below the engine's pack count
  // Record 1 is valid, but index 0 names no node.
  EXPECT_EQ(pack->translateId(0x00010000), 0u);
  // Ids of the root pack are already engine-wide and pass through unchanged.
  EXPECT_EQ(engine.rootPack().translateId(0x12345678), 0x12345678u);
}

TEST_F(ResourcePackTest, DependencyThatCannotBeRegisteredTranslatesToNothing) {
  // 55 characters is the longest name that leaves room for the zero end in the 56-byte field.
  writePack("a.rpk", "dep " + std::string(55, 'n') + "\nnode 1 type=RESOURCE_MESH\n");
  // The names run a.x to z.x, then aa.x and so on, all different. Together with a.rpk they make
  // 256 packs before the dependency is looked up, and that lookup then gets no slot.
  for (int i = 0; i < 255; ++i) engine.findPack(std::string(1 + i / 26, char('a' + i % 26)).append(".x").c_str());
  ResourcePack* pack = engine.packOf(makeId(engine.findPack("a.rpk"), 1));
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->deps()[1].slot, kNoSlot);
  EXPECT_EQ(pack->translateId(0x00010003), 0u);
}

TEST_F(ResourcePackTest, NodeDataAreReadAtOnce) {
  writePack("system.rpk", kSystem);
  ResourcePack* pack = engine.packOf(makeId(engine.findPack("system.rpk"), 1));
  ASSERT_NE(pack, nullptr);
  ResourceNode* mesh = engine.findNode(7, RESOURCE_MESH);
  uint8_t* data = pack->readNodeData(mesh);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), "mesh data\n");
  ResourcePack::freeData(data);
  // freeData takes the pointer by reference and clears it.
  EXPECT_EQ(data, nullptr);
  // No block was preloaded, so the read is counted as one from the file.
  EXPECT_EQ(pack->syncFileReads, 1u);
  EXPECT_EQ(pack->readNodeData(engine.findNode(1)), nullptr);  // no data
  // The node still has its length of 10; the flag alone stops the read.
  mesh->state() |= NODE_NO_PACK_DATA;
  EXPECT_EQ(pack->readNodeData(mesh), nullptr);
}

TEST_F(ResourcePackTest, CutShortNodeDataAreNoData) {
  writePack("system.rpk", kSystem);
  ResourcePack* pack = engine.packOf(makeId(engine.findPack("system.rpk"), 1));
  ASSERT_NE(pack, nullptr);
  ResourceNode* last = engine.findNode(9, RESOURCE_MESH);
  // The pack has been read by now, so the node keeps its recorded length of 5 while the file holds
  // only 2 of those bytes.
  ASSERT_EQ(truncate("system.rpk", last->dataOffset() + 2), 0);
  MessageCapture capture;
  EXPECT_EQ(pack->readNodeData(last), nullptr);
  // The file layer may still hold the file open at its old size: then the read
  // itself comes up short.
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_TRUE(capture.messages[0].text == "system.rpk: the data of node 00000009 lie beyond the end of the file" ||
              capture.messages[0].text == "system.rpk: the data of node 00000009 were cut short (2 of 5 bytes)")
      << capture.messages[0].text;
  EXPECT_GE(capture.messages[0].level, kLevelWarning);
}

TEST_F(ResourcePackTest, ParentOfAnotherTypeIsFatal) {
  // A mesh is placed under a game type. Unlike a damaged table, which is reported and read as far
  // as it fits, this ends in a fatal error naming both nodes by pack and id.
  writePack("a.rpk", "node 1 type=RESTYPE_GAME\nnode 2 parent=1 type=RESOURCE_MESH\n", true);
  try {
    engine.findByName("a.rpk", 1);
    engine.findNode(1);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "Unregistrable node: a.rpk:00000002 (invalid parent a.rpk:00000001)");
  }
}

TEST_F(ResourcePackTest, EmbeddedEntriesGoUnderTheGivenParent) {
  writePack("a.rpk", "node 1 type=INSTANCE_GAME flags=0x1\n");
  auto* parent = dynamic_cast<BoundedNode*>(engine.findNode(engine.findByName("a.rpk", 1)));
  ASSERT_NE(parent, nullptr);
  std::vector<uint8_t> bytes = build("node 5 type=INSTANCE_PHYSICS bounds=0,0,0,1,1,1\n");
  rpk::Layout layout;
  // Built a second time only to learn where the entry starts in the bytes.
  build("node 5 type=INSTANCE_PHYSICS bounds=0,0,0,1,1,1\n", &layout);
  const uint8_t* entry = bytes.data() + layout.entries[0];
  uint32_t available = static_cast<uint32_t>(bytes.size() - layout.entries[0]);
  ResourceNode* node = nullptr;
  ResourcePack* pack = engine.packOf(makeId(0, 1));
  // The entry has no name, so it takes 23 + 48 = 71 bytes. 22 is one short of the header and 70
  // one short of the whole; both must be refused before a node is made.
  EXPECT_EQ(pack->readNodeEntry(entry, 22, 0, &node, parent), 0u);
  EXPECT_EQ(pack->readNodeEntry(entry, 70, 0, &node, parent), 0u);
  EXPECT_EQ(pack->readNodeEntry(entry, available, 0, &node, parent), 71u);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->parent(), parent);
  EXPECT_EQ(node->id(), 5u);
  // readNodeEntry hands the parent's world target on to the new node.
  EXPECT_EQ(dynamic_cast<BoundedNode*>(node)->worldRef.target(), parent);
}

// Damaged packs: each mutation is reported, nothing is read outside the file or the
// table, and the entries before the damage are still registered.
TEST_F(ResourcePackTest, DamagedPacksAreReadAsFarAsTheyFit) {
  // No node here has a parent, so the root's child count equals the number of nodes registered.
  // The one dependency puts the table header at 16 + 64 = 80.
  const std::string manifest =
      "dep other.rpk\n"
      "node 1 type=RESTYPE_GAME name=first\n"
      "> data one\n"
      "node 2 type=INSTANCE_GAME bounds=0,0,0,1,1,1\n"
      "node 3 type=RESOURCE_MESH name=last\n"
      "> data three\n";
  rpk::Layout layout;
  const std::vector<uint8_t> good = build(manifest, &layout);
  const uint32_t table = layout.tableHeader;
  const uint32_t entry2 = layout.entries[1];
  const uint32_t entry3 = layout.entries[2];
  // Writes the low byte first, as the reader expects.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  struct Mutation {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    uint32_t nodes;
    const char* warning;
  };
  // Each case hits one check. Table sizes count from the end of the 16-byte table header, hence
  // the subtractions: entry 2 is left with 30 of its 71 bytes, past its header but inside the
  // bounds, and entry 3 with 5 bytes of header. Byte 20 is where the first dependency name begins,
  // after the pack header and one word. Warnings number node entries from 0 but dependencies from
  // 1. An unknown type gives no warning, because the entry's length is still known and only its
  // node is left out.
  const Mutation mutations[] = {
      {"header cut", [](auto& b) { b.resize(15); }, 0, "Damaged pack a.rpk: the header is cut short"},
      {"dependency count huge", [&](auto& b) { put32(b, 8, 0xFFFFFFFF); }, 0,
       "Damaged pack a.rpk: 4294967295 dependency records do not fit the file"},
      {"second count huge", [&](auto& b) { put32(b, 12, 0x7FFFFFFF); }, 0,
       "Damaged pack a.rpk: 2147483648 dependency records do not fit the file"},
      {"dependency name without end", [](auto& b) { std::memset(b.data() + 20, 'x', 56); }, 0,
       "Damaged pack a.rpk: dependency 1 has no name end"},
      {"cut in the dependencies", [](auto& b) { b.resize(40); }, 0,
       "Damaged pack a.rpk: 1 dependency records do not fit the file"},
      {"cut in the table header", [&](auto& b) { b.resize(table + 10); }, 0,
       "Damaged pack a.rpk: the node table header is cut short"},
      {"table size huge", [&](auto& b) { put32(b, table, 0xFFFFFFF0); }, 0,
       "Damaged pack a.rpk: the node table (4294967280 bytes) does not fit the file"},
      {"table ends inside entry 2", [&](auto& b) { put32(b, table, entry2 + 30 - table - 16); }, 1,
       "Damaged pack a.rpk: node entry 1 of 3 does not fit the node table"},
      {"table ends inside entry 3's header", [&](auto& b) { put32(b, table, entry3 + 5 - table - 16); }, 2,
       "Damaged pack a.rpk: node entry 2 of 3 does not fit the node table"},
      {"entry count huge", [&](auto& b) { put32(b, table + 4, 0xFFFFFFFF); }, 3,
       "Damaged pack a.rpk: node entry 3 of 4294967295 does not fit the node table"},
      {"name length past the table", [&](auto& b) { b[entry3 + 22] = 255; }, 2,
       "Damaged pack a.rpk: node entry 2 of 3 does not fit the node table"},
      {"bounds flag on the last entry", [&](auto& b) { b[entry3 + 9] |= 1; }, 2,
       "Damaged pack a.rpk: node entry 2 of 3 does not fit the node table"},
      {"node type unknown", [&](auto& b) { b[entry3 + 8] = 200; }, 2, nullptr},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.what);
    std::vector<uint8_t> bytes = good;
    m.apply(bytes);
    writeBytes("a.rpk", bytes);
    // A new engine for each case, since the previous one already holds a.rpk as read.
    ResourceEngine local;
    local.init();
    MessageCapture capture;
    EXPECT_EQ(local.findNode(local.findByName("a.rpk", 1)) != nullptr, m.nodes > 0);
    // Damage also ends in the read state, so the pack is not tried again.
    EXPECT_EQ(local.pack(0)->loadState(), kPackRead);
    EXPECT_EQ(local.root()->childCount(), m.nodes);
    std::string fault;
    EXPECT_TRUE(local.validate(&fault)) << fault;
    if (m.warning) {
      // Exactly one message, because reading stops at the first damage found.
      ASSERT_EQ(capture.messages.size(), 1u);
      EXPECT_EQ(capture.messages[0].text, m.warning);
      EXPECT_GE(capture.messages[0].level, kLevelWarning);
    } else {
      EXPECT_TRUE(capture.messages.empty());
    }
  }
}

TEST_F(ResourcePackTest, NodeDataOutsideTheFileAreNoData) {
  rpk::Layout layout;
  std::vector<uint8_t> bytes = build("node 1 type=RESOURCE_MESH\n> some data\n", &layout);
  // The first offset lies far beyond the file. The second starts inside it, 4 bytes before the
  // end, so that 6 of the 10 data bytes would fall outside.
  for (uint32_t offset : {0xFFFFFFF0u, uint32_t(bytes.size() - 4)}) {
    // The data offset is the word at byte 14 of the entry.
    for (int i = 0; i < 4; ++i) bytes[layout.entries[0] + 14 + i] = uint8_t(offset >> (8 * i));
    writeBytes("a.rpk", bytes);
    ResourceEngine local;
    local.init();
    MessageCapture capture;
    ResourceNode* node = local.findNode(local.findByName("a.rpk", 1));
    // The node is registered all the same: reading the table does not check data ranges, only the
    // read of the data does.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(local.packOf(1)->readNodeData(node), nullptr);
    EXPECT_EQ(capture.messages.size(), 1u);
  }
}

}  // namespace
}  // namespace res
