/*
 * Turns car samples, collision messages and create records into little-endian bytes and back. The
 * encoders quantise and write through ByteWriter. The decoders check the length first, read into a
 * local value, refuse floats that are not finite, and copy to the output only at the end, so a
 * refused input leaves it unchanged. The store and load functions carry an encoded sample between
 * its 59 bytes and a node's fields, which must have been declared and allocated before.
 */
#include "vehicles/car_net_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/net_node.h"
#include "net/net_qe_data.h"
#include "platform/endian.h"
#include "platform/messages.h"
#include "vehicles/vehicle_helpers.h"

namespace {

// Over the 20 field types this adds up to 12 x 4 + 3 x 2 + 5 x 1 = 59 bytes, which is
// kCarUpdateSize. A new type needs its width here, or store and load lose their place.
size_t fieldWidth(int32_t type) { return type == 9 ? 4 : type == 2 ? 2 : 1; }

bool finite(float v) { return std::isfinite(v); }

// A cursor over a byte block; every read is checked against its end.
class ByteReader {
public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool has(size_t n) const { return bytes_.size() - at_ >= n; }
  float f32() { return ReadF32LE(take(4)); }
  uint32_t u32() { return ReadU32LE(take(4)); }
  int16_t i16() { return int16_t(ReadU16LE(take(2))); }
  uint8_t u8() { return *take(1); }
  Vec3 vec3() {
    const float x = f32(), y = f32();
    return {x, y, f32()};
  }
  std::span<const uint8_t> rest() const { return bytes_.subspan(at_); }
  void skip(size_t n) { at_ += n; }

private:
  // Advances without comparing n to the bytes left. Each decoder therefore asks `has` for its
  // whole fixed block before the first read.
  const uint8_t* take(size_t n) {
    const uint8_t* p = bytes_.data() + at_;
    at_ += n;
    return p;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

class ByteWriter {
public:
  explicit ByteWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
  void f32(float v) { WriteF32LE(take(4), v); }
  void u32(uint32_t v) { WriteU32LE(take(4), v); }
  void i16(int16_t v) { WriteU16LE(take(2), uint16_t(v)); }
  void u8(uint8_t v) { *take(1) = v; }
  void vec3(const Vec3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }

private:
  // Has no end check either: the callers' buffers are sized to exactly what they write, 59, 36 and
  // 28 bytes, so an added field needs a larger buffer.
  uint8_t* take(size_t n) {
    uint8_t* p = bytes_.data() + at_;
    at_ += n;
    return p;
  }
  std::span<uint8_t> bytes_;
  size_t at_ = 0;
};

Quat rebuildRotation(int16_t x, int16_t y, int16_t z, bool wNegative) {
  // Divided, not multiplied by the reciprocal: 32766 comes back as exactly 1.
  Quat q{x / kQuatScale, y / kQuatScale, z / kQuatScale, 0};
  // For a unit quaternion w² is what x, y and z leave of 1: three components of 0.5 leave 0.25, so
  // w is 0.5. Received components can exceed the unit ball; w is then 0 and normalising shortens
  // the rest. The length is never zero, as x = y = z = 0 gives w = 1.
  const float radicand = 1.0f - q.x * q.x - q.y * q.y - q.z * q.z;
  q.w = radicand > 0 ? std::sqrt(radicand) : 0.0f;
  if (wNegative) q.w = -q.w;
  return q.normalize();
}

}  // namespace

// Truncates toward zero, so 0.5 gives 63.5 and goes out as 63. The range is symmetric: -128 is
// never produced.
int8_t carControlByte(float value) {
  // NaN compares false both ways and goes out as 0.
  return value == value ? int8_t(std::trunc(std::clamp(value * kControlScale, -127.0f, 127.0f))) : 0;
}

int16_t carQuatComponent(float component) {
  return component == component ? int16_t(std::trunc(std::clamp(component * kQuatScale, -32767.0f, 32767.0f))) : 0;
}

uint8_t carStateByte(int32_t gear, bool gearIndicator, int32_t hornState, bool wNegative, bool nitro) {
  // Gear 3 with the indicator, horn 2 and nitro gives 0x03 | 0x08 | 0x20 | 0x80 = 0xab. The masks
  // keep larger values from spilling into neighbouring bits.
  return uint8_t((gear & 7) | (gearIndicator ? 0x08 : 0) | (hornState & 3) << 4 | (wNegative ? kCarStateWNegative : 0) |
                 (nitro ? kCarStateNitro : 0));
}

void encodeCarUpdate(const CarNetUpdate& u, std::span<uint8_t, kCarUpdateSize> out) {
  ByteWriter w(out);
  w.f32(u.time);
  w.vec3(u.position);
  w.i16(carQuatComponent(u.rotation.x));
  w.i16(carQuatComponent(u.rotation.y));
  w.i16(carQuatComponent(u.rotation.z));
  w.vec3(u.linearVel);
  w.vec3(u.angularVel);
  w.f32(u.steering);
  w.f32(u.engineValue);
  // Bit 6 of the given state is dropped and set again from w, so it cannot disagree with the
  // rotation being sent.
  w.u8(uint8_t((u.state & ~kCarStateWNegative) | (u.rotation.w < 0 ? kCarStateWNegative : 0)));
  for (float c : u.controls) w.u8(uint8_t(carControlByte(c)));
}

bool decodeCarUpdate(std::span<const uint8_t> in, CarNetUpdate& out) {
  ByteReader r(in);
  if (!r.has(kCarUpdateSize)) return false;
  CarNetUpdate u;
  u.time = r.f32();
  u.position = r.vec3();
  const int16_t qx = r.i16(), qy = r.i16(), qz = r.i16();
  u.linearVel = r.vec3();
  u.angularVel = r.vec3();
  u.steering = r.f32();
  u.engineValue = r.f32();
  u.state = r.u8();
  // The cast restores the sign before dividing: 0x81 is -127 and becomes -1.
  for (float& c : u.controls) c = int8_t(r.u8()) / kControlScale;
  // Only the floats need this check; rotation, state and controls come from integers.
  if (!finite(u.time) || !allFinite(u.position) || !allFinite(u.linearVel) || !allFinite(u.angularVel) ||
      !finite(u.steering) || !finite(u.engineValue))
    return false;
  u.rotation = rebuildRotation(qx, qy, qz, u.state & kCarStateWNegative);
  out = u;
  return true;
}

void declareCarNetFields(Net_DynamicNode& node) {
  if (node.fieldCount() != 0) return;
  // Added in table order, because store and load pair field i with entry i of the same table.
  for (int32_t type : kCarNetFieldTypes) node.addField(type);
}

bool storeCarUpdateFields(Net_DynamicNode& node, std::span<const uint8_t, kCarUpdateSize> bytes) {
  size_t at = 0;
  for (int i = 0; i < kCarNetFieldCount; ++i) {
    void* field = node.fieldPtr(i);
    if (!field) return false;
    const size_t width = fieldWidth(kCarNetFieldTypes[i]);
    // The bytes are copied as they are, so the fields hold the little-endian form. A missing field
    // stops the loop with the earlier ones already written.
    std::memcpy(field, bytes.data() + at, width);
    at += width;
  }
  return true;
}

bool loadCarUpdateFields(Net_DynamicNode& node, std::span<uint8_t, kCarUpdateSize> out) {
  size_t at = 0;
  for (int i = 0; i < kCarNetFieldCount; ++i) {
    const void* field = node.fieldPtr(i);
    if (!field) return false;
    const size_t width = fieldWidth(kCarNetFieldTypes[i]);
    std::memcpy(out.data() + at, field, width);
    at += width;
  }
  return true;
}

void encodeCarCollision(const CarCollisionMessage& m, std::span<uint8_t, kCarCollisionMessageSize> out) {
  ByteWriter w(out);
  w.u8(m.kind);
  // Three zero bytes after the kind put the word at offset 4; the decoder skips them unread.
  for (int i = 0; i < 3; ++i) w.u8(0);
  w.u32(m.word);
  w.f32(m.impulse);
  w.vec3(m.point);
  w.vec3(m.normal);
}

bool decodeCarCollision(std::span<const uint8_t> in, CarCollisionMessage& out) {
  ByteReader r(in);
  if (!r.has(kCarCollisionMessageSize)) return false;
  CarCollisionMessage m;
  m.kind = r.u8();
  r.skip(3);
  m.word = r.u32();
  m.impulse = r.f32();
  m.point = r.vec3();
  m.normal = r.vec3();
  if ((m.kind != kCarMessageCollision && m.kind != kCarMessageCollisionAlt) || !finite(m.impulse) ||
      !allFinite(m.point) || !allFinite(m.normal))
    return false;
  out = m;
  return true;
}

uint8_t carMessageKind(std::span<const uint8_t> in) { return in.empty() ? 0 : in[0]; }

void appendCarCreateRecord(Net_QEData& out, const CarCreateRecord& record) {
  appendNetResId(out, record.root);
  uint8_t fixed[28];
  ByteWriter w(fixed);
  w.u32(uint32_t(record.scriptId));
  w.vec3(record.position);
  w.vec3(record.ypr);
  out.append(fixed, sizeof fixed);
  // The added 1 sends the closing zero, by which the reader finds the end of the text.
  out.append(record.text.c_str(), uint32_t(record.text.size() + 1));
}

bool readCarCreateRecord(std::span<const uint8_t> in, CarCreateRecord& out) {
  CarCreateRecord record;
  const int idBytes = readNetResId(in, record.root);
  // A refused id is negative and would become a huge offset, so an empty span stands in until the
  // test below returns.
  ByteReader r(idBytes < 0 ? std::span<const uint8_t>{} : in.subspan(size_t(idBytes)));
  if (idBytes < 0 || !r.has(28)) {
    RLWarning("car: a create record of %u bytes ends before its fields; refused", unsigned(in.size()));
    return false;
  }
  record.scriptId = int32_t(r.u32());
  record.position = r.vec3();
  record.ypr = r.vec3();
  if (!allFinite(record.position) || !allFinite(record.ypr)) {
    RLWarning("car: a create record with a position that is not a number; refused");
    return false;
  }
  const std::span<const uint8_t> text = r.rest();
  // memchr is not called on empty text, whose pointer may be null. Without a zero the text runs to
  // the record's end, and bytes after a zero are ignored.
  const void* end = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
  const size_t length = end ? size_t(static_cast<const uint8_t*>(end) - text.data()) : text.size();
  record.text.assign(reinterpret_cast<const char*>(text.data()), length);
  out = std::move(record);
  return true;
}
