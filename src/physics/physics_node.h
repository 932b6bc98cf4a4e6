#pragma once
#include <cstdint>
#include <memory>

#include "physics/ode_ext.h"
#include "physics/physics_type.h"
#include "physics/ref_link.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class ContactHandler;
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

class PhysicsNode;

// A node's live frame in the world, taken once for several points: the figures of
// PhysicsNode::localToWorld.
struct WorldFrame {
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
  Vec3 toWorld(const Vec3& p) const {
    const Vec3 d = rotation.rotate(p);
    return {position.x + d.x, position.y + d.y, position.z + d.z};
  }
};

// Where a merged node sits in its parent: offset in the parent's frame and rotation
// relative to the parent.
struct MergeRecord {
  PhysicsNode* node = nullptr;
  Vec3 offset{};
  Mat34 rotation = Mat34::identity();
};

// One node of a body tree: at most one geom and one body, with a cache of the world
// pose of its frame and of its body's velocities. A node merged into its parent
// (flag 0x004) has no body of its own: its geom is held on the body of its
// body-owning ancestor (the first ancestor without 0x004), whose mass holds its own.
// Every operation treats a null type and dead layer handles as absent, so nodes that
// outlive their world's shutdown are still destroyed cleanly.
class PhysicsNode {
public:
  // A node without geom or body. A node of a type with mass becomes the first child
  // of the singleton's root (unmerged). rot null: the identity.
  static PhysicsNode* createLoose(PhysicsWorld& world, PhysicsType* type, const Vec3& pos, const Mat34* rot);
  // The node whose geoms and body carry this id; null when it is gone.
  static PhysicsNode* fromId(uint32_t id);

  // Links the child first under the parent and merges it unless the parent's type
  // keeps its children's bodies.
  static void addChild(PhysicsNode* child, PhysicsNode* parent);
  // Takes a node out of its parent; a merged one gets its own body back with its
  // type's saved mass, and the compound loses that mass.
  static void detach(PhysicsNode* node);
  // The compound mass, inertia and shape of a node from its merged children.
  static void ComputeMass(PhysicsNode* node);
  static void compoundBounds(PhysicsNode* node, int32_t kind, Vec3& centre);

  // Pose, velocity and force. A merged node's pose is its pose inside the compound
  // (the body does not move); force operations need a body.
  void setPosition(const Vec3& pos);
  void setRotation(const Mat34& rot);
  void setRotationYpr(const Vec3& angles);
  // Teleports: the body the node sits on is placed so that the node's frame reaches
  // the pose, and every node held on it takes its cache from there; the body's contact
  // joints go, as they hold the old place. Without a body the geom itself is placed and
  // the cache follows. Answers the body (none without one).
  ode_ext::BodyRef teleport(const Vec3& pos, const Mat34& rot);
  void setLinearVel(const Vec3& v);
  void setAngularVel(const Vec3& w);
  void addForce(const Vec3& f, const Vec3* relPoint);
  void addForceAtPos(const Vec3& f, const Vec3* worldPoint);
  void addRelForce(const Vec3& f, const Vec3* relPoint);
  void addTorque(const Vec3& t);
  void addRelTorque(const Vec3& t);
  Vec3 getForce() const;
  Vec3 getTorque() const;
  Vec3 worldToLocal(const Vec3& p) const;
  Vec3 localToWorld(const Vec3* p) const;
  WorldFrame worldFrame() const;
  Vec3 getPointVelocity(const Vec3* p) const;
  Vec3 bodyVectorToWorld(const Vec3& v) const;
  Mat34 worldInverseInertia() const;
  // The body-owning ancestor with p taken into its body frame; the node itself for an
  // unmerged node; null when there is none.
  PhysicsNode* toBodyFrame(Vec3& p);
  PhysicsNode* toBodyFramePose(Vec3& p, Mat34& rot);
  // The cache from the geom's world pose (the body's for a space) and the body's
  // velocities; clears 0x080.
  void syncFromBody();
  // Every child held on this node's body takes its pose inside the compound from this
  // node's pose there and its merge record, down the tree; their caches follow.
  void syncChildOffsets();
  void disableCollision();
  void enableCollision();
  void enableSubtree();
  void disableSubtree();
  // Whether the node's body (or its geom's) is missing or asleep.
  static int isDisabled(PhysicsNode* node);
  // Wakes, or puts to sleep, the whole tree from its top body-owning node.
  static void markTree(PhysicsNode* node);
  static void disableTree(PhysicsNode* node);
  void updateRenderLinks();
  // Moves the subtree's geoms from one space to the other and its bodies into the
  // world (with the bodies their joints reach; contact joints are dropped).
  void moveTo(ode_ext::SpaceRef fromSpace, ode_ext::SpaceRef toSpace, ode_ext::WorldRef fromWorld,
              ode_ext::WorldRef toWorld);
  // The geom of the type's shape in the space (none: in no space), and with mass the
  // body in the world (none: waiting in limbo), at the node's pose.
  void buildShape(ode_ext::SpaceRef space, ode_ext::WorldRef world);
  // The node's type, first copied for it (with its shape record) when other nodes,
  // holders or types share them: a compound writes its mass and shape there.
  PhysicsType* ownType();

  PhysicsNode* bodyOwner();
  // The top node of the tree that owns a body (the world root owns none).
  PhysicsNode* topBodyOwner();
  ode_ext::BodyRef anyBody() const;
  bool keepsChildBodies() const;
  // The world pose of the node's frame.
  ode_ext::Pose framePose() const;

  uint32_t id = 0;
  RefTarget backLinks;
  float contactWeight = 0;
  std::unique_ptr<MergeRecord> merge;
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
  ContactHandler* contactHandler = nullptr;

  // Takes the node out of its parent's child list.
  void unlinkFromParent();
  void linkFirstChildOf(PhysicsNode* newParent);
  // Into the parent's child list: flag 0x020 nodes after all others.
  void linkUnder(PhysicsNode* newParent);

private:
  friend class PhysicsWorld;
  PhysicsNode(PhysicsWorld& world, PhysicsType* type, const Vec3& pos, const Mat34* rot);
  ~PhysicsNode();
  static void mergeInto(PhysicsNode* child, PhysicsNode* parent);
  static void recentre(PhysicsNode* owner, ode_ext::Mass total);
  static uint32_t registerId(PhysicsNode* node);
  static void releaseId(uint32_t id);
  ode_ext::Pose cachePose() const;
  void setCache(const ode_ext::Pose& pose);
  // A rod along y holds its ray off the node's frame.
  bool holdsRay() const;
  ode_ext::Pose innerPose() const;
  ode_ext::Pose innerInverse() const;  // of innerPose
  ode_ext::Pose poseOnBody() const;
  void placeFrame(const ode_ext::Pose& pose);
  void updateRenderBound();
};

// The first node from this one up the parents that is not merged into its parent's
// body; null when the chain ends first.
PhysicsNode* firstUnflaggedNode(PhysicsNode* node);

// The squared distance from the centre to the box (0 inside) minus radius squared:
// negative when the ball reaches the box.
float boxSphereGap(const Vec3& boxMin, const Vec3& boxMax, const Vec3& centre, float radius);
