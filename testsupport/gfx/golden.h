#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/gfx/png.h"

namespace crvn::test {

// Image tests against golden PNGs. The default tolerance is 2/255 per channel.
constexpr double kImageTolerance = 2.0 / 255.0;

enum class ImageCheck { Compared, Blessed, NotCounted };

// Compares an image with <goldenFolder>/<name>.png, channel by channel within
// `tolerance`. A difference (or a missing golden) writes <name>.expected.png,
// <name>.actual.png and <name>.diff.png into the working folder and names them in
// the failure. Where pixels do not count (`counted` false: another renderer than
// the one the goldens were made with) the files are written and the answer is
// NotCounted. With CRVN_GFX_BLESS=1 the golden is rewritten instead (tools/gfx-bless).
::testing::AssertionResult imageNear(const std::string& goldenFolder, const std::string& name,
                                     const host::gfx::PngImage& actual, double tolerance,
                                     bool counted, ImageCheck* check = nullptr);

}  // namespace crvn::test
