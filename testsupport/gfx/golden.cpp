/*
 * Judges an image against its golden and turns the outcome into a gtest result. The bless switch
 * is looked at first, then the golden is read, then the pixels are counted, and last `counted`
 * decides whether that count matters. So a golden that cannot be read fails the test even where
 * pixels do not count.
 */
#include "testsupport/gfx/golden.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace crvn::test {
namespace {

using host::gfx::PngImage;

// A failed write goes into the text instead of ending the check, so the caller still reports the
// mismatch itself.
std::string writeOrSay(const std::string& path, const PngImage& image) {
  std::string error;
  if (!host::gfx::writePng(path, image, &error)) return path + " (not written: " + error + ")";
  return path;
}

// Each channel's difference, four times brighter, on opaque black.
PngImage difference(const PngImage& a, const PngImage& b) {
  PngImage d{a.width, a.height, std::vector<uint8_t>(a.rgba.size())};
  for (size_t i = 0; i < d.rgba.size(); ++i) {
    // Alpha stays opaque so that the picture can be seen; a pixel that differs in alpha alone is
    // black here, though imageNear counts it.
    if (i % 4 == 3) {
      d.rgba[i] = 255;
      continue;
    }
    int delta = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    // A delta of 3 shows as 12; from 64 up the product passes 255 and is held there, since a cast
    // alone would wrap it.
    d.rgba[i] = uint8_t(std::min(255, delta * 4));
  }
  return d;
}

// The files a mismatch leaves behind, named.
std::string leaveFiles(const std::string& name, const PngImage* expected, const PngImage& actual) {
  std::string files = writeOrSay(name + ".actual.png", actual);
  if (expected) {
    files = writeOrSay(name + ".expected.png", *expected) + ", " + files;
    // difference() walks both buffers with one index, so it may run on equal sizes only.
    if (expected->width == actual.width && expected->height == actual.height) {
      files += ", " + writeOrSay(name + ".diff.png", difference(*expected, actual));
    }
  }
  return files;
}

}  // namespace

::testing::AssertionResult imageNear(const std::string& goldenFolder, const std::string& name,
                                     const PngImage& actual, double tolerance, bool counted,
                                     ImageCheck* check) {
  std::string golden = goldenFolder + "/" + name + ".png";
  auto answer = [&](ImageCheck c) {
    if (check) *check = c;
  };
  const char* bless = std::getenv("CRVN_GFX_BLESS");
  std::string error;
  if (bless && std::strcmp(bless, "1") == 0) {
    // Set before the write: a failed bless also answers Blessed, and the assertion result tells
    // the two apart.
    answer(ImageCheck::Blessed);
    if (!host::gfx::writePng(golden, actual, &error)) {
      return ::testing::AssertionFailure() << "cannot bless " << golden << ": " << error;
    }
    return ::testing::AssertionSuccess() << "blessed " << golden;
  }
  PngImage expected;
  if (!host::gfx::readPng(golden, expected, &error)) {
    answer(ImageCheck::Compared);
    return ::testing::AssertionFailure() << "no golden " << golden << " (" << error << "); wrote "
                                         << leaveFiles(name, nullptr, actual);
  }
  size_t wrong = 0;
  int worst = 0;
  bool sameSize = expected.width == actual.width && expected.height == actual.height;
  if (sameSize) {
    // Rounded because 2.0 / 255.0 * 255.0 may land just under 2, which a plain cast would turn
    // into 1.
    int allowed = int(std::lround(tolerance * 255.0));
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
      int pixelWorst = 0;
      for (size_t c = 0; c < 4; ++c) {
        pixelWorst = std::max(pixelWorst, std::abs(int(actual.rgba[i + c]) - expected.rgba[i + c]));
      }
      worst = std::max(worst, pixelWorst);
      // A pixel counts once however many channels are off: with 2 allowed, deltas of 3, 0, 5, 0
      // add one to `wrong` and make `worst` at least 5.
      wrong += pixelWorst > allowed;
    }
  }
  if (!counted) {
    answer(ImageCheck::NotCounted);
    return ::testing::AssertionSuccess() << "pixels not counted on this renderer; wrote "
                                         << leaveFiles(name, &expected, actual);
  }
  answer(ImageCheck::Compared);
  // `wrong` is also 0 when the sizes differ, as the loop was skipped, so both conditions are
  // needed.
  if (sameSize && wrong == 0) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (sameSize) {
    failure << wrong << " pixels differ from " << golden << " by more than " << tolerance * 255
            << "/255 (worst " << worst << "/255)";
  } else {
    failure << "size " << actual.width << " x " << actual.height << " differs from " << golden
            << " (" << expected.width << " x " << expected.height << ")";
  }
  return failure << "; wrote " << leaveFiles(name, &expected, actual);
}

}  // namespace crvn::test
