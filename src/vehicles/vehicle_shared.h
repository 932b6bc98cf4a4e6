#pragma once
#include <cstdint>

#include "physics/physics_host.h"
#include "platform/math.h"

class NodePairLink;
class PhysicsNode;
struct PartInstance;

// x / |x|, 0 for 0 (either sign) and NaN.
float signOf(float x);

// A wear value and the rate at which amounts add to it.
struct WearValue {
  float wear = 0;
  float rate = 0;
};
// 0 for an amount <= 0; else wear += rate x amount: 1 while below 1, else the wear is
// held at 1 and the answer is 2. A negative wear is fatal ("Invalid wear!").
int32_t accumulateWear(WearValue& value, float amount);
// x relaxed toward rest at rate k over dt by the square-law rule; the step's factor
// |x - rest| * k * dt is limited to 1, past which the explicit step would diverge.
float relaxToward(float x, float rest, float k, float dt);

// 1 when b belongs to the part's (or car's) own game object, else 0 when a does, else -1; a
// missing node never matches.
int32_t matchOwner(const PartInstance& car, const PhysicsNode* a, const PhysicsNode* b);
// matchOwner of the nodes that own the bodies of a and b (past merged nodes).
int32_t matchBodyOwner(const PartInstance& car, PhysicsNode* a, PhysicsNode* b);

// The ground object a parent lies in: the parent or its nearest ancestor that the
// physics world knows as a ground.
bool groundOf(const res::ResRef& parent, PhysicsHost::Ground& out);

// A world point and a world direction in a node's frame, from its live pose (its
// cached pose lags while the world steps).
Vec3 pointInFrame(const PhysicsNode& node, const Vec3& world);
Vec3 directionInFrame(const PhysicsNode& node, const Vec3& world);
// A contact point of a pair record in world axes: the physics world writes it in the
// node's cached frame. A point without a node is a world point.
Vec3 contactPointInWorld(const PhysicsNode* node, const Vec3& local);
// contactPointInWorld of one side of a pair record (0: node A, 1: node B).
Vec3 contactSidePoint(const NodePairLink& contact, int32_t side);
// The mean of both nodes' velocities at a world point; a missing node adds nothing.
Vec3 contactMeanVelocity(const NodePairLink& contact, const Vec3& world);
