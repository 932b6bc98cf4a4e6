/*
 * Checks PointGrid's cell counts, its box queries against a plain test of every point, the
 * refiling of points moved during a query, and the empty grid. The visit helper runs a whole query
 * and collects the indexes in the order the grid gives them.
 */
#include "render/scene/point_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A grid of n x n x n points one unit apart, from 0.
std::vector<Vec3> cube(int n) {
  std::vector<Vec3> points;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) points.push_back({float(x), float(y), float(z)});
  return points;
}

std::vector<int32_t> visit(PointGrid& grid, const std::vector<Vec3>& points, Vec3 low, Vec3 high) {
  std::vector<int32_t> seen;
  for (grid.build(points.data(), low, high); grid.current() >= 0; grid.next()) seen.push_back(grid.current());
  return seen;
}

TEST(PointGrid, AFlatSetHasOneCellOnItsFlatAxisAndEveryPointInIt) {
  std::vector<Vec3> points;
  for (int i = 0; i < 50; ++i) points.push_back({float(i), 3.0f, float(i % 7)});
  PointGrid grid(points.data(), sizeof(Vec3), int32_t(points.size()), 5.0f);
  EXPECT_EQ(grid.cells(1), 1);
  // The x extent is 49, and 49 / 5 = 9.8 rounds down to 9 cells.
  EXPECT_EQ(grid.cells(0), 9);
  EXPECT_EQ(visit(grid, points, {-1, -1, -1}, {100, 100, 100}).size(), points.size());
}

TEST(PointGrid, AQueryVisitsExactlyThePointsInsideItsBoxOnce) {
  std::vector<Vec3> points = cube(20);
  PointGrid grid(points.data(), sizeof(Vec3), int32_t(points.size()), 5.0f);
  // The boxes hold all points, some of them and none. The last still overlaps a border cell, so
  // its points are tested and rejected one by one.
  for (auto [low, high] : {std::pair{Vec3{-5, -5, -5}, Vec3{50, 50, 50}}, std::pair{Vec3{3, 4, 5}, Vec3{11.5f, 7, 19}},
                           std::pair{Vec3{30, 30, 30}, Vec3{40, 40, 40}}}) {
    std::vector<int32_t> seen = visit(grid, points, low, high);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < int32_t(points.size()); ++i) {
      const Vec3& p = points[size_t(i)];
      if (p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z && p.z <= high.z)
        expected.push_back(i);
    }
    // The grid answers cell by cell, not in index order, so sort before comparing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
  }
}

TEST(PointGrid, MovedPointsAreRefiledAndNeverVisitedTwice) {
  std::vector<Vec3> points = cube(20);
  PointGrid grid(points.data(), sizeof(Vec3), int32_t(points.size()), 5.0f);
  std::vector<int> visits(points.size());
  // Every visited point moves forward along x (into later cells) or back.
  for (grid.build(points.data(), {-100, -100, -100}, {100, 100, 100}); grid.current() >= 0; grid.next()) {
    int32_t i = grid.current();
    ++visits[size_t(i)];
    // Cells are about 6.33 wide here, so a step of 12 can cross two of them: x = 5 goes to 17,
    // from cell 0 to cell 2.
    points[size_t(i)].x += (i % 2) ? 12.0f : -12.0f;
    grid.findPoint(i);
  }
  EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](int v) { return v == 1; }));
  // A point moved far outside the grid sits in a border cell and is still found.
  points[5].x = 1000;
  for (grid.build(points.data(), {0, -100, -100}, {100, 100, 100}); grid.current() >= 0; grid.next())
    if (grid.current() == 5) {
      grid.findPoint(5);
      break;
    }
  // Point 5 was filed in the last x cell when it moved to 17. That border cell reaches 1000000
  // beyond the bounds, so this box overlaps it and finds the point at 1000.
  std::vector<int32_t> seen = visit(grid, points, {999, -100, -100}, {1001, 100, 100});
  EXPECT_NE(std::find(seen.begin(), seen.end(), 5), seen.end());
  // This box is wider than even the border cells, so every cell counts as inside and no point is
  // tested singly.
  std::vector<int32_t> all = visit(grid, points, {-1e7f, -1e7f, -1e7f}, {1e7f, 1e7f, 1e7f});
  EXPECT_EQ(all.size(), points.size());
}

TEST(PointGrid, NoPointsMakeAnEmptyGrid) {
  // A null array overrides the count of 10 that is passed with it.
  PointGrid grid(nullptr, sizeof(Vec3), 10, 5.0f);
  EXPECT_EQ(grid.count(), 0);
  std::vector<Vec3> none;
  EXPECT_TRUE(visit(grid, none, {0, 0, 0}, {1, 1, 1}).empty());
}

}  // namespace
