// Racing-line text as scripts and bots load it into a line.
#include "ai/spline.h"
#include "ai/spline_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cSpline line;
  if (size > 0x7fffffff) return 0;
  if (loadAISplineText(reinterpret_cast<const char*>(data), int32_t(size), line)) line.getLength(true);
  return 0;
}
