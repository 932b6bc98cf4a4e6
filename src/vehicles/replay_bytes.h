#pragma once
// Little-endian words and floats of the vehicles' replay data, written to a byte
// vector and read from a frame source.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/vehicle_replay_frame.h"
#include "platform/math.h"

class ReplayBytesWriter {
public:
  explicit ReplayBytesWriter(std::vector<uint8_t>& out) : out_(out) {}
  void word(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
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
  void bytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }

private:
  std::vector<uint8_t>& out_;
};

// Once a read fails every later one fails too.
class ReplayBytesReader {
public:
  explicit ReplayBytesReader(FrameSource& source) : source_(source) {}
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
