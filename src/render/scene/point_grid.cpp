/*
 * Sorts points into cells once, then walks the cells that a box touches. The constructor files
 * each point's index in index_, where starts_ bounds the run of each cell. build classes the cells
 * against the box, and next steps position_ through the runs, testing single points only in partly
 * covered cells. A caller that moves the current point calls findPoint before next, which shifts
 * run boundaries instead of sorting again.
 */
#include "render/scene/point_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Border cells reach this far beyond the grid's bounds.
constexpr float kBorder = 1000000.0f;
}  // namespace

PointGrid::PointGrid(const void* points, int32_t stride, int32_t count, float cellSize)
    : points_(points), stride_(stride), count_(points && count > 0 ? count : 0) {
  for (int a = 0; a < 3; ++a) {
    min_[a] = count_ ? point(0)[a] : 0;
    max_[a] = min_[a];
  }
  for (int32_t i = 1; i < count_; ++i)
    for (int a = 0; a < 3; ++a) {
      min_[a] = std::min(min_[a], point(i)[a]);
      max_[a] = std::max(max_[a], point(i)[a]);
    }
  for (int a = 0; a < 3; ++a) {
    float extent = max_[a] - min_[a];
    // Rounding down keeps cells from being smaller than asked: an extent of 49 at cell size 5
    // gives 9 cells of about 5.44. An extent of 100 would give 20 and is cut to 10 cells of 10.
    float n = cellSize > 0 ? std::floor(extent / cellSize) : 1;
    cells_[a] = int32_t(std::clamp(n, 1.0f, float(kMaxCells)));
    // A flat axis gets 0 here, which puts every point in its single cell and avoids a division by
    // zero.
    inverse_[a] = extent > 0 ? 1.0f / extent : 0;
    cellSize_[a] = extent / float(cells_[a]);
  }
  total_ = cells_[0] * cells_[1] * cells_[2];
  class_.assign(size_t(total_), kInside);
  // A counting sort keeps each cell's points in their order.
  starts_.assign(size_t(total_) + 1, 0);
  std::vector<int32_t> cellOfPoint(static_cast<size_t>(count_));
  for (int32_t i = 0; i < count_; ++i) {
    const float* p = point(i);
    cellOfPoint[size_t(i)] = cellOf(Vec3{p[0], p[1], p[2]});
    // Counts go one slot up, so that the running sum below turns counts 2, 0, 3 into starts 0, 2,
    // 2, 5.
    ++starts_[size_t(cellOfPoint[size_t(i)]) + 1];
  }
  for (int32_t c = 0; c < total_; ++c) starts_[size_t(c) + 1] += starts_[size_t(c)];
  index_.resize(size_t(count_));
  std::vector<int32_t> fill(starts_.begin(), starts_.end() - 1);
  for (int32_t i = 0; i < count_; ++i) index_[size_t(fill[size_t(cellOfPoint[size_t(i)])]++)] = i;
  position_ = count_;
}

int32_t PointGrid::cellOf(const Vec3& p) const {
  const float c[3] = {p.x, p.y, p.z};
  int32_t i[3];
  for (int a = 0; a < 3; ++a) {
    float f = std::floor((c[a] - min_[a]) * inverse_[a] * float(cells_[a]));
    // A point on the upper bound gives f equal to the cell count and is pulled into the last cell;
    // one below the lower bound, or NaN, goes to cell 0.
    i[a] = f >= 0 ? int32_t(std::min(f, float(cells_[a] - 1))) : 0;
  }
  return i[0] + (i[1] + i[2] * cells_[1]) * cells_[0];
}

void PointGrid::cellRange(int axis, int32_t i, float& low, float& high) const {
  low = min_[axis] + float(i) * cellSize_[axis];
  high = low + cellSize_[axis];
  if (i == 0) low -= kBorder;
  if (i == cells_[axis] - 1) high += kBorder;
}

void PointGrid::classify() {
  for (int32_t c = 0; c < total_; ++c) {
    int32_t i[3] = {c % cells_[0], (c / cells_[0]) % cells_[1], c / (cells_[0] * cells_[1])};
    bool overlaps = true, inside = true;
    for (int a = 0; a < 3; ++a) {
      float low, high;
      cellRange(a, i[a], low, high);
      overlaps = overlaps && high >= boxLow_[a] && low <= boxHigh_[a];
      inside = inside && low >= boxLow_[a] && high <= boxHigh_[a];
    }
    class_[size_t(c)] = !overlaps ? kOutside : inside ? kInside : kPartly;
  }
}

void PointGrid::enterCell(int32_t cell) {
  cell_ = cell;
  int32_t i[3] = {cell % cells_[0], (cell / cells_[0]) % cells_[1], cell / (cells_[0] * cells_[1])};
  for (int a = 0; a < 3; ++a) cellRange(a, i[a], cellLow_[a], cellHigh_[a]);
}

void PointGrid::build(const void* points, const Vec3& boxMin, const Vec3& boxMax) {
  points_ = points;
  const float low[3] = {boxMin.x, boxMin.y, boxMin.z};
  const float high[3] = {boxMax.x, boxMax.y, boxMax.z};
  for (int a = 0; a < 3; ++a) {
    boxLow_[a] = low[a];
    boxHigh_[a] = high[a];
  }
  classify();
  enterCell(0);
  // next steps before it looks, so -1 makes slot 0 the first one tried.
  position_ = -1;
  next();
}

bool PointGrid::insideBox(const float* p) const {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= boxLow_[a] && p[a] <= boxHigh_[a])) return false;
  return true;
}

bool PointGrid::insideCell(const float* p) const {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] >= cellLow_[a] && p[a] <= cellHigh_[a])) return false;
  return true;
}

void PointGrid::next() {
  ++position_;
  while (position_ < count_) {
    while (position_ >= starts_[size_t(cell_) + 1]) enterCell(cell_ + 1);
    if (class_[size_t(cell_)] == kOutside) {
      position_ = starts_[size_t(cell_) + 1];
      continue;
    }
    int32_t& entry = index_[size_t(position_)];
    if (entry & kMoved) {
      // This point was visited before it was refiled ahead of the walk: clear its mark and pass
      // over it this once.
      entry &= ~kMoved;
    } else if (class_[size_t(cell_)] == kInside || insideBox(point(entry))) {
      return;
    }
    ++position_;
  }
  position_ = count_;
}

void PointGrid::findPoint(int32_t pointIndex) {
  // Only the point the query stands on can be refiled; for another index, or once the query is
  // done, nothing happens.
  if (position_ < 0 || position_ >= count_ || index_[size_t(position_)] != pointIndex) return;
  const float* p = point(pointIndex);
  if (insideCell(p)) return;
  int32_t target = cellOf(Vec3{p[0], p[1], p[2]});
  if (target < cell_) moveEarlier(target);
  else if (target > cell_) moveLater(target);
}

// The current point leaves through the front of its cell into `target`: it becomes
// the last of each cell on the way, the first of which it trades places with.
void PointGrid::moveEarlier(int32_t target) {
  int32_t at = position_;
  for (int32_t k = cell_; k > target; --k) {
    // With starts 0, 3, 6 and the point in slot 4, slots 3 and 4 trade places and cell 1 then
    // starts at 4, so slot 3 joins cell 0. The point put in slot 4 was already passed.
    int32_t first = starts_[size_t(k)];
    std::swap(index_[size_t(at)], index_[size_t(first)]);
    ++starts_[size_t(k)];
    at = first;
  }
}

// The same through the back; the point that takes the freed place is still to be
// visited, and the moved one is marked when its new cell is one the query covers.
void PointGrid::moveLater(int32_t target) {
  int32_t at = position_;
  for (int32_t k = cell_; k < target; ++k) {
    int32_t last = starts_[size_t(k) + 1] - 1;
    std::swap(index_[size_t(at)], index_[size_t(last)]);
    --starts_[size_t(k) + 1];
    at = last;
  }
  if (class_[size_t(target)] != kOutside) index_[size_t(at)] |= kMoved;
  // Step back so that next looks at the same slot again, which now holds either a point still to
  // be visited or the start of a later cell.
  --position_;
}
