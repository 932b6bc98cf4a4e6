/*
 * Encodes synthetic pictures and a sine tone and multiplexes them into one Ogg file held in a
 * string. The encoders turn frames and samples into packets, libogg's stream states collect the
 * packets, and pages() moves finished pages into the output. Writer::write() fixes the order:
 * first pages, remaining headers, video and sound interleaved by time, leftover sound, final
 * flush, cleanup. The codec structures are usable between the start methods and finish(), which
 * touch just the streams that the Spec asks for.
 */
#pragma once
#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Writes Ogg files with a Theora stream (legacy encoder), a Vorbis stream of a 440 Hz
// tone, or both, for tests.
namespace ogg_writer {

struct Spec {
  bool theora = true;
  // Width and height must be multiples of 16, as 64 and 48 are: Theora codes 16-pixel macroblocks,
  // and startTheora() uses one size for the coded and the visible frame.
  int width = 64, height = 48, frames = 10;
  int fpsNumerator = 25, fpsDenominator = 1;
  // 0: no Vorbis stream.
  int channels = 0;
  int rate = 22050;
  // Length of the sound, independent of the video: the default 10 frames at 25 fps last 0.4 s, and
  // the sound goes on to 1 s.
  double seconds = 1.0;
  // Amplitude of a fixed pseudo-random texture on the luma (0: smooth gradients).
  int noise = 0;
  // Damages the comment header of the Theora (1) or the Vorbis (2) stream.
  int damagedHeader = 0;
};

class Writer {
public:
  explicit Writer(const Spec& spec) : spec_(spec) {}

  std::string write() {
    if (spec_.theora) startTheora();
    if (spec_.channels) startVorbis();
    // Both first pages before any other.
    out_ = bos_[0] + bos_[1];
    if (spec_.theora) {
      packet(theoraStream_, [&](ogg_packet& op) {
        theora_encode_comment(&theoraComment_, &op);
        // The first byte is a Theora header's type, 0x81 for the comment header. 0x85 is none of
        // the three header types, so a decoder can't take the packet for the comment.
        if (spec_.damagedHeader == 1) op.packet[0] = 0x85;
      }, true);
      packet(theoraStream_, [&](ogg_packet& op) { theora_encode_tables(&theoraState_, &op); }, false);
      // The flush ends the header pages here, so the first frame starts on a fresh page as the Ogg
      // mapping demands.
      out_ += pages(theoraStream_, true);
    }
    if (spec_.channels) out_ += pages(vorbisStream_, true);
    long totalSamples = static_cast<long>(spec_.seconds * spec_.rate), written = 0;
    int frames = spec_.theora ? spec_.frames : 0;
    for (int i = 0; i < frames; ++i) {
      frame(i, i + 1 == frames);
      out_ += pages(theoraStream_, false);
      // Sound due by the end of frame i, capped at the total. At 25 fps and 22050 Hz that is 882
      // samples after frame 0 and 1764 after frame 1. Counting from the start instead of adding a
      // rounded share per frame keeps the two streams from drifting apart.
      long until = std::min(totalSamples, static_cast<long>(double(i + 1) * spec_.fpsDenominator /
                                                             spec_.fpsNumerator * spec_.rate));
      if (spec_.channels && until > written) written += audio(written, until - written);
      if (spec_.channels) out_ += pages(vorbisStream_, false);
    }
    if (spec_.channels) {
      // The sound that outlasts the video, or all of it when there are no frames. With the
      // defaults and sound switched on, 8820 samples are written by now and 13230 follow.
      if (totalSamples > written) audio(written, totalSamples - written);
      endAudio();
      out_ += pages(vorbisStream_, true);
    }
    if (spec_.theora) out_ += pages(theoraStream_, true);
    finish();
    return out_;
  }

private:
  template <typename F>
  void packet(ogg_stream_state& s, F make, bool owned) {
    // ogg_stream_packetin copies the packet's bytes, so the buffer can be freed or reused by the
    // encoder straight afterwards.
    ogg_packet op;
    make(op);
    ogg_stream_packetin(&s, &op);
    // The comment packet's bytes are the caller's to free.
    if (owned) std::free(op.packet);
  }
  void startTheora() {
    theora_info_init(&theoraInfo_);
    theora_info& ti = theoraInfo_;
    ti.width = ti.frame_width = static_cast<unsigned>(spec_.width);
    ti.height = ti.frame_height = static_cast<unsigned>(spec_.height);
    ti.offset_x = ti.offset_y = 0;
    ti.fps_numerator = static_cast<ogg_uint32_t>(spec_.fpsNumerator);
    ti.fps_denominator = static_cast<ogg_uint32_t>(spec_.fpsDenominator);
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = OC_CS_UNSPECIFIED;
    ti.pixelformat = OC_PF_420;
    ti.quality = 40;
    ti.quick_p = 1;
    ti.keyframe_auto_p = 1;
    ti.keyframe_frequency = ti.keyframe_frequency_force = 64;
    ti.keyframe_mindistance = 8;
    ti.keyframe_auto_threshold = 80;
    ti.noise_sensitivity = 1;
    theora_encode_init(&theoraState_, &ti);
    theora_comment_init(&theoraComment_);
    // The serial number tells the streams of one file apart, so it must differ from the one in
    // startVorbis().
    ogg_stream_init(&theoraStream_, 0x7E01);
    packet(theoraStream_, [&](ogg_packet& op) { theora_encode_header(&theoraState_, &op); }, false);
    // Flushed at once so that the identification header sits alone on its page. It is kept aside
    // because the Vorbis first page has to precede Theora's other headers.
    bos_[0] = pages(theoraStream_, true);
  }
  void startVorbis() {
    vorbis_info_init(&vorbisInfo_);
    vorbis_encode_init_vbr(&vorbisInfo_, spec_.channels, spec_.rate, 0.3f);
    vorbis_comment_init(&vorbisComment_);
    vorbis_analysis_init(&vorbisDsp_, &vorbisInfo_);
    vorbis_block_init(&vorbisDsp_, &vorbisBlock_);
    ogg_stream_init(&vorbisStream_, 0x7E02);
    ogg_packet h, comment, code;
    // The three packets point into memory owned by the analysis state, so they are not freed here.
    vorbis_analysis_headerout(&vorbisDsp_, &vorbisComment_, &h, &comment, &code);
    ogg_stream_packetin(&vorbisStream_, &h);
    bos_[1] = pages(vorbisStream_, true);
    // Vorbis header types are 1, 3 and 5. The comment header, type 3, now claims to be the setup
    // header.
    if (spec_.damagedHeader == 2) comment.packet[0] = 0x05;
    // These two packets wait in the stream until write() flushes them behind the Theora headers.
    ogg_stream_packetin(&vorbisStream_, &comment);
    ogg_stream_packetin(&vorbisStream_, &code);
  }
  // Frame i: a gradient moving with i.
  void frame(int i, bool last) {
    int w = spec_.width, h = spec_.height;
    // 4:2:0 planes: chroma has half the size both ways, so 64 x 48 gives 3072 luma and 768 bytes
    // for each chroma plane.
    std::vector<unsigned char> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // The product wraps on purpose, and its top 8 bits make the texture. It depends on
        // position and frame number alone, so every run writes the same pictures.
        uint32_t hash = uint32_t(r * 7919 + c * 104729 + i * 31) * 2654435761u;
        int texture = spec_.noise ? int(hash >> 24) % (spec_.noise + 1) : 0;
        // The modulo keeps luma within 16 to 235. Row 10, column 20 of frame 1 without noise is 16
        // + 30 + 40 + 9 = 95.
        y[size_t(r) * w + c] = static_cast<unsigned char>(16 + (r * 3 + c * 2 + i * 9 + texture) % 220);
      }
    for (size_t k = 0; k < u.size(); ++k) {
      u[k] = static_cast<unsigned char>(90 + (k + i) % 60);
      v[k] = static_cast<unsigned char>(160 - (k * 3 + i) % 60);
    }
    yuv_buffer b;
    b.y_width = w;
    b.y_height = h;
    b.y_stride = w;
    b.uv_width = w / 2;
    b.uv_height = h / 2;
    b.uv_stride = w / 2;
    b.y = y.data();
    b.u = u.data();
    b.v = v.data();
    theora_encode_YUVin(&theoraState_, &b);
    ogg_packet op;
    // One packet is fetched per frame submitted. The flag on the last frame marks the end of the
    // stream.
    theora_encode_packetout(&theoraState_, last ? 1 : 0, &op);
    ogg_stream_packetin(&theoraStream_, &op);
  }
  long audio(long from, long count) {
    float** buffer = vorbis_analysis_buffer(&vorbisDsp_, static_cast<int>(count));
    for (long i = 0; i < count; ++i) {
      // The phase comes from the absolute sample number, so the tone runs on without a click from
      // one piece to the next.
      float s = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(from + i) / float(spec_.rate));
      for (int c = 0; c < spec_.channels; ++c) buffer[c][i] = s;
    }
    vorbis_analysis_wrote(&vorbisDsp_, static_cast<int>(count));
    drainAudio();
    return count;
  }
  void endAudio() {
    // Zero samples tell libvorbis that the input has ended; the drain then yields the remaining
    // blocks, with the last packet marked as the end.
    vorbis_analysis_wrote(&vorbisDsp_, 0);
    drainAudio();
  }
  void drainAudio() {
    // A block becomes available once enough samples are buffered, so one call may give none or
    // several. Passing null to vorbis_analysis sends the packet through the bitrate manager, from
    // which the inner loop takes it.
    while (vorbis_analysis_blockout(&vorbisDsp_, &vorbisBlock_) == 1) {
      vorbis_analysis(&vorbisBlock_, nullptr);
      vorbis_bitrate_addblock(&vorbisBlock_);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vorbisDsp_, &op)) ogg_stream_packetin(&vorbisStream_, &op);
    }
  }
  // The pages of the packets so far: the full ones, or all (flush).
  static std::string pages(ogg_stream_state& s, bool flush) {
    std::string bytes;
    ogg_page page;
    // The page points into the stream's own buffers and is good until the next call, so it is
    // copied at once.
    while ((flush ? ogg_stream_flush(&s, &page) : ogg_stream_pageout(&s, &page)) > 0) {
      bytes.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
      bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    }
    return bytes;
  }
  void finish() {
    if (spec_.theora) {
      ogg_stream_clear(&theoraStream_);
      theora_clear(&theoraState_);
      theora_comment_clear(&theoraComment_);
      theora_info_clear(&theoraInfo_);
    }
    if (spec_.channels) {
      ogg_stream_clear(&vorbisStream_);
      // The block goes before the analysis state it was made from, and the info last because that
      // state refers to it.
      vorbis_block_clear(&vorbisBlock_);
      vorbis_dsp_clear(&vorbisDsp_);
      vorbis_comment_clear(&vorbisComment_);
      vorbis_info_clear(&vorbisInfo_);
    }
  }

  Spec spec_;
  std::string out_;
  theora_info theoraInfo_{};
  theora_state theoraState_{};
  theora_comment theoraComment_{};
  ogg_stream_state theoraStream_{};
  vorbis_info vorbisInfo_{};
  vorbis_comment vorbisComment_{};
  vorbis_dsp_state vorbisDsp_{};
  vorbis_block vorbisBlock_{};
  ogg_stream_state vorbisStream_{};
  // First page of Theora and of Vorbis; empty for a stream that isn't written, so that joining
  // them needs no test.
  std::string bos_[2];
};

inline std::string write(const Spec& spec) { return Writer(spec).write(); }

}  // namespace ogg_writer
