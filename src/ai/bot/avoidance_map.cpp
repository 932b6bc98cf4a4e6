/*
 * Steers a look direction past round obstacles by grouping those that touch into clusters and
 * treating each cluster as one blocked interval of angles. A decision needs begin, then
 * addObstacle for each circle, then chooseDirection, because bearings are measured from the look
 * that begin stores and chooseDirection overwrites that look with its result. Clusters chain their
 * members through indices into entries_, so moving a cluster within its array leaves the chains
 * intact.
 */
#include "ai/bot/avoidance_map.h"

#include <algorithm>
#include <cmath>

#include "ai/bot/bot_helpers.h"
#include "platform/plane_math.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInflation = 1.05f, kInsideShare = 0.95f, kNearFactor = 3;

// Moved by whole turns so that lo >= 0 (closed form: a NaN never gets here).
void wrapToPositive(float& lo, float& hi) {
  if (lo >= 0) return;
  const float k = std::ceil(-lo / kTwoPi);
  lo += k * kTwoPi;
  hi += k * kTwoPi;
  // Rounding can leave lo a hair below 0.
  if (lo < 0) {
    lo += kTwoPi;
    hi += kTwoPi;
  }
}

// The cluster's interval grown by [lo, hi], which may lie one turn up.
void extend(AvoidCluster& c, float lo, float hi) {
  // Example: cluster [0.1, 0.5] and new [-0.4, 0.2]. The new interval wraps to [5.88, 6.48], which
  // holds 0.1 + 2 pi = 6.38, so the cluster becomes [5.88, 6.78]. An interval that reaches past
  // neither end changes nothing.
  wrapToPositive(lo, hi);
  if (c.fromAngle > lo && c.fromAngle <= hi) {
    c.fromAngle = lo;
  } else if (c.fromAngle + kTwoPi > lo && c.fromAngle + kTwoPi <= hi) {
    c.toAngle += kTwoPi;
    c.fromAngle = lo;
  }
  if (c.toAngle >= lo && c.toAngle < hi)
    c.toAngle = hi;
  else if (c.toAngle >= lo + kTwoPi && c.toAngle < hi + kTwoPi)
    c.toAngle = hi + kTwoPi;
}

}  // namespace

void AvoidCluster::absorb(float px, float pz, float r) {
  const float dx = px - cx, dz = pz - cz, D = std::sqrt(dx * dx + dz * dz);
  // Coinciding centres give no direction to move in, and dividing by D would blow up.
  if (D < 0.001f) {
    cr = std::max(cr, r);
  } else if (const float e = D + r - cr; e > 0) {
    // The far edge stays put while the near one moves out by e. With cr 1, r 1 and D 4, e is 4:
    // the centre moves 2 and the radius becomes 3.
    const float k = 0.5f * e / D;
    cx += k * dx;
    cz += k * dz;
    cr += 0.5f * e;
  }
  maxRadius = std::max(maxRadius, r);
}

AvoidanceMap& AvoidanceMap::instance() {
  static AvoidanceMap map;
  return map;
}

void AvoidanceMap::begin(float ox, float oz, float dx, float dz, float clearance, float minRange) {
  entries_.clear();
  clusters_.clear();
  originX_ = ox;
  originZ_ = oz;
  clearance_ = clearance;
  range_ = std::sqrt(dx * dx + dz * dz);
  maxRange_ = std::max(range_, minRange);
  // A zero look keeps the previous direction instead of dividing by zero; chooseDirection then
  // returns a zero vector, as it scales by range_.
  if (range_ > 0) {
    dirX_ = dx / range_;
    dirZ_ = dz / range_;
  }
}

bool AvoidanceMap::touches(const AvoidObstacle& j, float x, float z, float h) const {
  const float S = j.inflatedRadius + h;
  // The point between the two centres that divides their distance by the radii, taken relative to
  // the origin.
  const float Px = (h * j.px + j.inflatedRadius * x) / S - originX_, Pz = (h * j.pz + j.inflatedRadius * z) / S - originZ_;
  const float P = std::sqrt(Px * Px + Pz * Pz);
  const float D = std::sqrt((x - j.px) * (x - j.px) + (z - j.pz) * (z - j.pz));
  float limit = S;
  // Far from the origin, circles that nearly touch across the look close the gap too.
  if (2 * P > 3 * S) {
    // Also keeps D = 0 away from the division below.
    if (S >= D) return true;
    const float c = ((x - j.px) * Px + (z - j.pz) * Pz) / (P * D), sine2 = 1 - c * c;
    // The sine is that of the angle between the line joining the centres and the line of sight to
    // the gap. Side by side (sine 1) the limit is S, at sine 0.5 it is 1.5 S, and one behind the
    // other it is 3 S. Rounding can push sine2 below 0, hence the test before the root.
    limit = sine2 <= 0 ? 3 * S : S / (2 * std::sqrt(sine2) + 1) * 3;
  }
  return D <= limit;
}

void AvoidanceMap::mergeInto(int32_t own, int32_t other) {
  AvoidCluster& a = clusters_[size_t(own)];
  const AvoidCluster& b = clusters_[size_t(other)];
  extend(a, b.fromAngle, b.toAngle);
  a.gap = std::min(a.gap, b.gap);
  // Passes the whole circle's radius, so maxRadius may exceed that of the largest member; this
  // only widens the reach test in addObstacle.
  a.absorb(b.cx, b.cz, b.cr);
  int32_t tail = a.head;
  while (entries_[size_t(tail)].nextInCluster >= 0) tail = entries_[size_t(tail)].nextInCluster;
  entries_[size_t(tail)].nextInCluster = b.head;
  // The last cluster fills the hole, so indices held by the caller may now mean another cluster.
  clusters_[size_t(other)] = clusters_.back();
  clusters_.pop_back();
}

void AvoidanceMap::addObstacle(float x, float z, float radius) {
  if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius)) return;
  AvoidObstacle o;
  float h = (clearance_ + radius) * kInflation;
  const float dx = x - originX_, dz = z - originZ_;
  o.px = x;
  o.pz = z;
  o.distance = std::sqrt(dx * dx + dz * dz);
  const bool apart = o.distance > 0.00001f;
  o.bearing = signedAngle2D(dirX_, dirZ_, apart ? dx / o.distance : 0, apart ? dz / o.distance : 0);
  float g = o.distance - h;
  // The origin lies inside the circle, so the circle is shrunk to leave a small gap: at distance 2
  // with h 3, h becomes 1.9 and g 0.1. At distance 0 the gap stays 0 and the obstacle is dropped.
  if (g <= 0) {
    h = kInsideShare * o.distance;
    g = o.distance - h;
  }
  if (g <= 0 || g > maxRange_) return;
  o.inflatedRadius = h;
  const float s = std::asin(std::min(h / o.distance, 1.0f));
  const float lo = o.bearing - s, hi = o.bearing + s;
  const int32_t self = int32_t(entries_.size());
  entries_.push_back(o);

  int32_t own = -1;
  for (int32_t i = 0; i < int32_t(clusters_.size());) {
    if (i == own) {
      ++i;
      continue;
    }
    const AvoidCluster& c = clusters_[size_t(i)];
    // A cheap test before walking the members: 3 S is the largest limit touches allows, and the
    // rest accounts for members lying off the cluster's centre.
    const float reach = (c.maxRadius + h) * kNearFactor + c.cr - c.maxRadius;
    int32_t member = -1;
    if (reach * reach > (c.cx - x) * (c.cx - x) + (c.cz - z) * (c.cz - z))
      for (int32_t j = c.head; j >= 0 && member < 0; j = entries_[size_t(j)].nextInCluster)
        if (touches(entries_[size_t(j)], x, z, h)) member = j;
    if (member < 0) {
      ++i;
    } else if (own < 0) {
      AvoidCluster& taken = clusters_[size_t(i)];
      extend(taken, lo, hi);
      taken.gap = std::min(taken.gap, g);
      taken.absorb(x, z, h);
      // The first cluster touched takes the obstacle in; later ones touched are merged into that
      // cluster.
      entries_[size_t(self)].nextInCluster = entries_[size_t(member)].nextInCluster;
      entries_[size_t(member)].nextInCluster = self;
      own = i++;
    } else {
      extend(clusters_[size_t(own)], lo, hi);
      clusters_[size_t(own)].gap = std::min(clusters_[size_t(own)].gap, g);
      const int32_t last = int32_t(clusters_.size()) - 1;
      mergeInto(own, i);
      // The last cluster moved into slot i: when it was the obstacle's own, follow it.
      if (own == last) own = i;
      // Slot i holds another cluster now (or none); look at it again.
    }
  }
  if (own >= 0) return;
  AvoidCluster c;
  c.head = self;
  c.fromAngle = lo;
  c.toAngle = hi;
  wrapToPositive(c.fromAngle, c.toAngle);
  c.gap = g;
  c.cx = x;
  c.cz = z;
  c.cr = h;
  c.maxRadius = h;
  clusters_.push_back(c);
}

Vec3 AvoidanceMap::chooseDirection() {
  heap_.clear();
  for (int32_t i = 0; i < int32_t(clusters_.size()); ++i) heap_.push({i, clusters_[size_t(i)].gap});
  // neg and pos are the candidate turns to either side. nl and pl are the nearest edges of
  // clusters seen so far beyond them, so a later cluster pushes a candidate only up to such an
  // edge, not into that cluster. The first move away from 0 ignores this limit.
  float neg = 0, nl = -kPi, pos = 0, pl = kPi;
  for (; !heap_.empty(); heap_.pop()) {
    const AvoidCluster& c = clusters_[size_t(heap_.top().id)];
    // Whole turns so that s lies in (-2 pi, 0].
    const float k = std::ceil(c.fromAngle / kTwoPi) * kTwoPi;
    // Example: [6.0, 6.6] becomes [-0.28, 0.32], which spans the look, so neg turns to -0.28 and
    // pos to 0.32; the smaller turn, -0.28, wins.
    float s = c.fromAngle - k, e = c.toAngle - k;
    if (neg > s && neg <= e && (s > nl || neg == 0 || neg > nl)) neg = s > nl || neg == 0 ? s : nl;
    if (neg > e && nl < e) nl = e;
    // Then so that e lies in [0, 2 pi).
    const float m = std::floor(e / kTwoPi) * kTwoPi;
    s -= m;
    e -= m;
    if (pos < e && pos >= s) {
      if (pl > e || pos == 0)
        pos = e;
      else if (pos < pl)
        pos = pl;
    }
    if (pos < s && pl > s) pl = s;
  }
  // Equal turns go to pos.
  const float a = std::fabs(pos) > std::fabs(neg) ? neg : pos;
  turned_ = a != 0;
  const float ca = std::cos(a), sa = std::sin(a);
  const float x = ca * dirX_ - sa * dirZ_, z = sa * dirX_ + ca * dirZ_;
  dirX_ = x;
  dirZ_ = z;
  return {dirX_ * range_, 0, dirZ_ * range_};
}
