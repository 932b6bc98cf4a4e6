/*
 * Turns the bytes of a collision mesh file into a filled ShapeRecord. The bytes are decoded first,
 * a refused or empty mesh is fatal, and the bounds are computed last from the decoded vertices.
 * Loading by file name only adds reading and freeing the buffer.
 */
#include "physics/collision_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/file.h"
#include "platform/messages.h"

namespace {

// Needs at least one vertex, as it starts from v[0] to v[2]. The radius is measured from the
// mesh's origin, not from its centre, so a mesh lying off the origin gets a larger one.
void setBounds(ShapeRecord& record) {
  const std::vector<float>& v = record.mesh.vertices;
  float lo[3] = {v[0], v[1], v[2]}, hi[3] = {v[0], v[1], v[2]};
  float largest = 0;
  for (size_t i = 0; i < v.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[i + k]);
      hi[k] = std::max(hi[k], v[i + k]);
    }
    largest = std::max(largest, v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]);
  }
  record.halfExtents = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
  record.centre = {(hi[0] + lo[0]) / 2, (hi[1] + lo[1]) / 2, (hi[2] + lo[2]) / 2};
  record.boundingRadius = std::sqrt(largest) + kShapeMargin;
}

}  // namespace

void LoadCollisionMeshBytes(const uint8_t* data, size_t size, const char* file, ShapeRecord& record) {
  const char* error = decodeCollisionMesh(data, size, record.mesh);
  if (!error && record.mesh.vertices.empty()) error = "no vertices";
  if (!error && record.mesh.triangles.empty()) error = "no triangles";
  if (error) {
    // The decoder can leave a partly read mesh behind an error.
    record.mesh = {};
    RLWarning("%s: %s", file, error);
    RLFatal("Fatal! Invalid mesh file:\r\n %s", file);
  }
  setBounds(record);
}

void LoadCollisionMesh(const char* file, ShapeRecord& record) {
  void* buffer = nullptr;
  const int size = RLLoadFile(file, &buffer);
  if (size < 1) {
    std::free(buffer);
    RLFatal("Fatal! Missing mesh file:\r\n %s", file);
  }
  // Frees the buffer on every way out of the function, an exception included.
  struct Free {
    void* p;
    ~Free() { std::free(p); }
  } owned{buffer};
  LoadCollisionMeshBytes(static_cast<const uint8_t*>(buffer), size_t(size), file, record);
}
