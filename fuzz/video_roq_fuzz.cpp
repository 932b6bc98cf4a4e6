// RoQ video files through the source's open, scan, picture and sound decoding.
#include "fuzz/fuzz_support.h"
#include "render/device/video_roq.h"

namespace {

void play(VideoSource& s) {
  VideoFrame frame;
  for (int i = 0; i < 2000 && s.DecodeFrame(i % 3 == 1) > 0; ++i) s.GetFrame(frame);
  for (int i = 0; i < 2000 && s.DecodeAudio() > 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::fuzz::writeFile("input.fmv", data, size);
  RoqVideoSource source("input.fmv");
  if (!source.IsOpen()) return 0;
  play(source);
  source.Rewind();
  play(source);
  return 0;
}
