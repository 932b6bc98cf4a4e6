#pragma once
// Generated triangle meshes for the physics tests and benchmarks. Triangles face the
// direction each generator names (their (b - a) x (c - a) points that way).
#include <array>
#include <functional>
#include <vector>

namespace crvn::test {

struct GeneratedMesh {
  std::vector<double> vertices;  // x, y, z triples
  std::vector<int> indices;      // three per triangle
  std::vector<int> surfaces;     // one per triangle

  int triangleCount() const { return static_cast<int>(indices.size() / 3); }
  std::array<double, 3> vertex(int triangle, int k) const;
};

// nx x nz quads of the given cell size from (x0, z0), two triangles each, facing up;
// y from the height function. Triangle t gets surface number firstSurface + t.
GeneratedMesh quadGrid(int nx, int nz, double cell, double x0, double z0,
                       const std::function<double(double x, double z)>& height,
                       int firstSurface = 0);
// One quad rising by `rise` over its length along x.
GeneratedMesh ramp(double length, double width, double rise);
// Two triangles meeting at a ridge along z at x = 0, height h, falling to y = 0 at
// x = -w and x = w. Both share the ridge vertices.
GeneratedMesh convexRidge(double w, double h, double halfLength);
// Two flat grids that meet at x = 0 with bit-identical seam vertices (size / quads
// must be exact in binary): the first covers x from -size to 0, the second 0 to size.
std::array<GeneratedMesh, 2> seamMeshes(double size, int quads);
// An upright quad in the plane z = 0, facing +z.
GeneratedMesh wall(double width, double height);

}  // namespace crvn::test
