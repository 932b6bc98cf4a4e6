#include <gtest/gtest.h>

#include "script/natives/native_test.h"

namespace script::test {
namespace {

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
  engine.findPack("system.rpk");
  ASSERT_EQ(engine.findPack("%s%n.rpk"), 1u);
  EXPECT_EQ(run("t.Probe", "idOf", "(I)I", {0x00010063}), 0u);
  bool found = false;
  for (const std::string& r : reports()) found |= r.find("invalid resID: 0x00010063 (%s%n.rpk)") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace script::test
