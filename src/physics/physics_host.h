#pragma once
#include "physics/ode_ext.h"
#include "resources/resource_node.h"
#include "resources/resource_types.h"

class NodePairLink;
class PhysicsNode;
class PhysicsWorld;

// The game-object instance flag that keeps an object from descending under a sibling
// when it is re-sorted in the world tree.
constexpr uint32_t kInstanceNoDescent = 0x20000;

// The one interface through which the physics world calls the game world. The physics
// world installs a null host (no objects, no grounds); the game world installs its own
// at its init and takes it away at its shutdown.
class PhysicsHost {
public:
  // What a registered ground gives its step.
  struct Ground {
    PhysicsWorld* world = nullptr;
    ode_ext::WorldRef odeWorld;
    ode_ext::SpaceRef space;
    // The resource id of the node whose materials the ground's static meshes use.
    res::ResourceId materialOwner = 0;
  };

  // What the re-sorting of moved objects reads of a game object's instance record.
  struct InstanceWords {
    uint32_t pin = 0;  // non-zero: the object keeps its place in the world tree
    uint32_t flags = 0;
    const res::ResRef* world = nullptr;  // the ground the object is in, when set
  };

  virtual ~PhysicsHost() = default;
  // Drives every object whose world is `world`; an empty handle: the objects in no world.
  virtual void drivePass(float dt, const res::ResRef& world) = 0;
  // The control and the drive operation of one object, outside any world filter.
  virtual void controlObject(float dt, const res::ResRef& owner) = 0;
  virtual void driveObject(float dt, const res::ResRef& owner) = 0;
  // The ground behind a world-list entry: its node locked and of the ground type. False
  // when it is none (the entry is skipped for the step).
  virtual bool groundOf(const res::ResRef& handle, Ground& out) = 0;
  // The root of the body tree whose surface values the static meshes of this owner
  // use (through the kind's collide answer); null when there is none.
  virtual PhysicsNode* collideNode(const res::ResRef& owner) = 0;
  // An event to a game object; the pair record is valid only during the call.
  virtual void sendEvent(const res::ResRef& target, uint32_t mask, NodePairLink* pair) = 0;
  // The root body node of a physics-instance node; null when it has none.
  virtual PhysicsNode* physicsRoot(const res::ResourceNode* instance) = 0;
  // The instance record of a game-object node; false when it has none.
  virtual bool instanceWords(const res::ResourceNode* object, InstanceWords& out) = 0;
};

class NullPhysicsHost : public PhysicsHost {
public:
  void drivePass(float, const res::ResRef&) override {}
  void controlObject(float, const res::ResRef&) override {}
  void driveObject(float, const res::ResRef&) override {}
  bool groundOf(const res::ResRef&, Ground&) override { return false; }
  PhysicsNode* collideNode(const res::ResRef&) override { return nullptr; }
  void sendEvent(const res::ResRef&, uint32_t, NodePairLink*) override {}
  PhysicsNode* physicsRoot(const res::ResourceNode*) override { return nullptr; }
  bool instanceWords(const res::ResourceNode*, InstanceWords&) override { return false; }
};
