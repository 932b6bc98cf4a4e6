#pragma once
#include <cstdint>

#include "physics/physics_link.h"
#include "platform/math.h"

struct CarInstance;
class PhysicsNode;

// The suspension and vertical tyre spring of one car wheel. The wheel has no body: its
// probe ray hangs from the mount on the chassis, the link keeps the suspension length
// and rate, integrates the unsprung mass in closed form each step and pushes the result
// into the chassis along the suspension axis. The physics world does not apply it; the
// car's drive step calls prepareStep, coupleAntiRoll and applyForces in that order.
// Lengths run from the mount to the tyre bottom, so each includes the radius.
class WheelPhysics : public PhysicsLink, public ContactHandler {
public:
  // mount: in the chassis node's frame; reach: the probe ray's length.
  WheelPhysics(CarInstance* car, PhysicsNode* chassis, const Vec3& mount, float reach);
  ~WheelPhysics() override;

  // Destroys the probe node.
  int detach() override;
  // Whether the node is the probe or the latched contact's node.
  int hasEnd(const PhysicsNode* node) override;
  void contact(const NodePairLink& report) override { addContact(report); }

  // rest, max and min include the radius; values of 0 or less take their defaults.
  void setParams(float stiffness, float bump, float rest, float max, float min, float rebound, float radius);
  // Either may be null: the rotation turns the probe in the chassis, the point moves it.
  void setMount(const Vec3* point, const Mat34* rotation);
  // One contact point of the collision pass; 0 when the probe takes no part.
  int addContact(const NodePairLink& report);
  // The per-step operations; each answers 0 when it did nothing.
  int prepareStep(float dt);
  int coupleAntiRoll(WheelPhysics& other, float stiffness, float dt);
  int applyForces(float dt);
  // The closed-form step of the wheel mass over dt into newLength and newRate.
  int solve(float dt);
  // The inverse mass the wheel meets along n on the chosen sides.
  float inverseMassAlong(bool ownSide, bool contactSide, const Vec3& n) const;
  // The world velocity of the latched contact point on its body (zero without one).
  void getContactVelocity(Vec3& out) const;
  Vec3 getContactPatch() const { return patchPoint; }
  // The contact patch in the probe node's frame.
  Vec3 patchOnProbe() const { return probeToNode(patchPoint); }
  PhysicsNode* probeNode() const { return probe.get(); }

  // What the solve and the force application read of one contact set.
  struct ContactSet {
    int32_t material = 0;
    float score = 0;
    Vec3 point{}, normal{};
    NodeLink node;
    float nearestDistanceSq = 1000000;
    Vec3 nearestPoint{}, nearestNormal{};
  };

  NodeLink probe;
  float reach = 0;
  float restLength = 0.9f;
  float maxLength = 0.9f;
  float minLength = 0;
  float radius = 0;
  float springStiffness = 800;
  float bumpDamping = 200;
  float reboundDamping = 600;
  float radiusOrRest = 0.9f;
  float tyreSurfaceSpeed = 0;
  float tyreStiffness = 200000;
  float tyreDamping = 500;
  float wheelMass = 30;
  float tyreRadius = 0.1f;
  float patchShift = 0;
  float patchShiftSine = 0;
  float patchOffset = 0;
  ContactSet latched;
  ContactSet candidate;
  float previousAxialVelocity = 0;
  float antiRollAnchor = 0, antiRollStiffness = 0;
  float length = 0;
  float lengthRate = 0;
  float tyreLoad = 0;
  float tyreDeflection = 0;
  Vec3 patchPoint{};
  Vec3 appliedForce{};
  float groundDistance = 0;
  float axialForce = 0;
  float antiRollForceCopy = 0;
  float impact = 0;
  PhysicsNode* contactBody = nullptr;
  int32_t ownSideDynamic = 0;
  int32_t contactDynamic = 0;
  float stopForce = 0;
  float antiRollForce = 0;
  float suspensionStiffness = 0, suspensionAnchor = 0;
  float groundStiffness = 0, groundAnchor = 0;
  Vec3 axis{};
  Vec3 localNormal{};
  Vec3 relativeVelocity{};
  float midLength = 0;
  float meanRate = 0;
  float newLength = 0, newRate = 0;

private:
  float noContactScore() const { return maxLength * maxLength + 0.1f; }
  void resetCandidate();
  // Whether the guard of the solve and the force application lets the wheel act.
  bool active() const;
  // The signed share of the patch shift for the normal, or 0 when it is off.
  float patchShiftShare(const Vec3& normal) const;
  void linearise();
  void applyGroundJoint(float dt, float deflection, const Vec3& correction);
  // Probe frame (origin at the mount, +z along the ray) to the probe node's frame.
  Vec3 probeToNode(const Vec3& p) const;
  Vec3 probeToWorld(const Vec3& p) const;
  Vec3 probeAxisWorld(const Vec3& direction) const;

  CarInstance* car_ = nullptr;
};
