#pragma once
#include <cstdint>
#include <memory>

#include "physics/physics_link.h"
#include "physics/physics_type.h"
#include "physics/ref_link.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/object_link.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"

class PhysicsNode;

// The resource node types that tie the resource tree to the physics world.

// A physics shape: the collision mesh record (`shape`, shared with the types that the
// physics world makes from this node) and a ready type made from it and the mass.
class PhysicsBodyPart : public ShapeRecordPart {
public:
  using ShapeRecordPart::ShapeRecordPart;
  // Deletes the type, frees the mesh and empties the links of the types made from it.
  void release() override;

  std::unique_ptr<PhysicsType> physicsType;
};

// Type 9. Its data name a collision-mesh file and the material and mass values.
class PhysicsBodyNode : public res::ResourceNode {
public:
  explicit PhysicsBodyNode(const res::NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~PhysicsBodyNode() override { unload(0); }
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  res::TypePart* typePart() override { return &part_; }
  PhysicsBodyPart& part() { return part_; }

private:
  void parse(const uint8_t* data, uint32_t length);

  PhysicsBodyPart part_;
};

// How much of the body's pose an instance copies.
enum PhysicsInstanceMode : int32_t { kCopyPose = 0, kCopyPoseAndVelocity = 1, kCopyPosition = 2 };

// Type 2: one live body of the physics world in the world tree. Each update copies the
// body's pose into `matrix` (renderer units; a static body only once) and, when asked,
// tells the nodes that follow the body to rebuild their world-tree place.
class PhysicsInstanceNode : public res::BoundedNode, public res::FollowedBody {
public:
  PhysicsInstanceNode(const res::NodeInfo& info, const BoundingVolume* bounds, res::ResourceNode* worldRoot)
      : BoundedNode(info, bounds, worldRoot) {}
  // Also a body bound to an instance that was never loaded goes with it.
  ~PhysicsInstanceNode() override;

  // 0 while queued for an update; else marks the followers and answers 1.
  int wantsUpdate(uint32_t arg) override;
  // Takes the level as it is: an instance asks for exactly what it is given.
  void requestDetail(float level) override;
  // Copies the pose; a caller that collects follow-ups also has the followers marked.
  int update(std::vector<res::ResourceNode*>* followUps) override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;

  // The node of ref follows the body: null when there is none, when its flags are all 0
  // or when it already follows one (RIF_REGISTEREDUPDATE).
  ObjectLink* addLink(const res::ResRef& ref) override;
  void removeLink(const res::ResourceNode* node) override;
  // What the bones of render instances that follow the body read.
  const Mat44& bodyMatrix() const override { return matrix; }
  Vec3 bodyVelocity() const override { return linearVelocity; }
  bool bodyMissingOrDisabled() const override;
  // The live body, or null.
  PhysicsNode* physicsNode() const { return body_.get(); }
  // Binds the body (null: none); the node then destroys it when it unloads.
  void setPhysicsNode(PhysicsNode* node);

  int32_t mode = kCopyPose;
  Mat44 matrix = Mat44::identity();
  Vec3 linearVelocity{};
  int32_t initialised = 0;
  IntrusiveList followers;  // of ObjectLink

private:
  void copyPose();
  void markFollowers();
  void destroyBody();

  NodeLink body_;
};

// Type 10: accepted in packs, keeps no data.
class PhysicsConstraintNode : public res::ResourceNode {
public:
  using ResourceNode::ResourceNode;
  int unload(uint32_t) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
};

// Installs the three types in the engine's node-factory table.
void installPhysicsNodes(res::ResourceEngine& engine);
