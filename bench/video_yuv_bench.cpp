// The 4:2:0 to BGRX conversion of 1280 x 720 Theora frames (moving gradients with a
// fixed texture, as the test writer makes them) beside the plain libtheora
// decode loop of the same frames (the conversion should stay under a quarter of the
// decode time), the YUY2 pair packing, and the YUY2 surface path of a video on the gl
// backend (llvmpipe): picture copy, StretchRect and present per frame. Processor time
// of the calling thread (llvmpipe's own threads not counted); five rounds each: median
// (min - max).
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/profiles.h"
#include "render/device/c3dlow.h"
#include "render/device/video.h"
#include "render/device/video_convert.h"
#include "testsupport/video/ogg_writer.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 30, kRounds = 5;

// Processor time of this thread, so that other work on the machine counts less.
double now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double seconds(double start) { return now() - start; }

using bench::Figures;
using bench::figures;

void print(const char* what, const Figures& f) {
  std::printf("%-22s %8.1f frames/s (%.1f - %.1f)\n", what, kFrames / f.median, kFrames / f.max, kFrames / f.min);
}

// One decoded picture, its planes copied out of the decoder.
struct Picture {
  std::vector<uint8_t> y, u, v;
  VideoFrame frame() const {
    VideoFrame f;
    f.kind = 2;
    f.yWidth = f.yStride = kWidth;
    f.yHeight = kHeight;
    f.uvWidth = f.uvStride = kWidth / 2;
    f.uvHeight = kHeight / 2;
    f.y = y.data();
    f.u = u.data();
    f.v = v.data();
    return f;
  }
};

// Decodes every frame of the file in memory with libtheora's own calls; keeps the
// pictures when asked.
double decodeAll(const std::string& bytes, std::vector<Picture>* keep) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state stream;
  theora_info info;
  theora_comment comment;
  theora_state state;
  theora_info_init(&info);
  theora_comment_init(&comment);
  ogg_page page;
  ogg_packet packet;
  int headers = 0;
  bool started = false;
  double decoding = 0;
  while (ogg_sync_pageout(&sync, &page) > 0) {
    if (ogg_page_bos(&page)) ogg_stream_init(&stream, ogg_page_serialno(&page));
    ogg_stream_pagein(&stream, &page);
    while (ogg_stream_packetout(&stream, &packet) > 0) {
      if (headers < 3) {
        theora_decode_header(&info, &comment, &packet);
        ++headers;
        continue;
      }
      if (!started) theora_decode_init(&state, &info), started = true;
      double start = now();
      yuv_buffer yuv;
      theora_decode_packetin(&state, &packet);
      theora_decode_YUVout(&state, &yuv);
      decoding += seconds(start);
      if (!keep) continue;
      Picture p;
      for (int r = 0; r < kHeight; ++r) p.y.insert(p.y.end(), yuv.y + r * yuv.y_stride, yuv.y + r * yuv.y_stride + kWidth);
      for (int r = 0; r < kHeight / 2; ++r) {
        p.u.insert(p.u.end(), yuv.u + r * yuv.uv_stride, yuv.u + r * yuv.uv_stride + kWidth / 2);
        p.v.insert(p.v.end(), yuv.v + r * yuv.uv_stride, yuv.v + r * yuv.uv_stride + kWidth / 2);
      }
      keep->push_back(std::move(p));
    }
  }
  if (started) theora_clear(&state);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_info_clear(&info);
  ogg_sync_clear(&sync);
  return decoding;
}

template <typename Convert>
double convertAll(const std::vector<Picture>& pictures, Convert convert) {
  std::vector<uint8_t> target(size_t(kWidth) * kHeight * 4);
  double start = now();
  for (const Picture& p : pictures) convert(p.frame(), target.data());
  asm volatile("" : : "r"(target.data()) : "memory");
  return seconds(start);
}

// Per frame: the picture into the YUY2 surface, StretchRect to the back buffer, present.
double surfacePath(C3DLowVideo& video, C3DLow& low) {
  double start = now();
  for (int i = 0; i < kFrames; ++i) {
    video.CopyFrame();
    if (!low.BeginFrame()) continue;
    low.EndScene();
    video.Display(0, 0, kWidth, kHeight);
    low.Present(1);
  }
  return seconds(start);
}

}  // namespace

int main() {
  std::printf("writing %d frames of %d x %d...\n", kFrames, kWidth, kHeight);
  std::string bytes = ogg_writer::write({.width = kWidth, .height = kHeight, .frames = kFrames, .fpsNumerator = 30, .noise = 24});
  std::vector<Picture> pictures;
  decodeAll(bytes, &pictures);
  if (pictures.size() != size_t(kFrames)) {
    std::fprintf(stderr, "decoded %zu frames\n", pictures.size());
    return 1;
  }
  std::vector<double> decode, bgrx, yuy2;
  for (int r = 0; r < kRounds; ++r) {
    decode.push_back(decodeAll(bytes, nullptr));
    bgrx.push_back(convertAll(pictures, [](const VideoFrame& f, uint8_t* t) { ConvertToBgrx(f, t, kWidth * 4, kWidth, kHeight); }));
    yuy2.push_back(convertAll(pictures, [](const VideoFrame& f, uint8_t* t) { PackYuvPairs(f, true, t, kWidth * 2, kWidth, kHeight); }));
  }
  Figures d = figures(decode), c = figures(bgrx), p = figures(yuy2);
  print("libtheora decode", d);
  print("4:2:0 to BGRX", c);
  print("YUY2 pairs", p);
  std::printf("BGRX time / decode time %.3f (%.3f - %.3f), target < 0.25\n", c.median / d.median,
              c.min / d.max, c.max / d.min);

  std::string path = "/tmp/crvn_video_yuv_" + std::to_string(getpid()) + ".ogg";
  std::ofstream(path, std::ios::binary) << bytes;
  host::gfx::gl::installGlRaster();
  host::gfx::setProfileSetting("sm2");
  setenv("CRVN_GFX_BACKEND", "gl", 1);
  int status = 0;
  {
    C3DLow low;
    if (low.CreateDevice(kWidth, kHeight, 32, 1, 0, 2) != C3DLow::kCreated) {
      std::fprintf(stderr, "no gl device\n");
      status = 1;
    } else if (C3DLowVideo* video = low.OpenVideo(path.c_str())) {
      std::vector<double> runs;
      for (int r = 0; r < kRounds; ++r) runs.push_back(surfacePath(*video, low));
      print("YUY2 surface on gl", figures(runs));
      delete video;
    } else {
      std::fprintf(stderr, "no video\n");
      status = 1;
    }
  }
  std::remove(path.c_str());
  return status;
}
