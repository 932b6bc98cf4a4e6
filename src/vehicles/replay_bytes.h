#pragma once
// Little-endian words and floats of the vehicles' replay data, written to a byte
// vector (FrameReader reads them back).
#include <cstdint>
#include <cstring>
#include <vector>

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
