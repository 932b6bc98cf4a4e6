#pragma once
#include <cstdint>
#include <vector>

namespace host::gfxu {

// Images in four floats per texel (red, green, blue, alpha), rows packed: the working
// form of filtering and resizing, which holds every format's range.
struct FloatImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> texels;
};

enum class ResizeFilter { Point, Linear };

// Point takes the texel under each target texel's centre; Linear is a tent filter
// whose width follows the scale (a box over the covered texels when shrinking).
FloatImage resize(const FloatImage& source, uint32_t width, uint32_t height, ResizeFilter filter);
// The next level of a box mip chain: half the size, at least 1.
FloatImage halve(const FloatImage& source);

}  // namespace host::gfxu
