// Ogg files through the Theora source's header parsing, picture and sound decoding.
#include "fuzz/fuzz_support.h"
#include "render/device/video_ogg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::fuzz::writeFile("input.ogg", data, size);
  OggVideoSource source("input.ogg");
  if (!source.IsOpen()) return 0;
  VideoFrame frame;
  for (int i = 0; i < 2000; ++i) {
    int picture = source.DecodeFrame(0);
    if (picture > 0) source.GetFrame(frame);
    if (source.DecodeAudio() <= 0 && picture <= 0) break;
  }
  source.Rewind();
  return 0;
}
