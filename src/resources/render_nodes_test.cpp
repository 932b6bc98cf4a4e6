/*
 * Checks what mesh, texture and sound nodes make of their data. A test writes a small pack or a
 * run-time data block, locks the node and then compares the last logged request and the node's
 * part with the expected values. With LOCK_WAIT the whole load happens inside the lock call;
 * without it the test has to drive the load queue and the resource completion itself through
 * frames(). The memory counters of the scene and sound systems are globals, so the fixture sets
 * them to zero for a test to compare absolute byte counts. The later tests cover unloading,
 * copying, a stand-alone event system and the unload weight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/async_loader.h"
#include "platform/format.h"
#include "platform/timer.h"
#include "render/scene/render_memory.h"
#include "resources/mesh_node.h"
#include "resources/resources_test_support.h"
#include "resources/sound_node.h"
#include "resources/texture_node.h"
#include "sound/sound_memory.h"

namespace res {
namespace {

using crvn::test::fatalText;
using crvn::test::MessageCapture;

// Node data from pack manifests, each case in a pack of its own; the renderer's and
// the sound system's requests are read from the request log.
class RenderNodesTest : public test::EngineTest {
protected:
  // The memory counters outlive a test, so without the reset the byte counts expected below would
  // depend on which tests ran before.
  void SetUp() override {
    EngineTest::SetUp();
    AsyncLoader::instance().start();
    CompatibleResource::logRequests(true);
    scene::vertexMemory = scene::textureMemory = sound::soundMemory = 0;
    engine.setFrame(1);
  }
  // The base class tears down first, so whatever it destroys still finds a started loader.
  void TearDown() override {
    EngineTest::TearDown();
    CompatibleResource::logRequests(false);
    AsyncLoader::instance().stop();
  }

  // Node 1 of a new pack: `body` holds its data lines and chunks. Not locked.
  ResourceNode* addNode(const std::string& type, const std::string& body) {
    // The counter gives 0.rpk, 1.rpk and so on. Since the node's local id is always 1, the pack
    // name alone tells the nodes of one test apart.
    std::string pack = std::to_string(packs_++) + ".rpk";
    std::string manifest = "node 1 type=";
    manifest += type;
    manifest += "\n";
    writePack(pack, manifest + body);
    return engine.findNode(engine.findByName(pack.c_str(), 1));
  }
  // The node, locked with a wait (so read at once).
  template <typename Node>
  Node* loaded(const std::string& type, const std::string& body) {
    ResourceNode* node = addNode(type, body);
    EXPECT_NE(node, nullptr);
    if (!node) return nullptr;
    node->lock(LOCK_DEFAULT, LOCK_WAIT);
    // The cast gives null when the engine made a node of another class for this type name.
    return dynamic_cast<Node*>(node);
  }
  MeshNode* mesh(const std::string& body) { return loaded<MeshNode>("RESOURCE_MESH", body); }
  TextureNode* texture(const std::string& body) { return loaded<TextureNode>("RESOURCE_TEXTURE", body); }
  SoundNode* sound(const std::string& body) { return loaded<SoundNode>("RESOURCE_SOUND", body); }

  // A run-time node owning its data block (text lines only).
  ResourceNode* runTimeNode(uint32_t type, const std::string& text) {
    // The text goes in without the "> " that marks a data line in a manifest, because no pack
    // writer stands in between. The block is exactly as long as the text and gets no terminating
    // zero.
    NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    info.flags = RIF_UPDATEABLE;
    info.dataLength = static_cast<uint32_t>(text.size());
    info.dataBlock = allocNodeData(info.dataLength);
    std::copy(text.begin(), text.end(), info.dataBlock);
    return engine.addNode(info.id, 0, info, nullptr, nullptr);
  }
  // The result refers into the log itself, so read it before another node adds a request. With an
  // empty log it is a default request, which makes a comparison fail instead of reading past the
  // log.
  static const ResourceRequest& last() {
    static const ResourceRequest none;
    const auto& log = CompatibleResource::requestLog();
    return log.empty() ? none : log.back();
  }
  // Frames of the resource engine and of the renderer's completion until `done`.
  void frames(const std::function<bool()>& done) {
    // The condition is tested before a pass, so nothing runs if it already holds. At most 3000
    // passes of about a millisecond or more keep a stuck load from hanging the run; the caller
    // must check afterwards whether the condition was met.
    for (int i = 0; i < 3000 && !done(); ++i) {
      // Node data comes first because parsing it is what creates the file reads that the next
      // steps start and finish.
      engine.processLoadQueue();
      if (CompatibleResource::startPendingLoads()) {
        // Drains the finished reads in one pass, until finishLoad reports that none is left.
        while (CompatibleResource::finishLoad()) {
        }
      }
      CompatibleResource::endFrameLoads();
      RLSleep(1);
    }
  }

private:
  int packs_ = 0;
};

// The files named here are not written, so only the request is under test: it is logged and the
// node counts as loaded even though a missing file builds no mesh.
TEST_F(RenderNodesTest, MeshDataToRequests) {
  struct Case {
    std::string body;
    ResourceRequest::Op op;
    int kind;
    std::string file;
    int32_t slot;
    uint32_t flags;
    std::string bytes;
  };
  // An scy source adds 1 to the flags and gets slot 0 whatever the slot line says; an scx source
  // keeps its slot. Flags 16 from the data plus the 4 set by parsing give 20. SRCF replaces the
  // bytes of ISCY but not its kind, hence "ABC". The name starts at the line's eleventh character,
  // with blanks skipped there: "sourcefile    spaced.scx" gives "spaced.scx", but one extra blank
  // in front shifts the text, and " sourcefile a.scx" gives "e a.scx".
  const Case cases[] = {
      {"> sourcefile car.scy\n", ResourceRequest::kCreate, CRT_MESH_SCY, "car.scy", 0, 5, ""},
      {"> sourcefile car.scx\n> slot 3\n", ResourceRequest::kCreate, CRT_MESH_SCX, "car.scx", 3, 4, ""},
      {"> slot 3\nchunk ISCY hex=0102\nchunk SRCF hex=414243\n", ResourceRequest::kCreateFromMemory, CRT_MESH_SCY, "",
       0, 4, "ABC"},
      {"> slot 2\nchunk ISCX hex=01\n", ResourceRequest::kCreateFromMemory, CRT_MESH_SCX, "", 2, 4, "\1"},
      {"chunk ISCY hex=01\nchunk ISCX hex=\n> sourcefile a.SCY\n", ResourceRequest::kCreate, CRT_MESH_SCY, "a.SCY", 0,
       5, ""},
      {"> sourcefile    spaced.scx\n> flags 16\n", ResourceRequest::kCreate, CRT_MESH_SCX, "spaced.scx", 0, 20, ""},
      {">  sourcefile a.scx\n", ResourceRequest::kCreate, CRT_MESH_SCX, "e a.scx", 0, 4, ""},
  };
  for (const Case& c : cases) {
    MeshNode* node = mesh(c.body);
    ASSERT_NE(node, nullptr);
    const ResourceRequest& r = last();
    EXPECT_EQ(r.op, c.op) << c.body;
    EXPECT_EQ(r.kind, c.kind) << c.body;
    EXPECT_EQ(r.file, c.file) << c.body;
    EXPECT_EQ(r.extra, c.slot) << c.body;
    EXPECT_EQ(r.bytes, c.bytes) << c.body;
    // The wait in loaded() makes the read synchronous; the same data locked without it would be
    // read asynchronously.
    EXPECT_FALSE(r.async) << c.body;
    EXPECT_EQ(r.ownerId, node->id()) << c.body;
    EXPECT_EQ(node->part().flags, c.flags) << c.body;
    EXPECT_TRUE(node->loaded());
  }
}

TEST_F(RenderNodesTest, MeshBoundsAndOccluder) {
  struct Case {
    const char* line;
    BoundingVolume::Kind kind;
    Vec3 centre, extent;
    uint32_t flags;
  };
  // Two numbers span a rectangle from the origin, four give both corners, and the box lies flat at
  // height 1. "1 2" covers x 0 to 1 and z 0 to 2, so the centre is (0.5, 1, 1) and the half sizes
  // are (0.5, 0, 1). "-2 -4 2 4" covers x -2 to 2 and z -4 to 4. One number is too few: the
  // occluder stays Everything and its flag stays clear.
  const Case cases[] = {
      {"> oc_rect 1 2\n", BoundingVolume::Box, {0.5f, 1, 1}, {0.5f, 0, 1}, MESH_OCCLUDER | MESH_PARSED},
      {"> oc_rect 1\n", BoundingVolume::Everything, {0, 0, 0}, {0, 0, 0}, MESH_PARSED},
      {"> oc_rect -2 -4 2 4\n", BoundingVolume::Box, {0, 1, 0}, {2, 0, 4}, MESH_OCCLUDER | MESH_PARSED},
  };
  for (const Case& c : cases) {
    MeshNode* node = mesh(std::string(c.line) + "> sourcefile m.scx\n");
    const BoundingVolume& o = node->part().occluder;
    EXPECT_EQ(o.kind, c.kind) << c.line;
    // Centre and extent mean something only for a box, so the zeros in the row of the incomplete
    // line are not compared.
    if (c.kind == BoundingVolume::Box) {
      EXPECT_EQ(o.centre.x, c.centre.x);
      EXPECT_EQ(o.centre.y, c.centre.y);
      EXPECT_EQ(o.centre.z, c.centre.z);
      EXPECT_EQ(o.extent.x, c.extent.x);
      EXPECT_EQ(o.extent.y, c.extent.y);
      EXPECT_EQ(o.extent.z, c.extent.z);
    }
    EXPECT_EQ(node->part().flags, c.flags) << c.line;
  }
  MeshNode* sphere = mesh("> radius 7.5\n> sourcefile m.scx\n");
  EXPECT_EQ(sphere->part().bounds.kind, BoundingVolume::Sphere);
  EXPECT_EQ(sphere->part().bounds.radius(), 7.5f);
  // A radius line sets the main bounds only; the extra bounds keep their unlimited default.
  EXPECT_EQ(sphere->part().extraBounds.kind, BoundingVolume::Everything);
}

// A fatal end thrown by the test hook leaves nothing behind: neither the data read
// from a pack nor a run-time node's own block.
TEST_F(RenderNodesTest, DataWithoutFileOrChunkIsFatal) {
  // This has to be the first pack of the test, since the expected text holds the id 00000001. The
  // brackets are empty because the node has no name.
  EXPECT_EQ(fatalText([&] { mesh("> slot 1\n"); }), "Mesh without filename: 00000001 ()");
  const std::pair<uint32_t, const char*> cases[] = {{RESOURCE_MESH, "Mesh without filename: %08X (%s)"},
                                                    {RESOURCE_TEXTURE, "Texture without filename: %08X (%s)"},
                                                    {RESOURCE_SOUND, "SFX without filename: %08X (%s)"}};
  for (const auto& [type, format] : cases) {
    // A flags line alone names no file and brings no chunk. The id is allocated at run time, so
    // the expected text is formatted from the node itself.
    ResourceNode* node = runTimeNode(type, "flags 1\n");
    char text[64];
    RLFormat(text, format, node->id(), "");
    EXPECT_EQ(fatalText([&] { node->lock(LOCK_DEFAULT, LOCK_WAIT); }), text);
    // The thrown fatal end passes through lock() and leaves the node alive, so the test has to
    // delete it.
    delete node;
  }
}

TEST_F(RenderNodesTest, TextureDataToRequests) {
  struct Case {
    std::string body;
    ResourceRequest::Op op;
    int kind;
    std::string file;
  };
  // The extension picks the kind whatever its case, and flag 256 turns a DDS source into a cube
  // map. An unknown extension, or a name as short as "ab", falls back to CRT_TEXTURE_DX. The last
  // source wins: b.jpg replaces a.dds, and ITEX after IDDS gives CRT_TEXTURE_DX. SRCF is no such
  // source for the kind, which stays with the IPTX before it.
  const Case cases[] = {
      {"> flags 256\n> sourcefile sky.DDS\n", ResourceRequest::kCreate, CRT_TEXTURE_DDSCUBE, "sky.DDS"},
      {"> sourcefile sky.dds\n", ResourceRequest::kCreate, CRT_TEXTURE_DDS, "sky.dds"},
      {"> sourcefile x.ptx\n", ResourceRequest::kCreate, CRT_TEXTURE_PTX, "x.ptx"},
      {"> sourcefile ab\n", ResourceRequest::kCreate, CRT_TEXTURE_DX, "ab"},
      {"> sourcefile a.dds\n> sourcefile b.jpg\n", ResourceRequest::kCreate, CRT_TEXTURE_DX, "b.jpg"},
      {"> flags 256\nchunk IDDS hex=01\n", ResourceRequest::kCreateFromMemory, CRT_TEXTURE_DDSCUBE, ""},
      {"chunk IPTX hex=01\n", ResourceRequest::kCreateFromMemory, CRT_TEXTURE_PTX, ""},
      {"chunk IDDS hex=01\nchunk ITEX hex=02\n", ResourceRequest::kCreateFromMemory, CRT_TEXTURE_DX, ""},
      {"chunk IPTX hex=01\nchunk SRCF hex=02\n", ResourceRequest::kCreateFromMemory, CRT_TEXTURE_PTX, ""},
  };
  for (const Case& c : cases) {
    TextureNode* node = texture(c.body);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(last().op, c.op) << c.body;
    EXPECT_EQ(last().kind, c.kind) << c.body;
    EXPECT_EQ(last().file, c.file) << c.body;
    // For a texture built from a chunk the expected name is empty, so the part must not keep a
    // file name either.
    EXPECT_EQ(node->part().sourceFile, c.file) << c.body;
  }
  TextureNode* lod = texture("> lod_bias -1.5\n> lod_amp 2\n> sourcefile t.dds\n");
  EXPECT_EQ(lod->part().lodBias, -1.5f);
  EXPECT_EQ(lod->part().lodAmp, 2.0f);
}

TEST_F(RenderNodesTest, RenderTargetsAreBuiltAtOnceWithinTheCap) {
  // The rendertarget line takes precedence over the source file: the request and the part both end
  // up without a name, and no file a.dds is needed.
  TextureNode* node = texture("> sourcefile a.dds\n> rendertarget 256 256\n");
  EXPECT_EQ(last().kind, CRT_TEXTURE_RENDERTARGET);
  EXPECT_EQ(last().width, 256);
  EXPECT_EQ(last().height, 256);
  EXPECT_EQ(last().file, "");
  EXPECT_EQ(node->part().sourceFile, "");
  EXPECT_EQ(node->part().flags, TEXTURE_RENDER_TARGET);
  ASSERT_NE(node->part().texture(), nullptr);
  EXPECT_TRUE(node->part().texture()->finished());
  // A render target counts 4 bytes a pixel, so 256 by 256 adds 262144 bytes. The texture is
  // finished straight away because there is nothing to read.
  EXPECT_EQ(scene::textureMemory, 256u * 256u * 4u);

  // In turn: a zero width, a negative height, a width one above the cap of 16384, and a missing
  // height.
  for (const char* size : {"0 256", "256 -1", "16385 4", "4"}) {
    MessageCapture capture;
    // The log is counted before the lock because a refused target must not send any request;
    // last() would still show the one from the first node.
    size_t requests = CompatibleResource::requestLog().size();
    TextureNode* refused = texture(std::string("> rendertarget ") + size + "\n");
    EXPECT_EQ(CompatibleResource::requestLog().size(), requests) << size;
    EXPECT_EQ(refused->part().texture(), nullptr);
    // A refused target is loaded and yet has no texture, so loaded() alone does not tell whether
    // there is something to draw with.
    EXPECT_TRUE(refused->loaded());
    EXPECT_EQ(refused->state() & NODE_NEVER_LOAD, NODE_NEVER_LOAD);
    EXPECT_EQ(refused->detail, 0.0f);
    ASSERT_EQ(capture.messages.size(), 1u) << size;
    EXPECT_NE(capture.messages[0].text.find("(): render target"), std::string::npos);
  }
  // The cap itself is allowed: 16384 passes where 16385 was refused above.
  EXPECT_NE(texture("> rendertarget 16384 1\n")->part().texture(), nullptr);
}

// Read through the load queue: the texture's own flag makes its file read at once.
TEST_F(RenderNodesTest, TextureFlagOneReadsTheFileAtOnce) {
  ResourceNode* node = addNode("RESOURCE_TEXTURE", "> flags 1\n> sourcefile t.dds\n");
  ResourceNode* other = addNode("RESOURCE_TEXTURE", "> sourcefile u.dds\n");
  // Both locks go without LOCK_WAIT, so a synchronous read can only come from the flags line.
  node->lock(LOCK_DEFAULT, 0);
  other->lock(LOCK_DEFAULT, 0);
  frames([&] { return node->loaded() && other->loaded(); });
  ASSERT_EQ(CompatibleResource::requestLog().size(), 2u);
  // The file name picks the expected mode, so the test does not depend on which of the two nodes
  // was served first.
  for (const ResourceRequest& r : CompatibleResource::requestLog()) EXPECT_EQ(r.async, r.file == "u.dds") << r.file;
}

TEST_F(RenderNodesTest, AsynchronousReadsCompleteThroughTheFrames) {
  writeFile("m.scx", "mesh bytes");
  writeFile("t.dds", "texture bytes");
  ResourceNode* meshNode = addNode("RESOURCE_MESH", "> sourcefile m.scx\n");
  ResourceNode* textureNode = addNode("RESOURCE_TEXTURE", "> sourcefile t.dds\n");
  meshNode->lock(LOCK_DEFAULT, 0);
  textureNode->lock(LOCK_DEFAULT, 0);
  auto* m = dynamic_cast<MeshNode*>(meshNode);
  auto* t = dynamic_cast<TextureNode*>(textureNode);
  // Waiting for loaded() would be too early: it becomes true once the node's data is parsed, while
  // the file may still be unread. Detail reaches 1 only with the resource in place.
  frames([&] { return m->detail == 1.0f && t->detail == 1.0f; });
  ASSERT_NE(m->part().resource, nullptr);
  ASSERT_NE(t->part().resource, nullptr);
  EXPECT_TRUE(m->part().resource->finished());
  // The resource points back to the part inside its node, so the node's address must stay valid
  // for as long as a read can complete.
  EXPECT_EQ(m->part().resource->owner(), &m->part());
  EXPECT_EQ(t->part().resource->owner(), &t->part());
  // The counts are the lengths of the two texts: "mesh bytes" has 10 characters and "texture
  // bytes" has 13.
  EXPECT_EQ(scene::vertexMemory, 10u);
  EXPECT_EQ(scene::textureMemory, 13u);
  EXPECT_EQ(m->wantsUpdate(0), 1);
  EXPECT_TRUE(CompatibleResource::requestLog()[0].async);
  EXPECT_EQ(CompatibleResource::readingCount() + CompatibleResource::readyCount(), 0u);

  // A texture with its resource in hand needs no read of its data.
  size_t pending = engine.pendingLoads();
  // This clears only the loaded state and leaves the resource with the part, which is the
  // situation the lock has to recognise.
  t->setLoaded(0);
  t->lock(LOCK_DEFAULT, 0);
  EXPECT_EQ(engine.pendingLoads(), pending);
  EXPECT_EQ(t->flags() & RIF_IN_LOAD_QUEUE, 0u);
}

TEST_F(RenderNodesTest, AReadThatFailsLeavesTheMeshFailed) {
  MeshNode* node = dynamic_cast<MeshNode*>(addNode("RESOURCE_MESH", "> sourcefile missing.scx\n"));
  node->lock(LOCK_DEFAULT, 0);
  // The resource is null until the node's data has been parsed, so it has to be tested before
  // failed() is asked.
  frames([&] { return node->part().resource && node->part().resource->failed(); });
  ASSERT_NE(node->part().resource, nullptr);
  // An asynchronous failure leaves a resource marked as failed, while a synchronous one, as
  // checked below, leaves no resource at all. Code that looks for a usable mesh has to handle
  // both.
  EXPECT_TRUE(node->part().resource->failed());
  EXPECT_EQ(node->wantsUpdate(0), 0);
  // Read at once instead, the missing file builds nothing.
  MeshNode* now = mesh("> sourcefile missing.scx\n");
  EXPECT_EQ(now->part().resource, nullptr);
  EXPECT_EQ(now->state() & NODE_NEVER_LOAD, NODE_NEVER_LOAD);
}

// Nodes destroyed while their meshes' reads are queued, running or done but not yet
// completed: no read ever hands its bytes over afterwards (AddressSanitizer would see
// it), and the renderer's lists empty.
TEST_F(RenderNodesTest, ANodeDestroyedDuringItsReadNeverGetsTheData) {
  // Reads of 65536 bytes for 24 nodes give the loader enough work for some of them to be still
  // under way when the nodes go.
  writeFile("m.scx", std::string(1 << 16, 'm'));
  std::vector<ResourceNode*> nodes;
  for (int i = 0; i < 24; ++i) nodes.push_back(addNode("RESOURCE_MESH", "> sourcefile m.scx\n"));
  for (ResourceNode* node : nodes) node->lock(LOCK_DEFAULT, 0);
  auto allLoaded = [&] {
    return std::all_of(nodes.begin(), nodes.end(), [](ResourceNode* n) { return n->loaded(); });
  };
  // This loop runs only the load queue and not frames(), since starting and finishing the resource
  // loads here would complete the very reads that must be outstanding at the deletion.
  for (int i = 0; i < 3000 && !allLoaded(); ++i) {
    engine.processLoadQueue();
    RLSleep(1);
  }
  for (ResourceNode* node : nodes) EXPECT_TRUE(node->loaded());
  for (ResourceNode* node : nodes) delete node;
  int frameCount = 0;
  // The condition becomes true on its 21st call, so 20 passes run. They give late reads the chance
  // to arrive after their owners are gone.
  frames([&] { return ++frameCount > 20; });
  EXPECT_EQ(CompatibleResource::readingCount() + CompatibleResource::readyCount(), 0u);
  // A mesh completed for a deleted node would show up here as bytes that nobody gives back.
  EXPECT_EQ(scene::vertexMemory, 0u);
}

// A read of the node's own data that failed hands over no data: nothing is built.
TEST_F(RenderNodesTest, NoNodeDataBuildsNothing) {
  for (const char* type : {"RESOURCE_MESH", "RESOURCE_TEXTURE", "RESOURCE_SOUND"}) {
    ResourceNode* node = addNode(type, "> sourcefile a.scx\n");
    // Calling load() directly with null and length 0 imitates the failed read. The source line in
    // the pack is never parsed, so one file name serves all three types.
    node->load(nullptr, 0, 0);
    EXPECT_FALSE(node->loaded()) << type;
    EXPECT_EQ(node->state() & NODE_NEVER_LOAD, NODE_NEVER_LOAD) << type;
    // Even a waiting lock does not try again once NODE_NEVER_LOAD is set; it reports
    // kLockNotLoaded.
    EXPECT_EQ(node->lock(LOCK_DEFAULT, LOCK_WAIT), kLockNotLoaded) << type;
  }
  EXPECT_TRUE(CompatibleResource::requestLog().empty());
}

TEST_F(RenderNodesTest, UnloadRules) {
  writeFile("m.scx", "mesh");
  MeshNode* held = mesh("> sourcefile m.scx\n");
  // A reference holds a mesh even against unload(1). Once it is released, unload(0) is enough for
  // a node that came from a pack.
  held->addRef();
  EXPECT_EQ(held->unload(1), 0);
  EXPECT_TRUE(held->loaded());
  held->release();
  EXPECT_EQ(held->unload(0), 0);
  EXPECT_FALSE(held->loaded());
  EXPECT_EQ(held->part().resource, nullptr);
  EXPECT_EQ(scene::vertexMemory, 0u);

  for (uint32_t type : {RESOURCE_MESH, RESOURCE_TEXTURE, RESOURCE_SOUND}) {
    // The same file name serves all three types. The line ends in "\r\n", so the carriage return
    // must not become part of the name.
    ResourceNode* node = runTimeNode(type, "sourcefile m.scx\r\n");
    ASSERT_EQ(node->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
    node->addRef();
    bool sound = type == RESOURCE_SOUND;
    // A reference does not hold a sound, so this call would already unload it and spoil the checks
    // that follow.
    if (!sound) {
      EXPECT_EQ(node->unload(1), 0);  // in use
    }
    node->release();
    uint32_t touched = node->lastTouch();
    // Moving on by 4 frames makes the current frame differ from the last touch, so the checks
    // below can tell a fresh touch from an old one.
    engine.setFrame(engine.frame() + 4);
    // For a run-time mesh or texture unload(0) is refused with 1, and the refusal touches the node
    // with the current frame. A sound goes at once and keeps its old touch.
    EXPECT_EQ(node->unload(0), sound ? 0 : 1) << type;
    EXPECT_EQ(node->loaded(), !sound) << type;
    EXPECT_EQ(node->lastTouch(), sound ? touched : engine.frame()) << type;
    // The sound has just been unloaded, so it is locked again to give unload(1) something to drop
    // for all three types.
    node->lock(LOCK_DEFAULT, LOCK_WAIT);
    EXPECT_EQ(node->unload(1), 0);
    EXPECT_FALSE(node->loaded()) << type;
  }
}

TEST_F(RenderNodesTest, DuplicateReposesTheNamedBones) {
  writeFile("m.scx", "mesh");
  MeshNode* source = mesh("> sourcefile m.scx\n> radius 3\n");
  // Both matrices start as zeros, so the 7 in m[3][0] is the one mark that shows which matrix a
  // bone ended up with.
  Mat44 bind{}, pose{};
  pose.m[3][0] = 7;
  // The file holds no real mesh, so the bones are filled in by hand: hip is index 0 and knee is
  // index 1.
  source->part().mesh()->bones = {{"hip", bind}, {"knee", bind}};
  uint32_t nodes = engine.nodeCount();
  MeshNode* copy = source->duplicate({{"knee", pose}, {"elbow", pose}});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(last().op, ResourceRequest::kCopyWithBones);
  // Names are turned into indices of the source's bones: knee is 1, and elbow, which the source
  // lacks, becomes -1 and is passed over.
  EXPECT_EQ(last().bones, (std::vector<int>{1, -1}));
  EXPECT_EQ(engine.nodeCount(), nodes + 1);
  EXPECT_TRUE(isDynamicId(copy->id()));
  EXPECT_EQ(copy->parent(), source->parent());
  EXPECT_EQ(copy->flags() & RIF_UPDATEABLE, RIF_UPDATEABLE);
  EXPECT_TRUE(copy->loaded());
  EXPECT_EQ(copy->part().bounds.radius(), 3.0f);
  EXPECT_EQ(copy->part().flags, source->part().flags);
  ASSERT_NE(copy->part().mesh(), nullptr);
  // Only the named bone takes the new matrix; hip keeps its zeros from the source.
  EXPECT_EQ(copy->part().mesh()->bones[1].bind.m[3][0], 7.0f);
  EXPECT_EQ(copy->part().mesh()->bones[0].bind.m[3][0], 0.0f);
  ResourceNode* plain = source->clone();
  ASSERT_NE(plain, nullptr);
  // A plain clone goes the same way with an empty bone list.
  EXPECT_TRUE(last().bones.empty());

  // The mesh cannot be built: no node is left behind.
  MeshNode* missing = mesh("> sourcefile missing.scx\n");
  // Counted again, because the copy, the clone and the node with the missing file have all been
  // added since the first count.
  nodes = engine.nodeCount();
  EXPECT_EQ(missing->duplicate(std::vector<BoneAssignment>()), nullptr);
  EXPECT_EQ(engine.nodeCount(), nodes);
  std::string fault;
  EXPECT_TRUE(engine.validate(&fault)) << fault;
}

TEST_F(RenderNodesTest, AlphaKindBackupAndCopies) {
  writeFile("t.dds", "abcd");
  TextureNode* node = texture("> flags 4\n> sourcefile t.dds\n");
  TextureResource* tex = node->part().texture();
  ASSERT_NE(tex, nullptr);
  for (uint32_t format = 0; format < 16; ++format) {
    // Overwriting the format of the live surface lets one texture stand for all 16 values;
    // alphaKind reads it anew at each call.
    tex->surface()->format = format;
    bool alpha = format == 1 || format == 3 || format == 7 || format == 13;
    EXPECT_EQ(node->alphaKind(), alpha ? 1 : 0) << format;
  }
  // The third answer, 2, means that there is no texture to ask.
  EXPECT_EQ(texture("> sourcefile missing.dds\n")->alphaKind(), 2);

  ASSERT_EQ(node->backupContents(), 1);
  ASSERT_TRUE(tex->lockContents());
  // Changes the live bytes to "Xbcd", so a restore that did nothing would be noticed.
  tex->contents()[0] = 'X';
  tex->unlockContents();
  EXPECT_EQ(node->restoreContents(1), 1);
  EXPECT_EQ(std::string(tex->contents().begin(), tex->contents().end()), "abcd");
  // Restoring with 1 also drops the backup, which is why the next restore finds nothing and
  // returns 0.
  EXPECT_EQ(node->part().backup, nullptr);
  EXPECT_EQ(node->restoreContents(0), 0);

  auto* copy = dynamic_cast<TextureNode*>(node->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->part().flags, 4u);
  ASSERT_NE(copy->part().texture(), nullptr);
  EXPECT_EQ(copy->part().texture()->flags() & CompatibleResource::kClone, CompatibleResource::kClone);
  // The clone has bytes of its own: twice the 4 of "abcd" while both live, and 4 again after the
  // copy is deleted.
  EXPECT_EQ(scene::textureMemory, 8u);
  delete copy;
  EXPECT_EQ(scene::textureMemory, 4u);
}

// Meshes, textures, light and render types are copied; anything else is shared.
TEST_F(RenderNodesTest, HandleDuplicateCopiesOrShares) {
  writeFile("t.dds", "abcd");
  writeFile("s.wav", "RIFF....");
  ResRef source, h;
  source.setNode(texture("> sourcefile t.dds\n"));
  EXPECT_EQ(h.duplicate(source), 1);
  ASSERT_NE(h.target(), nullptr);
  EXPECT_NE(h.target(), source.target());
  EXPECT_EQ(h.target()->type(), uint32_t(RESOURCE_TEXTURE));
  EXPECT_TRUE(isDynamicId(h.target()->id()));
  // The copy is a separate node in the engine, so the test removes it itself before the handle is
  // used again.
  delete h.target();

  // Created only now, so that the two messages counted at the end come from the refused duplicates
  // alone.
  MessageCapture capture;
  source.setNode(sound("> sourcefile s.wav\n"));
  char shared[64];
  RLFormat(shared, "Cannot duplicate res.type 6 (id=0x%08X)!", source.target()->id());
  // The result 0 does not mean that the handle was left alone: it now refers to the source's own
  // node.
  EXPECT_EQ(h.duplicate(source), 0);
  EXPECT_EQ(h.target(), source.target());
  source.release();
  // An empty source empties the handle too, and its message shows type 0 and id 0.
  EXPECT_EQ(h.duplicate(source), 0);
  EXPECT_EQ(h.target(), nullptr);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, shared);
  EXPECT_EQ(capture.messages[1].text, "Cannot duplicate res.type 0 (id=0x00000000)!");
}

// An event system with one event, idle in cars/engine, and a parent group cars that holds one
// group and no event. It owns the event it hands out, so it must outlive its registration with the
// sound system. Freed groups are recorded for the tests to compare.
class FakeEvents : public EventSystem {
public:
  SoundEvent* loadEvent(const std::string& group, const std::string& name) override {
    ++loads;
    return group == "cars/engine" && name == "idle" ? &event : nullptr;
  }
  bool groupCounts(const std::string& group, int* events, int* groups) override {
    if (group != "cars/engine" && group != "cars") return false;
    *events = group == "cars" ? 0 : 1;
    *groups = group == "cars" ? 1 : 0;
    return true;
  }
  void freeEventData(const std::string& group) override { freed.push_back(group); }

  SoundEvent event;
  int loads = 0;
  std::vector<std::string> freed;
};

TEST_F(RenderNodesTest, SoundDataToResources) {
  writeFile("s.wav", "RIFF....");
  struct Case {
    const char* body;
    int kind;
    uint32_t value;
  };
  // The ".evt" ending decides, whatever its case, and a bare ".evt" is enough, while "evt" without
  // the dot is a sample. An event receives its flags whole, but a sample only the lowest two bits:
  // 5 becomes 1 here, and 7 becomes 3 below.
  const Case cases[] = {
      {"> sourcefile a.EVT\n", kEventKind, 0},
      {"> sourcefile .evt\n> flags 5\n", kEventKind, 5},
      {"> sourcefile evt\n", CRT_SFX, 0},
      {"> flags 5\n> sourcefile \t s.wav\n", CRT_SFX, 1},
  };
  for (const Case& c : cases) {
    SoundNode* node = sound(c.body);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->part().soundKind, c.kind) << c.body;
    EXPECT_EQ(last().kind, c.kind) << c.body;
    EXPECT_EQ(last().value, c.value) << c.body;
    EXPECT_EQ(node->part().eventResource != nullptr, c.kind == kEventKind) << c.body;
  }
  // The table's nodes are still alive, and the one that reads s.wav holds memory, so the following
  // checks compare against this base and not against zero.
  uint64_t memory = sound::soundMemory;
  SoundNode* sfx = sound("> sourcefile s.wav\n> flags 7\n> priority 2.9\n> volume 0.5\n> mindist 2\n> maxdist 30\n");
  SfxResource* r = sfx->part().sfx.get();
  ASSERT_NE(r, nullptr);
  // The priority is a whole number and 2.9 is cut, not rounded.
  EXPECT_EQ(r->priority, 2);
  EXPECT_EQ(r->volume, 0.5f);
  EXPECT_EQ(r->minDistance, 2.0f);
  EXPECT_EQ(r->maxDistance, 30.0f);
  ASSERT_NE(r->sound, nullptr);
  EXPECT_EQ(r->sound->flags, 3u);
  EXPECT_EQ(r->byteSize, 8);
  EXPECT_EQ(r->length, 0.0f);
  EXPECT_TRUE(r->finished());
  // The bytes read from the file are let go once the sound is built, though their 8 bytes remain
  // counted as the sound's size.
  EXPECT_EQ(r->data(), nullptr);
  EXPECT_EQ(sound::soundMemory, memory + 8);
  // Unlike a mesh or a texture, a sound is unloaded in spite of a reference, and its memory is
  // given back.
  sfx->addRef();
  EXPECT_EQ(sfx->unload(0), 0);
  EXPECT_FALSE(sfx->loaded());
  EXPECT_EQ(sound::soundMemory, memory);
}

TEST_F(RenderNodesTest, SoundsReadAsynchronouslyAreBuiltOnTheFrames) {
  writeFile("s.wav", "RIFFdata");
  auto* node = dynamic_cast<SoundNode*>(addNode("RESOURCE_SOUND", "> sourcefile s.wav\n> maxdist 9\n"));
  node->lock(LOCK_DEFAULT, 0);
  // The resource appears when the node's data is parsed and finishes some passes later, so the
  // pointer is tested first.
  frames([&] { return node->part().sfx && node->part().sfx->finished(); });
  ASSERT_NE(node->part().sfx, nullptr);
  EXPECT_TRUE(last().async);
  ASSERT_NE(node->part().sfx->sound, nullptr);
  EXPECT_EQ(node->part().sfx->maxDistance, 9.0f);
  EXPECT_EQ(sound::soundMemory, 8u);
}

TEST_F(RenderNodesTest, EventResourcesResolveThroughTheEventSystem) {
  MessageCapture capture;
  // Without an event system the resource is still created, but it stays unfinished and a message
  // is given.
  SoundNode* without = sound("> sourcefile cars/engine/idle.evt\n");
  ASSERT_NE(without->part().eventResource, nullptr);
  EXPECT_FALSE(without->part().eventResource->finished());
  EXPECT_TRUE(capture.has("cannot create SFXevent cars/engine/idle.evt (bufsize=0)"));

  FakeEvents events;
  SoundSystem::instance().setEventSystem(&events);
  // Backslashes are accepted as separators: this path resolves to the group cars/engine and the
  // event idle, as the freed group below confirms.
  SoundNode* node = sound("> sourcefile cars\\engine\\idle.evt\n> maxdist 40\n");
  SfxEventResource* event = node->part().eventResource.get();
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->finished());
  ASSERT_NE(event->eventPath, nullptr);
  EXPECT_EQ(event->eventPath->getEvent(&events), &events.event);
  EXPECT_EQ(event->maxDistance, 40.0f);
  node->unload(0);
  // Unloading the node frees the data of the event's whole group, not of the single event.
  EXPECT_EQ(events.freed, std::vector<std::string>{"cars/engine"});
  SoundSystem& system = SoundSystem::instance();
  // A group can be named directly or by the path of an event in it. The result is 0 on success, -3
  // for an event path in cars, which has a subgroup but no event, -2 for an unknown group, and -1
  // below, where no event system is set.
  EXPECT_EQ(system.unloadGroup("cars"), 0);
  EXPECT_EQ(system.unloadGroup("cars/engine/idle.evt"), 0);
  EXPECT_EQ(system.unloadGroup("cars/idle.evt"), -3);
  EXPECT_EQ(system.unloadGroup("boats/x.evt"), -2);
  // The fake is a local object, so it has to be detached before it goes out of scope.
  SoundSystem::instance().setEventSystem(nullptr);
  EXPECT_EQ(system.unloadGroup("cars"), -1);
  EXPECT_EQ(system.openEvent("cars/engine/idle.evt", 1), nullptr);
}

// What playing reads of a node: a sample's values, an event's volume 1 and maxdist, and
// 0 or null for a sample that is missing and for any other kind.
TEST_F(RenderNodesTest, SoundAccessorsAnswerByKind) {
  writeFile("s.wav", "RIFF....");
  FakeEvents events;
  SoundSystem::instance().setEventSystem(&events);
  const char* const sampleText = "> sourcefile s.wav\n> flags 3\n> volume 0.5\n> maxdist 30\n";
  SoundNode* sample = sound(sampleText);
  SoundNode* event = sound("> sourcefile cars/engine/idle.evt\n> flags 2\n> maxdist 40\n");
  SoundNode* empty = sound(sampleText);
  // Takes the sample away but leaves the kind and the data values, so the accessors must look at
  // the resource and not just at the kind.
  empty->part().sfx.reset();
  SoundNode* other = sound(sampleText);
  // The sample is still there, but the kind no longer says so, and all the answers have to be 0 or
  // null.
  other->part().soundKind = CRT_SFX + 2;
  // Detached before the checks: the accessors answer from what the part already holds and do not
  // need the event system.
  SoundSystem::instance().setEventSystem(nullptr);
  struct Case {
    const char* name;
    // The rows refer to the live parts, so the nodes must not be unloaded or deleted before the
    // loop is done.
    const SoundPart& part;
    float volume;
    bool sample, event;
    float maxDistance;
    uint32_t flags;
  } cases[] = {
      {"sample", sample->part(), 0.5f, true, false, 30, 3},
      {"event", event->part(), 1, false, true, 40, 2},
      {"no sample", empty->part(), 0, false, false, 0, 0},
      {"another kind", other->part(), 0, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.part.volume(), c.volume) << c.name;
    EXPECT_EQ(c.part.sample() != nullptr, c.sample) << c.name;
    EXPECT_EQ(c.part.event() != nullptr, c.event) << c.name;
    EXPECT_EQ(c.part.maxDistance(), c.maxDistance) << c.name;
    EXPECT_EQ(c.part.flags(), c.flags) << c.name;
  }
  EXPECT_EQ(sample->part().sample(), sample->part().sfx->sound);
}

TEST_F(RenderNodesTest, FlushPriorityGivesTheUnloadWeight) {
  writeFile("s.wav", "RIFF");
  struct Case {
    const char* value;
    float weight;
    bool warned;
  };
  // The weight is 1 divided by the value: 2 gives 0.5 and 1000 gives 0.001. Above 1000 it drops to
  // 0. Zero and negative values fall back to 1 with a warning, while text that is no number leaves
  // 1 without one.
  const Case cases[] = {{"2", 0.5f, false}, {"1000", 0.001f, false}, {"1001", 0.0f, false},
                        {"0", 1.0f, true},  {"-4", 1.0f, true},      {"x", 1.0f, false}};
  for (const Case& c : cases) {
    // A new capture for each row starts the message count at zero.
    MessageCapture capture;
    SoundNode* node = sound(std::string("> sourcefile s.wav\n> flushpriority ") + c.value + "\n");
    EXPECT_FLOAT_EQ(node->flushWeight(), c.weight) << c.value;
    EXPECT_EQ(capture.messages.size(), c.warned ? 1u : 0u) << c.value;
  }
}

}  // namespace
}  // namespace res
