#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/math.h"

// The racing line: a chain of cubic Hermite segments addressed by distance. AI
// drivers travel it towards decreasing distance: the start of travel is at
// `totalLength`, the finish at 0, and the driving direction is the negated tangent.
// The speed plan of a car on the line (buildSpeedProfile) is stored with it.
//
// Invariants: after every append the `start` of segment i is the sum of the lengths
// before it and `totalLength` their sum (getLength (true) re-establishes both after
// an outside change); `cachedSegment` is a valid index whenever there are segments.
// The queries by distance need at least one segment: callers check segmentCount().
// No query allocates.

struct CarPerformanceModel;

// Flag bits of a segment that the geometry and the speed plan read.
enum SplineFlag : uint32_t {
  kSplineRough = 0x1,          // cornering grip x 0.6666, acceleration x 0.7 (not 0.9)
  kSplineNoAccel = 0x4,
  kSplineCornerX1025 = 0x8,
  kSplineSideBranch = 0x10,    // projection prefers other segments
  kSplineCornerX12 = 0x20,
  kSplineAccelX08 = 0x40,
  kSplineAccelX06 = 0x80,
  kSplineCornerX105 = 0x100,
  kSplineCornerX09 = 0x400,
  kSplineCornerX08 = 0x800,
};
// The top four flag bits are the segment's line class.
constexpr int kSplineLineClassShift = 28;

// One Hermite piece, 26 words in this order: the racing-line text fills it field by
// field and segments are copied as whole records.
struct cSplineSegment {
  Vec3 p0, p1;
  // Derivatives with respect to the parameter u in [0, 1]: about as long as the arc.
  Vec3 t0, t1;
  float length;
  float start;
  float widthA0, widthA1, widthB0, widthB1;
  float limitA0, limitA1, limitB0, limitB1;
  float rake0, rake1;
  uint32_t flags;
  int32_t type;

  // Everything 0 and type -1 (`start` is set again on append).
  void init();
  // Builds the curve from its ends and end directions, fitting the tangents to the
  // arc length. Answers false when the fit did not converge within its rounds (a
  // degenerate or not-a-number input); the segment must not be appended then.
  bool set(Vec3 p0, Vec3 p1, Vec3 dir0, Vec3 dir1, bool resetAttributes);
  // The arc length from 100 straight steps.
  void measure();

  // At local distance d (u = d / length).
  Vec3 getPoint(float d) const;
  Vec3 getTangent(float d) const;   // unit; a zero derivative stays zero
  Vec3 getSide(float d) const;      // horizontal unit side vector
  Vec3 getRakedSide(float d) const; // side vector with y = sin(-rake), not renormalised
  Vec3 getBend(float d) const;      // second derivative over the length
  // The start-to-end interpolation of a pair over the local distance.
  float interpolate(float atStart, float atEnd, float d) const { return atStart + (atEnd - atStart) * (d / length); }

  // The local distance and lateral offset of pos when it lies in the segment's slab.
  bool projectLocal(const Vec3& pos, float& d, float& lateral) const;
  // projectLocal, or else the end nearer to pos (false then).
  bool projectClamped(const Vec3& pos, float& d, float& lateral) const;

private:
  Vec3 pointAt(float u) const;
  Vec3 derivativeAt(float u) const;
};
static_assert(std::is_trivial_v<cSplineSegment> && sizeof(cSplineSegment) == 26 * 4);

// One step of the speed plan: the speed at `dist` and the gain of speed squared per
// metre of travel over 2 after it.
struct SpeedProfileEntry {
  float dist;
  float speed;
  float accel;
};

class cSpline {
public:
  // Entries of the grip table that buildSpeedProfile reads: one per surface type
  // -1..30, at type + 1.
  static constexpr int kTypeGripCount = 32;
  // Speeds are capped at 400 km/h.
  static constexpr float kSpeedCap = 111.111115f;
  // Longer lines get no speed plan: the half-metre walk would stall in float and the
  // per-metre buffers would be sized from file data.
  static constexpr float kMaxPlanLength = 100000.0f;

  cSpline() = default;

  // Frees the segments, the profile and the buffers; keeps minProfileSpeed and lapTime.
  void clear();
  void appendSegment(const cSplineSegment& s);
  // Appends the stretch [from, to] of src (from < 0: 0; to < 0: src's end), reversed
  // when asked or when from > to. The copies' limit widths are 0.
  void appendPart(const cSpline& src, bool reverse, float from, float to);
  // Drops the plan and makes both per-metre buffers n zeros.
  void clearSpeedBuffers(int32_t n);

  // Wraps d onto the line, finds its segment and makes d local to it. A distance on a
  // boundary belongs to the later segment unless the cached one ends there.
  int findSegment(float& d);
  uint32_t getFlags(float d);
  float getSideWidthA(float d);
  float getSideWidthB(float d);
  float getLimitWidthA(float d);
  float getLimitWidthB(float d);
  float getMinWidth(float d);
  float getRake(float d);
  Vec3 getPos(float d, float lateral);
  Vec3 getDir(float d);
  Vec3 getSide(float d);
  Vec3 getBend(float d);

  float getLength(bool recompute);
  void translate(float dx, float dy, float dz);
  // Rotates points and tangents by m's 3x3 part.
  void transform(const Mat34& m);
  // Scales the geometry and distances; a factor that is not positive and finite
  // leaves the line unchanged, with a warning.
  void scale(float k);
  // The share of the line's length per surface type 0..n-1; answers how many types occur.
  int32_t getTypeDistribution(float* out, int32_t n) const;

  // The best-ranked segment for pos: inside a segment's widths and height band first,
  // side branches (flag 0x10) after the others. False only for an empty line.
  bool project(const Vec3& pos, float& dist, float& lateral) const;
  // Of the segments whose slab holds pos, the one with the smallest |lateral|.
  bool projectNearest(const Vec3& pos, float& dist, float& lateral) const;

  // The speed plan for a car (speed_profile.cpp).
  void buildSpeedProfile(const float typeGrip[kTypeGripCount], const CarPerformanceModel& model,
                         float accelRampTime);
  float getProfileSpeed(float d) const;
  float getCornerLimit(float d) const;
  float getTargetSpeed(float d) const;

  // The last segment ends where the first begins (squared distance below 0.001).
  bool isClosed() const;
  int32_t segmentCount() const { return int32_t(segments.size()); }
  int32_t profileCount() const { return int32_t(profile.size()); }
  int32_t targetSpeedCount() const { return int32_t(targetSpeeds.size()); }
  int32_t cornerLimitCount() const { return int32_t(cornerLimits.size()); }

  std::vector<cSplineSegment> segments;
  float totalLength = 0.0f;
  std::vector<SpeedProfileEntry> profile;
  std::vector<float> targetSpeeds;  // buffer A: the planned speed per metre
  std::vector<float> cornerLimits;  // buffer B: the cornering limit per metre
  float minProfileSpeed = 0.0f;
  float lapTime = 0.0f;
  int32_t cachedSegment = 0;
  // The same for a loaded line and its whole copies, new for each load: projections
  // cached for one of them hold for all.
  uint32_t lineId = 0;
  static uint32_t newLineId();

private:
  // d onto [0, totalLength] as findSegment does it.
  float wrap(float d) const;
  // findSegment against a cache of the caller's.
  int locate(float& d, int32_t& cache) const;
  // The best rank of project's candidates (999 for none), taking only the segments
  // whose slab holds pos when asked.
  int rankSegments(const Vec3& pos, bool slabsOnly, float& dist, float& lateral) const;
  float perMetre(const std::vector<float>& buffer, float d) const;
  // A start/end pair of the segment at d, interpolated.
  float interpolated(float d, float cSplineSegment::*atStart, float cSplineSegment::*atEnd);
  void appendCopy(const cSplineSegment& src, Vec3 p0, Vec3 p1, Vec3 dir0, Vec3 dir1, bool reverse);
};
