#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/device/video.h"

// RoQ chunk files with their DPCM sound, plus the index and JPEG frame chunks of this
// engine. Every chunk starts with a head of id (u16), payload size (u32) and argument
// (u16), little-endian. Sizes from the file are checked: a payload over kMaxPayload or
// past the end of the file ends the file there.
namespace roq {
constexpr uint16_t kSignature = 0x1084;
constexpr uint16_t kInfo = 0x1001;
constexpr uint16_t kCodebook = 0x1002;
constexpr uint16_t kIndex = 0x1003;
constexpr uint16_t kVqFrame = 0x1011;
constexpr uint16_t kSoundMono = 0x1020;
constexpr uint16_t kSoundStereo = 0x1021;
constexpr uint16_t kJpegFrame = 0x2000;
constexpr uint32_t kMaxPayload = 16u << 20;
// Larger pictures are refused (the picture buffer and the VQ planes are made for them).
constexpr uint32_t kMaxPixels = 3840u * 2160u;

struct ChunkHead {
  uint16_t id = 0;
  uint32_t size = 0;
  uint16_t argument = 0;
};

// The DPCM step of byte b: b^2 for b < 128, -((b - 128)^2) above.
int16_t DpcmStep(uint8_t b);

// The planes of one vector-quantised picture.
struct VqPlanes {
  std::vector<uint8_t> y, u, v;
};

// Codebooks and the two pictures of the vector-quantised frame coding.
class VqDecoder {
public:
  void setSize(int width, int height);
  // Reads as many cells as the payload holds.
  void readCodebook(const uint8_t* payload, size_t size, uint16_t argument);
  // Decodes into the current planes, then keeps them as the reference.
  void decodeFrame(const uint8_t* payload, size_t size, uint16_t argument);
  const VqPlanes& reference() const { return previous_; }

private:
  struct Cell {
    uint8_t y[4], u, v;
  };
  class Reader;
  void makePlanes();
  void block(Reader& r, int x, int y, int size, int mx, int my);
  void motion(int x, int y, int size, int dx, int dy);
  void cell(const Cell& c, int x, int y, int scale);
  void quad(uint8_t index, int x, int y, int scale);

  int width_ = 0, height_ = 0;
  Cell cells2_[256] = {};
  uint8_t cells4_[256][4] = {};
  VqPlanes current_, previous_;
  bool first_ = true;
};
}  // namespace roq

class RoqVideoSource final : public VideoSource {
public:
  explicit RoqVideoSource(const char* path);
  ~RoqVideoSource() override;
  RoqVideoSource(const RoqVideoSource&) = delete;
  RoqVideoSource& operator=(const RoqVideoSource&) = delete;

  int IsOpen() override { return open_; }
  void Rewind() override;
  int DecodeFrame(int skip) override;
  int GetWidth() override { return open_ ? width_ : 0; }
  int GetHeight() override { return open_ ? height_ : 0; }
  int GetPixelKind() override { return 1; }
  FrameRate GetFrameRate() override { return {24, 1}; }
  void GetFrame(VideoFrame& frame) override;
  float GetTime() override;
  int GetAudioChannels() override { return channels_; }
  int DecodeAudio() override;
  const uint8_t* GetAudioData() override { return sound_.data(); }
  int GetAudioDataSize() override { return static_cast<int>(soundSize_); }
  int GetSampleRate() override { return 22050; }

  int framesPassed() const { return passed_; }
  const std::vector<int64_t>& frameTable() const { return frames_; }
  const roq::VqDecoder& vq() const { return vq_; }

private:
  bool scan();
  bool readIndex(const roq::ChunkHead& head);
  bool readHead(int64_t position, roq::ChunkHead& head);
  bool readPayload(int64_t position, const roq::ChunkHead& head);
  void decodePicture(const roq::ChunkHead& head);

  int file_ = -1;
  int64_t fileSize_ = 0;
  int open_ = 0;
  int64_t start_ = 0, videoPosition_ = 0, soundPosition_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<int64_t> frames_;
  int passed_ = 0;
  int channels_ = 0;
  uint32_t largest_ = 0;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> picture_;
  std::vector<uint8_t> sound_;
  size_t soundSize_ = 0;
  roq::VqDecoder vq_;
};
