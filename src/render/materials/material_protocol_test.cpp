#include <gtest/gtest.h>

#include <memory>

#include "render/device/shadow.h"
#include "render/materials/material_fixture.h"
#include "render/materials/material_protocol.h"

namespace materials::test {
namespace {

// The shadow renderer's three materials, made and drawn through the protocol, are the
// library's own: the same technique class and pass count as the device's entry points.
TEST_F(MaterialTest, ProtocolHandsTheShadowMaterialsToTheLibrary) {
  createAtLevel(2);
  MaterialProtocol protocol(*low);
  for (uint32_t typeId : ShadowRenderer::kMaterialTypes) {
    SCOPED_TRACE(typeId);
    RenderMaterial* viaProtocol = keep(protocol.CreateMaterial(typeId, nullptr, 0, 0));
    RenderMaterial* direct = create(typeId);
    ASSERT_NE(viaProtocol, nullptr);
    EXPECT_STREQ(classOf(*viaProtocol), classOf(*direct));
    int passes = low->BeginMaterial(direct, 0);
    low->EndMaterial(direct);
    ASSERT_EQ(protocol.BeginMaterial(viaProtocol, 0), passes);
    protocol.BeginMaterialPass(viaProtocol, 0);
    EXPECT_EQ(low->technique, viaProtocol->currentTechnique);
    protocol.EndMaterial(viaProtocol);
  }
}

}  // namespace
}  // namespace materials::test
