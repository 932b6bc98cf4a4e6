#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/replay_object.h"
#include "platform/math.h"

class ResourceDataFile;

// The car kind's replay frame and its file codec. Versions 0x1040000 (written),
// 0x1010000 to 0x1030000 (no wheels) and 0xF0000 (floats throughout) are read.
struct VehicleReplayFrame : ReplayFrame {
  static constexpr uint32_t kVersion = 0x1040000;
  static constexpr int kMaxWheels = 8;
  static constexpr int kControls = 6;
  // The largest frame on file.
  static constexpr size_t kMaxBytes = 4 + 12 + 16 + 1 + 24 + 2 + 1 + kControls + 4 + 1 + 6 * kMaxWheels;

  Vec3 position{0, 0, 0};
  Quat rotation{0, 0, 0, 1};
  Vec3 linearVelocity{0, 0, 0};
  Vec3 angularVelocity{0, 0, 0};
  uint32_t state = 0;
  int8_t controls[kControls] = {};  // value x 127
  int8_t analog[2] = {};            // value x 127
  uint8_t twoBit = 0;
  uint8_t fourBit = 0;
  uint8_t wheelCount = 0;
  float wheel1[kMaxWheels] = {};
  float wheel2[kMaxWheels] = {};
  float wheel3[kMaxWheels] = {};
  float wheel4[kMaxWheels] = {};
  float wheel5[kMaxWheels] = {};
  int32_t wheel6[kMaxWheels] = {};
};

// A control value as its signed byte (value x 127): through a wide integer, so that
// any float gives a defined byte (the low byte of the truncated product).
int8_t controlByte(float value);

// The frame in version 0x1040000 at the start of `out`; answers the bytes written.
using VehicleFrameBytes = uint8_t[VehicleReplayFrame::kMaxBytes];
struct FixedFrameBytes {
  VehicleFrameBytes& out;
  size_t size = 0;
  void push_back(uint8_t v) { out[size++] = v; }
};
size_t encodeVehicleFrame(const VehicleReplayFrame& frame, VehicleFrameBytes& out);
// Writes the frame to a data file; false when the write failed.
bool writeVehicleFrame(ResourceDataFile& file, const VehicleReplayFrame& frame);

// Little-endian fields appended to a sink with `push_back(uint8_t)`: a byte vector,
// or FixedFrameBytes for a frame written without allocating. FrameReader reads them.
template <class Sink>
class FrameWriter {
public:
  explicit FrameWriter(Sink& sink) : sink_(sink) {}
  void byte(uint8_t v) { sink_.push_back(v); }
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
  }
  void real(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    word(bits);
  }
  void vec(const Vec3& v) {
    real(v.x);
    real(v.y);
    real(v.z);
  }
  void quat(const Quat& q) {
    real(q.x);
    real(q.y);
    real(q.z);
    real(q.w);
  }
  void bytes(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) byte(data[i]);
  }

private:
  Sink& sink_;
};

// A source of frame bytes: the data file's values or bytes in memory.
class FrameSource {
public:
  virtual ~FrameSource() = default;
  // Exactly `size` bytes, or false.
  virtual bool readBytes(void* out, int32_t size) = 0;
};

// Little-endian fields read from a source. Once a read fails every later one fails
// too, and a failed read gives 0.
class FrameReader {
public:
  explicit FrameReader(FrameSource& source) : source_(source) {}
  bool byte(uint8_t& v) {
    ok_ = ok_ && source_.readBytes(&v, 1);
    if (!ok_) v = 0;
    return ok_;
  }
  bool word(uint32_t& v) {
    uint8_t b[4] = {};
    ok_ = ok_ && source_.readBytes(b, 4);
    v = ok_ ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24 : 0;
    return ok_;
  }
  bool real(float& v) {
    uint32_t bits = 0;
    word(bits);
    std::memcpy(&v, &bits, 4);
    return ok_;
  }
  bool vec(Vec3& v) { return real(v.x) && real(v.y) && real(v.z); }
  bool quat(Quat& q) { return real(q.x) && real(q.y) && real(q.z) && real(q.w); }
  bool ok() const { return ok_; }
  FrameSource& source() { return source_; }

private:
  FrameSource& source_;
  bool ok_ = true;
};

class MemoryFrameSource : public FrameSource {
public:
  MemoryFrameSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool readBytes(void* out, int32_t size) override {
    if (size < 0 || size_t(size) > size_ - position_) return false;
    std::memcpy(out, data_ + position_, size_t(size));
    position_ += size_t(size);
    return true;
  }
  size_t position() const { return position_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The bytes of a data file's values.
class FileFrameSource : public FrameSource {
public:
  explicit FileFrameSource(ResourceDataFile& file) : file_(file) {}
  bool readBytes(void* out, int32_t size) override;

private:
  ResourceDataFile& file_;
};

// Reads one frame of that version; false for an unknown version, a frame cut short or
// one claiming more than kMaxWheels wheels (the frame is then unspecified).
bool readVehicleFrame(FrameSource& source, uint32_t version, VehicleReplayFrame& frame);
bool readVehicleFrame(ResourceDataFile& file, uint32_t version, VehicleReplayFrame& frame);
