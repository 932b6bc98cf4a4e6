/*
 * Packs a vehicle's replay frame into a short run of bytes and reads it back, in the current
 * layout or an older one. Two bytes in the frame, one for presence and one for controls, say which
 * optional fields follow, so encoder and decoder must go through the fields in the same order.
 * Decoding mostly runs straight on without checking each read, since the reader stays failed after
 * its first failure and the check at the end sees it.
 */
#include "game/vehicle_replay_frame.h"

#include <algorithm>

#include "game/wide_integer.h"
#include "script/natives/resource_data_file.h"

namespace {

constexpr uint32_t kOldVersion = 0xF0000;
constexpr uint32_t kFirstVersion = 0x1010000;
constexpr uint32_t kNoWheelsLast = 0x1030000;
// Compared with a squared length, so a vector counts as present from a length of about 0.01.
constexpr float kPresent = 0.0001f;

// Wraps instead of limiting: -127 becomes 0x81, which reads back as -127 through int8_t.
uint8_t lowByte(double value) { return uint8_t(uint64_t(wideInteger(value)) & 0xFF); }

// Wheel bytes keep 255 for "no contact": a value past the byte stays at its top
// instead of wrapping round (a 6000 N load is not 880 N).
// The slack lets a value read back (byte x 0.01f, which can fall just short of the
// hundredth) write its own byte again.
constexpr double kByteSlack = 0.001;
uint8_t saturatedByte(double value) {
  return uint8_t(std::clamp<int64_t>(wideInteger(value + kByteSlack), 0, 254));
}

// The range is symmetrical, so -128 is never written: 300 / -2 = -150 is stored as -127.
int8_t limitedByte(double value) {
  return int8_t(std::clamp<int64_t>(wideInteger(value), -127, 127));
}

bool present(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z > kPresent; }

void encodeWheels(const VehicleReplayFrame& f, FrameWriter<FixedFrameBytes>& w) {
  // A larger count is cut to the array size, which also keeps the frame within kMaxBytes.
  int n = std::min<int>(f.wheelCount, VehicleReplayFrame::kMaxWheels);
  w.byte(uint8_t(n));
  for (int i = 0; i < n; ++i) {
    w.byte(uint8_t(limitedByte(double(f.wheel1[i]) / -2.0)));
    w.byte(saturatedByte(double(f.wheel2[i]) * 100.0));
    // 255 is kept for values from 1000000 up. Anything below tops out at 254, so 999999 reads back
    // as 2.54 and not as 1000000.
    w.byte(f.wheel3[i] >= 1000000.0f ? 255 : saturatedByte(double(f.wheel3[i]) * 100.0));
    w.byte(saturatedByte(double(f.wheel4[i]) * 100.0));
    // One step is 20 units: 100 is stored as 5 and read back as 100.
    w.byte(saturatedByte(double(f.wheel5[i]) * 0.05));
    // Only the low byte is kept, so 0x1234 reads back as 0x34.
    w.byte(uint8_t(f.wheel6[i]));
  }
}

bool decodeWheels(FrameReader& r, VehicleReplayFrame& f) {
  uint8_t n = 0;
  // The count is checked before the loop because it comes from the file and indexes arrays of
  // kMaxWheels entries.
  if (!r.byte(n) || n > VehicleReplayFrame::kMaxWheels) return false;
  f.wheelCount = n;
  for (int i = 0; i < n; ++i) {
    uint8_t b[6] = {};
    for (uint8_t& v : b) r.byte(v);
    f.wheel1[i] = float(int8_t(b[0])) * -2.0f;
    f.wheel2[i] = float(b[1]) * 0.01f;
    f.wheel3[i] = b[2] == 255 ? 1000000.0f : float(b[2]) * 0.01f;
    f.wheel4[i] = float(b[3]) * 0.01f;
    f.wheel5[i] = float(b[4]) * 20.0f;
    f.wheel6[i] = b[5];
  }
  return r.ok();
}

bool decodeOld(FrameReader& r, VehicleReplayFrame& f) {
  r.vec(f.position);
  r.quat(f.rotation);
  r.vec(f.linearVelocity);
  r.vec(f.angularVelocity);
  for (int8_t& c : f.controls) {
    float value = 0;
    r.real(value);
    // The old layout holds controls as floats; 0.5 gives 63.5, cut to 63.
    c = controlByte(value);
  }
  uint32_t word = 0;
  r.word(word);
  // Only the low four bits of the word are used: 0x1234 gives 4.
  f.fourBit = uint8_t(word & 0x0F);
  r.word(f.state);
  return r.ok();
}

bool decodeCurrent(FrameReader& r, uint32_t version, VehicleReplayFrame& f) {
  r.vec(f.position);
  r.quat(f.rotation);
  uint8_t presence = 0;
  r.byte(presence);
  // A field whose bit is clear takes no bytes and keeps the zero that readVehicleFrame gave it.
  if (presence & 1) r.vec(f.linearVelocity);
  if (presence & 2) r.vec(f.angularVelocity);
  if (presence & 4)
    for (int8_t& a : f.analog) r.byte(reinterpret_cast<uint8_t&>(a));
  f.fourBit = presence >> 4;
  uint8_t controlBits = 0;
  r.byte(controlBits);
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i)
    if (controlBits & (1 << i)) r.byte(reinterpret_cast<uint8_t&>(f.controls[i]));
  f.twoBit = controlBits >> 6;
  r.word(f.state);
  if (!r.ok()) return false;
  return version <= kNoWheelsLast || decodeWheels(r, f);
}

}  // namespace

int8_t controlByte(float value) { return int8_t(lowByte(double(value) * 127.0)); }

size_t encodeVehicleFrame(const VehicleReplayFrame& f, VehicleFrameBytes& out) {
  FixedFrameBytes sink{out};
  FrameWriter w(sink);
  w.real(f.time);
  w.vec(f.position);
  w.quat(f.rotation);
  bool linear = present(f.linearVelocity);
  bool angular = present(f.angularVelocity);
  // These are whole numbers, so a single nonzero value, even 1, is enough to send both.
  bool analog = int(f.analog[0]) * f.analog[0] + int(f.analog[1]) * f.analog[1] > kPresent;
  // The upper half carries fourBit: linear and analog present with fourBit 9 give 0x95.
  w.byte(uint8_t((linear ? 1 : 0) | (angular ? 2 : 0) | (analog ? 4 : 0) | (f.fourBit & 0x0F) << 4));
  if (linear) w.vec(f.linearVelocity);
  if (angular) w.vec(f.angularVelocity);
  if (analog)
    for (int8_t a : f.analog) w.byte(uint8_t(a));
  uint8_t controlBits = uint8_t((f.twoBit & 3) << 6);
  // Bits 0 to 5 mark the nonzero controls, under twoBit in bits 6 and 7. Controls 2 and 5 with
  // twoBit 3 give 0xE4, and two control bytes follow in index order.
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i)
    if (f.controls[i]) controlBits |= uint8_t(1 << i);
  w.byte(controlBits);
  for (int8_t c : f.controls)
    if (c) w.byte(uint8_t(c));
  w.word(f.state);
  encodeWheels(f, w);
  return sink.size;
}

bool writeVehicleFrame(ResourceDataFile& file, const VehicleReplayFrame& frame) {
  VehicleFrameBytes bytes;
  int32_t size = int32_t(encodeVehicleFrame(frame, bytes));
  return file.writeBytes(bytes, size) == size;
}

bool readVehicleFrame(FrameSource& source, uint32_t version, VehicleReplayFrame& frame) {
  if (version != kOldVersion && (version < kFirstVersion || version > VehicleReplayFrame::kVersion)) return false;
  // Within the range only whole steps of 0x10000 are versions, so 0x1018000 is refused.
  if (version != kOldVersion && (version & 0xFFFF) != 0) return false;
  // Clears what a reused frame held, so fields that a layout lacks or leaves out read as defaults.
  frame = VehicleReplayFrame();
  FrameReader r(source);
  if (!r.real(frame.time)) return false;
  return version == kOldVersion ? decodeOld(r, frame) : decodeCurrent(r, version, frame);
}

bool FileFrameSource::readBytes(void* out, int32_t size) { return file_.readBytes(out, size); }

bool readVehicleFrame(ResourceDataFile& file, uint32_t version, VehicleReplayFrame& frame) {
  FileFrameSource source(file);
  return readVehicleFrame(source, version, frame);
}
