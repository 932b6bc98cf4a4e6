/*
 * Turns a frame's brightness into the exposure values of the combine pass. Analyse stores the
 * measured levels, Adapt moves the smoothed window towards them, and ApplyWindow, the last step of
 * each Adapt, derives offset, scale and contrast. The levels stay between calls, so Adapt can run
 * more often than Analyse.
 */
#include "render/device/effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

void LuminanceState::Analyse(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch) {
  std::fill(std::begin(histogram), std::end(histogram), 0.0f);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + std::ptrdiff_t(y) * pitch;
    for (int32_t x = 0; x < width; ++x) histogram[row[x * 4]] += 1;
  }
  float sum = 0;
  for (float bin : histogram) sum += bin;
  // An empty copy says nothing about the frame: the levels stay.
  if (sum == 0) return;
  for (float& bin : histogram) bin /= sum;
  float running = 0;
  int lowBin = kBins - 1;
  for (int i = 0; i < kBins; ++i) {
    running += histogram[i];
    if (running >= lowerShare) {
      lowBin = i;
      break;
    }
  }
  running = 0;
  int highBin = 0;
  for (int i = kBins - 1; i >= 0; --i) {
    running += histogram[i];
    if (running >= upperShare) {
      highBin = i;
      break;
    }
  }
  float mean = 0;
  for (int i = 0; i < kBins; ++i) mean += float(i) * histogram[i];
  lowLevel = float(lowBin) / 255.0f;
  highLevel = float(highBin) / 255.0f;
  averageLevel = mean / 255.0f;
}

void LuminanceState::Adapt(double dt, int mode) {
  if (mode != 0) {
    float k = std::min(1.0f, speed * float(std::clamp(dt, 0.0, kMaxStep)));
    float e = lowLevel, f = highLevel;
    if (mode == 1) {
      // Narrow ranges are widened most: 0.4..0.6 gives g = 0.4 * 0.75 = 0.3, hence 0.1..0.9.
      float g = (0.5f - (f - e) * 0.5f) * 1.5f * 0.5f;
      f = std::min(1.0f, f + g);
      e = std::max(0.0f, e - g);
    }
    low = (1 - k) * low + k * e;
    high = (1 - k) * high + k * f;
    average = k * averageLevel + (1 - k) * average;
  }
  ApplyWindow();
}

void LuminanceState::ApplyWindow() {
  constexpr float kWidth = 1.0f / 3.0f;
  float width = high - low;
  if (width < 0.001f) {
    low = average - kWidth / 2;
    high = average + kWidth / 2;
  } else if (width < kWidth) {
    // Stretches about the average: 0.45..0.55 around 0.5 becomes 1/3..2/3.
    float s = kWidth / width;
    low = average - (average - low) * s;
    high = average + (high - average) * s;
    if (low < 0) {
      high -= low;
      low = 0;
    } else if (high > 1) {
      low -= high - 1;
      high = 1;
    }
  }
  // offset + scale * level maps low to 0 and high to 1: for 1/3..2/3 the scale is 3 and the offset
  // -1.
  offset = low / (low - high);
  scale = 1 / (high - low);
  contrast = (std::max(0.0f, 1.5f - scale * 0.5f) + 1) * 0.5f;
}
