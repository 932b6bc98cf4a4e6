/*
 * Converts a car's replay object to bytes and back, and thins a recording as it grows. Encoding
 * walks the frame list and then the record list; decoding settles the version first, because it
 * decides how a frame is read and whether records follow, then fills the same lists in that order.
 * Thinning blends the outer two of the last three frames with interpolate and drops the middle one
 * when the blend matches it.
 */
#include "vehicles/car_replay_data.h"

#include <algorithm>
#include <cmath>


namespace car_replay {
namespace {

constexpr float kByteScale = 1.0f / 127.0f;
// The dot of two unit quaternions is the cosine of half the angle between them, so this allows
// about 1.6 degrees, whatever the detail.
constexpr float kRotationTolerance = 0.0001f;
constexpr float kEngineTolerance = 300.0f;

float wheelValue(const VehicleReplayFrame& f, int wheel, int value) {
  const float* columns[BlendedFrame::kWheelValues] = {f.wheel1, f.wheel2, f.wheel3, f.wheel4, f.wheel5};
  return columns[value][wheel];
}

void encodeRecord(const CarReplayRecord& r, FrameWriter<std::vector<uint8_t>>& w) {
  w.word(r.kind);
  w.real(r.time);
  // A repair ends here with 8 bytes, a hit goes on to 36. The object id is not written;
  // decodeRecord sets it from the object being filled.
  if (r.kind != CarReplayRecord::kHit) return;
  const auto& hit = static_cast<const CarHitRecord&>(r);
  w.real(hit.impulse);
  w.vec(hit.point);
  w.vec(hit.normal);
}

// The next record, or null for the end of the list.
CarReplayRecord* decodeRecord(FrameReader& r, int32_t objectId) {
  uint32_t kind = 0;
  if (!r.word(kind) || (kind != CarReplayRecord::kHit && kind != CarReplayRecord::kRepair)) return nullptr;
  float time = 0;
  CarHitRecord hit;
  if (!r.real(time) || (kind == CarReplayRecord::kHit && !(r.real(hit.impulse) && r.vec(hit.point) && r.vec(hit.normal))))
    return nullptr;
  // Allocated after the last read has succeeded, so the failure paths above have nothing to free.
  CarReplayRecord* record = kind == CarReplayRecord::kHit ? new CarHitRecord(hit) : new CarReplayRecord(kind);
  record->time = time;
  record->objectId = objectId;
  return record;
}

// The replay's data version must be set first. The count may be larger than the data holds:
// nothing is reserved for it, and frames added before a failed read stay.
bool readFrames(FrameReader& r, ReplayObject& replay, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    auto* frame = new VehicleReplayFrame;
    if (!readVehicleFrame(r.source(), replay.dataVersion, *frame)) {
      delete frame;
      return false;
    }
    replay.addFrame(frame);
  }
  return true;
}

void readRecords(FrameReader& r, ReplayObject& replay) {
  uint32_t count = 0;
  if (!r.word(count)) return;
  for (; count > 0; --count) {
    CarReplayRecord* record = decodeRecord(r, replay.id);
    if (!record) return;
    replay.appendRecord(record);
  }
}

}  // namespace

void encode(const ReplayObject& replay, std::vector<uint8_t>& out) {
  FrameWriter w(out);
  w.word(kDataVersion);
  // The counts are kept beside the lists, so code that removes a node must lower them too, as thin
  // does, or the reader loses step.
  w.word(uint32_t(replay.frameCount));
  VehicleFrameBytes bytes;
  for (auto* n = replay.frames.first(); n; n = replay.frames.next(n))
    w.bytes(bytes, encodeVehicleFrame(*static_cast<const VehicleReplayFrame*>(n), bytes));
  w.word(uint32_t(replay.recordCount));
  for (auto* n = replay.records.first(); n; n = replay.records.next(n))
    encodeRecord(*static_cast<const CarReplayRecord*>(n), w);
}

bool decode(FrameSource& source, ReplayObject& replay) {
  FrameReader r(source);
  uint32_t word = 0;
  if (!r.word(word)) return false;
  uint32_t count = word;
  replay.dataVersion = kOldFrameVersion;
  // A first word of 12 is an old file's frame count; a word above the limit is the version, and
  // the count follows it.
  if (word > kLastOldWord) {
    replay.dataVersion = word;
    r.word(count);
  }
  // The tests run in this order so that records are looked for once the whole count of frames was
  // read, and in versions that have them.
  if (r.ok() && readFrames(r, replay, count) && replay.dataVersion >= kFirstRecordVersion) readRecords(r, replay);
  replay.rewind();
  auto* first = static_cast<ReplayFrame*>(replay.frames.first());
  auto* last = static_cast<ReplayFrame*>(replay.frames.last());
  replay.startTime = first ? first->time : 0;
  // The last frame lasts one interval: frames at 0 and 0.3 end the replay at 0.4.
  replay.endTime = last ? last->time + kFrameInterval : 0;
  return true;
}

bool frameDue(const ReplayObject& replay, float time) {
  const auto* last = static_cast<const ReplayFrame*>(replay.frames.last());
  // Without frames, the start less an interval stands for the last one, which makes the first
  // frame due at the start itself.
  return time >= (last ? last->time : replay.startTime - kFrameInterval) + kFrameInterval;
}

void interpolate(const VehicleReplayFrame& a, const VehicleReplayFrame& b, float s, BlendedFrame& out) {
  out.position = a.position + (b.position - a.position) * s;
  out.rotation.slerp(a.rotation, b.rotation, s);
  out.linearVelocity = a.linearVelocity + (b.linearVelocity - a.linearVelocity) * s;
  out.angularVelocity = a.angularVelocity + (b.angularVelocity - a.angularVelocity) * s;
  const auto mix = [s](float x, float y) { return x + (y - x) * s; };
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i)
    out.controls[i] = mix(a.controls[i] * kByteScale, b.controls[i] * kByteScale);
  for (int i = 0; i < 2; ++i) out.figure[i] = mix(a.analog[i] * kByteScale, b.analog[i] * kByteScale);
  out.engine = mix(engineValue(a), engineValue(b));
  out.wheelCount = std::min(a.wheelCount, b.wheelCount);
  for (int w = 0; w < out.wheelCount; ++w)
    for (int v = 0; v < BlendedFrame::kWheelValues; ++v) out.wheels[w][v] = mix(wheelValue(a, w, v), wheelValue(b, w, v));
}

namespace {

// Whether m is what o and n give at its time.
bool redundant(const VehicleReplayFrame& o, const VehicleReplayFrame& m, const VehicleReplayFrame& n, float detail) {
  BlendedFrame at;
  // The caller has checked that n is later than o, or this would divide by zero.
  interpolate(o, n, (m.time - o.time) / (n.time - o.time), at);
  const Quat& q = m.rotation;
  const float dotQ = at.rotation.x * q.x + at.rotation.y * q.y + at.rotation.z * q.z + at.rotation.w * q.w;
  // Each test is a negated less-than, so a NaN keeps the frame. The distance is squared: a detail
  // of 0.01 allows just under 0.1 units.
  if (!(lengthSq(at.position - m.position) < detail) || !(1 - dotQ < kRotationTolerance) ||
      !(std::fabs(at.engine - engineValue(m)) < kEngineTolerance * detail))
    return false;
  for (int i = 0; i < VehicleReplayFrame::kControls; ++i)
    if (!(std::fabs(at.controls[i] - m.controls[i] * kByteScale) < detail)) return false;
  for (int i = 0; i < 2; ++i)
    if (!(std::fabs(at.figure[i] - m.analog[i] * kByteScale) < detail)) return false;
  // interpolate blends the smaller number of wheels, so a change of count has to be caught here.
  if (o.wheelCount != m.wheelCount || n.wheelCount != m.wheelCount) return false;
  for (int w = 0; w < m.wheelCount; ++w) {
    if (o.wheel6[w] != n.wheel6[w]) return false;
    for (int v = 0; v < 4; ++v)  // the load is not compared
      if (!(std::fabs(at.wheels[w][v] - wheelValue(m, w, v)) < detail)) return false;
  }
  return true;
}

}  // namespace

bool thin(ReplayObject& replay, float detail) {
  auto* n = static_cast<VehicleReplayFrame*>(replay.frames.last());
  auto* m = n ? static_cast<VehicleReplayFrame*>(replay.frames.previous(n)) : nullptr;
  auto* o = m ? static_cast<VehicleReplayFrame*>(replay.frames.previous(m)) : nullptr;
  if (!o || !(n->time > o->time) || !redundant(*o, *m, *n, detail)) return false;
  // Deleting a frame also unlinks it from the list, which leaves the count to correct.
  delete m;
  --replay.frameCount;
  return true;
}

}  // namespace car_replay
