#include "render/device/video_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint8_t clampFixed(int32_t value) {
  if (value < 0) return 0;
  if (value >= (1 << 24)) return 255;
  return static_cast<uint8_t>(value >> 16);
}

// Rows and columns both frame and target have, the columns even (pairs of pixels
// share their colour samples).
void commonSize(const VideoFrame& frame, int width, int height, int& w, int& h) {
  w = std::min(frame.yWidth, width) & ~1;
  h = std::min(frame.yHeight, height);
}

}  // namespace

void YuvToBgr(int y, int u, int v, uint8_t out[3]) {
  int32_t luma = y << 16, cb = u - 128, cr = v - 128;
  out[0] = clampFixed(luma + 116130 * cb);
  out[1] = clampFixed(luma - 22554 * cb - 46802 * cr);
  out[2] = clampFixed(luma + 91881 * cr);
}

void CopyPackedRows(const VideoFrame& frame, int frameWidth, int frameHeight, uint8_t* target,
                    int pitch, int width, int height) {
  int w = std::min(frameWidth, width), h = std::min(frameHeight, height);
  if (w <= 0) return;
  for (int row = 0; row < h; ++row) {
    std::memcpy(target + static_cast<size_t>(row) * pitch,
                frame.pixels + static_cast<size_t>(row) * frameWidth * 4, static_cast<size_t>(w) * 4);
  }
}

namespace {

// Calls write(out, y0, y1, u, v) for every pixel pair of the common size; a pair takes
// pairBytes of the target.
template <typename Write>
void eachPair(const VideoFrame& frame, uint8_t* target, int pitch, int width, int height,
              int pairBytes, Write write) {
  int w, h;
  commonSize(frame, width, height, w, h);
  for (int row = 0; row < h; ++row) {
    const uint8_t* y = frame.y + static_cast<ptrdiff_t>(row) * frame.yStride;
    const uint8_t* u = frame.u + static_cast<ptrdiff_t>(row / 2) * frame.uvStride;
    const uint8_t* v = frame.v + static_cast<ptrdiff_t>(row / 2) * frame.uvStride;
    uint8_t* out = target + static_cast<size_t>(row) * pitch;
    for (int x = 0; x < w; x += 2, out += pairBytes) write(out, y[x], y[x + 1], u[x / 2], v[x / 2]);
  }
}

}  // namespace

namespace {

uint8_t clampByte(int32_t fixed) { return static_cast<uint8_t>(std::clamp(fixed >> 16, 0, 255)); }

// Two rows; each chroma sample's three terms serve two
// pixels of both. Kept free of branches, tables and aliasing so that the compiler
// vectorises it.
void bgrxRows(const uint8_t* __restrict y0, const uint8_t* __restrict y1, const uint8_t* __restrict u,
              const uint8_t* __restrict v, uint8_t* __restrict out0, uint8_t* __restrict out1, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    int32_t cb = u[i] - 128, cr = v[i] - 128;
    int32_t blue = 116130 * cb, green = -22554 * cb - 46802 * cr, red = 91881 * cr;
    int32_t luma[4] = {y0[2 * i] << 16, y0[2 * i + 1] << 16, y1[2 * i] << 16, y1[2 * i + 1] << 16};
    uint8_t* out[4] = {out0 + 8 * i, out0 + 8 * i + 4, out1 + 8 * i, out1 + 8 * i + 4};
    for (int k = 0; k < 4; ++k) {
      out[k][0] = clampByte(luma[k] + blue);
      out[k][1] = clampByte(luma[k] + green);
      out[k][2] = clampByte(luma[k] + red);
    }
  }
}

}  // namespace

void ConvertToBgrx(const VideoFrame& frame, uint8_t* target, int pitch, int width, int height) {
  int w, h;
  commonSize(frame, width, height, w, h);
  // An odd last row writes its second row into a scratch row.
  std::vector<uint8_t> scratch(h % 2 ? static_cast<size_t>(w) * 4 : 0);
  for (int row = 0; row < h; row += 2) {
    const uint8_t* y = frame.y + static_cast<ptrdiff_t>(row) * frame.yStride;
    uint8_t* out = target + static_cast<size_t>(row) * pitch;
    bool pair = row + 1 < h;
    bgrxRows(y, pair ? y + frame.yStride : y, frame.u + static_cast<ptrdiff_t>(row / 2) * frame.uvStride,
             frame.v + static_cast<ptrdiff_t>(row / 2) * frame.uvStride, out, pair ? out + pitch : scratch.data(),
             w / 2);
  }
}

void PackYuvPairs(const VideoFrame& frame, bool yuy2, uint8_t* target, int pitch, int width,
                  int height) {
  eachPair(frame, target, pitch, width, height, 4, [yuy2](uint8_t* out, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
    const uint8_t yuy[4] = {y0, u, y1, v};
    const uint8_t uyv[4] = {u, y0, v, y1};
    std::memcpy(out, yuy2 ? yuy : uyv, 4);
  });
}
