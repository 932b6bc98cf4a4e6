/*
 * Tests which render instances a part shows and what they carry: level and time of day, colours,
 * copied textures and meshes, messages to the vehicle, the reference plane and bone poses. Most
 * tests build a type, add visual bodies to it and only then create the part, whose instances are
 * made from those bodies. The pack's own nodes are compared afterwards to show that changes went
 * to copies. The last test repeats this with the sample's configuration files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "script/natives/game_time.h"
#include "vehicles/part_instance_test.h"

namespace vehicles::test {
namespace {

// Lowest level 0 and highest 15, so a body with this range shows at whatever level is chosen.
constexpr uint32_t kAllLevels = 0xF00000;

// levels(1, 2) gives 0x210000. Both arguments must be 0 to 15, as a larger low value would spill
// into the bits of the high one.
uint32_t levels(uint32_t low, uint32_t high) { return low << 16 | high << 20; }

class PartVisuals : public PartTest {
protected:
  void TearDown() override {
    // Game time outlives a single test, so it is put back to 0 for the next one.
    syncGameTime(0);
    PartTest::TearDown();
  }
  // The body indices of the render instances, in body order.
  static std::vector<int32_t> shown(const PartInstance& p) {
    std::vector<int32_t> out(p.renderBodyIndex.get(), p.renderBodyIndex.get() + p.renderCount);
    // Dropping an instance moves the last entry into its place, so the stored order depends on
    // history and is not compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The entry must hold a live render instance, since the cast is unchecked.
  static res::RenderInstancePart& instance(const PartInstance& p, int32_t entry) {
    return static_cast<res::RenderInstanceNode*>(p.renderInstances[entry].target())->part();
  }
};

TEST_F(PartVisuals, LevelOfDetailAndTimeOfDay) {
  part& type = newType(kBox);
  type.lodCount = 3;
  const float distances[] = {10, 20, 30};
  const uint32_t masks[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    type.lodDistances[i] = distances[i];
    type.lodMasks[i] = masks[i];
  }
  addVisual(type, 1, levels(0, 15) | 0x4 | 0x40);  // body 1: by night
  addVisual(type, 2, levels(0, 15) | 0x4);         // body 2: by day
  addVisual(type, 3, levels(1, 1));                // body 3: level 1
  addVisual(type, 4, levels(2, 2));                // body 4: level 2
  PartInstance& p = newPart(type);

  // Night runs from 21:00 to 06:00, and the rows sit on both edges: 21599 s is still night, 21600
  // s is day and 75600 s is night again.
  struct Row {
    const char* what;
    int32_t seconds;
    uint32_t lodMask;
    float distance;
    int32_t level;
    std::vector<int32_t> bodies;
  };
  const Row rows[] = {
      {"22:00, level 0", 22 * 3600, ~0u, 5, 0, {1}},
      {"noon, level 0", 12 * 3600, ~0u, 5, 0, {2}},
      {"05:59 is night", 21599, ~0u, 5, 0, {1}},
      {"06:00 is day", 21600, ~0u, 5, 0, {2}},
      {"21:00 is night", 75600, ~0u, 15, 1, {1, 3}},
      {"level 2 by distance", 12 * 3600, ~0u, 25, 2, {2, 4}},
      {"mask 1 at level 2's distance shows level 1", 12 * 3600, 1, 25, 1, {2, 3}},
      {"beyond the last distance: level 3 has no mask", 12 * 3600, ~0u, 99, 2, {2, 4}},
  };
  // The rows share one part, so each starts from the instances the row before left. That exercises
  // dropping and keeping as well as creating.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    syncGameTime(float(r.seconds));
    p.lodMask = r.lodMask;
    // At distance 25 the level is 2, whose mask 4 does not meet lodMask 1, so level 1 results. At
    // 99 the search ends at 3 and steps back to 2.
    const int32_t level = type.chooseLod(p, r.distance);
    EXPECT_EQ(level, r.level);
    type.updateRenderBodies(p, level, 0);
    EXPECT_EQ(shown(p), r.bodies);
    EXPECT_EQ(p.lodIndex, level);
  }
}

TEST_F(PartVisuals, ColoursAndTints) {
  part& type = newType(kBox);
  BodyDef& listed = addVisual(type, 1, kAllLevels);
  listed.colourCount = 3;
  listed.colours = std::make_unique<int32_t[]>(3);
  for (int i = 0; i < 3; ++i) listed.colours[i] = 0x1000 + i;
  addVisual(type, 2, kAllLevels | 0x100);
  addVisual(type, 3, kAllLevels);
  struct Row {
    int32_t colourIndex;
    float green, blue;
    uint32_t listedColour, tint;
  };
  // With three colours, index 4 wraps to 1, -1 to 2 and -3 to 0. In the last row 255 * 0.999 is
  // cut to 254 (FE) and 255 * 0.75 to 191 (BF).
  const Row rows[] = {
      {4, 1, 0, 0x1001, 0xFFFFFFFF},
      {-1, 0.5f, 0.5f, 0x1002, 0xFFFF7F7F},
      {-3, 0.999f, 0.25f, 0x1000, 0xFFFFFEBF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.colourIndex);
    char text[64];
    // The seventh number of the text is the colour index.
    std::snprintf(text, sizeof text, "0,0,0,0,0,0,%d", r.colourIndex);
    PartInstance& p = newPart(type, text);
    p.tintGreen = r.green;
    p.tintBlue = r.blue;
    // The tints were set after the instances had been created, so they show only after recolour.
    // It counts body 3 too, although that has neither list nor tint and stays white.
    EXPECT_EQ(type.recolour(p), 3);
    for (int32_t i = 0; i < p.renderCount; ++i) {
      const uint32_t expected = p.renderBodyIndex[i] == 1 ? r.listedColour : p.renderBodyIndex[i] == 2 ? r.tint : 0xFFFFFFFF;
      EXPECT_EQ(instance(p, i).colour, expected) << "body " << p.renderBodyIndex[i];
    }
  }
}

TEST_F(PartVisuals, ATextureReplacedThroughACopy) {
  part& type = newType(kBox);
  // The default texture is needed before any change, because setTexture ignores a type without
  // one.
  type.defaultTexture.setNode(packNode(20));
  addVisual(type, 1, kAllLevels | 0x800);
  addVisual(type, 2, kAllLevels);
  PartInstance& p = newPart(type);
  auto* typeRenderType = static_cast<res::RenderTypeNode*>(packNode(1));
  ASSERT_EQ(typeRenderType->lock(res::LOCK_DEFAULT, res::LOCK_WAIT), 0);
  ASSERT_EQ(p.renderCount, 2);

  // ownTexture duplicates the texture, and setTexture then gives body 1, flagged 0x800, a render
  // type copy that uses it. Body 2 lacks the flag.
  ASSERT_EQ(type.ownTexture(p), 1);
  res::ResourceNode* copy = p.texture.target();
  ASSERT_NE(copy, packNode(20));
  EXPECT_EQ(copy->type(), res::RESOURCE_TEXTURE);
  EXPECT_EQ(typeRenderType->part().textures[0].target(), packNode(20)) << "the type's render type is unchanged";
  for (int32_t i = 0; i < p.renderCount; ++i) {
    const res::RenderInstancePart& shown = instance(p, i);
    auto* renderType = static_cast<res::RenderTypeNode*>(shown.renderType.target());
    if (p.renderBodyIndex[i] == 1) {
      EXPECT_NE(renderType, typeRenderType) << "the body with its own texture shows a copy";
      EXPECT_EQ(renderType->part().textures[0].target(), copy);
      EXPECT_EQ(renderType->part().mesh.target(), packNode(10));
    } else {
      EXPECT_EQ(renderType, packNode(2)) << "the other body keeps the type's render type";
    }
  }
  EXPECT_EQ(type.ownTexture(p), 1);
  EXPECT_EQ(p.texture.target(), copy) << "already the part's own";

  // These handles are taken while the part still lives, so that they can show afterwards whether
  // their targets were destroyed.
  res::ResRef copies[2];
  copies[0].setNode(copy);
  for (int32_t i = 0; i < p.renderCount; ++i)
    if (p.renderBodyIndex[i] == 1) copies[1].setNode(instance(p, i).renderType.target());
  res::ResRef object;
  object.setNode(p.object.target());
  destroyNow(object);
  EXPECT_FALSE(copies[0]) << "the part's texture copy goes with it";
  EXPECT_FALSE(copies[1]) << "and the render type copied for it";
  EXPECT_NE(packNode(1), nullptr);
}

TEST_F(PartVisuals, LightsAndBrakeLightsAreAnnouncedToTheirVehicle) {
  part& type = newType(kBox);
  // The range ends at 14, so that level 15 can empty the part further down.
  const uint32_t range = levels(0, 14);
  addVisual(type, 1, range | 0x1);     // a light
  addVisual(type, 2, range | 0x200);   // a brake light
  addVisual(type, 3, range | 0x41);    // light bits with 0x40: no light body
  addVisual(type, 4, range | 0x1000);  // never created
  PartInstance& loose = newPart(type);
  EXPECT_EQ(loose.renderCount, 3);
  for (int32_t i = 0; i < loose.renderCount; ++i)
    EXPECT_EQ(bool(loose.renderInstances[i].target()->flags() & res::RIF_INVISIBLE), loose.renderBodyIndex[i] == 1)
        << "a loose part's light is hidden";

  RecorderVehicle* kind = nullptr;
  res::ResourceNode* vehicle = newVehicle(kind);
  PartInstance& p = newPart(type);
  // Messages go out only when instances are created. The part is therefore emptied, given its
  // vehicle and then filled again, so that the vehicle hears of its lights.
  type.updateRenderBodies(p, 15, 0);
  GameWorld::instance().flushDeletions();
  EXPECT_EQ(p.renderCount, 0) << "level 15 shows none";
  p.vehicle.setNode(vehicle);
  type.updateRenderBodies(p, 0, 0);
  ASSERT_EQ(p.renderCount, 3);
  std::vector<std::string> expected;
  // The message carries the low 16 bits of the object's id in its upper half and the body index in
  // its lower half.
  const uint32_t high = (p.object.target()->id() & 0xFFFF) << 16;
  for (int32_t i = 0; i < p.renderCount; ++i) {
    const res::ResourceNode* node = p.renderInstances[i].target();
    const int32_t body = p.renderBodyIndex[i];
    EXPECT_FALSE(node->flags() & res::RIF_INVISIBLE) << "on a vehicle the light shows";
    char text[96];
    if ((type.bodies[body].flags & 0x3F) && !(type.bodies[body].flags & 0x40)) {
      std::snprintf(text, sizeof text, "add_light %d %d %d", int(node->id()), int(type.bodies[body].flags),
                    int(high | uint32_t(body)));
      expected.push_back(text);
    }
    if (type.bodies[body].flags & 0x200) {
      std::snprintf(text, sizeof text, "add_brake %d -1", int(node->id()));
      expected.push_back(text);
    }
  }
  // Instance order is no part of the contract here, so both lists are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got = kind->texts;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  // Body 1 sends add_light and body 2 add_brake; body 3 sends nothing, as 0x40 cancels its light
  // bits.
  EXPECT_EQ(expected.size(), 2u);
}

TEST_F(PartVisuals, ReferencePlaneAndBones) {
  part& type = newType("body 0 0 0 0 0 0 2 box 0.5 0.5 0.5\nbone\n");
  BodyDef& body = addVisual(type, 1, kAllLevels);
  body.position = {0.5f, 0, 0};
  PartInstance& p = newPart(type, "0,2,0,0,0,0,0");
  ASSERT_EQ(p.renderCount, 1);
  const res::RenderInstancePart& shown = instance(p, 0);
  // The part stands at height 2 and the normal points up, so 10 * 2 gives 20.
  EXPECT_FLOAT_EQ(shown.planeDistance, 20);
  EXPECT_EQ(shown.planeNormal.y, 1);
  EXPECT_EQ(shown.planeWeight, 1);
  const res::BoneRecord* bone = shown.findBone("bone00");
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->attached.target(), p.bodyInstance.target());
  // The body lies 0.5 from the base along x, and the factor 10 makes that 5.
  EXPECT_FLOAT_EQ(bone->local.m[3][0], 5) << "renderer units";
  // Set before the plane moves, to show that setReferencePlane hands the old value back.
  type.setShadeLevel(p, 0.7f);
  type.setReferencePlane(p, {0, 0, 3}, {0, 0, 1}, 0.5f);
  EXPECT_FLOAT_EQ(shown.planeDistance, 30);
  EXPECT_EQ(shown.planeWeight, 0.5f);
  EXPECT_EQ(shown.planeValue, 0.7f) << "the shade level stays";
}

TEST_F(PartVisuals, MeshesAndRenderTypesThroughCopies) {
  part& type = newType(kBox);
  // The mesh slot and the shared visual are in place before newPart, since ownMesh does nothing
  // for a part whose meshCount is zero.
  type.meshes[0].mesh.setNode(packNode(10));
  type.meshEntryCount = 1;
  BodyDef& shared = addVisual(type, 1, kAllLevels);
  type.sharedVisuals[0].setNode(shared.renderType.target());
  type.sharedVisualCount = 1;
  PartInstance& p = newPart(type);
  ASSERT_EQ(p.renderCount, 1);
  auto* typeRenderType = static_cast<res::RenderTypeNode*>(packNode(1));
  // Copying the mesh also makes the part copy its render type, since the pack's render type must
  // go on using mesh 10. The instance is switched to that copy.
  type.ownMesh(p, 0);
  res::ResourceNode* meshCopy = p.meshes[0].target();
  ASSERT_NE(meshCopy, packNode(10));
  auto* own = static_cast<res::RenderTypeNode*>(p.renderTypes[0].target());
  ASSERT_NE(own, typeRenderType);
  EXPECT_EQ(own->part().mesh.target(), meshCopy);
  EXPECT_EQ(typeRenderType->part().mesh.target(), packNode(10));
  EXPECT_EQ(instance(p, 0).renderType.target(), own);

  res::ResRef other;
  other.setNode(packNode(3));
  type.setRenderTypeTexture(p, other);
  EXPECT_EQ(instance(p, 0).renderType.target(), packNode(3));
  EXPECT_EQ(p.renderTypes[0].target(), packNode(3));
  // Node 5 yields no mesh, so the fatal message prints 0 in place of an id.
  res::ResRef meshless;
  meshless.setNode(packNode(5));
  char expected[32];
  std::snprintf(expected, sizeof expected, "not a mesh: %08X", 0u);
  EXPECT_EQ(crvn::test::fatalText([&] { type.setRenderTypeTexture(p, meshless); }), expected);
}

// The sample's lamp and bonnet with the visual bodies that their scripts give them, over
// the render types of the sample's "parts.rpk" (written here from the same manifest).
TEST_F(PartVisuals, TheSampleLampAndBonnet) {
  std::ifstream in(std::string(CRVN_SAMPLE_DIR) + "/parts.manifest");
  std::stringstream manifest;
  manifest << in.rdbuf();
  writePack("sample_parts.rpk", manifest.str());
  // The configuration name has to be set before loadType runs.
  auto sampleType = [&](const char* file) -> part& {
    auto* type = new part;
    type->configName = std::string(CRVN_SAMPLE_DIR) + "/" + file;
    addType(type);
    type->loadType();
    return *type;
  };
  auto visual = [&](part& type, uint32_t local, const Vec3& at, uint32_t flags) {
    // handles_ keeps a reference to the render type beyond this lambda.
    res::ResRef& renderType = handles_.emplace_back();
    renderType.setNode(engine.findNode(engine.findByName("sample_parts.rpk", local)));
    ASSERT_TRUE(renderType);
    // The flags are added with |= because configureVisual has already written the level range into
    // the same field.
    type.configureVisual(renderType, at, {})->flags |= flags;
  };
  part& lamp = sampleType("parts/lamp.cfg");
  visual(lamp, 1, {0, 0, 0}, 0x1);
  visual(lamp, 2, {0, -0.08f, 0}, 0x200);
  part& bonnet = sampleType("parts/bonnet.cfg");
  visual(bonnet, 3, {0, 0, 0.25f}, 0x100);

  PartInstance& lit = newPart(lamp, "0,1,0,0,0,0,0");
  ASSERT_EQ(lit.renderCount, 2);
  EXPECT_EQ(instance(lit, 0).renderType.target(), engine.findNode(engine.findByName("sample_parts.rpk", 1)));
  // The lamp's type category is 5, but loose it is its own vehicle, a part (9): unlit.
  EXPECT_TRUE(lit.renderInstances[0].target()->flags() & res::RIF_INVISIBLE);
  const res::BoneRecord* brake = instance(lit, 1).findBone("bone00");
  ASSERT_NE(brake, nullptr);
  // The brake light sits 0.08 lower than the light body, and 10 * -0.08 is -0.8.
  EXPECT_FLOAT_EQ(brake->local.m[3][1], -0.8f) << "below the light body, in renderer units";
  EXPECT_EQ(lamp.category, 5);
  EXPECT_EQ(lamp.vehicleCategory(lit), 9);

  PartInstance& panel = newPart(bonnet, "0,0,0,0,0,0,0");
  ASSERT_EQ(panel.renderCount, 1);
  EXPECT_EQ(instance(panel, 0).colour, 0xFFFFFFFFu) << "the tint of a new part";
  // No green leaves 00 in that byte, while tintBlue is still 0 and so gives full blue: 0xFFFF00FF.
  panel.tintGreen = 0;
  EXPECT_EQ(bonnet.recolour(panel), 1);
  EXPECT_EQ(instance(panel, 0).colour, 0xFFFF00FFu);
}

}  // namespace
}  // namespace vehicles::test
