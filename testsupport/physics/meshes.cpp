/*
 * Builds small indexed meshes for the physics scenes. Each generator adds vertices first, keeps
 * the indices it gets back, and joins them through addTriangle, which settles the winding and
 * numbers the surfaces. A generator can therefore list corners in either order as long as it
 * passes the right facing.
 */
#include "testsupport/physics/meshes.h"

namespace crvn::test {

namespace {

using V = std::array<double, 3>;

// Adds a triangle ordered so that its normal has a non-negative component along `facing`.
void addTriangle(GeneratedMesh& m, int a, int b, int c, const V& facing) {
  auto at = [&](int i) { return V{m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]}; };
  V pa = at(a), pb = at(b), pc = at(c);
  V u{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  V v{pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  V n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // With a = (0,0,0), b = (1,0,0), c = (0,0,1) the normal is (0,-1,0); against an upward facing
  // the product is -1, so b and c change places. A product of 0 keeps the order given.
  if (n[0] * facing[0] + n[1] * facing[1] + n[2] * facing[2] < 0) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
  // The size before the push is the number of earlier triangles, so surfaces run 0, 1, 2 in step
  // with them.
  m.surfaces.push_back(static_cast<int>(m.surfaces.size()));
}

int addVertex(GeneratedMesh& m, const V& p) {
  m.vertices.insert(m.vertices.end(), p.begin(), p.end());
  return static_cast<int>(m.vertices.size() / 3 - 1);
}

constexpr V kUp{0, 1, 0};

}  // namespace

// `k` is the corner, 0 to 2; neither argument is checked.
std::array<double, 3> GeneratedMesh::vertex(int triangle, int k) const {
  int i = indices[3 * triangle + k];
  return {vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]};
}

GeneratedMesh quadGrid(int nx, int nz, double cell, double x0, double z0,
                       const std::function<double(double, double)>& height, int firstSurface) {
  GeneratedMesh m;
  // Both ends are included, since n quads in a row need n + 1 lines of vertices.
  for (int i = 0; i <= nx; ++i) {
    for (int j = 0; j <= nz; ++j) {
      double x = x0 + i * cell, z = z0 + j * cell;
      addVertex(m, {x, height(x, z), z});
    }
  }
  // Must match the loops above, where j runs fastest: with nz = 2 a column has 3 vertices, so
  // id(1, 0) is 3.
  auto id = [&](int i, int j) { return i * (nz + 1) + j; };
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < nz; ++j) {
      addTriangle(m, id(i, j), id(i, j + 1), id(i + 1, j), kUp);
      addTriangle(m, id(i + 1, j), id(i, j + 1), id(i + 1, j + 1), kUp);
    }
  }
  for (int& s : m.surfaces) s += firstSurface;
  return m;
}

GeneratedMesh ramp(double length, double width, double rise) {
  GeneratedMesh m;
  int a = addVertex(m, {0, 0, -width / 2});
  int b = addVertex(m, {0, 0, width / 2});
  int c = addVertex(m, {length, rise, -width / 2});
  int d = addVertex(m, {length, rise, width / 2});
  addTriangle(m, a, b, c, kUp);
  addTriangle(m, c, b, d, kUp);
  return m;
}

GeneratedMesh convexRidge(double w, double h, double halfLength) {
  GeneratedMesh m;
  // Each slope is a single triangle whose foot is one point at z = 0, so the sides narrow away
  // from the ridge.
  int r0 = addVertex(m, {0, h, -halfLength});
  int r1 = addVertex(m, {0, h, halfLength});
  int left = addVertex(m, {-w, 0, 0});
  int right = addVertex(m, {w, 0, 0});
  addTriangle(m, r0, r1, left, kUp);
  addTriangle(m, r0, r1, right, kUp);
  return m;
}

std::array<GeneratedMesh, 2> seamMeshes(double size, int quads) {
  double cell = size / quads;
  auto flat = [](double, double) { return 0.0; };
  // With size 4 and 8 quads the cell is 0.5, and the first grid's last column is -4 + 8 * 0.5 = 0,
  // just where the second starts.
  return {quadGrid(quads, quads, cell, -size, -size / 2, flat),
          quadGrid(quads, quads, cell, 0, -size / 2, flat)};
}

GeneratedMesh wall(double width, double height) {
  GeneratedMesh m;
  int a = addVertex(m, {-width / 2, 0, 0});
  int b = addVertex(m, {width / 2, 0, 0});
  int c = addVertex(m, {-width / 2, height, 0});
  int d = addVertex(m, {width / 2, height, 0});
  // kUp would not work here: the normal of an upright quad has no y part, so the product would be
  // 0 and the winding never corrected.
  addTriangle(m, a, b, c, {0, 0, 1});
  addTriangle(m, c, b, d, {0, 0, 1});
  return m;
}

}  // namespace crvn::test
