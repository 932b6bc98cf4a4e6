/*
 * Drives the script class ResourceRef through a small probe class and compares its answers with
 * the nodes the engine side holds. Each test passes an id to a static probe method, which sets a
 * fresh handle to it and returns the type, the id or their sum. Empty and deleted handles must
 * answer 0 in silence, while an id that finds no node must answer 0 and leave a report that names
 * its pack.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/natives/native_test.h"

namespace script::test {
namespace {

// afterDelete sets the handle once more after deleteNative and adds type and id, so one returned
// int covers both calls on a dead handle.
const char* const kProbe =
    "package t;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Probe {\n"
    "  public static int typeOf(int id) {\n"
    "    ResourceRef r = new ResourceRef();\n"
    "    r.set(id);\n"
    "    return r.type();\n"
    "  }\n"
    "  public static int idOf(int id) {\n"
    "    ResourceRef r = new ResourceRef();\n"
    "    r.set(id);\n"
    "    return r.id();\n"
    "  }\n"
    "  public static int afterDelete(int id) {\n"
    "    ResourceRef r = new ResourceRef();\n"
    "    r.set(id);\n"
    "    r.deleteNative();\n"
    "    r.set(id);\n"
    "    return r.type() + r.id();\n"
    "  }\n"
    "}\n";

class ResourceRefScript : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    start({{"t.Probe", kProbe}});
  }
};

TEST_F(ResourceRefScript, HandleAnswersItsTargetsTypeAndId) {
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  EXPECT_EQ(run("t.Probe", "typeOf", "(I)I", {mesh->id()}), uint32_t(res::RESOURCE_MESH));
  EXPECT_EQ(run("t.Probe", "idOf", "(I)I", {mesh->id()}), mesh->id());
  EXPECT_EQ(run("t.Probe", "typeOf", "(I)I", {0}), 0u);
  EXPECT_EQ(run("t.Probe", "idOf", "(I)I", {0}), 0u);
  EXPECT_TRUE(reports().empty()) << "set (0) empties the handle silently";
}

TEST_F(ResourceRefScript, DeletedHandleAnswersZeroWithoutReport) {
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  EXPECT_EQ(run("t.Probe", "afterDelete", "(I)I", {mesh->id()}), 0u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(ResourceRefScript, MissingIdOfANamedPackIsReportedVerbatim) {
  // Takes pack index 0, so that the next pack gets 1, the upper half of the id 0x00010063 asked
  // for below. The second name holds printf conversions, which must reach the report as plain
  // text.
  engine.findPack("system.rpk");
  ASSERT_EQ(engine.findPack("%s%n.rpk"), 1u);
  EXPECT_EQ(run("t.Probe", "idOf", "(I)I", {0x00010063}), 0u);
  bool found = false;
  for (const std::string& r : reports()) found |= r.find("invalid resID: 0x00010063 (%s%n.rpk)") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(ResourceRefScript, NodesOfAWrittenPackAndTheirMissingNeighbours) {
  writePack("tree.rpk",
            "node 1 type=RESTYPE_GAME name=car\n"
            "node 2 parent=1 type=RESTYPE_GAME name=wheel\n"
            "node 3 type=RESTYPE_ZONE\n");
  struct Row {
    uint32_t index;
    uint32_t type;
  };
  for (Row row : {Row{1, res::RESTYPE_GAME}, Row{2, res::RESTYPE_GAME}, Row{3, res::RESTYPE_ZONE}}) {
    res::ResourceId id = engine.findByName("tree.rpk", row.index);
    ASSERT_NE(engine.findNode(id), nullptr) << row.index;
    EXPECT_EQ(run("t.Probe", "typeOf", "(I)I", {id}), row.type) << row.index;
    EXPECT_EQ(run("t.Probe", "idOf", "(I)I", {id}), id) << row.index;
  }
  EXPECT_TRUE(reports().empty());
  // One past the three nodes written. The reports were empty until here, so the last one must come
  // from this id.
  res::ResourceId missing = engine.findByName("tree.rpk", 4);
  EXPECT_EQ(run("t.Probe", "typeOf", "(I)I", {missing}), 0u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "invalid resID: 0x%08X (tree.rpk)", missing);
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().find(expected), std::string::npos) << reports().back();
}

TEST_F(ResourceRefScript, HandlesOfGameObjectsAskTheirKindNothing) {
  auto* kind = new game::test::RecorderKind;
  GameInstanceNode* object = addObject(addType(kind));
  EXPECT_EQ(run("t.Probe", "typeOf", "(I)I", {object->id()}), uint32_t(res::INSTANCE_GAME));
  EXPECT_EQ(run("t.Probe", "afterDelete", "(I)I", {object->id()}), 0u);
  EXPECT_TRUE(kind->events.empty());
  EXPECT_TRUE(kind->infos.empty());
  EXPECT_TRUE(reports().empty());
  // Deleting the script handle left the object alive. It goes only after the kind's lists are
  // checked, so its destruction cannot add to them.
  destroyObject(object);
}

}  // namespace
}  // namespace script::test
