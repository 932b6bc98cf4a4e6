// The speed plan of a car on a line. Cars travel towards decreasing distance, so the
// braking pass walks up the distance (against travel) and raises the speed by what
// the car can brake away before what follows; the driving pass walks down it (with
// travel) from standstill and limits the speed by what the car can accelerate to.
#include <algorithm>
#include <cmath>

#include "ai/car_performance_model.h"
#include "ai/spline.h"
#include "platform/messages.h"

namespace {

constexpr float kCap = cSpline::kSpeedCap;
constexpr float kStraight = 0.000001f;

// The grip of a surface type; a type outside the table counts as none (-1).
float gripOf(const float typeGrip[cSpline::kTypeGripCount], int32_t type) {
  return typeGrip[type >= -1 && type < cSpline::kTypeGripCount - 1 ? type + 1 : 0];
}

// The angle between the horizontal parts of two directions (0 when one has none).
float turnAngle(const Vec3& a, const Vec3& b) {
  float la = std::sqrt(a.x * a.x + a.z * a.z), lb = std::sqrt(b.x * b.x + b.z * b.z);
  if (la == 0.0f || lb == 0.0f) return 0.0f;
  float cosine = (a.x / la) * (b.x / lb) + (a.z / la) * (b.z / lb);
  if (cosine > 1.0f) return 0.0f;
  if (cosine < -1.0f) return 3.1415927f;
  return std::acos(cosine);
}

float cornerFactors(float m, uint32_t f) {
  if (f & kSplineCornerX1025) m *= 1.025f;
  if (f & kSplineCornerX105) m *= 1.05f;
  if (f & kSplineCornerX09) m *= 0.9f;
  if (f & kSplineCornerX08) m *= 0.8f;
  if (f & kSplineCornerX12) m *= 1.2f;
  return m;
}

float accelFactors(float a, uint32_t f) {
  if (f & kSplineNoAccel)
    a = 0.0f;
  else
    a *= (f & kSplineRough) ? 0.7f : 0.9f;
  if (f & kSplineAccelX08) a *= 0.8f;
  if (f & kSplineAccelX06) a *= 0.6f;
  return a;
}

// The cornering limit of radius R with bank b and friction q; none when bank and
// friction hold the car at any speed, or an outward bank steeper than the friction.
bool cornerSpeed(float R, float b, float q, float& limit) {
  float den = std::cos(b) - q * std::sin(b);
  if (!(den > 0.0f)) return false;
  float radicand = (std::sin(b) + q * std::cos(b)) / den * R * CarPerformanceModel::kGravity;
  if (!(radicand >= 0.0f)) return false;
  limit = std::sqrt(radicand);
  return true;
}

void brakingPass(cSpline& line, const float typeGrip[], const CarPerformanceModel& model, float rampTime, int runs) {
  float v = kCap, ramp = 0.0f;
  line.minProfileSpeed = kCap;
  line.profile.reserve(size_t(line.totalLength * 2.0f) + 1);
  for (int run = 0; run < runs; ++run) {
    const bool recording = run == runs - 1;
    Vec3 dprev = line.getDir(0.0f);
    float rprev = line.getRake(0.0f);
    for (float s = 0.5f; s < line.totalLength; s += 0.5f) {
      float local = s;
      const cSplineSegment& seg = line.segments[size_t(line.findSegment(local))];
      const Vec3 d = seg.getTangent(local);
      const float r = seg.interpolate(seg.rake0, seg.rake1, local);
      const float grip = gripOf(typeGrip, seg.type);
      const uint32_t f = seg.flags;
      float a = model.brakingLimit(v, grip, grip, d.y, -1.0f);
      float m = kCap;
      const float angle = turnAngle(dprev, d);
      float q = (f & kSplineRough) ? grip * 0.6666f : grip;
      if (angle > kStraight) {
        const float R = 0.5f / angle;
        const float turn = dprev.z * d.x - dprev.x * d.z + dprev.y * d.y;
        const float bank = turn < 0.0f ? std::min(r, rprev) : -std::max(r, rprev);
        q = model.loadFactor(v) * q * (1.0f - d.y);
        float limit;
        if (cornerSpeed(R, bank, q, limit)) {
          m = cornerFactors(limit, f);
          v = std::min(v, m);
          a = model.brakingLimit(v, grip, grip, d.y, R);
        }
      }
      a = accelFactors(a, f);
      // The gain ramps up over accelRampTime after each slow stretch.
      const float a0 = a;
      a = std::min(a0, ramp);
      const float rampDen = v / q * rampTime;
      ramp = rampDen > 0.0f && std::isfinite(rampDen) ? 0.5f * a0 / rampDen + a : a0;
      if (recording) {
        line.minProfileSpeed = std::min(line.minProfileSpeed, v);
        line.profile.push_back({s - 0.25f, v * 0.957f, a});
        float& limit = line.cornerLimits[size_t(s)];
        limit = std::min(limit, m);
      }
      v = std::min(std::sqrt(v * v + a), kCap);
      rprev = r;
      dprev = d;
    }
  }
}

void drivingPass(cSpline& line, const float typeGrip[], const CarPerformanceModel& model, int runs) {
  line.lapTime = 0.0f;
  float v = 0.0f, uprev = 0.0f;
  const int32_t count = line.targetSpeedCount();
  for (int run = 0; run < runs; ++run) {
    const bool recording = run == runs - 1;
    for (int32_t j = count - 1; j >= 0; --j) {
      const float at = float(j);
      const float step = j == count - 1 ? line.totalLength - at : 1.0f;
      float local = at;
      const float grip = gripOf(typeGrip, line.segments[size_t(line.findSegment(local))].type);
      const Vec3 before = line.getDir(at - 1.0f), here = line.getDir(at);
      const float angle = turnAngle(before, here);
      const float R = angle > kStraight ? 1.0f / angle : -1.0f;
      const float a = model.drivingLimit(v, grip, grip, here.y, R, 0.0f);
      v = std::sqrt(a * step * 2.0f + v * v);
      v = std::min(v, line.getProfileSpeed(at));
      if (recording) {
        line.targetSpeeds[size_t(j)] = (uprev + v) * 0.5f;
        // A step of 0 (a line of whole metres) takes no time, even at standstill.
        if (step != 0.0f) line.lapTime += step * 2.0f / (uprev + v);
      }
      uprev = v;
    }
  }
}

}  // namespace

void cSpline::buildSpeedProfile(const float typeGrip[kTypeGripCount], const CarPerformanceModel& model,
                                float accelRampTime) {
  getLength(true);
  if (segments.empty() || !(totalLength >= 0.0f && totalLength <= kMaxPlanLength)) {
    if (!segments.empty())
      RLWarning("cSpline::buildSpeedProfile : no speed plan for a line of %f m", double(totalLength));
    clearSpeedBuffers(0);
    lapTime = 0.0f;
    return;
  }
  clearSpeedBuffers(int32_t(totalLength) + 1);
  std::fill(cornerLimits.begin(), cornerLimits.end(), kCap);
  // A closed line runs each pass twice, the first run only to carry the running
  // values once round.
  const bool closed = isClosed();
  const int runs = closed ? 2 : 1;
  brakingPass(*this, typeGrip, model, accelRampTime, runs);
  drivingPass(*this, typeGrip, model, runs);
}

float cSpline::getProfileSpeed(float d) const {
  if (profile.empty()) return 0.0f;
  d = wrap(d);
  int lo = 0, hi = profileCount();
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (d > profile[size_t(mid)].dist)
      lo = mid;
    else
      hi = mid;
  }
  const SpeedProfileEntry& e = profile[size_t(lo)];
  float speed = std::sqrt((d - e.dist) * e.accel * 2.0f + e.speed * e.speed);
  // Also a negative radicand (before the first entry).
  return speed < kCap ? speed : kCap;
}

float cSpline::perMetre(const std::vector<float>& buffer, float d) const {
  if (buffer.empty()) return 0.0f;
  d = wrap(d);
  if (std::isnan(d)) return 0.0f;
  // Clamped: the wrap of a huge distance can land outside, and a scaled or
  // re-measured line can be longer than its plan.
  float i = std::trunc(d);
  if (i < 0.0f) i = 0.0f;
  const float last = float(buffer.size() - 1);
  if (i > last) i = last;
  return buffer[size_t(i)];
}

float cSpline::getCornerLimit(float d) const { return perMetre(cornerLimits, d); }
float cSpline::getTargetSpeed(float d) const { return perMetre(targetSpeeds, d); }
