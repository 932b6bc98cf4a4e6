#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/bounds.h"
#include "render/scene/mesh_resource.h"
#include "resources/resource_node.h"

namespace res {

// Mesh flag bits.
constexpr uint32_t MESH_SCY = 0x1;       // the file is a CRT_MESH_SCY mesh
constexpr uint32_t MESH_OCCLUDER = 0x2;  // "oc_rect" gave a rectangle
constexpr uint32_t MESH_PARSED = 0x4;

class MeshPart : public TypePart, public ResourceOwner {
public:
  static constexpr uint32_t kNodeType = RESOURCE_MESH;
  explicit MeshPart(ResourceNode* owner);
  void reset() override;
  void release() override;
  void resourceUsable(CompatibleResource*) override { owner->detail = 1.0f; }
  MeshResource* mesh() const { return static_cast<MeshResource*>(resource.get()); }

  std::string sourceFile;
  std::unique_ptr<CompatibleResource> resource;
  uint32_t flags = 0;
  int32_t slot = 0;
  BoundingVolume bounds;
  BoundingVolume extraBounds;
  BoundingVolume occluder;
};

// A bone to re-pose in a duplicate: the bone's name and its matrix.
struct BoneAssignment {
  std::string name;
  Mat44 matrix;
};

// Type 5: a mesh built by the renderer from a file or from a chunk of the node data
// (tags "ISCX", "ISCY", "SRCF"; the last chunk wins over any file name).
class MeshNode : public ResourceNode {
public:
  explicit MeshNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~MeshNode() override;
  int wantsUpdate(uint32_t arg) override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  ResourceNode* clone() override { return duplicate(std::vector<BoneAssignment>()); }
  TypePart* typePart() override { return &part_; }

  using ResourceNode::duplicate;
  // A loaded run-time copy whose mesh has the named bones re-posed; null (and no node
  // left behind) when the mesh cannot be built or copied.
  MeshNode* duplicate(const std::vector<BoneAssignment>& bones);
  MeshPart& part() { return part_; }

private:
  void parse(const uint8_t* data, uint32_t length, int synchronous);
  // Rebuilds a mesh that is neither failed nor finished at once; false without one.
  bool meshAtHand();

  MeshPart part_;
};

}  // namespace res
