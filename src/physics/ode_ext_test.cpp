// ODE's handlers: this test reaches ODE directly, as only the layer's own files may.
#include <ode/ode.h>

#include "physics/ode_ext_test_support.h"

namespace ode_ext::testing {
namespace {

TEST_F(LayerTest, OdeMessagesBecomeWarnings) {
  crvn::test::MessageCapture capture;
  dMessage(3, "%s %d", "contact overflow", 7);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].level, kLevelWarning);
  EXPECT_EQ(capture.messages[0].text, "ODE message 3: contact overflow 7");
}

// In a folder of its own: the real fatal path leaves a crash dump. The test's fatal
// hook stays installed: the layer must not throw through ODE's frames.
class OdeErrorDeathTest : public crvn::test::TempFolderTest {};

TEST_F(OdeErrorDeathTest, InternalErrorEndsTheProcessWithItsText) {
  EXPECT_EXIT(
      {
        startLayer();
        dDebug(d_ERR_IASSERT, "broken %s", "island");
      },
      ::testing::ExitedWithCode(1), "ODE error 1: broken island");
  EXPECT_EXIT(
      {
        startLayer();
        dError(d_ERR_UASSERT, "bad %d", 4);
      },
      ::testing::ExitedWithCode(1), "ODE error 2: bad 4");
}

}  // namespace
}  // namespace ode_ext::testing
