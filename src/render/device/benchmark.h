#pragma once
#include <array>
#include <cstdint>

// What C3DLow::Benchmark measures: the machine and six timed scenes, each scored
// 100 / seconds (larger is faster; 0 when the device lacks what the test needs).
struct BenchmarkResult {
  int32_t cpuClockMHz = -1;
  uint32_t totalMemoryMiB = 0;
  uint32_t availableMemoryMiB = 0;
  uint32_t availableTextureMemory = 0;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  float mixedScene = 0;
  float highPolygon = 0;
  float vertexShader = 0;
  float twoTextureFill = 0;
  float pixelShader11 = 0;
  float pixelShader20 = 0;
};
static_assert(sizeof(BenchmarkResult) == 12 * 4);

// The ten numbers the scripts get: the processor clock, both memories and the
// texture memory (unsigned) as floats, then the six scores.
std::array<float, 10> BenchmarkScriptArray(const BenchmarkResult& result);
