/*
 * Resizes float images with separable filters and builds mip levels by averaging. resize computes
 * the weights of each axis once with taps, filters the rows into an intermediate image, then
 * filters that image's columns into the target. halve works on its own, without weights. Both add
 * into buffers that start at zero.
 */
#include "host/gfxu/resize.h"

#include <algorithm>
#include <cmath>

namespace host::gfxu {
namespace {

// The weights of one axis: for each target position the first source index and its
// weights, normalised.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<std::vector<float>> weights;
};

// Maps target texel centres into source coordinates; from must be at least 1, since from - 1 is
// the last index. Linear from 4 to 2 has scale and radius 2: target 0 has its centre at 1.0,
// texels 0 to 3 get 0.75, 0.75, 0.25 and 0, and dividing by 1.75 makes them sum to 1.
Taps taps(uint32_t from, uint32_t to, ResizeFilter filter) {
  Taps t;
  float scale = static_cast<float>(from) / static_cast<float>(to);
  float radius = filter == ResizeFilter::Point ? 0.0f : std::max(1.0f, scale);
  for (uint32_t i = 0; i < to; ++i) {
    float centre = (static_cast<float>(i) + 0.5f) * scale;
    if (filter == ResizeFilter::Point) {
      // From 4 to 2 the centres 1.0 and 3.0 pick texels 1 and 3; the min keeps a rounded-up centre
      // inside the source.
      t.first.push_back(std::min(from - 1, static_cast<uint32_t>(centre)));
      t.weights.push_back({1.0f});
      continue;
    }
    // Clamping drops the taps beyond the edges, and the normalisation below makes up for their
    // missing weight.
    int64_t low = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - radius)));
    int64_t high = std::min<int64_t>(from - 1, static_cast<int64_t>(std::ceil(centre + radius)));
    std::vector<float> w;
    float sum = 0;
    for (int64_t k = low; k <= high; ++k) {
      float d = std::abs(static_cast<float>(k) + 0.5f - centre) / radius;
      float weight = std::max(0.0f, 1.0f - d);
      w.push_back(weight);
      sum += weight;
    }
    // Gives one texel the whole weight, so that the division below cannot be by zero.
    if (sum == 0) {
      w.assign(w.size(), 0.0f);
      w[std::min<size_t>(w.size() - 1, static_cast<size_t>(centre - static_cast<float>(low)))] = 1.0f;
      sum = 1;
    }
    for (float& weight : w) weight /= sum;
    t.first.push_back(static_cast<uint32_t>(low));
    t.weights.push_back(std::move(w));
  }
  return t;
}

}  // namespace

FloatImage resize(const FloatImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  Taps across = taps(source.width, width, filter);
  Taps down = taps(source.height, height, filter);
  // Target width but source height: the second pass needs all source rows, already resized across.
  // The 64-bit products keep large sizes from wrapping.
  FloatImage rows{width, source.height, std::vector<float>(uint64_t{width} * source.height * 4)};
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (size_t k = 0; k < across.weights[x].size(); ++k) {
        const float* in = &source.texels[(uint64_t{y} * source.width + across.first[x] + k) * 4];
        float* out = &rows.texels[(uint64_t{y} * width + x) * 4];
        for (int c = 0; c < 4; ++c) out[c] += in[c] * across.weights[x][k];
      }
    }
  }
  FloatImage target{width, height, std::vector<float>(uint64_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t k = 0; k < down.weights[y].size(); ++k) {
      const float* in = &rows.texels[uint64_t{down.first[y] + k} * width * 4];
      float* out = &target.texels[uint64_t{y} * width * 4];
      for (uint64_t i = 0; i < uint64_t{width} * 4; ++i) out[i] += in[i] * down.weights[y][k];
    }
  }
  return target;
}

FloatImage halve(const FloatImage& source) {
  uint32_t width = std::max(1u, source.width / 2), height = std::max(1u, source.height / 2);
  // A side of 1 is read once instead of twice, so a 4 x 1 source averages two texels with a share
  // of 0.5. With an odd side above 1 the last column or row is not read: width 5 gives 2 texels
  // from columns 0 to 3.
  uint32_t spanX = source.width > 1 ? 2 : 1, spanY = source.height > 1 ? 2 : 1;
  FloatImage target{width, height, std::vector<float>(uint64_t{width} * height * 4)};
  float share = 1.0f / static_cast<float>(spanX * spanY);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      float* out = &target.texels[(uint64_t{y} * width + x) * 4];
      for (uint32_t dy = 0; dy < spanY; ++dy) {
        for (uint32_t dx = 0; dx < spanX; ++dx) {
          const float* in =
              &source.texels[((uint64_t{y} * spanY + dy) * source.width + x * spanX + dx) * 4];
          for (int c = 0; c < 4; ++c) out[c] += in[c] * share;
        }
      }
    }
  }
  return target;
}

}  // namespace host::gfxu
