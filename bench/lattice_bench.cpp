// bench_lattice: LatticeDeformer::deformMesh (mode 0, colours tinted) on a 50,000-vertex
// sphere of radius 20 renderer units, hit at its surface with three radii, without and
// with the point grid, beside the same lattice mapping in lua5.4
// (bench/lattice/lattice.lua) over the same vertex array, in vertices per second of
// processor time. Targets: 20x lua without the grid; with the grid a cost that follows
// the vertices inside the lattice box (ns per box vertex about constant).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "game/lattice_deformer.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/vertex_data.h"
#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"

namespace {

// 200 rings of 250 segments give the 50,000 vertices.
constexpr int kRings = 200;
constexpr int kSegments = 250;
constexpr float kSphere = 20.0f;
constexpr int kRounds = 9;
constexpr int kLuaRounds = 5;
// The surface is at 2 here and at 20 in kSphere, so one script unit stands for ten renderer units;
// change the two together.
const Vec3 kImpact{2.0f, 0.0f, 0.0f};  // script units: on the surface
const Vec3 kDirection{0.02f, 0.01f, 0.0f};

// Places the rings from pole to pole along y. The half-step offset keeps each ring off the poles,
// where all its vertices would coincide. The normal is the unit direction from the centre, and the
// colour starts as opaque white.
std::vector<GenericVertex> sphere() {
  std::vector<GenericVertex> out;
  for (int r = 0; r < kRings; ++r) {
    float theta = float(M_PI) * (float(r) + 0.5f) / kRings;
    for (int s = 0; s < kSegments; ++s) {
      float phi = 2 * float(M_PI) * float(s) / kSegments;
      Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      out.push_back({n * kSphere, n, 0xFFFFFFFF});
    }
  }
  return out;
}

// Writes the undeformed vertices into the buffer, which must have room for all of them. The writes
// have to stay between lock and unlock.
void restore(VertexData& data, const std::vector<GenericVertex>& vertices) {
  data.lock();
  for (int32_t i = 0; i < int32_t(vertices.size()); ++i) data.writeVertex(i, vertices[size_t(i)]);
  data.unlock();
}

// Counts the vertices inside the lattice's box, bounds included. It sets up the lattice with the
// same impact, radius, direction and mode as the timed calls, so the count is the right divisor
// for the cost per box vertex.
int inBox(const std::vector<GenericVertex>& vertices, float radius) {
  LatticeDeformer lattice;
  lattice.setup(kImpact, radius, kDirection, 0, LatticeDeformer::kMeshScale);
  int n = 0;
  for (const GenericVertex& v : vertices) {
    const Vec3& p = v.position;
    n += p.x >= lattice.boxMin.x && p.x <= lattice.boxMax.x && p.y >= lattice.boxMin.y &&
         p.y <= lattice.boxMax.y && p.z >= lattice.boxMin.z && p.z <= lattice.boxMax.z;
  }
  return n;
}

}  // namespace

int main() {
  res::ResourceEngine engine;
  engine.init();
  std::vector<GenericVertex> vertices = sphere();
  const size_t count = vertices.size();
  // The nodes form a chain: the render instance refers to the type node, which refers to the mesh
  // node. deformMesh is given only the instance and reaches the vertices through it.
  res::ResourceNode* meshNode = res::registerDynamic(nullptr, res::RESOURCE_MESH, 0);
  res::setLoadedFull(meshNode);
  auto* mesh = new MeshResource(5);
  static_cast<res::MeshNode*>(meshNode)->part().resource.reset(mesh);
  // Adds an empty slot, because the rounds replace parts.back(), which needs an element to exist.
  mesh->parts.emplace_back();
  res::ResourceNode* typeNode = res::registerDynamic(nullptr, res::RESTYPE_RENDER_OBJECT, 0);
  res::setLoadedFull(typeNode);
  static_cast<res::RenderTypeNode*>(typeNode)->part().mesh.setNode(meshNode);
  res::ResRef typeRef, target;
  typeRef.setNode(typeNode);
  target.setNode(res::createRenderInstance(res::ResRef(), typeRef, nullptr, 0, nullptr));

  // Six raw floats per vertex, position then normal, 24 bytes each and 1,200,000 in all. The inner
  // block closes the stream, so the file is complete before Lua reads it.
  const std::string file = "/tmp/bench_lattice_vertices.bin";
  {
    std::ofstream out(file, std::ios::binary);
    for (const GenericVertex& v : vertices) {
      const float six[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
      out.write(reinterpret_cast<const char*>(six), sizeof six);
    }
  }
  std::printf("deformMesh on %zu vertices, mode 0 with tint; Mvertices/s of processor time, median (min-max)\n",
              count);
  std::printf("%-7s %-9s %-26s %-26s %-26s %-14s %s\n", "radius", "in box", "no grid", "grid (mesh vertices)",
              "lua5.4", "no grid / lua", "grid ns per box vertex");
  for (float radius : {0.2f, 0.5f, 1.0f}) {
    std::vector<double> plain, grid, perBox, lua;
    int boxed = inBox(vertices, radius);
    int changed = 0;
    for (int round = 0; round < kRounds; ++round) {
      // A fresh buffer per run: without a grid, then with one over the same vertices.
      mesh->parts.back() = std::make_unique<VertexData>(int32_t(count));
      restore(*mesh->parts.back(), vertices);
      double t0 = bench::cpuNs();
      changed = LatticeDeformer::deformMesh(target, kImpact, radius, kDirection, 0, 1);
      // Vertices per nanosecond times 1,000 is millions per second: 50,000 vertices in 1,000,000
      // ns give 50.
      plain.push_back(double(count) / (bench::cpuNs() - t0) * 1e3);
      // The run above has moved vertices, so the grid run needs its own buffer to start from the
      // same sphere.
      mesh->parts.back() = std::make_unique<VertexData>(int32_t(count));
      restore(*mesh->parts.back(), vertices);
      // Built after the vertices are restored, since it sorts their positions, and before the
      // clock starts, so the grid column leaves out the cost of building.
      mesh->parts.back()->buildGrid();
      t0 = bench::cpuNs();
      LatticeDeformer::deformMesh(target, kImpact, radius, kDirection, 0, 1);
      double ns = bench::cpuNs() - t0;
      // Divides the whole mesh by the time, not just the vertices visited, to stay comparable with
      // the column without a grid.
      grid.push_back(double(count) / ns * 1e3);
      perBox.push_back(ns / boxed);
    }
    char args[160];
    // The script takes these by position: file, impact, radius, direction. Keep the order in step
    // with lattice.lua.
    std::snprintf(args, sizeof args, "%s %g %g %g %g %g %g %g", file.c_str(), kImpact.x, kImpact.y, kImpact.z,
                  radius, kDirection.x, kDirection.y, kDirection.z);
    for (int round = 0; round < kLuaRounds; ++round) {
      double ns = bench::lua(CRVN_BENCH_LATTICE_DIR "/lattice.lua", args);
      // The result is taken as nanoseconds per vertex, so 20 ns becomes 50 Mvertices/s. A result
      // of zero or less is recorded as rate 0, and a median of 0 makes the ratio column print 0.
      lua.push_back(ns > 0 ? 1e3 / ns : 0);
    }
    bench::Figures p = bench::figures(plain), g = bench::figures(grid), l = bench::figures(lua);
    bench::Figures b = bench::figures(perBox);
    char cells[4][64];
    std::snprintf(cells[0], 64, "%.1f (%.1f-%.1f)", p.median, p.min, p.max);
    std::snprintf(cells[1], 64, "%.1f (%.1f-%.1f)", g.median, g.min, g.max);
    std::snprintf(cells[2], 64, "%.2f (%.2f-%.2f)", l.median, l.min, l.max);
    std::snprintf(cells[3], 64, "%.1f (%.1f-%.1f)", b.median, b.min, b.max);
    std::printf("%-7.1f %-9d %-26s %-26s %-26s %-14.1f %s   [%d changed]\n", double(radius), boxed, cells[0], cells[1],
                cells[2], l.median > 0 ? p.median / l.median : 0.0, cells[3], changed);
  }
  // The references are let go while the engine is still running, before its shutdown.
  target.release();
  typeRef.release();
  engine.shutdown();
  std::remove(file.c_str());
  return 0;
}
