/*
 * Runs the resource natives from script source: a class of small static probes does each job in
 * script and returns an id or a text, which the tests compare with the engine's own nodes. The
 * fixture writes a pack with a mesh folder and a texture folder, then starts the machine with the
 * probes. Besides the returned value, tests look at the node tree, node counts and reports, since
 * a refused call should leave no node behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/game_world.h"
#include "render/scene/gfx_engine.h"
#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/resource_types.h"
#include "script/natives/native_test.h"

namespace script::test {
namespace {

// Each probe takes node ids and answers ids (-1 for a null result) or texts.
const char* const kRefs =
    "package t;\n"
    "import java.lang.Matrix;\n"
    "import java.util.BoneAssign;\n"
    "import java.util.resource.ResourceRef;\n"
    "import java.util.resource.RenderType;\n"
    "import java.sound.SfxRef;\n"
    "public class Refs {\n"
    "  static ResourceRef at(int id) { ResourceRef r = new ResourceRef(); r.set(id); return r; }\n"
    "  static int idOf(ResourceRef r) { return r == null ? -1 : r.id(); }\n"
    "  static ResourceRef unbound() { ResourceRef r = new ResourceRef(); r.deleteNative(); return r; }\n"
    "  public static int setFrom(int id) { ResourceRef r = at(7); r.set(at(id)); return r.id(); }\n"
    "  public static int setFromNull() { ResourceRef r = at(7); r.set((ResourceRef) null); return r.id(); }\n"
    "  public static int setFromUnbound() { ResourceRef r = at(7); r.set(unbound()); return r.id(); }\n"
    "  public static int byName(String pack, int index) {\n"
    "    ResourceRef r = new ResourceRef(); r.set(pack, index); return r.id(); }\n"
    "  public static int parentOf(int id) { return idOf(at(id).getParent()); }\n"
    "  public static int firstChildOf(int id) { return idOf(at(id).getFirstChild()); }\n"
    "  public static int nextOf(int id) { return idOf(at(id).getNextChild()); }\n"
    "  public static int nextOfUnbound() { return idOf(unbound().getNextChild()); }\n"
    "  public static int resIdOf(int id) { return at(id).getResID(); }\n"
    "  public static String libOf(int id) { return at(id).getLibName(); }\n"
    "  public static String aliasOf(int id) { return at(id).getAlias(); }\n"
    "  public static int setParent(int id, int parent) { at(id).setParent(at(parent)); return 0; }\n"
    "  public static int makeTexture(int id, String file) {\n"
    "    ResourceRef r = at(id); ResourceRef m = r.makeTexture(null, file); return m == null ? -1 : r.id(); }\n"
    "  public static int makeRT(int w, int h, int f) {\n"
    "    ResourceRef r = new ResourceRef(); return idOf(r.makeRTTexture(w, h, f)); }\n"
    "  public static String filenameOf(int id) { return at(id).filename(); }\n"
    "  public static int duplicateRenderType(int id) {\n"
    "    RenderType t = new RenderType(); t.set(id); RenderType c = t.duplicate(); return c == null ? -1 : c.id(); }\n"
    "  public static int duplicateSound(int id) {\n"
    "    SfxRef s = new SfxRef(); s.set(id); ResourceRef c = s.duplicate();\n"
    "    return c instanceof SfxRef ? c.id() : -1; }\n"
    "  public static int duplicateBones(int id, String name) {\n"
    "    BoneAssign[] bones = new BoneAssign[3];\n"
    "    bones[0] = new BoneAssign(name, null);\n"
    "    bones[2] = new BoneAssign(\"hip\", new Matrix());\n"
    "    return idOf(at(id).duplicateMesh(bones)); }\n"
    "  public static int duplicateNoBones(int id) { return idOf(at(id).duplicateMesh(null)); }\n"
    "  public static int hasAlpha(int id) { return at(id).hasAlpha(); }\n"
    "  public static int destroy(int id) { at(id).destroy(); return 0; }\n"
    "  public static int create(int parent) {\n"
    "    ResourceRef r = new ResourceRef(); ResourceRef m = r.create(at(parent), \"x\"); return idOf(m); }\n"
    "  public static int cache(int id) { return at(id).cache(); }\n"
    "}\n";

class ResourceRefNatives : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    // Written before start, so the pack is there to be looked up afterwards. Index 8 matters: it
    // is where makeTexture and makeRTTexture look for their folder, and without a texture node
    // there they would have an empty parent.
    writePack("system.rpk",
              "node 7 type=RESOURCE_MESH name=meshes\n"
              "node 8 type=RESOURCE_TEXTURE name=textures\n");
    start({{"t.Refs", kRefs}});
    meshFolder = engine.findByName("system.rpk", 7);
    textureFolder = engine.findByName("system.rpk", 8);
  }
  Ref str(const char* text) { return vm->newString(text); }
  // Narrows each 16-bit unit to a char, so it suits ASCII results only. A null reference reads as
  // "<null>", which keeps it apart from an empty string.
  std::string textOf(uint32_t ref) {
    const StringEntry* e = vm->stringOf(ref);
    if (!e) return "<null>";
    std::string out;
    for (char16_t c : std::u16string(e->text)) out += char(c);
    return out;
  }
  // The result is signed so that -1 can stand for a null object; that is why expected ids are cast
  // to int32_t in the comparisons.
  int32_t runInt(const char* method, const char* descriptor, std::vector<uint32_t> args) {
    return int32_t(run("t.Refs", method, descriptor, std::move(args)));
  }
  bool reported(const std::string& text) const {
    for (const std::string& r : reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  res::ResourceId meshFolder = 0, textureFolder = 0;
};

TEST_F(ResourceRefNatives, HandlesPointAtOtherHandlesAndPackIndices) {
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  EXPECT_EQ(runInt("setFrom", "(I)I", {mesh->id()}), int32_t(mesh->id()));
  // The probe first points its handle at id 7, so 0 here shows that null cleared the handle and
  // not that it was empty all along.
  EXPECT_EQ(runInt("setFromNull", "()I", {}), 0);
  EXPECT_EQ(runInt("setFromUnbound", "()I", {}), 0);
  EXPECT_EQ(runInt("byName", "(Ljava.lang.String;I)I", {str("system.rpk"), 7}), int32_t(meshFolder));
  // 0x10007 has 7 in its lower 16 bits. Added to a pack's base it would reach into the next pack,
  // so it has to be refused instead of finding a node.
  EXPECT_EQ(runInt("byName", "(Ljava.lang.String;I)I", {str("system.rpk"), 0x10007}), 0) << "no spill into the pack";
  EXPECT_EQ(runInt("resIdOf", "(I)I", {textureFolder}), 8);
  EXPECT_EQ(textOf(run("t.Refs", "libOf", "(I)Ljava.lang.String;", {textureFolder})), "system.rpk");
  res::NodeInfo info;
  info.type = res::RESOURCE_TEXTURE;
  info.id = engine.allocId();
  // The name has 40 characters, of which the node keeps the first 31, as the expected text below
  // shows.
  info.name = "a name longer than thirty-one characters";
  res::ResourceNode* named = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  EXPECT_EQ(textOf(run("t.Refs", "aliasOf", "(I)Ljava.lang.String;", {named->id()})),
            "a name longer than thirty-one c");
  // A node made at run time belongs to no pack, and its empty pack name reaches the script as
  // null.
  EXPECT_EQ(textOf(run("t.Refs", "libOf", "(I)Ljava.lang.String;", {mesh->id()})), "<null>");
}

TEST_F(ResourceRefNatives, TreeWalksAnswerNullAtTheEnds) {
  res::ResourceNode* top = addNode(res::INSTANCE_RENDER);
  res::ResourceNode* first = addNode(res::INSTANCE_RENDER, 0, top);
  res::ResourceNode* last = addNode(res::INSTANCE_RENDER, 0, top);
  EXPECT_EQ(runInt("parentOf", "(I)I", {first->id()}), int32_t(top->id()));
  // The root has no parent, so the walk has to end in null instead of an object with id 0, which
  // the probe would answer as 0.
  EXPECT_EQ(runInt("parentOf", "(I)I", {engine.root()->id()}), -1);
  EXPECT_EQ(runInt("firstChildOf", "(I)I", {top->id()}), int32_t(first->id()));
  EXPECT_EQ(runInt("nextOf", "(I)I", {first->id()}), int32_t(last->id()));
  EXPECT_EQ(runInt("nextOf", "(I)I", {last->id()}), -1);
  // Must stay ahead of the unbound call: reaching the end of a list is quiet, whereas the missing
  // handle below is reported and would make this check fail.
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(runInt("nextOfUnbound", "()I", {}), -1);
  EXPECT_TRUE(reported("Reference conflict (.\\Script\\Natives\\java_util_resource@"));
}

TEST_F(ResourceRefNatives, MadeTexturesNameTheirFileAndRefuseInjectedLines) {
  res::ResourceNode* mesh = addNode(res::RESOURCE_MESH);
  const uint32_t nodes = engine.nodeCount();
  EXPECT_EQ(runInt("makeTexture", "(ILjava.lang.String;)I", {mesh->id(), str("missing.jpg")}), -1);
  // The file is really created under this name, so the refusal comes from the control character
  // test and not from the check that the file exists.
  writeFile("a.jpg\r\nflags 0x100", "x");
  EXPECT_EQ(runInt("makeTexture", "(ILjava.lang.String;)I", {mesh->id(), str("a.jpg\r\nflags 0x100")}), -1);
  // Neither the missing file nor the refused name may leave a node in the tree.
  EXPECT_EQ(engine.nodeCount(), nodes) << "no node made";
  ASSERT_FALSE(reports().empty());

  writeFile("pic.jpg", "x");
  // The handle starts on the mesh and the probe returns its id afterwards, so a new id shows that
  // the receiver itself was moved to the texture.
  const int32_t made = runInt("makeTexture", "(ILjava.lang.String;)I", {mesh->id(), str("pic.jpg")});
  res::ResourceNode* texture = engine.findNode(res::ResourceId(made));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->type(), uint32_t(res::RESOURCE_TEXTURE));
  // The probe passes a null parent, which selects the folder at index 8.
  EXPECT_EQ(texture->parent()->id(), textureFolder);
  // Round trip: the name is written into the creation text by makeTexture and read back from it by
  // filename.
  EXPECT_EQ(textOf(run("t.Refs", "filenameOf", "(I)Ljava.lang.String;", {texture->id()})), "pic.jpg");
}

TEST_F(ResourceRefNatives, RenderTargetsNeedASize) {
  const int32_t made = runInt("makeRT", "(III)I", {256, 128, 1});
  res::ResourceNode* target = engine.findNode(res::ResourceId(made));
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->loaded());
  // 256 is the flag word that the native passes for render targets.
  EXPECT_NE(target->flags() & 256u, 0u);
  // The graphics engine records the last request, which shows that the node's id and the format
  // arrived unchanged.
  EXPECT_EQ(GfxEngine::instance().lastRenderTarget().nodeId, target->id());
  EXPECT_EQ(GfxEngine::instance().lastRenderTarget().format, 1);
  const uint32_t nodes = engine.nodeCount();
  EXPECT_EQ(runInt("makeRT", "(III)I", {0, 128, 1}), -1);
  // The arguments travel as unsigned words and arrive as -1 for both sides, so this covers the
  // negative case next to the zero above.
  EXPECT_EQ(runInt("makeRT", "(III)I", {uint32_t(-1), uint32_t(-1), 1}), -1);
  EXPECT_EQ(engine.nodeCount(), nodes);
  EXPECT_TRUE(reported("makeRTTexture"));
}

TEST_F(ResourceRefNatives, CopiesKeepTheReceiversClass) {
  res::ResourceNode* type = addNode(res::RESTYPE_RENDER_OBJECT);
  const int32_t copy = runInt("duplicateRenderType", "(I)I", {type->id()});
  EXPECT_NE(copy, -1);
  // A render object is truly copied, so the copy has an id of its own.
  EXPECT_NE(res::ResourceId(copy), type->id());
  res::ResourceNode* sound = addNode(res::RESOURCE_SOUND);
  // A sound cannot be copied: the result shares the node, and the refusal shows up as a report.
  // The probe answers -1 unless the copy is an SfxRef, so this line also checks the class.
  EXPECT_EQ(runInt("duplicateSound", "(I)I", {sound->id()}), int32_t(sound->id())) << "shared";
  EXPECT_TRUE(reported("Cannot duplicate res.type 6"));
}

TEST_F(ResourceRefNatives, MeshCopiesSkipNullBonesAndKeepUtf8Names) {
  res::ResourceNode* texture = addNode(res::RESOURCE_TEXTURE);
  // A null array means no copy even for a mesh; here the node is a texture, so both calls have to
  // return the node they were given.
  EXPECT_EQ(runInt("duplicateNoBones", "(I)I", {texture->id()}), int32_t(texture->id()));
  // The name holds a two-byte UTF-8 character, so it has more bytes than characters. A length
  // mixed up between the two would cut it short and the bone would not be found.
  EXPECT_EQ(runInt("duplicateBones", "(ILjava.lang.String;)I", {texture->id(), str("B\xC3\xBCgel")}),
            int32_t(texture->id()))
      << "no mesh: shared";
  EXPECT_EQ(runInt("hasAlpha", "(I)I", {addNode(res::RESOURCE_MESH)->id()}), 0);

  writeFile("m.scx", "mesh");
  res::ResRef root;
  root.setNode(engine.root());
  auto* mesh = static_cast<res::MeshNode*>(res::createMeshNode(root, "m.scx"));
  // The mesh has to be loaded before its bones can be replaced below, because the part has no mesh
  // until then.
  ASSERT_EQ(mesh->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  ASSERT_NE(mesh->part().mesh(), nullptr);
  Mat44 moved = Mat44::identity();
  // Gives the source bones a matrix that is neither identity nor zero, so that a bone left
  // unchanged in the copy can be told from an assigned one.
  moved.m[3][0] = 5;
  mesh->part().mesh()->bones = {{"B\xC3\xBCgel", moved}, {"hip", moved}};
  // The probe's array has three elements with a null in the middle, so the hip bone arrives as the
  // second assignment from the third place.
  const int32_t made = runInt("duplicateBones", "(ILjava.lang.String;)I", {mesh->id(), str("B\xC3\xBCgel")});
  auto* copy = dynamic_cast<res::MeshNode*>(engine.findNode(res::ResourceId(made)));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->part().mesh(), nullptr);
  const auto& bones = copy->part().mesh()->bones;
  // The source had 5 here. The 0, together with the 1 on the diagonal, shows that the null matrix
  // became the identity.
  EXPECT_EQ(bones[0].bind.m[3][0], 0.0f) << "the whole UTF-8 name found; a null matrix is the identity";
  EXPECT_EQ(bones[0].bind.m[0][0], 1.0f);
  // The source had 1 here, so 0 can only come from the script's new Matrix, which is passed on as
  // it is and not replaced by the identity.
  EXPECT_EQ(bones[1].bind.m[0][0], 0.0f) << "a new Matrix is zero";
}

TEST_F(ResourceRefNatives, OnlyDynamicNodesAreDestroyed) {
  GameWorld& world = GameWorld::instance();
  // The two counters are added up, so the test does not depend on which of them a destroyed node
  // is counted in.
  const int32_t queued = world.deleteDynamicCount + world.deleteCount;
  runInt("destroy", "(I)I", {textureFolder});
  EXPECT_EQ(world.deleteDynamicCount + world.deleteCount, queued);
  EXPECT_NE(engine.findNode(textureFolder), nullptr);
  res::ResourceNode* dynamic = addNode(res::RESOURCE_MESH);
  runInt("destroy", "(I)I", {dynamic->id()});
  EXPECT_EQ(world.deleteDynamicCount + world.deleteCount, queued + 1);
  // Destroying queues the node first; the queue is emptied here so that nothing is left pending
  // for later.
  world.flushDeletions();
}

// Notes each parent change it is told about as a pair of old and new parent, so a test can check
// both the number of calls and their direction.
class ParentKind : public game::test::RecorderKind {
public:
  void setParent(GameTypeInstance*, const res::ResRef& newParent, const res::ResRef& previous) override {
    moves.push_back({previous.target(), newParent.target()});
  }
  std::vector<std::pair<res::ResourceNode*, res::ResourceNode*>> moves;
};

TEST_F(ResourceRefNatives, AMovedGameObjectTellsItsKindOnce) {
  auto* kind = new ParentKind;
  GameInstanceNode* object = addObject(addType(kind));
  res::ResourceNode* before = object->parent();
  res::ResourceNode* after = addNode(res::INSTANCE_GAME);
  // Setting the parent a node already has is no move, so the kind must hear nothing. This runs
  // before the real move, while the list is still empty.
  runInt("setParent", "(II)I", {object->id(), before->id()});
  EXPECT_TRUE(kind->moves.empty()) << "the current parent";
  runInt("setParent", "(II)I", {object->id(), after->id()});
  ASSERT_EQ(kind->moves.size(), 1u);
  EXPECT_EQ(kind->moves[0].first, before);
  EXPECT_EQ(kind->moves[0].second, after);
  // The moved object is added at the end of its new parent's children.
  EXPECT_EQ(after->lastChild(), object);
  // Comes last, after all reads of the recorded moves and of the object itself.
  destroyObject(object);
}

// Every node type gets an empty, loaded node that survives what scripts do with it.
TEST_F(ResourceRefNatives, CreatedNodesOfEveryTypeAreUsable) {
  // Relies on the type values being numbered without a break from the first to the last; values
  // that cannot be registered are skipped.
  for (uint32_t type = res::INSTANCE_GAME; type <= res::RESTYPE_RENDERERLIST; ++type) {
    if (!res::typeRegistrable(type)) continue;
    // create copies the type from its parent, so a parent of each type is enough to get a node of
    // each type.
    res::ResourceNode* parent = addNode(type);
    const int32_t made = runInt("create", "(I)I", {parent->id()});
    res::ResourceNode* node = engine.findNode(res::ResourceId(made));
    ASSERT_NE(node, nullptr) << type;
    EXPECT_EQ(node->type(), type);
    EXPECT_EQ(node->parent(), parent);
    EXPECT_TRUE(node->loaded()) << type;
    EXPECT_EQ(node->detail, 1.0f);
    EXPECT_NE(node->flags() & res::RIF_UPDATEABLE, 0u);
    EXPECT_GE(node->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0) << type;
    // These nodes have no creation text, so they have no file name. The call must cope with the
    // absent data block.
    EXPECT_EQ(textOf(run("t.Refs", "filenameOf", "(I)Ljava.lang.String;", {node->id()})), "<null>");
    // The answer is ignored on purpose: this call and the copy, unload and destroy after it have
    // to get through on an empty node of any type.
    runInt("cache", "(I)I", {node->id()});
    res::ResRef copy, source;
    source.setNode(node);
    copy.duplicate(source);
    // The copy is released before the node is unloaded and destroyed.
    copy.release();
    node->unload(1);
    runInt("destroy", "(I)I", {node->id()});
    GameWorld::instance().flushDeletions();
  }
  // Id 0 gives the probe a parent handle that exists but is empty, which create has to treat like
  // no parent at all.
  EXPECT_EQ(runInt("create", "(I)I", {0}), -1) << "no parent";
}

}  // namespace
}  // namespace script::test
