#pragma once
#include <cstdint>

#include "physics/ode_ext.h"
#include "physics/physics_type.h"
#include "physics/ref_link.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsLink;
class PhysicsWorld;

// Node flags.
constexpr uint32_t kNodeHasMass = 0x001;
constexpr uint32_t kNodeFlag2 = 0x002;
constexpr uint32_t kNodeMerged = 0x004;
constexpr uint32_t kNodeCompound = 0x008;
constexpr uint32_t kNodeOutOfCompound = 0x020;
constexpr uint32_t kNodeSensor = 0x040;
constexpr uint32_t kNodeWoken = 0x080;
constexpr uint32_t kNodeKeepsTouches = 0x1000;
constexpr uint32_t kNodeKeepsMass = 0x8000;
constexpr FlagName kNodeFlagNames[] = {
    {kNodeHasMass, "has mass"}, {kNodeFlag2, "type flag 2"}, {kNodeMerged, "merged"},
    {kNodeCompound, "compound"}, {kNodeOutOfCompound, "out of compound shape"}, {kNodeSensor, "sensor"},
    {kNodeWoken, "woken"}, {kNodeKeepsTouches, "keeps touches"}, {kNodeKeepsMass, "keeps its mass"}};

// One node of a body tree: at most one geom and one body, with a cache of their pose
// and velocities. Every operation treats a null type and dead layer handles as absent,
// so nodes that outlive their world's shutdown are still destroyed cleanly.
class PhysicsNode {
public:
  // A node without geom or body. A node of a type with mass becomes the first child
  // of the singleton's root (unmerged). rot null: the identity.
  static PhysicsNode* createLoose(PhysicsWorld& world, PhysicsType* type, const Vec3& pos, const Mat34* rot);

  RefTarget backLinks;
  float contactWeight = 0;
  PhysicsNode* parent = nullptr;
  PhysicsNode* firstChild = nullptr;
  PhysicsNode* nextSibling = nullptr;
  res::ResRef owner;
  res::ResRef render;
  ode_ext::GeomRef geom;
  ode_ext::BodyRef body;
  Vec3 position{};
  Vec3 linearVel{};
  Vec3 angularVel{};
  Mat34 rotation = Mat34::identity();
  uint32_t flags = 0;
  PhysicsTypeRef type;
  PhysicsLink* contactHandler = nullptr;

  // Takes the node out of its parent's child list.
  void unlinkFromParent();
  void linkFirstChildOf(PhysicsNode* newParent);

private:
  friend class PhysicsWorld;
  PhysicsNode(PhysicsWorld& world, PhysicsType* type, const Vec3& pos, const Mat34* rot);
};
