/*
 * Samples a racing line at even distances and turns each sample into a row of four points: two on
 * the banked road's edges and two where the run-off meets the land. The land's height depends on
 * the lowest road edge of the whole line, so the outer heights are filled in after the rows are
 * placed. Neighbouring rows are then joined by triangles.
 */
#include "tools/racingline/ground_mesh.h"

#include <algorithm>
#include <cmath>

namespace racingline {
namespace {

// Points across one row, side A's outer edge first.
constexpr int kColumns = 4;

}  // namespace

GroundMesh groundMesh(const cSpline& source, const GroundShape& shape) {
  GroundMesh out;
  // Written as a negated range so that a NaN length is refused too.
  if (source.segmentCount() == 0 || !(source.totalLength > 0 && source.totalLength <= cSpline::kMaxPlanLength))
    return out;
  cSpline line = source;  // the queries move its segment cache
  const bool closed = line.isClosed();
  // Rounded up so that rows lie no further apart than the step: 10.5 m at a step of 1 gives 11
  // intervals, hence 12 rows on an open line and 11 on a closed one.
  const int intervals = std::max(1, int(std::ceil(line.totalLength / shape.step)));
  const int rows = closed ? intervals : intervals + 1;
  std::vector<float>& v = out.mesh.vertices;
  v.reserve(size_t(rows) * kColumns * 3);
  float lowest = 0;
  for (int i = 0; i < rows; ++i) {
    const float d = line.totalLength * float(i) / float(intervals);
    const float a = line.getSideWidthA(d) + shape.verge, b = line.getSideWidthB(d) + shape.verge;
    const Vec3 centre = line.getPos(d, 0), side = line.getSide(d);
    const Vec3 row[kColumns] = {centre + side * -(a + shape.runOff), line.getPos(d, -a), line.getPos(d, b),
                                centre + side * (b + shape.runOff)};
    for (const Vec3& p : row) v.insert(v.end(), {p.x, p.y, p.z});
    // Starting from 0 keeps the land at or below -drop, even under a line that stays higher.
    lowest = std::min({lowest, row[1].y, row[2].y});
  }
  out.land = lowest - shape.drop;
  for (int i = 0; i < rows; ++i) {
    v[size_t(i) * kColumns * 3 + 1] = out.land;
    v[(size_t(i) * kColumns + kColumns - 1) * 3 + 1] = out.land;
  }
  // Along the side vector, then along the line: (a, b, c) faces up.
  std::vector<int32_t>& t = out.mesh.triangles;
  for (int i = 0; i < intervals; ++i) {
    // The remainder takes a closed line's last row back to row 0; on an open line it changes
    // nothing.
    const int here = i * kColumns, next = (i + 1) % rows * kColumns;
    for (int k = 0; k + 1 < kColumns; ++k) t.insert(t.end(), {here + k, here + k + 1, next + k, here + k + 1, next + k + 1, next + k});
  }
  return out;
}

}  // namespace racingline
