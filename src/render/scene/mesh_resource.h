#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "render/scene/compatible_resource.h"
#include "render/scene/vertex_data.h"

// A bone of a mesh's skeleton: its name and bind matrix.
struct MeshBone {
  std::string name;
  Mat44 bind;
};

// A bone to re-pose in a mesh copy: its index in the bone table (-1 for none) and matrix.
struct BonePose {
  int index = -1;
  Mat44 matrix;
};

// A mesh (kinds 5 and 6). Until the renderer exists a mesh is its byte count and a
// bone table that is empty unless a test sets one.
class MeshResource : public CompatibleResource {
public:
  explicit MeshResource(int kind) : CompatibleResource(kind), stamp(++lastStamp_) {}
  ~MeshResource() override;
  int build() override;

  // A finished copy of the mesh with those bones re-posed (recorded in the request
  // log); null when the mesh is not finished or an index lies outside the table.
  static MeshResource* copyWithBones(const MeshResource* resource, const std::vector<BonePose>& poses);

  std::vector<MeshBone> bones;
  // The vertex buffers of the mesh's parts, in order (filled by their maker).
  std::vector<std::unique_ptr<VertexData>> parts;
  // Differs between any two meshes made: a render instance rebuilds its map of the
  // mesh's bones when the stamp it built for changes.
  uint32_t stamp;

private:
  static inline uint32_t lastStamp_ = 0;
};
