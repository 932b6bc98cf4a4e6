/*
 * Turns the timed samples of a remote car into its state at a wanted moment, and into a correction
 * that pulls the local body towards that state. receive keeps the two newest samples in a and b in
 * no fixed order, so their times tell which is newer, and it sets the correction's end from the
 * mean gap between samples. correct then has interpolateNetState fill state and takes the body's
 * errors from it. Without a sample, correct leaves the old correction as it was.
 */
#include "vehicles/net_interp.h"

#include <algorithm>
#include <cmath>

#include "vehicles/car_net_state.h"
#include "vehicles/vehicle_helpers.h"

namespace {

// d is not limited to 0..1; the driving values rely on this to run on past either snapshot.
template <class T>
T lerp(const T& a, const T& b, float d) {
  return a + (b - a) * d;
}

// Divided by its magnitude when that exceeds 1.
float unitLimited(float v) { return std::fabs(v) > 1.0f ? v / std::fabs(v) : v; }

void fillSnapshot(NetSnapshot& s, const CarNetUpdate& u) {
  s.time = u.time;
  s.position = u.position;
  s.rotation = u.rotation;
  s.linearVel = u.linearVel;
  s.angularVel = u.angularVel;
  s.steering = u.steering;
  s.engineValue = u.engineValue;
  // Bits 0-3 hold the gear, 4-5 the horn and 7 the nitro: 0x92 gives gear 2, horn 1 and nitro 1.
  s.gearBits = u.state & 0xf;
  s.hornBits = (u.state >> 4) & 3;
  s.nitro = u.state >> 7;
  std::copy(std::begin(u.controls), std::end(u.controls), s.controls);
  s.matrix.fromQuat(s.rotation);
  s.ypr.yprFromMat34(s.matrix);
}

void copySnapshot(NetInterpState& out, const NetSnapshot& s) {
  out.position = s.position;
  out.linearVel = s.linearVel;
  out.angularVel = s.angularVel;
  out.rotation = s.rotation;
  out.steering = unitLimited(s.steering);
  for (int i = 0; i < 4; ++i) out.controls[i] = unitLimited(s.controls[i]);
  out.engineValue = s.engineValue;
  out.gearBits = s.gearBits;
  out.hornBits = s.hornBits;
  out.nitro = s.nitro;
  // A single sample has no span to take rates over, and the rates of an earlier call must not stay
  // behind.
  out.engineRate = out.steeringRate = 0;
  std::fill(std::begin(out.controlRates), std::end(out.controlRates), 0.0f);
}

// From snapshot s along its own motion for `time` seconds (negative: backwards).
void extrapolate(NetInterpState& out, const NetSnapshot& s, float time) {
  out.linearVel = s.linearVel;
  out.angularVel = s.angularVel;
  out.position = s.position + s.linearVel * time;
  out.rotation = advanceRotation(s.rotation, s.angularVel, time);
}

// p is the newer snapshot and q the older. Steering and controls are limited to -1..1 after the
// blend, since d may lie outside 0..1; the rates come from the unlimited samples. Bits cannot be
// blended, so the newer ones count.
void blendDrivingValues(NetInterpState& out, const NetSnapshot& p, const NetSnapshot& q, float d, float span) {
  out.steering = unitLimited(lerp(q.steering, p.steering, d));
  for (int i = 0; i < 4; ++i) out.controls[i] = unitLimited(lerp(q.controls[i], p.controls[i], d));
  out.engineValue = lerp(q.engineValue, p.engineValue, d);
  // Rates over a span this short would be noise.
  const float perSecond = span > 0.001f ? 1.0f / span : 0.0f;
  out.engineRate = (p.engineValue - q.engineValue) * perSecond;
  out.steeringRate = (p.steering - q.steering) * perSecond;
  for (int i = 0; i < 4; ++i) out.controlRates[i] = (p.controls[i] - q.controls[i]) * perSecond;
  out.gearBits = p.gearBits;
  out.hornBits = p.hornBits;
  out.nitro = p.nitro;
}

void finishPose(NetInterpState& out) {
  out.matrix.fromQuat(out.rotation);
  out.ypr.yprFromMat34(out.matrix);
}

}  // namespace

// One first-order step, brought back to unit length. Half a second at 1 rad/s turns by 2
// atan(0.25), about 0.49 rad instead of 0.5, so it suits short times.
Quat advanceRotation(const Quat& q, const Vec3& w, float time) {
  Quat rate;
  rate.product(Quat{w.x, w.y, w.z, 0}, q).scale(0.5f * time);
  return rate.add(q).normalize();
}

NetInterp::~NetInterp() {
  // The sweep capsule's transform and the box go with their bodies' trees otherwise;
  // the layer answers dead handles with nothing.
  ode_ext::destroyGeom(sweep);
  ode_ext::destroyGeom(puppetBox);
  ode_ext::destroyJoint(followJoint);
  ode_ext::destroyBody(puppet);
}

bool NetInterp::receive(const CarNetUpdate& sample, float now, float frameTime, float offset) {
  // The negated test refuses a NaN time as well as an old or repeated one.
  if (!(sample.time > newestTime)) return false;
  // Two empty snapshots tie at -1 and b is filled first; samples at 1, 2 and 3 s go to b, a and b.
  fillSnapshot(b.time <= a.time ? b : a, sample);
  peerOffset = offset;
  if (newestTime != -1) {
    // Capped before the new gap is blended in by an eighth, so one long pause does not linger: a
    // first gap of 1000 s makes the mean 125, and the next sample starts from 0.5.
    meanInterval = std::min(meanInterval, kMaxMeanInterval);
    meanInterval += (sample.time - newestTime - meanInterval) * 0.125f;
  }
  newestTime = sample.time;
  // A tenth longer than the mean gap, so the pull lasts until slightly after the next sample is
  // due.
  correctionEnd = now + 1.1f * meanInterval;
  receiveTime[0] = receiveTime[1] = now - frameTime;
  return true;
}

void NetInterp::correct(const NetBodyState& body, float now) {
  if (!interpolateNetState(*this, now - peerOffset)) return;
  // The time left is 0 or less when a sample is late. The lower bound keeps the division below
  // finite, and inverseTime stays within 2 to 100.
  const float c = std::clamp(correctionEnd - now, kMinCorrection, kMaxCorrection);
  NetCorrection& k = correction;
  k.linearVel = state.linearVel - body.linearVel;
  k.angularVel = state.angularVel - body.angularVel;
  // Adds the distance that the velocity error covers in the correction time: 1 m off with 2 m/s
  // over 0.01 s gives 1.02, quartered below to 0.255.
  k.position = state.position - body.position + k.linearVel * c;
  Quat target = advanceRotation(state.rotation, k.angularVel, 0.5f * c);
  const float dotSign = target.x * body.rotation.x + target.y * body.rotation.y + target.z * body.rotation.z +
                        target.w * body.rotation.w;
  // The nearer of the two quaternions of the target turn.
  if (dotSign < 0) target.scale(-1.0f);
  // A difference by components, to be added to the body's quaternion, hence the sign choice above.
  // It is not quartered like the other errors.
  k.rotation.difference(target, body.rotation);
  k.position = k.position * 0.25f;
  k.linearVel = k.linearVel * 0.25f;
  k.angularVel = k.angularVel * 0.25f;
  k.inverseTime = 1.0f / c;
  // Huge but finite peer values can overflow on the way; the body never takes those.
  if (!allFinite(k.position) || !allFinite(k.linearVel) || !allFinite(k.angularVel) ||
      !std::isfinite(k.rotation.lengthSq()))
    clearCorrection();
}

void NetInterp::clearCorrection() {
  correction = NetCorrection{};
  receiveTime[0] = receiveTime[1] = 0;
}

// x is on the owner's clock; adding peerOffset brings localTime back to the local one.
int interpolateNetState(NetInterp& interp, float x) {
  NetInterpState& out = interp.state;
  const bool haveA = !interp.a.empty(), haveB = !interp.b.empty();
  if (!haveA && !haveB) return 0;
  if (!haveA || !haveB) {
    copySnapshot(out, haveA ? interp.a : interp.b);
    finishPose(out);
    out.localTime = interp.peerOffset + x;
    return 1;
  }
  const NetSnapshot& p = interp.a.time > interp.b.time ? interp.a : interp.b;
  const NetSnapshot& q = &p == &interp.a ? interp.b : interp.a;
  // Above 0 for samples stored by receive, which takes strictly newer ones, so the division by it
  // holds.
  const float span = p.time - q.time;
  // With samples at 1 and 2 s, a request for 3 s becomes 2.5 s. The car of a silent owner
  // therefore runs on for half a second at most.
  x = std::clamp(x, q.time - 0.1f, p.time + 0.5f);
  out.localTime = interp.peerOffset + x;
  const float d = (x - q.time) / span;
  if (d > 1.0f) {
    // (d - 1) * span is the number of seconds past the newer snapshot: d = 1.5 over a span of 1 s
    // gives 0.5 s.
    extrapolate(out, p, (d - 1.0f) * span);
  } else if (d < 0.0f) {
    extrapolate(out, q, d * span);
  } else {
    out.position = lerp(q.position, p.position, d);
    out.linearVel = lerp(q.linearVel, p.linearVel, d);
    out.angularVel = lerp(q.angularVel, p.angularVel, d);
    out.rotation.slerp(q.rotation, p.rotation, d).normalize();
  }
  finishPose(out);
  blendDrivingValues(out, p, q, d, span);
  return 1;
}
