/*
 * Makes nodes through each creation function the tests cover and reads them back through their
 * flags, data blocks and typed parts. The fixture's engine supplies the tree, and an empty ResRef
 * as the parent stands for its root. The last test turns to the engine's replaceData, which needs
 * nodes from a written pack, because it exchanges places in pack data instead of blocks in memory.
 */
#include "resources/node_creation.h"

#include <gtest/gtest.h>

#include <string>

#include "render/scene/gfx_engine.h"
#include "resources/resources_test_support.h"
#include "resources/view_nodes.h"

namespace res::test {
namespace {

class NodeCreationTest : public EngineTest {};

TEST_F(NodeCreationTest, ViewportsAreCutToTheScreen) {
  struct Case {
    float left, top, width, height;
    float wantLeft, wantTop, wantWidth, wantHeight;
  };
  // In the first case 0.8 + 0.5 would end at 1.3, so the width is cut to 0.2. In the second the
  // left edge moves from -0.2 to 0 and the width stays 0.5, not 0.3, since the move takes nothing
  // off it; the height 1.5 is cut to 1. The third ends exactly on the edge and stays whole.
  const Case cases[] = {
      {0.8f, 0.1f, 0.5f, 0.5f, 0.8f, 0.1f, 0.2f, 0.5f},
      {-0.2f, -1.0f, 0.5f, 1.5f, 0.0f, 0.0f, 0.5f, 1.0f},
      {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    auto* node = static_cast<ViewportNode*>(createViewportNode(0, 3, c.left, c.top, c.width, c.height));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type(), RESTYPE_MAX);
    EXPECT_TRUE(node->loaded());
    EXPECT_EQ(node->detail, 1.0f);
    const ViewportPart& v = node->part();
    EXPECT_EQ(v.priority, 3);
    EXPECT_FLOAT_EQ(v.left, c.wantLeft);
    EXPECT_FLOAT_EQ(v.top, c.wantTop);
    EXPECT_FLOAT_EQ(v.width, c.wantWidth);
    EXPECT_FLOAT_EQ(v.height, c.wantHeight);
    EXPECT_EQ(node->parent(), engine.root());
    EXPECT_FALSE(v.viewports.empty(kChain1)) << "the renderer made its viewport";
    // Deleted within the loop, so that the next case doesn't find this node still under the root.
    delete node;
  }
}

TEST_F(NodeCreationTest, CamerasTakeTheirValues) {
  ResRef root;
  // The aspect is 1 / 2 = 0.5 and the planes are 10 * 0.5 = 5 and 10 * 300 = 3000. The 99 goes to
  // the ignored parameter, so no expectation looks for it.
  auto* node = static_cast<CameraNode*>(createCameraNode(root, 2, 60, 0.5f, 300, 99, 0.25f, 1.5f, 7));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->flags() & RIF_PARENTCOMPATIBLE);
  EXPECT_TRUE(node->loaded());
  const CameraPart& camera = node->part();
  EXPECT_FLOAT_EQ(camera.aspect, 0.5f);
  EXPECT_FLOAT_EQ(camera.aov, 60);
  EXPECT_FLOAT_EQ(camera.nearPlane, 5);
  EXPECT_FLOAT_EQ(camera.farPlane, 3000);
  EXPECT_FLOAT_EQ(camera.lodBias, 0.25f);
  EXPECT_FLOAT_EQ(camera.lodAmp, 1.5f);
  EXPECT_EQ(camera.occlusion, 7);
  EXPECT_EQ(camera.fogEnable, 0) << "the rest as a camera node starts";
}

TEST_F(NodeCreationTest, MeshesSoundsAndTexturesTakeTheirData) {
  ResRef root;
  ResourceNode* mesh = createMeshNode(root, "cars\\a.scx");
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(isDynamicId(mesh->id()));
  EXPECT_TRUE(mesh->flags() & RIF_UPDATEABLE);
  // Built from pointer and length, so a closing zero counted in the length would fail the
  // comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mesh->dataBlock()), mesh->dataLength()),
            "sourcefile cars\\a.scx\r\n");
  ResourceNode* plain = createMeshNode(root, nullptr);
  EXPECT_EQ(plain->dataLength(), 0u);

  // The node takes this block over; the pointer comparison below shows that it is kept and not
  // copied.
  uint8_t* bytes = allocNodeData(4);
  ResourceNode* sound = createSoundNode(root, bytes, 4);
  EXPECT_EQ(sound->type(), RESOURCE_SOUND);
  EXPECT_EQ(sound->dataBlock(), bytes);
  EXPECT_TRUE(sound->flags() & RIF_UPDATEABLE);
  ResRef under;
  under.setNode(sound);
  ResourceNode* texture = createTextureNode(under, RIF_UNREPRODUCABLE, allocNodeData(8), 8);
  EXPECT_EQ(texture->parent(), sound);
  EXPECT_TRUE(texture->flags() & RIF_UNREPRODUCABLE);
  EXPECT_FALSE(texture->flags() & RIF_UPDATEABLE);
}

TEST_F(NodeCreationTest, ReplaceDataGivesANodeAnothersData) {
  writePack("m.rpk",
            "node 1 type=RESOURCE_MESH\n> sourcefile a.scx\n"
            "node 2 type=RESOURCE_MESH\n> sourcefile bb.scx\n"
            "node 3 type=RESOURCE_MESH\n> sourcefile bb.scx\n"
            "node 4 type=RESOURCE_TEXTURE\n> texture\n");
  ResRef a, b, texture;
  a.set(engine.findByName("m.rpk", 1));
  b.set(engine.findByName("m.rpk", 2));
  texture.set(engine.findByName("m.rpk", 4));
  ASSERT_TRUE(a && b && texture);
  // Marked loaded first, so that the later check can show that replaceData unloads the node.
  a.target()->setLoaded(1);
  EXPECT_EQ(engine.replaceData(a, b), a.target());
  EXPECT_EQ(a.target()->dataOffset(), b.target()->dataOffset());
  EXPECT_EQ(a.target()->dataLength(), b.target()->dataLength());
  EXPECT_FALSE(a.target()->loaded());
  // The first call already gave a the offset and length of b, so nothing is left to replace.
  EXPECT_EQ(engine.replaceData(a, b), nullptr) << "the same data";
  EXPECT_EQ(engine.replaceData(a, texture), nullptr) << "another type";
  ResRef root;
  ResRef dynamic;
  // A mesh like b, so the refusal can't come from the type.
  dynamic.setNode(createMeshNode(root, "x"));
  EXPECT_EQ(engine.replaceData(dynamic, b), nullptr) << "another pack";
}

}  // namespace
}  // namespace res::test
