/*
 * Drives the RenderRef natives the way scripts do. A small Java class is written to disk, the
 * machine is started on it, and each test calls one of its static methods with node ids. The
 * script side rebuilds handles from those ids and calls the natives; the C++ side then inspects
 * the same nodes, their bone records and the captured messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_test_fixture.h"
#include "script/script_thread.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "testsupport/test_support.h"

namespace game::test {
namespace {

// Handles cross into the script as integer ids, which at() turns back into a RenderRef. Negative
// results name the check that failed, so a wrong answer can be told from a plain 0 or 1.
const char* const kRenderRefProbe =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.lang.Ypr;\n"
    "import java.util.resource.RenderRef;\n"
    "import java.util.resource.RenderType;\n"
    "import java.util.resource.ResourceRef;\n"
    "public class Probe {\n"
    "  static RenderRef at(int id) { RenderRef r = new RenderRef(); r.set(id); return r; }\n"
    "  public static int sameIds(int id) {\n"
    "    RenderRef r = at(id);\n"
    "    if (r.getBoneId(\"Wheel\") != r.getBoneId(\"wheel\")) return -1;\n"
    "    return r.getBoneId(null);\n"
    "  }\n"
    "  public static int create(int parent, int type) {\n"
    "    ResourceRef p = new ResourceRef(); p.set(parent);\n"
    "    RenderType t = new RenderType(); t.set(type);\n"
    "    RenderRef r = new RenderRef(); r.create(p, t, \"made\"); return r.id();\n"
    "  }\n"
    "  public static int createWithoutType(int parent) {\n"
    "    ResourceRef p = new ResourceRef(); p.set(parent);\n"
    "    RenderRef r = new RenderRef(); r.create(p, null, \"made\"); return r.id();\n"
    "  }\n"
    "  public static int emptyReads() {\n"
    "    RenderRef r = new RenderRef();\n"
    "    if (r.getPos() != null) return -1;\n"
    "    Ypr o = r.getOri();\n"
    "    if (o.y != 0 || o.p != 0 || o.r != 0) return -2;\n"
    "    return 1;\n"
    "  }\n"
    "  public static void place(int id, int other) {\n"
    "    Vector3 v = new Vector3(); v.x = 1; v.y = 2; v.z = 3;\n"
    "    Ypr y = new Ypr(); y.y = 0.5;\n"
    "    RenderRef r = at(id);\n"
    "    r.setMatrix(v, y);\n"
    "    r.setMatrix(r.getBoneId(\"bone01\"), at(other), v, null);\n"
    "    r.setMatrix(at(other), \"hand\", v, y);\n"
    "  }\n"
    "  public static int followNoName(int id, int other) {\n"
    "    RenderRef r = at(id); r.setMatrix(at(other), null, null, null); return r.getBoneId(\"bone00\");\n"
    "  }\n"
    "  public static int loop(int id, int n) {\n"
    "    Vector3 v = new Vector3(); Ypr y = new Ypr(); RenderRef r = at(id);\n"
    "    for (int i = 0; i < n; i++) { v.x = i; r.setMatrix(v, y); }\n"
    "    return n;\n"
    "  }\n"
    "}\n";

class RenderRefNatives : public GameTest {
protected:
  // The source has to be on disk before the class is looked up. The assertion ends a test early
  // when the probe class cannot be found, before a call would fail for that reason.
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Probe.java", kRenderRefProbe);
    startMachine();
    ASSERT_NE(vm->findClass("t.Probe"), nullptr);
  }
  // Arguments and results are raw 32-bit words: a script result of -1 arrives as 0xFFFFFFFF and so
  // fails a comparison with 0u or 1u.
  uint32_t call(const char* name, const char* signature, std::vector<uint32_t> args = {}) {
    return runStatic(*vm, "t.Probe", name, signature, std::move(args));
  }
  res::RenderInstanceNode* instance() {
    return res::createRenderInstance(res::ResRef(), res::ResRef(), "r", 0, nullptr);
  }
  // Counts messages that contain the text, so a test can demand exactly one report and not merely
  // some.
  size_t reported(const std::string& text) const {
    return size_t(std::count_if(capture.messages.begin(), capture.messages.end(),
                                [&](const auto& m) { return m.text.find(text) != std::string::npos; }));
  }

  // As a member of the fixture it exists before SetUp runs, so it is in place while the machine
  // starts.
  crvn::test::MessageCapture capture;
};

TEST_F(RenderRefNatives, BoneIdsIgnoreCaseAndANullNameMakesNoRecord) {
  res::RenderInstanceNode* node = instance();
  // The probe gives -1 when "Wheel" and "wheel" differ, else the id for a null name, which must be
  // 0.
  EXPECT_EQ(call("sameIds", "(I)I", {node->id()}), 0u);
  int records = 0;
  for (auto* b = node->part().firstBone(); b; b = static_cast<res::BoneRecord*>(b->next(kChain1))) ++records;
  // Two spellings and one null name leave one record; a second would mean that case counted or
  // that null made a bone.
  EXPECT_EQ(records, 1);
}

TEST_F(RenderRefNatives, CreationMakesTheRootBoneAndANullTypeIsAConflict) {
  res::ResourceNode* parent = addNode(res::RESOURCE_TEXTURE);
  res::ResourceNode* type = addNode(res::RESTYPE_RENDER_OBJECT);
  // The script returns the id of its new handle. The cast gives null both for an id that finds no
  // node and for a node of another kind.
  auto* made = dynamic_cast<res::RenderInstanceNode*>(
      engine.findNode(call("create", "(II)I", {parent->id(), type->id()})));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), parent);
  EXPECT_NE(made->part().findBone("bone00"), nullptr);
  EXPECT_EQ(made->part().renderType.target(), type);
  EXPECT_EQ(call("createWithoutType", "(I)I", {parent->id()}), 0u);
  // The text stops before the line number, so moving code in the natives does not break the test.
  EXPECT_EQ(reported("Reference conflict (.\\Game\\Natives@"), 1u);
  // The parent still has the single child of the first call; the refused call added none.
  EXPECT_EQ(parent->firstChild()->nextSibling(), nullptr) << "nothing more made";
}

// The probe answers 1 only when the position is null and all three angles are zero.
TEST_F(RenderRefNatives, AnEmptyHandleReadsNullAndZeros) { EXPECT_EQ(call("emptyReads", "()I"), 1u); }

TEST_F(RenderRefNatives, TheThreeSetMatrixFormsPlaceBones) {
  res::RenderInstanceNode* node = instance();
  res::RenderInstanceNode* leader = instance();
  call("place", "(II)V", {node->id(), leader->id()});
  res::RenderInstancePart& p = node->part();
  const res::BoneRecord* root = p.findBone("bone00");
  const res::BoneRecord* second = p.findBone("bone01");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(second, nullptr);
  // The script's z of 3 is stored as 30, ten units for one. The last call of the probe places the
  // root at the same position, so the value holds after it too.
  EXPECT_FLOAT_EQ(root->local.m[3][2], 30);
  EXPECT_NE(root->local.m[0][0], 1.0f) << "turned by the yaw";
  // The form with a bone id fills the attached handle; the form with a bone name fills the
  // followed handle and keeps the name.
  EXPECT_EQ(second->attached.target(), leader);
  EXPECT_EQ(root->followed.target(), leader);
  EXPECT_STREQ(root->followedBone, "hand");
  call("followNoName", "(II)I", {node->id(), leader->id()});
  EXPECT_STREQ(root->followedBone, "") << "a null name clears the named attachment";
  // The root was the one bone following by name, so the flag of the whole part goes with it.
  EXPECT_EQ(p.flags & res::RNF_FOLLOW_BONES, 0u);
}

TEST_F(RenderRefNatives, SetMatrixOnNodesOfOtherTypesChangesNothing) {
  GameTypeNode* type = addType(new RecorderKind);
  res::ResourceNode* viewport = res::createViewportNode(0, 0, 0, 0, 1, 1);
  res::RenderInstanceNode* leader = instance();
  // A game object, a texture and a viewport each go through all three setMatrix forms of the
  // probe; none has bone records to change.
  for (res::ResourceNode* node : {static_cast<res::ResourceNode*>(addObject(type)), addNode(res::RESOURCE_TEXTURE),
                                  viewport}) {
    const uint32_t flags = node->flags();
    call("place", "(II)V", {node->id(), leader->id()});
    EXPECT_EQ(node->flags(), flags) << node->type();
  }
  // The node given as target gains no record either, not even for the name "hand".
  EXPECT_EQ(leader->part().firstBone(), nullptr);
  // Made directly and not through addNode, so the test deletes it itself.
  delete viewport;
}

}  // namespace
}  // namespace game::test
