/*
 * Shapes cubic curve pieces, chains them into one line and converts between distance along the
 * line and points in space. Lookups by distance go through wrap and locate, which turn a line
 * distance into a segment index and a local distance; the segment then evaluates its curve at that
 * local distance. They share cachedSegment, so a lookup close to the previous one usually skips
 * the search. The opposite way, projectLocal finds the local distance and lateral offset of a
 * point on one segment, and rankSegments or projectNearest choose among segments. Appending keeps
 * start and totalLength in step, which wrap and locate depend on.
 */
#include "ai/spline.h"

#include <cmath>
#include <utility>

#include "platform/messages.h"

namespace {

// The tangent fit converges in a few rounds on any sane segment; degenerate or
// not-a-number input never does.
constexpr int kMaxFitRounds = 32;
// The damped projection moves at least 0.005 per step; a sane line needs a handful.
constexpr int kMaxProjectSteps = 64;
// Projected distances are held this far inside both ends of a segment, so a result stays off the
// boundary with its neighbour.
constexpr float kEndMargin = 0.001f;

// A zero vector comes back as it is, which avoids 0/0. A not-a-number component spreads to the
// whole result, and the fit in set then fails to converge.
Vec3 unitOrZero(const Vec3& v) {
  float len = length(v);
  if (len == 0.0f) return v;
  return {v.x / len, v.y / len, v.z / len};
}

// (-z, 0, x) of a direction, normalised; zero when it has no horizontal part.
Vec3 horizontalSide(const Vec3& dir) {
  float len = std::sqrt(dir.z * dir.z + dir.x * dir.x);
  if (len == 0.0f) return {-dir.z, 0.0f, dir.x};
  return {-dir.z / len, 0.0f, dir.x / len};
}

// Height is left out, so projectClamped picks the nearer end as seen from above.
float horizontalDistanceSq(const Vec3& a, const Vec3& b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// Swapping with an empty temporary gives the storage back; clear() on the vector would keep its
// capacity.
template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

void cSplineSegment::init() {
  // Limit widths and `start` too: a record never carries unset words.
  *this = {};
  type = -1;
}

// The weights are 1 for p0 and 0 for the rest at u = 0, and 1 for p1 and 0 for the rest at u = 1,
// so the curve meets both ends exactly.
Vec3 cSplineSegment::pointAt(float u) const {
  float u2 = u * u, u3 = u2 * u;
  float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f, h01 = 3.0f * u2 - 2.0f * u3;
  float h10 = u3 - 2.0f * u2 + u, h11 = u3 - u2;
  return p0 * h00 + p1 * h01 + t0 * h10 + t1 * h11;
}

// At u = 0 this reduces to t0 and at u = 1 to t1, so neighbours given the same end direction join
// without a kink.
Vec3 cSplineSegment::derivativeAt(float u) const {
  float u2 = u * u;
  return p0 * (6.0f * u2 - 6.0f * u) + p1 * (6.0f * u - 6.0f * u2) + t0 * (3.0f * u2 - 4.0f * u + 1.0f) +
         t1 * (3.0f * u2 - 2.0f * u);
}

// Taking u as d / length treats the curve as evenly paced. That holds closely because set makes
// the tangents about as long as the arc; length must not be 0.
Vec3 cSplineSegment::getPoint(float d) const { return pointAt(d / length); }
Vec3 cSplineSegment::getTangent(float d) const { return unitOrZero(derivativeAt(d / length)); }
Vec3 cSplineSegment::getSide(float d) const { return horizontalSide(getTangent(d)); }

Vec3 cSplineSegment::getRakedSide(float d) const {
  Vec3 side = getSide(d);
  // Only y changes, so the horizontal part keeps length 1: with a positive rake, a lateral offset
  // L moves L sideways and drops by L sin(rake).
  side.y = std::sin(-interpolate(rake0, rake1, d));
  return side;
}

// The second derivative by u is divided by length once, not twice. The magnitude is therefore
// roughly the angle in radians that the segment turns through, not its curvature.
Vec3 cSplineSegment::getBend(float d) const {
  float u = d / length;
  Vec3 second = p0 * (12.0f * u - 6.0f) + p1 * (6.0f - 12.0f * u) + t0 * (6.0f * u - 4.0f) + t1 * (6.0f * u - 2.0f);
  return second * (1.0f / length);
}

void cSplineSegment::measure() {
  Vec3 previous = p0;
  float sum = 0.0f;
  for (int i = 1; i <= 100; ++i) {
    Vec3 point = pointAt(float(i) / 100.0f);
    // The member length hides the free function of that name inside the class, hence the leading
    // colons.
    sum += ::length(point - previous);
    previous = point;
  }
  length = sum;
}

// Each round measures the arc and rescales both tangents by the change, until the length moves by
// 1% or less. A straight from 0 to 100 along x starts from a guess near 39, measures 100 in the
// first round and confirms it in the second. start is left alone; appendSegment writes it.
bool cSplineSegment::set(Vec3 start, Vec3 end, Vec3 dir0, Vec3 dir1, bool resetAttributes) {
  p0 = start;
  p1 = end;
  dir0 = unitOrZero(dir0);
  dir1 = unitOrZero(dir1);
  float k = ::length(p0 - p1);
  // Coincident ends would otherwise divide by zero in the first guess.
  if (k < 0.00001f) k = 1.0f;
  // A first guess for the tangent length; the rounds below fit it to the arc.
  float a = std::sqrt(1.0f / k * ::length(dir0)), b = std::sqrt(1.0f / k * ::length(dir1));
  float c0 = (dot(p1, dir0) + 1.0f) * 0.5f, c1 = (dot(p1, dir1) + 1.0f) * 0.5f;
  float s0 = c0 > 0.0f ? std::sqrt(c0) : 0.0f, s1 = c1 > 0.0f ? std::sqrt(c1) : 0.0f;
  length = k / ((s1 * b + 1.0f - b) * (s0 * a + 1.0f - a));
  t0 = dir0 * length;
  t1 = dir1 * length;
  bool converged = false;
  for (int round = 0; round < kMaxFitRounds && !converged; ++round) {
    float previous = length;
    measure();
    float ratio = length / previous;
    t0 = t0 * ratio;
    t1 = t1 * ratio;
    // A comparison with not-a-number is false, so such input uses up the rounds and set answers
    // false.
    converged = std::fabs((length - previous) / previous) <= 0.01f;
  }
  if (resetAttributes) {
    widthA0 = widthA1 = widthB0 = widthB1 = 0.0f;
    limitA0 = limitA1 = limitB0 = limitB1 = 0.0f;
    rake0 = rake1 = 0.0f;
    flags = 0;
    type = -1;
  }
  return converged;
}

// The slab is the space between the planes through both ends, square to the end tangents. Inside
// it the search starts from a proportional guess and steps by the remaining offset along the
// tangent. On a 100 long straight, a point at 30 gives m = 3000 and n = 7000, so the guess is
// already 30.
bool cSplineSegment::projectLocal(const Vec3& pos, float& local, float& lateral) const {
  float m = dot(t0, pos - p0), n = dot(t1, p1 - pos);
  // Written as negated comparisons so that not-a-number coordinates are turned away too.
  if (!(m >= 0.0f) || !(n >= 0.0f)) return false;
  const float low = kEndMargin, high = length - kEndMargin;
  // With both products 0, as when the ends coincide at pos, there is no ratio to take and the
  // middle is used.
  float d = m + n > 0.0f ? length * m / (n + m) : length * 0.5f;
  if (d < low) d = low;
  if (d > high) d = high;
  // Damped steps along the curve until pos lies abeam of the point.
  float e = dot(getTangent(d), pos - getPoint(d)), previous = 0.0f, k = 1.0f;
  for (int step = 0; step < kMaxProjectSteps && std::fabs(e) >= 0.05f; ++step) {
    // A change of sign means the last step overshot. Each one shortens later steps by a tenth, and
    // the search gives up after 22 of them, keeping the distance reached.
    if (e * previous < 0.0f) {
      k *= 0.9f;
      if (k < 0.1f) break;
    }
    previous = e;
    float old = d;
    d += e * k;
    if (d < low) {
      d = low;
      // The step started at this end already and was pushed back to it, so further steps would not
      // move.
      if (std::fabs(old - low) < kEndMargin) break;
    }
    if (d > high) {
      d = high;
      if (std::fabs(old - high) < kEndMargin) break;
    }
    e = dot(getTangent(d), pos - getPoint(d));
  }
  // The side vector is horizontal, so a height difference does not enter the lateral offset.
  // Positive is towards (-z, 0, x) of the tangent.
  lateral = dot(getSide(d), pos - getPoint(d));
  local = d;
  return true;
}

// Both outputs are filled even when the answer is false, and rankSegments relies on that to score
// segments that pos lies beyond.
bool cSplineSegment::projectClamped(const Vec3& pos, float& local, float& lateral) const {
  if (projectLocal(pos, local, lateral)) return true;
  bool atStart = horizontalDistanceSq(pos, p1) > horizontalDistanceSq(pos, p0);
  local = atStart ? kEndMargin : length - kEndMargin;
  lateral = dot(horizontalSide(atStart ? t0 : t1), pos - (atStart ? p0 : p1));
  return false;
}

// Counting starts at 1, which keeps a fresh id apart from the default lineId of 0.
uint32_t cSpline::newLineId() {
  static uint32_t last = 0;
  return ++last;
}

void cSpline::clear() {
  release(segments);
  release(profile);
  release(targetSpeeds);
  release(cornerLimits);
  totalLength = 0.0f;
  cachedSegment = 0;
}

void cSpline::appendSegment(const cSplineSegment& s) {
  segments.push_back(s);
  segments.back().start = totalLength;
  totalLength += s.length;
  cachedSegment = 0;
}

void cSpline::appendCopy(const cSplineSegment& src, Vec3 start, Vec3 end, Vec3 dir0, Vec3 dir1, bool reverse) {
  cSplineSegment s;
  s.set(start, end, dir0, dir1, true);
  // Running backwards swaps the sides as well as the ends: widths A 1 to 2 and B 3 to 4 become A 4
  // to 3 and B 2 to 1. The side vector flips too, so the rakes change sign.
  if (reverse) {
    s.widthA0 = src.widthB1;
    s.widthA1 = src.widthB0;
    s.widthB0 = src.widthA1;
    s.widthB1 = src.widthA0;
    s.rake0 = -src.rake1;
    s.rake1 = -src.rake0;
  } else {
    s.widthA0 = src.widthA0;
    s.widthA1 = src.widthA1;
    s.widthB0 = src.widthB0;
    s.widthB1 = src.widthB1;
    s.rake0 = src.rake0;
    s.rake1 = src.rake1;
  }
  s.flags = src.flags;
  s.type = src.type;
  appendSegment(s);
}

void cSpline::appendPart(const cSpline& src, bool reverse, float from, float to) {
  if (src.segments.empty()) return;
  if (from < 0.0f) from = 0.0f;
  if (to < 0.0f) to = src.totalLength;
  // A stretch from 90 to 10 becomes 10 to 90 with the direction flipped; asking for reverse as
  // well gives the forward direction again.
  if (from > to) {
    std::swap(from, to);
    reverse = !reverse;
  }
  int32_t cache = src.cachedSegment;
  // Both calls also make from and to local to their segments. Sharing the cache matters at a
  // boundary: with 25 long segments, 30 to 50 stays within segment 1, because the cached segment
  // still accepts its own end.
  const int i0 = src.locate(from, cache), i1 = src.locate(to, cache);
  // Copies, not references: src may be this line, whose array grows below.
  const cSplineSegment first = src.segments[i0], last = src.segments[i1];
  const Vec3 fromPoint = first.getPoint(from), fromDir = first.getTangent(from);
  const Vec3 toPoint = last.getPoint(to), toDir = last.getTangent(to);
  segments.reserve(segments.size() + size_t(i1 - i0 + 1));
  if (!reverse) {
    // Inner segments keep their own ends; the first and last are cut at from and to. When i0
    // equals i1, one piece takes both cuts.
    for (int k = i0; k <= i1; ++k) {
      const cSplineSegment s = src.segments[k];
      appendCopy(s, k == i0 ? fromPoint : s.p0, k == i1 ? toPoint : s.p1, k == i0 ? fromDir : s.t0,
                 k == i1 ? toDir : s.t1, false);
    }
  } else {
    // Walking down with ends swapped and directions negated makes the new tangents point towards
    // increasing distance on the new line.
    for (int k = i1; k >= i0; --k) {
      const cSplineSegment s = src.segments[k];
      appendCopy(s, k == i1 ? toPoint : s.p1, k == i0 ? fromPoint : s.p0, -(k == i1 ? toDir : s.t1),
                 -(k == i0 ? fromDir : s.t0), true);
    }
  }
}

void cSpline::clearSpeedBuffers(int32_t n) {
  release(profile);
  // Zeros: the lookups may read entries that no plan wrote.
  std::vector<float>(size_t(n > 0 ? n : 0)).swap(targetSpeeds);
  std::vector<float>(size_t(n > 0 ? n : 0)).swap(cornerLimits);
}

// On a 100 long line -1 becomes 99 and 250 becomes 50. Exactly 100 stays 100 and -100 becomes 100,
// so the end of the line is not folded onto its start.
float cSpline::wrap(float d) const {
  if (d < 0.0f) {
    if (totalLength != 0.0f) d = d - std::trunc(d / totalLength) * totalLength;
    d = totalLength + d;
  }
  if (d > totalLength && totalLength != 0.0f) d = d - std::trunc(d / totalLength) * totalLength;
  return d;
}

int cSpline::locate(float& d, int32_t& cache) const {
  d = wrap(d);
  // The cast turns a negative cache into a huge index, so one check covers both bounds.
  if (size_t(cache) < segments.size()) {
    const cSplineSegment& cached = segments[size_t(cache)];
    if (d >= cached.start && d <= cached.start + cached.length) {
      d -= cached.start;
      return cache;
    }
  }
  // Finds the last segment starting at or before d. Not-a-number fails the comparison and ends at
  // segment 0, and a huge distance that wrap could not reduce exactly still gets a valid index.
  int lo = 0, hi = segmentCount();
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (d >= segments[size_t(mid)].start)
      lo = mid;
    else
      hi = mid;
  }
  d -= segments[size_t(lo)].start;
  cache = lo;
  return lo;
}

int cSpline::findSegment(float& d) { return locate(d, cachedSegment); }

uint32_t cSpline::getFlags(float d) { return segments[size_t(findSegment(d))].flags; }

float cSpline::interpolated(float d, float cSplineSegment::*atStart, float cSplineSegment::*atEnd) {
  // The lookup has to come first, since it makes d local and interpolate expects a local distance.
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  return s.interpolate(s.*atStart, s.*atEnd, d);
}

float cSpline::getSideWidthA(float d) { return interpolated(d, &cSplineSegment::widthA0, &cSplineSegment::widthA1); }
float cSpline::getSideWidthB(float d) { return interpolated(d, &cSplineSegment::widthB0, &cSplineSegment::widthB1); }
float cSpline::getLimitWidthA(float d) { return interpolated(d, &cSplineSegment::limitA0, &cSplineSegment::limitA1); }
float cSpline::getLimitWidthB(float d) { return interpolated(d, &cSplineSegment::limitB0, &cSplineSegment::limitB1); }

float cSpline::getMinWidth(float d) {
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  float a = s.interpolate(s.widthA0, s.widthA1, d), b = s.interpolate(s.widthB0, s.widthB1, d);
  return a < b ? a : b;
}

bool cSpline::isClosed() const {
  // The limit is on the squared distance, so ends up to about 0.03 apart count as joined.
  return !segments.empty() && lengthSq(segments.front().p0 - segments.back().p1) < 0.001f;
}

float cSpline::getRake(float d) { return interpolated(d, &cSplineSegment::rake0, &cSplineSegment::rake1); }

Vec3 cSpline::getPos(float d, float lateral) {
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  return s.getPoint(d) + s.getRakedSide(d) * lateral;
}

Vec3 cSpline::getDir(float d) {
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  return s.getTangent(d);
}

Vec3 cSpline::getSide(float d) {
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  return s.getSide(d);
}

Vec3 cSpline::getBend(float d) {
  const cSplineSegment& s = segments[size_t(findSegment(d))];
  return s.getBend(d);
}

// Recomputing adds up the stored lengths without measuring the curves; a segment whose shape was
// changed needs measure first.
float cSpline::getLength(bool recompute) {
  if (recompute) {
    float sum = 0.0f;
    for (cSplineSegment& s : segments) {
      s.start = sum;
      sum += s.length;
    }
    totalLength = sum;
  }
  return totalLength;
}

// Tangents, lengths and starts do not depend on position and stay as they are.
void cSpline::translate(float dx, float dy, float dz) {
  const Vec3 offset{dx, dy, dz};
  for (cSplineSegment& s : segments) {
    s.p0 = s.p0 + offset;
    s.p1 = s.p1 + offset;
  }
}

// Lengths and starts are not updated, so the matrix has to be a pure rotation.
void cSpline::transform(const Mat34& m) {
  auto apply = [&m](Vec3& v) { v = {dot(m.getRow(0), v), dot(m.getRow(1), v), dot(m.getRow(2), v)}; };
  for (cSplineSegment& s : segments) {
    apply(s.p0);
    apply(s.p1);
    apply(s.t0);
    apply(s.t1);
  }
}

void cSpline::scale(float k) {
  // The negated comparison also catches not-a-number; infinity needs the second check.
  if (!(k > 0.0f) || !std::isfinite(k)) {
    RLWarning("cSpline::scale : factor %f ignored", double(k));
    return;
  }
  for (cSplineSegment& s : segments) {
    s.p0 = s.p0 * k;
    s.p1 = s.p1 * k;
    s.t0 = s.t0 * k;
    s.t1 = s.t1 * k;
    // Arc lengths grow in proportion, so no new measuring is needed. Widths, rakes and the stored
    // speed plan keep their values.
    s.length *= k;
    s.start *= k;
  }
  totalLength *= k;
}

int32_t cSpline::getTypeDistribution(float* out, int32_t n) const {
  for (int32_t i = 0; i < n; ++i) out[i] = 0.0f;
  float sum = 0.0f;
  for (const cSplineSegment& s : segments) {
    // Types outside the table are left out of the sum as well, so the shares written add up to 1
    // over the counted length.
    if (s.type < 0 || s.type >= n) continue;
    out[s.type] += s.length;
    sum += s.length;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A positive entry implies a positive sum, so the division cannot meet 0.
    if (out[i] > 0.0f) {
      out[i] /= sum;
      ++count;
    }
  }
  return count;
}

// Ranks are 0 for a segment that holds pos within widths and height band and 2 otherwise, plus 1
// for a side branch. The score settles equal ranks, and on a full tie the earlier segment stays.
// With no candidate the outputs are untouched.
int cSpline::rankSegments(const Vec3& pos, bool slabsOnly, float& dist, float& lateral) const {
  int bestRank = 999;
  float bestScore = 0.0f, c = 0.0f;
  for (const cSplineSegment& s : segments) {
    const float before = c;
    c += s.length;
    const int base = (s.flags & kSplineSideBranch) ? 1 : 0;
    float d, l;
    const bool inside = slabsOnly ? s.projectLocal(pos, d, l) : s.projectClamped(pos, d, l);
    if (slabsOnly && !inside) continue;
    const Vec3 point = s.getPoint(d);
    // The band runs from 1 below the curve to 3 above it; h is the excess beyond that, negative
    // inside.
    const float h = std::fabs(point.y + 1.0f - pos.y) - 2.0f;
    const float w = l < 0.0f ? s.interpolate(s.widthA0, s.widthA1, d) : s.interpolate(s.widthB0, s.widthB1, d);
    const float hOver = h > 0.0f ? h : 0.0f;
    int rank;
    float score;
    if (inside) {
      const float g = std::fabs(l) - w;
      rank = base + (g > 0.0f || h > 0.0f ? 2 : 0);
      score = 3.0f * hOver + (g > 0.0f ? g : 0.0f);
    } else {
      // Beyond the ends, the gap along the tangent and the excess over the width combine as a
      // plain distance, and height excess counts three times.
      const Vec3 q = pos - point;
      const float along = std::fabs(dot(s.getTangent(d), q));
      const float g = std::fabs(dot(s.getSide(d), q)) - w, gOver = g > 0.0f ? g : 0.0f;
      rank = base + 2;
      score = std::sqrt(along * along + gOver * gOver) + 3.0f * hOver;
    }
    if (rank < bestRank || (rank == bestRank && score < bestScore)) {
      bestRank = rank;
      bestScore = score;
      dist = d + before;
      lateral = l;
    }
  }
  return bestRank;
}

bool cSpline::project(const Vec3& pos, float& dist, float& lateral) const {
  // A segment that holds pos within its widths and height band ranks 0 or 1, and no
  // segment outside whose slab pos lies ranks below 2: the slabs alone decide then.
  if (rankSegments(pos, true, dist, lateral) <= 1) return true;
  // Ranks reach 3 at most, so this fails only on the 999 of an empty line.
  return rankSegments(pos, false, dist, lateral) < 6;
}

// Widths, height and the side branch flag play no part here. When no slab holds pos, the outputs
// are left untouched.
bool cSpline::projectNearest(const Vec3& pos, float& dist, float& lateral) const {
  bool found = false;
  float bestAbs = 0.0f, c = 0.0f;
  for (const cSplineSegment& s : segments) {
    float d, l;
    if (s.projectLocal(pos, d, l) && (!found || std::fabs(l) < bestAbs)) {
      found = true;
      bestAbs = std::fabs(l);
      dist = d + c;
      lateral = l;
    }
    c += s.length;
  }
  return found;
}
