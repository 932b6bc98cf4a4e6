#pragma once
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "render/device/video.h"

// Ogg files with one Theora stream and at most one Vorbis stream. Picture and sound
// share one sync state: whichever reads data hands every page to both streams.
class OggVideoSource final : public VideoSource {
public:
  static constexpr int kSoundSamples = 8192;
  static constexpr int kReadSize = 4096;
  // Larger frames are refused.
  static constexpr uint64_t kMaxPixels = 4096u * 2304u;

  explicit OggVideoSource(const char* path);
  ~OggVideoSource() override;
  OggVideoSource(const OggVideoSource&) = delete;
  OggVideoSource& operator=(const OggVideoSource&) = delete;

  int IsOpen() override { return file_ >= 0 && theoraHeaders_ == 3 && open_; }
  void Rewind() override;
  int DecodeFrame(int skip) override;
  int GetWidth() override { return theoraHeaders_ ? static_cast<int>(theoraInfo_.width) : 0; }
  int GetHeight() override { return theoraHeaders_ ? static_cast<int>(theoraInfo_.height) : 0; }
  int GetPixelKind() override { return 2; }
  FrameRate GetFrameRate() override;
  void GetFrame(VideoFrame& frame) override;
  float GetTime() override { return 0.0f; }
  int GetAudioChannels() override { return vorbisHeaders_ ? vorbisInfo_.channels : 0; }
  int DecodeAudio() override;
  const uint8_t* GetAudioData() override { return reinterpret_cast<const uint8_t*>(sound_); }
  int GetAudioDataSize() override { return 2 * soundCount_; }
  int GetSampleRate() override { return vorbisHeaders_ ? static_cast<int>(vorbisInfo_.rate) : 0; }

  // One float sample as 16 bits: clamped in float, NaN giving 0.
  static int16_t ToPcm16(float sample);

private:
  // Answers whether a Theora stream with all its headers was found.
  bool parseHeaders();
  void findStreams();
  bool readRemainingHeaders();
  void startDecoders();
  void clear();
  // Reads up to kReadSize bytes into the sync state; 0 at the end of the file.
  int bufferData();
  // Every page waiting in the sync state to the streams that exist; false when none.
  bool handPages();
  void pageIn(ogg_page& page);

  int file_ = -1;
  bool open_ = false;
  // What the last parse set up, for clear().
  bool syncReady_ = false, infoReady_ = false, theoraStarted_ = false, vorbisStarted_ = false;
  ogg_sync_state sync_{};
  ogg_page page_{};
  ogg_packet packet_{};
  ogg_stream_state theoraStream_{};
  int theoraHeaders_ = 0;
  ogg_stream_state vorbisStream_{};
  int vorbisHeaders_ = 0;
  theora_info theoraInfo_{};
  theora_comment theoraComment_{};
  theora_state theoraState_{};
  vorbis_info vorbisInfo_{};
  vorbis_comment vorbisComment_{};
  vorbis_dsp_state vorbisDsp_{};
  vorbis_block vorbisBlock_{};
  int16_t sound_[kSoundSamples] = {};
  int soundCount_ = 0;
};
