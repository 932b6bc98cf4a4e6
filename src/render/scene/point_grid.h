#pragma once
#include <cstdint>
#include <vector>

#include "platform/math.h"

// A uniform grid (at most 10 cells per axis) over a point array, so that a caller
// visits the points inside a box without testing every point, and may move the point
// it visits (findPoint refiles it; a point moved into a cell still to come is not
// visited twice). Points outside the grid's bounds belong to its border cells.
class PointGrid {
public:
  static constexpr int kMaxCells = 10;

  // Over `count` points, each three floats at the start of its `stride` bytes.
  PointGrid(const void* points, int32_t stride, int32_t count, float cellSize);

  int32_t cellOf(const Vec3& p) const;
  // Starts a query of the box and moves to its first point.
  void build(const void* points, const Vec3& boxMin, const Vec3& boxMax);
  void next();
  // The current point, or -1 when the query is done.
  int32_t current() const { return position_ < count_ ? index_[position_] : -1; }
  // The current point was moved: refile it.
  void findPoint(int32_t point);

  int32_t cells(int axis) const { return cells_[axis]; }
  int32_t count() const { return count_; }

private:
  static constexpr int32_t kMoved = 0x10000000;
  enum CellClass : uint8_t { kOutside = 0, kPartly = 1, kInside = 2 };

  const float* point(int32_t i) const {
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(points_) + size_t(i) * size_t(stride_));
  }
  void cellRange(int axis, int32_t i, float& low, float& high) const;
  void classify();
  void enterCell(int32_t cell);
  bool insideBox(const float* p) const;
  bool insideCell(const float* p) const;
  void moveEarlier(int32_t target);
  void moveLater(int32_t target);

  const void* points_;
  int32_t stride_;
  int32_t count_;
  int32_t cells_[3] = {1, 1, 1};
  int32_t total_ = 1;
  float min_[3] = {};
  float max_[3] = {};
  float inverse_[3] = {};
  float cellSize_[3] = {};
  std::vector<uint8_t> class_;
  std::vector<int32_t> starts_;
  std::vector<int32_t> index_;
  int32_t cell_ = 0;
  int32_t position_ = 0;
  float cellLow_[3] = {};
  float cellHigh_[3] = {};
  float boxLow_[3] = {};
  float boxHigh_[3] = {};
};
