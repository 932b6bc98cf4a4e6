/*
 * Maps a car's value to the number its gauge shows and stores the gauge's text format.
 */
#include "game/osd_gauge.h"

#include "platform/strings.h"

float OsdGauge::shownValue(float value) const {
  // With scale 2, offset 10 and maxValue 50, a value of 30 gives 70 and is shown as 50.
  float shown = scale * value + offset;
  if (shown < minValue) return minValue;
  if (shown > maxValue) return maxValue;
  return shown;
}

void OsdGauge::setFormat(const char* text) {
  format[0] = 0;
  RLStrCopyN(format, text, kFormatSize);
}
