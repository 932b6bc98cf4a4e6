/*
 * Builds serialized materials and texture animations byte by byte for tests. Both writers append
 * to a little-endian buffer and return themselves, so a form is one chain of calls that ends in
 * bytes(). Counts, flags and payloads are written as given and not checked against each other,
 * which lets a caller build damaged input as easily as valid input.
 */
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Serialized materials and texture animations for tests and fuzz seeds, written
// straight from the byte layout (not through the engine's writer).
struct LittleEndianBytes {
  void word(uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  void flt(float v) {
    uint32_t w;
    // Copies the bit pattern; a cast would convert the value, turning 1.5 into 1.
    std::memcpy(&w, &v, 4);
    word(w);
  }
  std::vector<uint8_t> bytes;
};

class MaterialFormWriter {
public:
  MaterialFormWriter(uint32_t typeId, uint32_t flags, int32_t count) {
    word(typeId);
    word(flags);
    // The stated count, whatever number of records follows; a negative one is stored as its two's
    // complement bits.
    word(static_cast<uint32_t>(count));
  }
  // Kinds 0 (packed colour), 1, 5, 7: one word.
  MaterialFormWriter& one(uint32_t key, uint32_t w1) { return word(key).word(w1); }
  MaterialFormWriter& f(uint32_t key, std::initializer_list<float> values) {
    // The number of values is not compared with the kind in the key, so the caller must match
    // them.
    word(key);
    for (float v : values) flt(v);
    return *this;
  }
  MaterialFormWriter& texture(uint32_t key, int32_t tableIndex, int32_t slot, uint32_t flags,
                              float su = 1, float sv = 1, float ou = 0, float ov = 0) {
    // Index and slot come before the flags, in the record's order. The flags are not adjusted to
    // the transform that follows.
    word(key).word(static_cast<uint32_t>(tableIndex)).word(static_cast<uint32_t>(slot)).word(flags);
    return flt(su).flt(sv).flt(ou).flt(ov);
  }
  MaterialFormWriter& driver(uint32_t key, uint32_t target, uint32_t selectors) {
    return word(key).word(target).word(selectors);
  }
  // The 32 bytes as given (a name need not hold its zero byte).
  MaterialFormWriter& name(uint32_t key, const std::string& text) {
    word(key);
    std::string padded = text;
    // Pads a short name with zeros and cuts a longer one to 32 bytes.
    padded.resize(32, '\0');
    out.bytes.insert(out.bytes.end(), padded.begin(), padded.end());
    return *this;
  }
  MaterialFormWriter& keyOnly(uint32_t key) { return word(key); }
  MaterialFormWriter& word(uint32_t w) {
    out.word(w);
    return *this;
  }
  MaterialFormWriter& flt(float v) {
    out.flt(v);
    return *this;
  }
  // A reference into the writer: copy it before a temporary writer goes away.
  const std::vector<uint8_t>& bytes() const { return out.bytes; }

private:
  LittleEndianBytes out;
};

// {count; entries {key, locked, frameCount, frames only when unlocked}}.
class TextureAnimWriter {
public:
  explicit TextureAnimWriter(int32_t count) { out.word(static_cast<uint32_t>(count)); }
  struct Frame {
    float offsetU, offsetV, scaleU, scaleV;
  };
  TextureAnimWriter& entry(uint32_t key, int32_t locked, int32_t frameCount,
                           std::initializer_list<Frame> frames = {}) {
    out.word(key);
    out.word(static_cast<uint32_t>(locked));
    out.word(static_cast<uint32_t>(frameCount));
    // Written whatever locked says, so the caller leaves frames out of a locked entry.
    for (const Frame& f : frames) {
      // Offsets come before scales, the reverse of the texture record above.
      for (float v : {f.offsetU, f.offsetV, f.scaleU, f.scaleV}) out.flt(v);
    }
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return out.bytes; }

private:
  LittleEndianBytes out;
};
