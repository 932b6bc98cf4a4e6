#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// One cockpit gauge of a car type; each gauge line of the car's .cfg fills the next one.
struct OsdGauge {
  static constexpr int kFormatSize = 16;

  OsdGauge(uint32_t flags, int32_t kind) : flags(flags), kind(kind) {}

  // scale x value + offset, raised to minValue when below it, else lowered to maxValue
  // when above it.
  float shownValue(float value) const;
  // The text format of a number gauge: cut to 15 characters, always terminated.
  void setFormat(const char* text);

  Vec3 pos = {};
  // A needle turns by the shown value added to the roll.
  Vec3 ypr = {};
  uint32_t flags;
  // Which value of the car the gauge shows.
  int32_t kind;
  // How the value is shown (needle, number, lamp).
  int32_t mode = 0;
  // The gauge's render type.
  res::ResRef resource;
  uint32_t color = 0xFFFFFFFF;
  char format[kFormatSize] = {};
  float offset = 0.0f;
  float scale = 1.0f;
  float minValue = 0.0f;
  float maxValue = 999999.0f;
};
