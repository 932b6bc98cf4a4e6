/*
 * Checks how camera, light, zone, viewport and renderer-list nodes turn text lines into values,
 * and what stays or goes on copy, unload and destruction. A test hands its lines to a fixture
 * helper, which writes them into a new pack, finds the node through the engine and locks it, so
 * the load has run before the first check. The checks then read the node's part or, for viewports,
 * the list held by the GfxEngine singleton. Packs made in one test stay in the engine together,
 * and the viewport test relies on this to see two viewports on one list.
 */
#include "resources/view_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/scene/gfx_engine.h"
#include "resources/resources_test_support.h"
#include "resources/zone_nodes.h"

namespace res {
namespace {

// Node 1 of a pack of its own holds the data lines; node 2 is a texture, node 3 a mesh.
class ViewNodesTest : public test::EngineTest {
protected:
  template <typename Node>
  Node* loaded(const std::string& type, const std::string& lines) {
    // The counter starts at 0 in each test, because gtest builds a new fixture for it; the third
    // call within a test therefore makes 2.rpk.
    const std::string pack = std::to_string(packs_++) + ".rpk";
    // The lines must be empty or end in a newline, since the header of node 2 follows them
    // directly.
    writePack(pack, "node 1 type=" + type + "\n" + lines +
                        "node 2 type=RESOURCE_TEXTURE\nnode 3 type=RESOURCE_MESH\n");
    auto* node = dynamic_cast<Node*>(engine.findNode(engine.findByName(pack.c_str(), 1)));
    EXPECT_NE(node, nullptr) << type;
    // An ASSERT macro cannot stand here, as it returns no value from a function that must return
    // one; the test for null keeps the lock from running on a failed lookup.
    if (node) {
      EXPECT_EQ(node->lock(LOCK_DEFAULT, LOCK_WAIT), 0) << type;
    }
    return node;
  }
  CameraPart& camera(const std::string& lines) { return loaded<CameraNode>("RESTYPE_RENDER_CAMERA", lines)->part(); }
  LightPart& light(const std::string& lines) { return loaded<LightNode>("RESTYPE_RENDER_LIGHT", lines)->part(); }
  ZonePart& zone(const std::string& lines) { return loaded<ZoneNode>("RESTYPE_ZONE", lines)->part(); }
  ViewportNode* viewport(const std::string& lines) { return loaded<ViewportNode>("RESTYPE_MAX", lines); }

private:
  int packs_ = 0;
};

TEST_F(ViewNodesTest, CameraDefaultsAndKeys) {
  const CameraPart& none = camera("");
  EXPECT_EQ(none.aspect, 0.75f);
  EXPECT_EQ(none.aov, 90.0f);
  EXPECT_EQ(none.nearPlane, 1.0f);
  EXPECT_EQ(none.farPlane, 100.0f);
  EXPECT_EQ(none.fogStart, 0.0f);
  EXPECT_EQ(none.fogEnd, 0.0f);
  EXPECT_EQ(none.fogColour, 0u);
  EXPECT_EQ(none.occlusion, 0);
  EXPECT_EQ(none.lodAmp, 1.0f);
  EXPECT_EQ(none.rendererValues[3], 50.0f);

  const CameraPart& c = camera(
      "> aspect 1.5\n> aov 60\n> near 2\n> far 3000\n> fog_start 10\n> fog_end 20\n> fog_enable 1\n"
      "> fog_color 1 0.5 0 2\n> occlusion 3\n> ismirror 1\n> lod_bias 0.25\n> lod_amp 2\n");
  EXPECT_EQ(c.aspect, 1.5f);
  EXPECT_EQ(c.aov, 60.0f);
  EXPECT_EQ(c.nearPlane, 2.0f);
  EXPECT_EQ(c.farPlane, 3000.0f);
  EXPECT_EQ(c.fogStart, 10.0f);
  EXPECT_EQ(c.fogEnd, 20.0f);
  EXPECT_EQ(c.fogEnable, 1.0f);
  EXPECT_EQ(c.fogColour, 0xFFFF7F00u);  // alpha clamped to 1, 0.5 x 255 cut to 127
  EXPECT_EQ(c.occlusion, 3);
  EXPECT_EQ(c.isMirror, 1);
  EXPECT_EQ(c.lodBias, 0.25f);
  EXPECT_EQ(c.lodAmp, 2.0f);
  // The key gives red, green, blue, alpha, while the word holds alpha in its top byte: -1 clamps
  // to 0, 0.2 x 255 is 51 or 0x33, and 1.5 clamps to 1.
  EXPECT_EQ(camera("> fog_color -1 0.2 1 1.5\n").fogColour, 0xFF0033FFu);
}

TEST_F(ViewNodesTest, LightColoursTypesAndFlags) {
  const LightPart& none = light("");
  EXPECT_EQ(none.values.lightType, 0);
  EXPECT_EQ(none.values.lightFlags, kLightStatic);
  EXPECT_EQ(none.flare.glowColour, 0xFFFF00FFu);
  EXPECT_EQ(none.classes.shadowClasses[0], 3);

  // Light colours put alpha first, unlike fog_color, so the leading 1 lands in a. The unknown name
  // "sunlight" leaves the type set by the line before it.
  const LightPart& l = light("> diffuse 1 0.2 0.4 0.6\n> type fakespot_ref\n> type sunlight\n");
  EXPECT_EQ(l.values.diffuse.r, 0.2f);
  EXPECT_EQ(l.values.diffuse.g, 0.4f);
  EXPECT_EQ(l.values.diffuse.b, 0.6f);
  EXPECT_EQ(l.values.diffuse.a, 1.0f);
  EXPECT_EQ(l.values.lightType, kLightFakeSpotRef);
  EXPECT_EQ(light("> type POINT\n").values.lightType, kLightPoint);
  EXPECT_EQ(light("> type " + std::string(300, 'x') + "\n").values.lightType, 0);

  struct Case {
    const char* lines;
    uint32_t flags;
  };
  // The key clears kLightStatic when it has no value or a nonzero one, and 0 sets the bit again.
  // The last case shows that a later line can undo an earlier one.
  for (const Case& c : {Case{"> lit_dynamic\n", 0u}, Case{"> lit_dynamic 0\n", 1u}, Case{"> lit_dynamic 2\n", 0u},
                        Case{"> lit_dynamic\n> lit_dynamic 0\n", 1u}}) {
    EXPECT_EQ(light(c.lines).values.lightFlags, c.flags) << c.lines;
  }
  // Both keys write glowMaxSize, so the later line wins.
  EXPECT_EQ(light("> lf_glow_maxsize 7\n> lf_glow_size 4\n").flare.glowMaxSize, 4.0f);
  EXPECT_EQ(light("> iscolorable\n").isColourable, 1);
}

TEST_F(ViewNodesTest, GlowColourChannelsKeepToTheirBytes) {
  struct Case {
    const char* values;
    uint32_t colour;
  };
  // Values run alpha, red, green, blue. Unlike the fog colour they are not clamped: a scaled value
  // keeps its low byte, so 510 (0x1FE) gives FE and -255 gives 01, while nan gives 00. No channel
  // may spill into its neighbour.
  const Case cases[] = {
      {"1 0.5 0 0.2", 0xFF7F0033u},    // in range: exactly the scaled values
      {"2 0.5 -1 nan", 0xFE7F0100u},   // 510, 127, -255 and no number, each within its byte
      {"99999999999999999999999999999999999999999 0 0 0", 0xFF000000u},  // beyond the integer range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(light(std::string("> lf_glow_color ") + c.values + "\n").flare.glowColour, c.colour) << c.values;
  }
}

TEST_F(ViewNodesTest, LightTexturesBindOnlyTextureNodes) {
  LightPart& l = light("> attH_texture 2\n> attV_texture 3\n> lf_texture 2\n");
  ASSERT_NE(l.attHTexture.target(), nullptr);
  EXPECT_EQ(l.attHTexture.target()->type(), RESOURCE_TEXTURE);
  EXPECT_EQ(l.attVTexture.target(), nullptr);  // node 3 is a mesh
  EXPECT_EQ(l.flareTexture.target(), l.attHTexture.target());
  // The pack has no node 9, so the handle ends without a target.
  EXPECT_EQ(light("> lf_texture 9\n").flareTexture.target(), nullptr);

  // Unloading releases the flare texture only.
  ResourceNode* node = l.owner;
  // A nonzero detail is needed here: at 0, the last check could not tell a light's unload, which
  // keeps the detail, from unloadSettings, which sets it to 0.
  node->detail = 0.5f;
  EXPECT_EQ(node->unload(0), 0);
  EXPECT_FALSE(node->loaded());
  EXPECT_EQ(l.flareTexture.target(), nullptr);
  EXPECT_NE(l.attHTexture.target(), nullptr);
  EXPECT_EQ(node->detail, 0.5f);
}

TEST_F(ViewNodesTest, LightCopyTakesValuesClassesAndFlareOnly) {
  LightPart& from = light(
      "> type spot\n> range 7\n> plane 1 2 3 4\n> lit_dynamic\n> lit_sobj 9\n> shd_dc_dr 5\n> attH_texture 2\n"
      "> iscolorable\n> lf_texture 2\n> lf_ray_count 6\n> lf_quadratic_attenuation 0.5\n");
  // The target has only attV_texture set. After the copy its own attV must still be there and attH
  // still null, which shows that neither attenuation texture was copied or cleared.
  LightPart& to = light("> attV_texture 2\n");
  EXPECT_EQ(from.copyTo(&to), 1);
  EXPECT_EQ(to.values.lightType, kLightSpot);
  EXPECT_EQ(to.values.range, 7.0f);
  EXPECT_EQ(to.values.plane[3], 4.0f);
  EXPECT_EQ(to.values.lightFlags, 0u);
  EXPECT_EQ(to.classes.litStaticObjects, 9);
  EXPECT_EQ(to.classes.shadowClasses[3], 5);
  EXPECT_EQ(to.flare.rayCount, 6);
  EXPECT_EQ(to.flare.flareAttenuation[2], 0.5f);
  EXPECT_EQ(to.flareTexture.target(), from.flareTexture.target());
  EXPECT_EQ(to.attHTexture.target(), nullptr);
  EXPECT_NE(to.attVTexture.target(), nullptr);
  EXPECT_EQ(to.isColourable, 0);
}

TEST_F(ViewNodesTest, ZoneDefaultsAndKeys) {
  EXPECT_EQ(zone("").radius, 0.0f);
  EXPECT_EQ(zone("").sensitivity, 1.0f);
  EXPECT_EQ(zone("> radius\n").radius, 0.0f);
  const ZonePart& z = zone("> radius 12.5\n> sensitivity 0.25\n");
  EXPECT_EQ(z.radius, 12.5f);
  EXPECT_EQ(z.sensitivity, 0.25f);
}

// A viewport sits on two lists at once: the engine's through kChain2 and its node's part through
// kChain1.
const LinkList& viewports() { return GfxEngine::instance().viewports(); }

TEST_F(ViewNodesTest, AViewportNodeMakesItsViewportsAndDeletesThem) {
  // Without data the node is loaded without a read (no viewport) and keeps its defaults.
  const ViewportPart& none = viewport("")->part();
  EXPECT_EQ(none.priority, 0);
  EXPECT_EQ(none.left + none.top, 0.0f);
  EXPECT_EQ(none.width * none.height, 1.0f);
  EXPECT_TRUE(viewports().empty(kChain2));

  ViewportNode* plain = viewport("> priority -1\n");
  auto* v = static_cast<Viewport*>(viewports().first(kChain2));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->node(), plain);
  // The negative priority of the data arrives as 0.
  EXPECT_EQ(v->priority, 0);
  EXPECT_EQ(v->left, 0.0f);
  EXPECT_EQ(v->top, 0.0f);
  EXPECT_EQ(v->width, 1.0f);
  EXPECT_EQ(v->height, 1.0f);
  EXPECT_EQ(plain->part().viewports.first(kChain1), v);

  ViewportNode* node = viewport("> priority 3\n> left 0.5\n> top 0.25\n> width 0.5\n> height 0.75\n");
  // The first viewport is still linked, so the new one is found as its successor on the engine's
  // list.
  auto* second = static_cast<Viewport*>(v->next(kChain2));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->priority, 3);
  EXPECT_EQ(second->left, 0.5f);
  EXPECT_EQ(second->height, 0.75f);
  EXPECT_EQ(second->target(), nullptr);
  ResRef camera;
  // 2.rpk is the pack of the third viewport call, the one that made node. Its node 2 is a texture,
  // which is enough here, as the checks only compare targets.
  camera.set(engine.findByName("2.rpk", 2));
  node->setTarget(camera);
  // The viewport was made before setTarget, yet shows the new target without a reload.
  EXPECT_EQ(second->target(), camera.target());

  // Unloading deletes the viewport behind second, so that pointer must not be used from here on.
  // The part keeps its target, which is why the viewport made by the next lock shows the same one.
  EXPECT_EQ(node->unload(0), 0);
  EXPECT_FALSE(node->loaded());
  EXPECT_EQ(v->next(kChain2), nullptr);
  EXPECT_TRUE(node->part().viewports.empty(kChain1));
  ASSERT_EQ(node->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
  auto* again = static_cast<Viewport*>(v->next(kChain2));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->node(), node);
  EXPECT_EQ(again->target(), camera.target());

  engine.destroyRoot();
  EXPECT_TRUE(viewports().empty(kChain2));
}

TEST_F(ViewNodesTest, ARendererListKeepsItsEntriesUntilItGoes) {
  auto* list = loaded<RendererListNode>("RESTYPE_RENDERERLIST", "> anything 1\nchunk ABCD hex=00\n");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->loaded());
  LinkListEntry owned, registered;
  LinkList elsewhere;
  // The entry named owned is on two lists, elsewhere through kChain2 and the node's through
  // kChain1, while registered is on the node's list through kChain2. This covers both chains of
  // the part's list.
  elsewhere.append(kChain2, &owned);
  list->part().entries.append(kChain1, &owned);
  list->part().entries.append(kChain2, &registered);
  EXPECT_EQ(list->unload(0), 0);
  EXPECT_FALSE(list->loaded());
  EXPECT_TRUE(owned.linked(kChain1));
  // The node is destroyed here, so list is no longer valid and the checks use the local entries.
  // Destruction takes owned off both its chains, which also empties elsewhere.
  engine.destroyRoot();
  for (LinkListEntry* e : {&owned, &registered}) {
    EXPECT_FALSE(e->linked(kChain1));
    EXPECT_FALSE(e->linked(kChain2));
  }
  EXPECT_TRUE(elsewhere.empty(kChain2));
}

}  // namespace
}  // namespace res
