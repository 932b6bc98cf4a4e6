/*
 * Drives render type nodes through packs written on the spot: a helper writes a few resource
 * lines, finds the pack's first node by local id and locks it, so the lines are parsed before the
 * test looks at the part. The tests then check the parsed fields and flags, and what cloning,
 * unloading and swapping a resource leave behind. Each helper call makes a new pack in the same
 * engine, so one test can hold several independent nodes. Chunk data take another path and are
 * handed straight to the node's load after an unload.
 */
#include "resources/render_type_node.h"

#include <gtest/gtest.h>

#include <string>

#include "render/scene/render_type.h"
#include "resources/resources_test_support.h"

namespace res {
namespace {

// Node 1 of a pack of its own holds the lines; nodes 2 and 3 are textures, 4 a mesh.
class RenderTypeNodeTest : public test::EngineTest {
protected:
  // The render type cache is emptied while the engine still exists, so that no entry outlives the
  // nodes it was made for.
  void TearDown() override {
    RenderType::clearCache();
    EngineTest::TearDown();
  }
  // Answers the node locked and loaded. The counter gives each pack its own name (0.rpk, 1.rpk),
  // because a name seen before would find the engine's existing slot instead of the new lines.
  RenderTypeNode* node(const std::string& lines, uint32_t nodeFlags = 0) {
    const std::string pack = std::to_string(packs_++) + ".rpk";
    writePack(pack, "node 1 type=RESTYPE_RENDER_OBJECT\n" + lines +
                        "node 2 type=RESOURCE_TEXTURE\nnode 3 type=RESOURCE_TEXTURE\nnode 4 type=RESOURCE_MESH\n");
    auto* found = dynamic_cast<RenderTypeNode*>(engine.findNode(engine.findByName(pack.c_str(), 1)));
    EXPECT_NE(found, nullptr);
    if (found) {
      // Flags go on before the lock, since the lock sets off the loading that reads them.
      found->orFlags(nodeFlags);
      EXPECT_EQ(found->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
    }
    return found;
  }
  RenderTypePart& part(const std::string& lines) { return node(lines)->part(); }
  // Local ids repeat from pack to pack, so the id is resolved in the pack of the given node.
  ResourceNode* sibling(const RenderTypeNode* of, uint32_t local) {
    return engine.findNode(engine.findByName(engine.packName(of->id()), local));
  }

private:
  int packs_ = 0;
};

// The masks share bits: 0x30000 contains 0x20000, and 0xB0000 contains both. The set column
// therefore demands the whole mask, and the clear column that not one bit of it is left, as when a
// centre is given without a texture.
TEST_F(RenderTypeNodeTest, ShadowFlags) {
  struct Case {
    const char* lines;
    uint32_t set, clear;
  } cases[] = {
      {"> shd_center 1 2 3\n", 0, RTF_PROJECTED_SHADOW},
      {"> shd_center 1 2 3\n> shd_texture 2\n", RTF_PROJECTED_SHADOW | RTF_SHADOW_TEXTURE, 0},
      {"> shd_texture 2\n> shd_radiosity 1\n", RTF_RADIOSITY_SHADOW, 0},
      {"> shd_radiosity 0\n", 0, RTF_RADIOSITY_SHADOW},
      {"> shd_vbase 1 0 0\n", RTF_SHADOW_VECTORS, 0},
  };
  for (const Case& c : cases) {
    const RenderTypePart& p = part(c.lines);
    EXPECT_EQ(p.flags & c.set, c.set) << c.lines;
    EXPECT_EQ(p.flags & c.clear, 0u) << c.lines;
  }
  // Lengths are scaled by ten on parsing (3 becomes 30, 0.5 becomes 5), while texture coordinates
  // are taken as they are.
  const RenderTypePart& p = part("> shd_texture 2\n> shd_center 1 2 3\n> shd_radius 0.5\n> shd_uv 1 2 3 4\n");
  EXPECT_EQ(p.shadowCentre.z, 30.0f);
  EXPECT_EQ(p.shadowRadius, 5.0f);
  EXPECT_EQ(p.shadowUV[3], 4.0f);
  EXPECT_EQ(p.shadowDirU.x, 10.0f) << "defaults kept";
  EXPECT_EQ(p.shadowDirV.z, 10.0f);
  EXPECT_NE(p.shadowTexture.target(), nullptr);
}

// The length is kept apart from the direction and scaled by ten: (0, 3, 0) gives the unit vector
// (0, 1, 0) and length 30. A zero vector has no direction, yet its line still sets the vectors
// flag.
TEST_F(RenderTypeNodeTest, TheUpVectorIsNormalisedAndAZeroOneStaysZero) {
  const RenderTypePart& up = part("> shd_vup 0 3 0\n");
  EXPECT_EQ(up.shadowUp.y, 1.0f);
  EXPECT_EQ(up.shadowUp.x, 0.0f);
  EXPECT_EQ(up.shadowUpLength, 30.0f);
  const RenderTypePart& zero = part("> shd_vup 0 0 0\n");
  EXPECT_EQ(zero.shadowUp.x, 0.0f);
  EXPECT_EQ(zero.shadowUp.y, 0.0f);
  EXPECT_EQ(zero.shadowUp.z, 0.0f);
  EXPECT_EQ(zero.shadowUpLength, 0.0f);
  EXPECT_NE(zero.flags & RTF_SHADOW_VECTORS, 0u);
}

TEST_F(RenderTypeNodeTest, ASpriteAfterAParticleKeepsTheParticleSystem) {
  writeFile("fire.psys", "sparks");
  const RenderTypePart& p = part("> particle fire.psys\n> sprite glow\n");
  ASSERT_NE(p.particleSystem, nullptr);
  EXPECT_EQ(p.particleSystem->bytes.size(), 6u);
  EXPECT_EQ(p.flags & (RTF_SPRITE | RTF_PARTICLES), RTF_SPRITE | RTF_PARTICLES);
  EXPECT_STREQ(p.spriteName, "glow");
  // Of 40 characters 31 stay, as the last of the 32 bytes is needed for the terminator.
  const std::string longName(40, 's');
  EXPECT_EQ(std::string(part("> sprite " + longName + "\n").spriteName), std::string(31, 's'));
}

// A chunk is a four-character tag, a four-byte length with the low byte first, and that many bytes
// of content. A tag alone is just four bytes and builds nothing.
TEST_F(RenderTypeNodeTest, ChunksAndDataOfFourBytesOrLess) {
  RenderTypeNode* n = node("> lod_bias 0.5\n");
  n->unload(0);
  const uint8_t four[] = {'P', 'S', 'Y', 'S'};
  n->load(four, sizeof four, 1);
  EXPECT_EQ(n->part().particleSystem, nullptr);
  EXPECT_EQ(n->part().flags, 0u);
  n->unload(0);
  const uint8_t chunks[] = {'P', 'S', 'Y', 'S', 2, 0, 0, 0, 'a', 'b', 'S', 'K', 'E', 'L', 1, 0, 0, 0, 'k',
                            'S', 'K', 'I', 'D', 1, 0, 0, 0, 'm'};
  n->load(chunks, sizeof chunks, 1);
  const RenderTypePart& p = n->part();
  ASSERT_NE(p.particleSystem, nullptr);
  ASSERT_NE(p.skeleton, nullptr);
  EXPECT_EQ(p.skeleton->text(), "k");
  ASSERT_NE(p.skidmark, nullptr);
  // Exact equality also shows that the skeleton chunk sets no flag.
  EXPECT_EQ(p.flags, RTF_PARTICLES | RTF_SKIDMARK);
}

// Textures keep the order of their lines, not of their ids: 3 comes before 2. The skidmark line
// names no texture and gets the id of entry 0.
TEST_F(RenderTypeNodeTest, TexturesInLineOrderAndTheSkidmarkTakesTheFirst) {
  writeFile("tyre.skid", "marks");
  RenderTypeNode* n = node("> texture 3\n> texture 2\n> skidmark tyre.skid\n> mesh 4\n> numbones 7\n");
  const RenderTypePart& p = n->part();
  ASSERT_EQ(p.textureCount, 2);
  EXPECT_EQ(p.textures[0].target(), sibling(n, 3));
  EXPECT_EQ(p.textures[1].target(), sibling(n, 2));
  ASSERT_NE(p.skidmark, nullptr);
  EXPECT_EQ(p.skidmark->textureId, sibling(n, 3)->id());
  EXPECT_EQ(p.mesh.target(), sibling(n, 4));
  EXPECT_EQ(p.boneCount, 7);
  EXPECT_EQ(p.flags, RTF_SKIDMARK);
}

TEST_F(RenderTypeNodeTest, TextureLinesBeyondTheLimitAreIgnoredWithAWarning) {
  std::string lines;
  // The bound is inclusive, so 1025 lines are written, one more than is kept.
  for (int i = 0; i <= kMaxTextureLines; ++i) lines += "> texture 2\n";
  crvn::test::MessageCapture capture;
  EXPECT_EQ(part(lines).textureCount, kMaxTextureLines);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find("more than 1024 textures"), std::string::npos);
}

// A flag follows a definition that was really read, so the missing files leave the flags at 0. The
// skeleton's file name is kept even then.
TEST_F(RenderTypeNodeTest, FilesThatCannotBeReadLeaveTheirFieldsEmpty) {
  const RenderTypePart& p = part("> skeleton no.skel\n> particle no.psys\n> skidmark no.skid\n> welding no.weld\n");
  EXPECT_EQ(p.skeleton, nullptr);
  EXPECT_EQ(p.skeletonFile, "no.skel");
  EXPECT_EQ(p.particleSystem, nullptr);
  EXPECT_EQ(p.skidmark, nullptr);
  EXPECT_EQ(p.welding, nullptr);
  EXPECT_EQ(p.flags, 0u);
  writeFile("arc.weld", "sparks");
  writeFile("body.skel", "joints");
  const RenderTypePart& q = part("> welding arc.weld\n> skeleton body.skel\n> texture 2\n");
  ASSERT_NE(q.welding, nullptr);
  EXPECT_EQ(q.welding->text, "sparks");
  EXPECT_NE(q.welding->textureId, 0u);
  EXPECT_EQ(q.flags, RTF_WELDING);
  ASSERT_NE(q.skeleton, nullptr);
  EXPECT_EQ(q.skeleton->text(), "joints");
}

// A clone gets a skeleton object of its own with the same text, while its mesh and textures refer
// to the same nodes. The flags match the source even though the sprite name, horizon scale and
// particle system are not carried over.
TEST_F(RenderTypeNodeTest, AClone) {
  writeFile("body.skel", "joints");
  writeFile("fire.psys", "sparks");
  RenderTypeNode* n = node(
      "> mesh 4\n> texture 2\n> texture 3\n> skeleton body.skel\n> particle fire.psys\n> sprite glow\n"
      "> horizonscale 3\n> lod_bias 0.25\n> lod_amp 2\n> shd_texture 2\n> shd_center 1 1 1\n> flags 4\n");
  auto* clone = dynamic_cast<RenderTypeNode*>(n->clone());
  ASSERT_NE(clone, nullptr);
  const RenderTypePart& from = n->part();
  const RenderTypePart& to = clone->part();
  EXPECT_EQ(to.mesh.target(), from.mesh.target());
  ASSERT_EQ(to.textureCount, 2);
  EXPECT_EQ(to.textures[1].target(), from.textures[1].target());
  EXPECT_EQ(to.flags, from.flags);
  ASSERT_NE(to.skeleton, nullptr);
  EXPECT_NE(to.skeleton.get(), from.skeleton.get());
  EXPECT_EQ(to.skeleton->text(), "joints");
  EXPECT_EQ(to.shadowTexture.target(), from.shadowTexture.target());
  EXPECT_EQ(to.shadowCentre.x, 10.0f);
  EXPECT_EQ(to.lodBias, 0.25f);
  EXPECT_EQ(to.lodAmp, 2.0f);
  EXPECT_STREQ(to.spriteName, "");
  EXPECT_EQ(to.horizonScale, 0.0f);
  EXPECT_EQ(to.particleSystem, nullptr);

  // Copying onto a part that already has textures needs equal counts; the message gives the
  // target's count first, 1 against 2.
  RenderTypeNode* one = node("> texture 2\n");
  EXPECT_EQ(crvn::test::fatalText([&] { n->part().copyTo(&one->part()); }),
            "reDuplicating to invalid rendertype! (1/2)");
  RenderTypeNode* two = node("> texture 3\n> texture 3\n> sprite kept\n");
  EXPECT_EQ(n->part().copyTo(&two->part()), 1);
  EXPECT_EQ(two->part().textures[0].target(), from.textures[0].target()) << "re-pointed";
  EXPECT_STREQ(two->part().spriteName, "kept");
}

// The load uses up the request flag, which is clear afterwards. Without the flag, locking the type
// leaves its mesh unloaded.
TEST_F(RenderTypeNodeTest, LoadRecursiveLoadsTheMeshAndTheTexturesAtOnce) {
  RenderTypeNode* n = node("> mesh 4\n> texture 2\n", RIF_LOADRECURSIVE);
  EXPECT_TRUE(n->part().mesh.target()->loaded());
  EXPECT_TRUE(n->part().textures[0].target()->loaded());
  EXPECT_EQ(n->flags() & RIF_LOADRECURSIVE, 0u);
  RenderTypeNode* lazy = node("> mesh 4\n");
  EXPECT_FALSE(lazy->part().mesh.target()->loaded());
}

TEST_F(RenderTypeNodeTest, ResourcesInUseAndChangedTellTheRenderersType) {
  RenderTypeNode* n = node("> mesh 4\n> texture 2\n");
  // The renderer's object has to exist before the changes, as its refresh counter is what shows
  // them.
  const RenderType* cached = RenderType::getOrCreate(n->id(), 1);
  ResRef mesh, texture, other, none;
  mesh.setNode(sibling(n, 4));
  texture.setNode(sibling(n, 2));
  other.setNode(sibling(n, 3));
  EXPECT_EQ(n->usesResource(mesh), 1);
  EXPECT_EQ(n->usesResource(texture), 2);
  EXPECT_EQ(n->usesResource(other), 0);
  EXPECT_EQ(node("> texture 2\n")->usesResource(none), 1) << "two missing meshes are the same";
  // A change that matches nothing must not refresh; the two matching ones below add one refresh
  // each.
  EXPECT_EQ(n->changeResource(other, mesh), 0);
  EXPECT_EQ(cached->refreshes(), 0);
  EXPECT_EQ(n->changeResource(texture, other), 1);
  EXPECT_EQ(n->part().textures[0].target(), other.target());
  EXPECT_EQ(n->changeResource(mesh, texture), 1);
  EXPECT_EQ(n->part().mesh.target(), texture.target());
  EXPECT_EQ(cached->refreshes(), 2);
  n->refreshCachedType();
  EXPECT_EQ(cached->refreshes(), 3);
}

TEST_F(RenderTypeNodeTest, UnloadReleasesWhatLoadingBuiltAndKeepsTheDetail) {
  RenderTypeNode* n = node("> mesh 4\n> texture 2\n");
  n->detail = 0.5f;
  EXPECT_EQ(n->unload(0), 0);
  EXPECT_FALSE(n->loaded());
  EXPECT_EQ(n->detail, 0.5f);
  EXPECT_EQ(n->part().mesh.target(), nullptr);
  EXPECT_EQ(n->part().textureCount, 0);
}

}  // namespace
}  // namespace res
