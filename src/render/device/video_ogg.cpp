/*
 * Turns an Ogg file into Theora pictures and 16-bit Vorbis samples. The constructor and Rewind run
 * the same parse: find the streams, read their remaining headers, start the decoders. After that
 * DecodeFrame and DecodeAudio each take packets from their own stream; when it runs dry they first
 * move waiting pages out of the shared sync state, then read more of the file. Pages go to both
 * streams, so one caller can advance the file without losing the other's data. The flags and
 * header counts tell clear() what a parse, even a failed one, has set up.
 */
#include "render/device/video_ogg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/os/file.h"

OggVideoSource::OggVideoSource(const char* path) {
  file_ = host::os::OSOpenRead(path);
  if (file_ >= 0) open_ = parseHeaders();
}

OggVideoSource::~OggVideoSource() {
  clear();
  if (file_ >= 0) host::os::OSClose(file_);
}

int OggVideoSource::bufferData() {
  char* buffer = ogg_sync_buffer(&sync_, kReadSize);
  int n = buffer ? host::os::OSRead(file_, buffer, kReadSize) : 0;
  // A failed read counts as zero bytes, so callers treat it like the end of the file.
  n = std::max(n, 0);
  ogg_sync_wrote(&sync_, n);
  return n;
}

// libogg refuses a page whose serial number is not the stream's, so pages need no sorting here. A
// header count above zero means that the stream state exists.
void OggVideoSource::pageIn(ogg_page& page) {
  if (theoraHeaders_) ogg_stream_pagein(&theoraStream_, &page);
  if (vorbisHeaders_) ogg_stream_pagein(&vorbisStream_, &page);
}

bool OggVideoSource::handPages() {
  bool any = false;
  while (ogg_sync_pageout(&sync_, &page_) > 0) {
    pageIn(page_);
    any = true;
  }
  return any;
}

bool OggVideoSource::parseHeaders() {
  // Rewind parses again on the same open file, so reading must restart at the first byte.
  host::os::OSSeek(file_, 0);
  ogg_sync_init(&sync_);
  syncReady_ = true;
  theora_comment_init(&theoraComment_);
  theora_info_init(&theoraInfo_);
  vorbis_info_init(&vorbisInfo_);
  vorbis_comment_init(&vorbisComment_);
  infoReady_ = true;
  theoraHeaders_ = vorbisHeaders_ = 0;
  findStreams();
  // Theora can already have its three headers when Vorbis fails, so the count alone does not show
  // success; open_ keeps this result too.
  if (!readRemainingHeaders()) return false;
  // The decoder's buffers are sized by the header: a damaged one could ask for gigabytes.
  if (uint64_t{theoraInfo_.frame_width} * theoraInfo_.frame_height > kMaxPixels) {
    // 4096x2304 is 9437184 pixels and passes; 4112x2304 is 9474048 and stops here, before
    // theora_decode_init. The 64-bit product cannot wrap below the cap.
    std::fprintf(stderr, "Theora frame %ux%u too large.\n", theoraInfo_.frame_width, theoraInfo_.frame_height);
    return false;
  }
  startDecoders();
  return theoraHeaders_ == 3;
}

// The beginning-of-stream pages: the first stream that takes a Theora (or Vorbis)
// header becomes that stream.
void OggVideoSource::findStreams() {
  while (bufferData() > 0) {
    while (ogg_sync_pageout(&sync_, &page_) > 0) {
      if (!ogg_page_bos(&page_)) {
        // This page has already left the sync state, so it must be handed on now or its header
        // packets are lost.
        pageIn(page_);
        return;
      }
      // A trial stream takes the page, so that its first packet can be offered to both codecs
      // before the stream is kept or dropped.
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&page_));
      ogg_stream_pagein(&test, &page_);
      bool packet = ogg_stream_packetout(&test, &packet_) == 1;
      if (packet && !theoraHeaders_ && theora_decode_header(&theoraInfo_, &theoraComment_, &packet_) >= 0) {
        // The struct copy takes over the buffers held by test, which is why only the last branch
        // clears it.
        theoraStream_ = test;
        theoraHeaders_ = 1;
      } else if (packet && !vorbisHeaders_ &&
                 vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &packet_) >= 0) {
        vorbisStream_ = test;
        vorbisHeaders_ = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
  }
}

bool OggVideoSource::readRemainingHeaders() {
  // Zero means that the file has no such stream, so nothing is awaited; three means that its
  // headers are complete.
  auto wanting = [](int headers) { return headers > 0 && headers < 3; };
  while (wanting(theoraHeaders_) || wanting(vorbisHeaders_)) {
    int r;
    while (wanting(theoraHeaders_) && (r = ogg_stream_packetout(&theoraStream_, &packet_)) != 0) {
      if (r < 0) {
        std::fputs("Error parsing Theora stream headers; corrupt stream?\n", stderr);
        return false;
      }
      if (theora_decode_header(&theoraInfo_, &theoraComment_, &packet_) != 0) {
        std::fputs("Error parsing Theora stream headers; corrupt stream?\n", stdout);
        return false;
      }
      ++theoraHeaders_;
    }
    while (wanting(vorbisHeaders_) && (r = ogg_stream_packetout(&vorbisStream_, &packet_)) != 0) {
      if (r < 0 || vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &packet_) != 0) {
        std::fputs("Error parsing Vorbis stream headers; corrupt stream?\n", stderr);
        return false;
      }
      ++vorbisHeaders_;
    }
    // Headers that end with the file are complete.
    if (!wanting(theoraHeaders_) && !wanting(vorbisHeaders_)) break;
    if (ogg_sync_pageout(&sync_, &page_) > 0) {
      // One page at a time: pages after the last header stay in the sync state for the decoders.
      pageIn(page_);
    } else if (bufferData() == 0) {
      std::fputs("End of file while searching for codec headers.\n", stderr);
      return false;
    }
  }
  return true;
}

void OggVideoSource::startDecoders() {
  if (theoraHeaders_) {
    theora_decode_init(&theoraState_, &theoraInfo_);
    theoraStarted_ = true;
    const theora_info& ti = theoraInfo_;
    // 30000/1001 prints as 29.97; a zero denominator prints as 0.00 instead of dividing.
    double fps = ti.fps_denominator ? static_cast<double>(ti.fps_numerator) / ti.fps_denominator : 0.0;
    std::printf("Ogg logical stream %x is Theora %dx%d %.02f fps", static_cast<unsigned>(theoraStream_.serialno),
                static_cast<int>(ti.width), static_cast<int>(ti.height), fps);
    switch (ti.pixelformat) {
      case OC_PF_420: std::printf(" 4:2:0 video\n"); break;
      case OC_PF_422: std::printf(" 4:2:2 video\n"); break;
      case OC_PF_444: std::printf(" 4:4:4 video\n"); break;
      default: std::printf(" video\n  (UNKNOWN Chroma sampling!)\n");
    }
    if (ti.width != ti.frame_width || ti.height != ti.frame_height) {
      std::printf("  Frame content is %dx%d with offset (%d,%d).\n", static_cast<int>(ti.frame_width),
                  static_cast<int>(ti.frame_height), static_cast<int>(ti.offset_x), static_cast<int>(ti.offset_y));
    }
  }
  if (vorbisHeaders_) {
    vorbis_synthesis_init(&vorbisDsp_, &vorbisInfo_);
    vorbis_block_init(&vorbisDsp_, &vorbisBlock_);
    vorbisStarted_ = true;
    std::fprintf(stderr, "Ogg logical stream %x is Vorbis %d channel %d Hz audio.\n",
                 static_cast<unsigned>(vorbisStream_.serialno), vorbisInfo_.channels,
                 static_cast<int>(vorbisInfo_.rate));
  }
}

void OggVideoSource::clear() {
  if (vorbisHeaders_) ogg_stream_clear(&vorbisStream_);
  if (vorbisStarted_) {
    // The block and DSP state refer to vorbisInfo_, so they go before it is cleared below.
    vorbis_block_clear(&vorbisBlock_);
    vorbis_dsp_clear(&vorbisDsp_);
  }
  if (theoraHeaders_) ogg_stream_clear(&theoraStream_);
  if (theoraStarted_) theora_clear(&theoraState_);
  if (infoReady_) {
    vorbis_comment_clear(&vorbisComment_);
    vorbis_info_clear(&vorbisInfo_);
    theora_comment_clear(&theoraComment_);
    theora_info_clear(&theoraInfo_);
  }
  if (syncReady_) ogg_sync_clear(&sync_);
  // With flags and counts reset, a second call, as from the destructor after Rewind, releases
  // nothing twice.
  syncReady_ = infoReady_ = theoraStarted_ = vorbisStarted_ = false;
  theoraHeaders_ = vorbisHeaders_ = 0;
  soundCount_ = 0;
}

void OggVideoSource::Rewind() {
  if (file_ < 0) return;
  clear();
  open_ = parseHeaders();
}

FrameRate OggVideoSource::GetFrameRate() {
  if (!theoraHeaders_) return {0, 1};
  return {static_cast<int>(theoraInfo_.fps_numerator), static_cast<int>(theoraInfo_.fps_denominator)};
}

// The skip argument has no effect: each call decodes, since later Theora frames build on earlier
// ones. A packet the decoder rejects is passed over and the next one tried.
int OggVideoSource::DecodeFrame(int) {
  if (!theoraStarted_) return 0;
  for (;;) {
    while (ogg_stream_packetout(&theoraStream_, &packet_) > 0) {
      if (theora_decode_packetin(&theoraState_, &packet_) == 0) return 1;
    }
    // Pages the header parse left in the sync state come before new data.
    if (!handPages() && bufferData() == 0) return 0;
  }
}

void OggVideoSource::GetFrame(VideoFrame& frame) {
  frame = VideoFrame{};
  yuv_buffer yuv;
  if (!theoraStarted_ || theora_decode_YUVout(&theoraState_, &yuv) != 0) return;
  frame.yWidth = yuv.y_width;
  frame.yHeight = yuv.y_height;
  frame.yStride = yuv.y_stride;
  frame.uvWidth = yuv.uv_width;
  frame.uvHeight = yuv.uv_height;
  frame.uvStride = yuv.uv_stride;
  // The planes are the decoder's own memory, not copies, so use them before the next DecodeFrame
  // or Rewind.
  frame.y = yuv.y;
  frame.u = yuv.u;
  frame.v = yuv.v;
  frame.kind = 2;
}

int16_t OggVideoSource::ToPcm16(float sample) {
  float v = sample * 32767.0f;
  // NaN would pass through clamp, and converting it to an integer is undefined. The final cast
  // drops the fraction: 0.5 gives 16383.5, then 16383.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -32768.0f, 32767.0f);
  return static_cast<int16_t>(v);
}

int OggVideoSource::DecodeAudio() {
  soundCount_ = 0;
  if (!vorbisStarted_) return 0;
  int channels = vorbisInfo_.channels;
  for (;;) {
    float** pcm = nullptr;
    int n = vorbis_synthesis_pcmout(&vorbisDsp_, &pcm);
    if (n > 0) {
      // Counted in whole sample frames: six channels give 8192 / 6 = 1365 frames, or 8190 samples.
      // When not even one more frame fits, the buffer is full.
      int fit = (kSoundSamples - soundCount_) / channels;
      if (fit == 0) return 1;
      n = std::min(n, fit);
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) sound_[soundCount_++] = ToPcm16(pcm[c][i]);
      }
      // Only the samples taken are marked as read; the rest come first in the next call.
      vorbis_synthesis_read(&vorbisDsp_, n);
      continue;
    }
    if (ogg_stream_packetout(&vorbisStream_, &packet_) > 0) {
      if (vorbis_synthesis(&vorbisBlock_, &packet_) == 0) vorbis_synthesis_blockin(&vorbisDsp_, &vorbisBlock_);
      continue;
    }
    // At the end of the file a partly filled buffer still answers 1; the call after it answers 0.
    if (!handPages() && bufferData() == 0) return soundCount_ > 0 ? 1 : 0;
  }
}
