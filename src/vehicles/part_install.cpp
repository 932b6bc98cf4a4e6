/*
 * Mounts a part on a slot of another part and takes it off again. part_install places the part,
 * pairs the two slots as pending and calls join, which merges it into the target's body or makes
 * an ODE joint, then registers it and the parts below it with the vehicle. part_remove marks the
 * slots and calls uninstall, which undoes this. rejoinMount runs uninstall and join with rejoin
 * set, which leaves out the script calls and vehicle messages. Flags on the two paired slots carry
 * the state between these steps, so both ends have to change together.
 */
#include <algorithm>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/script_calls.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr int32_t kInfoVehicle = 43;
constexpr int32_t kInfoOwnerId = 63;
constexpr int32_t kJointHinged = 5;
// Bodies with any of these flags are lights.
constexpr uint32_t kBodyLightBits = 0x3F;

// The text travels as a bare pointer inside the event's number, so it is good only while the
// caller's buffer lives.
void send(const res::ResRef& vehicle, const res::ResRef& from, const char* text) {
  GameWorld::instance().sendEvent(vehicle, &from, kCommandEvent, reinterpret_cast<intptr_t>(text));
}

void callScript(const PartInstance& p, const char* name) {
  GameObjectPart* object = gameObjectPart(p.object.target());
  if (object && object->scriptObject) callScriptMethod(object->scriptObject, name, "()V", 0, kVMArgEnd);
}

// The node that stands for the part in the physics world.
PhysicsNode* rootNodeOf(const PartInstance& p) { return physicsNodeOf(p.physicsRoot ? p.physicsRoot : p.bodyInstance); }

// The body node the target says its slot sits on; null when it does not answer.
PhysicsNode* slotBody(const res::ResRef& target, int32_t slotId) {
  SlotQuery query;
  query.slotId = slotId;
  if (!GameWorld::instance().getInfo(target, kInfoSlotBody, &query)) return nullptr;
  return physicsNodeOf(query.body);
}

void setRenderPose(const res::ResRef& instance, const Vec3& position, const Mat34& rotation) {
  if (auto* node = dynamic_cast<PhysicsInstanceNode*>(instance.target())) node->matrix.fromRotPos(rotation, position);
}

// The halves of a SlotDef's damage mode that are not 0xFFFF replace those of the group.
uint32_t overrideHalves(uint32_t group, int32_t damageMode) {
  const auto mode = uint32_t(damageMode);
  // With group 0x00020003 and mode 0xFFFF0007 the low half becomes 7 and the high half stays,
  // giving 0x00020007; a mode of -1 changes nothing.
  if ((mode & 0xFFFF) != 0xFFFF) group = (group & 0xFFFF0000u) | (mode & 0xFFFF);
  if ((mode >> 16) != 0xFFFF) group = (group & 0xFFFFu) | (mode & 0xFFFF0000u);
  return group;
}

bool moved(const PhysicsNode& node, const Vec3& position, const Mat34& rotation) {
  // The same limit serves for the squared distance here and for the sum of the nine squared matrix
  // differences below, so no square root is needed.
  if (lengthSq(node.position - position) >= kMovedSq) return true;
  float d = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float e = node.rotation.m[i][j] - rotation.m[i][j];
      d += e * e;
    }
  }
  return d >= kMovedSq;
}

int32_t mountIndex(const PartInstance& p, uint32_t flag) {
  for (int32_t i = 0; i < p.slotCount; ++i)
    if (p.slots[i].other && (p.slots[i].flags & flag)) return i;
  return -1;
}

template <typename Visit>
void forEachNode(PhysicsNode* node, Visit visit) {
  visit(node);
  // The next sibling is read after c has been visited, so a visitor must not unlink nodes.
  for (PhysicsNode* c = node->firstChild; c; c = c->nextSibling) forEachNode(c, visit);
}

void markOutOfCompound(PhysicsNode* root) {
  forEachNode(root, [](PhysicsNode* n) {
    if ((n->flags & kNodeCompound) || (n->type.type && (n->type.type->flags & kTypeNoCollision))) return;
    n->flags |= kNodeOutOfCompound;
    n->disableCollision();
  });
}

void clearOutOfCompound(PhysicsNode* root) {
  forEachNode(root, [](PhysicsNode* n) {
    n->flags &= ~kNodeOutOfCompound;
    n->enableCollision();
  });
}

// The space a node's tree collides in: its geom when that is a space, else the geom's.
ode_ext::SpaceRef collisionSpace(const PhysicsNode* node) {
  if (!ode_ext::alive(node->geom)) return {};
  const ode_ext::SpaceRef space = ode_ext::asSpace(node->geom);
  return space ? space : ode_ext::geomSpace(node->geom);
}

void mergeRigidly(PhysicsNode* node, PhysicsNode* bone) {
  // The bone may itself be merged into another node's body, so the work goes to the node that owns
  // the body.
  PhysicsNode* owner = bone->bodyOwner();
  // Asked before the merge changes anything. A body at rest is woken at the end, because ODE does
  // not simulate a disabled body and the added weight would have no effect.
  const bool wasDisabled = PhysicsNode::isDisabled(owner);
  node->flags |= kNodeHasMass;
  PhysicsNode::markTree(node);
  PhysicsNode::markTree(owner);
  // A part made under a vehicle in no world has no geom yet: without one, the merge
  // would add neither its mass nor its shape to the owner's body. A body kept out of
  // collisions was so before its geom existed.
  if (!ode_ext::alive(node->geom)) {
    node->buildShape(collisionSpace(owner), ode_ext::bodyWorld(owner->anyBody()));
    if (node->flags & kNodeOutOfCompound) node->disableCollision();
  }
  if (owner->flags & kNodeOutOfCompound) markOutOfCompound(node);
  PhysicsNode::addChild(node, owner);
  PhysicsNode::ComputeMass(owner);
  if (wasDisabled) owner->topBodyOwner()->enableSubtree();
}

// ODE cannot hinge about a zero axis, which a .cfg line may give.
Vec3 hingeAxisOf(const FlapDef& flap) {
  // unitOrZero in the flap row leaves a zero axis as it is, so one can reach this point.
  if (lengthSq(flap.axis) > 0) return flap.axis;
  RLWarning("install: a flap without an axis hinges about x");
  return {1, 0, 0};
}

ode_ext::JointRef makeJoint(const FlapDef& flap, ode_ext::WorldRef world, ode_ext::BodyRef own,
                            ode_ext::BodyRef theirs, const PhysicsNode* bone) {
  using namespace ode_ext;
  // The pivot is given in the frame of the bone, while ODE takes anchors and axes in world
  // coordinates.
  const Vector anchor = toVector(bone->localToWorld(&flap.pivot));
  JointRef joint;
  switch (flap.jointKind) {
    case kFlapHinge:
      joint = createHinge(world);
      // ODE stores anchor and axis relative to the attached bodies, so attaching has to come
      // before setting them.
      attachJoint(joint, own, theirs);
      setHingeAnchor(joint, anchor);
      setHingeAxis(joint, toVector(-bone->rotation.rotate(hingeAxisOf(flap))));
      setJointParam(joint, JointParam::LoStop, flap.lowerAngle);
      setJointParam(joint, JointParam::HiStop, flap.upperAngle);
      break;
    case kFlapBall:
      joint = createBall(world);
      attachJoint(joint, own, theirs);
      setBallAnchor(joint, anchor);
      setJointParam(joint, JointParam::Cfm, flap.softness);
      break;
    case kFlapFixed:
      joint = createFixed(world);
      attachJoint(joint, own, theirs);
      // Without it the joint would hold an undefined relative pose.
      setFixed(joint);
      setJointParam(joint, JointParam::Cfm, flap.softness);
      break;
    default: RLFatal("install error: undefined joint type: %d", flap.jointKind);
  }
  return joint;
}

// The part's own body joined to the bone's body; its tree then collides in the bone's space.
std::unique_ptr<PartJoint> hinge(const FlapDef& flap, PhysicsNode* node, PhysicsNode* bone) {
  auto joint = std::make_unique<PartJoint>();
  // The joint keeps a plain pointer to the flap of the slot definition, so that flap has to
  // outlive the joint.
  joint->flap = &flap;
  // Noted before moveTo changes it; unhinge puts the tree back into this space.
  joint->ownSpace = collisionSpace(node);
  const ode_ext::BodyRef own = node->anyBody();
  const ode_ext::WorldRef world = ode_ext::bodyWorld(own);
  joint->joint = makeJoint(flap, world, own, bone->bodyOwner()->anyBody(), bone);
  node->moveTo(joint->ownSpace, collisionSpace(bone->bodyOwner()), world, world);
  return joint;
}

// The parent-side slot's joint goes; the part's tree collides in its own space again.
void unhinge(PartSlot* theirs, PhysicsNode* node) {
  if (!theirs || !theirs->joint) RLFatal("uninstall error: non-jointed part!");
  std::unique_ptr<PartJoint>& joint = theirs->joint;
  ode_ext::destroyJoint(joint->joint);
  const ode_ext::WorldRef world = ode_ext::bodyWorld(node->anyBody());
  node->moveTo(collisionSpace(node), joint->ownSpace, world, world);
  joint.reset();
  forEachNode(node, [](PhysicsNode* n) { n->flags &= ~kNodeOutOfCompound; });
}

// The body takes the former owner's motion at its place, stops, or keeps its own.
void separateRigidly(PhysicsNode* node, bool stops) {
  if (!(node->flags & kNodeMerged)) RLFatal("uninstall error: non-fixed part!");
  PhysicsNode* owner = node->bodyOwner();
  const bool wasDisabled = PhysicsNode::isDisabled(owner);
  owner->syncFromBody();
  const Vec3 local = owner->worldToLocal(node->localToWorld(nullptr));
  // Taken while the node still hangs on the owner, since detach cuts that link. A turning owner
  // adds speed with distance: at 2 radians a second, a part 3 units from the axis leaves with 6
  // units a second on top of the owner's own motion.
  const Vec3 pointVelocity = owner->getPointVelocity(&local);
  const Vec3 spin = owner->angularVel;
  PhysicsNode::markTree(node);
  PhysicsNode::detach(node);
  if (wasDisabled) owner->topBodyOwner()->enableSubtree();
  PhysicsWorld& world = PhysicsWorld::instance();
  if (ode_ext::alive(node->body) && world.root) node->linkFirstChildOf(world.root);
  clearOutOfCompound(node);
  if (stops) {
    node->setLinearVel({});
    node->setAngularVel({});
    node->enableSubtree();
  } else if (wasDisabled) {
    // The owner was at rest, so there is no motion to hand over and the part is only woken.
    node->enableSubtree();
  } else {
    node->setLinearVel(pointVelocity);
    node->setAngularVel(spin);
  }
}

void notifyRemoval(const PartInstance& p, const res::ResRef& formerParent, int32_t parentSlotId) {
  GameObjectPart* object = gameObjectPart(p.object.target());
  if (!object || !object->scriptObject) return;
  // A pending parent means the part is being moved to a new holder, and the script gets "remove".
  // Without one it gets "falloff" with the former parent's script object, or 0, and the slot id.
  if (p.pendingParent) {
    callScriptMethod(object->scriptObject, "remove", "()V", 0, kVMArgEnd);
    return;
  }
  GameObjectPart* parent = gameObjectPart(formerParent.target());
  callScriptMethod(object->scriptObject, "falloff", "(Ljava.game.parts.Part;I)V", 0, kVMArgObject,
                   parent ? parent->scriptObject : script::Ref(0), kVMArgInt, parentSlotId, kVMArgEnd);
}

// Undoes the physics connection of the mount pair `own` and `theirs`.
void separate(PhysicsNode* node, PartSlot& own, PartSlot* theirs, bool stops) {
  // own.jointMode still has to hold the mode that join stored, which is why uninstall resets it
  // only after this call.
  if (own.jointMode != kJointRigid) {
    unhinge(theirs, node);
    return;
  }
  if (own.joint || (theirs && theirs->joint)) RLFatal("uninstall error: jointed part!");
  separateRigidly(node, stops);
}

// The body's first link entry of kind 1 or 2 for any mount or for the given one.
const LinkedEntry* matchingLink(const BodyDef& body, int32_t mountOther) {
  for (int32_t k = 0; k < body.linkedCount; ++k) {
    const LinkedEntry& entry = body.linked[k];
    // The kind sits in the top byte. An entry with 3 in values[0] fits only a mount on slot 3, one
    // with 0 fits any mount, and the first fit wins.
    const uint32_t kind = uint32_t(entry.values[1]) >> 24;
    if ((kind == 1 || kind == 2) && (entry.values[0] == 0 || entry.values[0] == mountOther)) return &entry;
  }
  return nullptr;
}

// Both slots wait for the join.
void pairSlots(PartSlot& own, int32_t ownId, const res::ResRef& self, PartSlot& theirs, int32_t theirId,
               const res::ResRef& target) {
  own.other.setNode(target.target());
  own.flags |= kSlotJoinPending;
  own.otherSlotId = theirId;
  theirs.other.setNode(self.target());
  theirs.flags |= kSlotJoinPending;
  theirs.otherSlotId = ownId;
}

}  // namespace

int32_t wheelIndexOfSlotType(int32_t slotType) {
  constexpr int32_t kFirstWheelSlot = 101, kLastWheelSlot = 400;
  // The index repeats every ten types: 101 gives 0, 110 gives 9, 111 gives 0 again and 400 gives
  // 9. Types outside the range give -1.
  return slotType >= kFirstWheelSlot && slotType <= kLastWheelSlot ? (slotType - kFirstWheelSlot) % 10 : -1;
}

// The part must not be installed yet, and the target and its slot must exist; anything else is
// fatal. The result is that of join: 1 when a pair was joined, 0 when none was.
int32_t part::part_install(PartInstance& p, int32_t ownSlotId, const res::ResRef& target, int32_t targetSlotId) {
  if (p.installState == kPartInstalled) RLFatal("part_install: already installed!");
  if (!target) RLFatal("part_install: missing target!");
  if (p.pendingParent) p.object.setParent(p.pendingParent);
  for (int32_t i = 0; i < p.renderCount; ++i) p.renderInstances[i].setParent(p.object);
  p.installState = kPartInstalled;
  Vec3 position{};
  Mat34 rotation;
  computeInstallPose(p, ownSlotId, target, targetSlotId, &position, &rotation);
  // Render and physics pose are set before join, because the connection made there takes over the
  // relative pose that the bodies have at that moment.
  setRenderPose(p.physicsRoot ? p.physicsRoot : p.bodyInstance, position, rotation);
  if (PhysicsNode* node = rootNodeOf(p)) {
    node->setPosition(position);
    node->setRotation(rotation);
  }
  PartObject other = partObject(target.target());
  PartSlot* own = findSlot(p, ownSlotId);
  PartSlot* theirs = other ? other.type->findSlot(*other.instance, targetSlotId) : nullptr;
  if (own && theirs) pairSlots(*own, ownSlotId, p.object, *theirs, targetSlotId, target);
  return join(p, 0);
}

// Lays the part's own slot on the target slot. With no rotations, a target body at (10, 0, 0), its
// slot at (1, 2, 0) and the own slot at (0, 0.5, 0), the target slot lies at (11, 2, 0) and the
// part goes to (11, 1.5, 0). Without an own slot the part's origin lands on the target slot.
// Either output may be null.
int32_t part::computeInstallPose(PartInstance& p, int32_t ownSlotId, const res::ResRef& target, int32_t targetSlotId,
                                 Vec3* outPosition, Mat34* outRotation) {
  Vec3 origin{};
  Mat34 frame = Mat34::identity();
  if (const PhysicsNode* body = slotBody(target, targetSlotId)) {
    origin = body->position;
    frame = body->rotation;
  }
  PartObject other = partObject(target.target());
  const PartSlot* theirs = other ? other.type->findSlot(*other.instance, targetSlotId) : nullptr;
  if (!theirs || !other.type->findSlotDef(targetSlotId))
    RLFatal("part_install: missing target slot (%d)!", targetSlotId);
  const Vec3 slotPosition = origin + frame.rotate(theirs->position);
  Mat34 slotRotation;
  slotRotation.mul(frame, theirs->rotation);
  Mat34 rotation = slotRotation;
  Vec3 position = slotPosition;
  if (const PartSlot* own = findSlot(p, ownSlotId)) {
    rotation.mul(slotRotation, own->rotation);
    position = slotPosition - rotation.rotate(own->position);
  }
  if (outPosition) *outPosition = position;
  if (outRotation) *outRotation = rotation;
  return 0;
}

// Turns the pending pairs of p whose partner slot is found into joined ones, then makes one
// physics connection, through the first of them. A rejoin other than 0 leaves out reposing the
// children, the vehicle and the install script. Returns 0 when no pair was joined.
int32_t part::join(PartInstance& p, int32_t rejoin) {
  int32_t mount = -1;
  PartObject parent;
  for (int32_t i = 0; i < p.slotCount; ++i) {
    PartSlot& slot = p.slots[i];
    if (!slot.other || !(slot.flags & kSlotJoinPending)) continue;
    PartObject other = partObject(slot.other.target());
    PartSlot* theirs = other ? other.type->findSlot(*other.instance, slot.otherSlotId) : nullptr;
    if (!theirs) continue;
    slot.flags = (slot.flags & ~kSlotJoinPending) | kSlotOnParent;
    ++p.joinedSlots;
    theirs->flags = (theirs->flags & ~kSlotJoinPending) | kSlotHoldsChild;
    ++other.instance->joinedSlots;
    const uint32_t before = p.damageGroup;
    const SlotDef* def = other.type->findSlotDef(slot.otherSlotId);
    // The group comes from the parent, with halves replaced by the parent's slot definition; a
    // change is passed on to the parts below.
    p.damageGroup = overrideHalves(other.instance->damageGroup, def ? def->damageMode : -1);
    if (p.damageGroup != before) propagateDamageGroup(p);
    if (mount < 0) {
      mount = i;
      parent = other;
    }
  }
  if (mount < 0) return 0;
  PartSlot& own = p.slots[mount];
  PartSlot* theirs = parent.type->findSlot(*parent.instance, own.otherSlotId);
  const SlotDef* theirDef = parent.type->findSlotDef(own.otherSlotId);
  // A mode already on the own slot, as rejoinMount may set it, forces a hinge. Otherwise the
  // target's slot definition decides, and without one the part is merged.
  const int32_t mode = own.jointMode != 0 ? kJointHinged : (theirDef ? theirDef->jointMode : kJointRigid);
  own.jointMode = theirs->jointMode = mode;
  if (PhysicsNode* node = rootNodeOf(p)) {
    PhysicsNode* bone = slotBody(own.other, own.otherSlotId);
    if (!bone) RLFatal("install error: cannot find bone!");
    if (mode == kJointRigid) {
      mergeRigidly(node, bone);
    } else {
      if (!theirDef || !theirDef->flap) RLFatal("install error: non-jointed part!");
      theirs->joint = hinge(*theirDef->flap, node, bone);
    }
  }
  if (!rejoin) {
    reposeChildren(p);
    // Runs before p.vehicle changes, because the removal messages have to reach the former
    // vehicle.
    unregisterFromVehicle(p, 0);
    res::ResRef vehicle;
    GameWorld::instance().getInfo(parent.instance->object, kInfoVehicle, &vehicle);
    p.vehicle.setNode(vehicle.target());
    if (p.vehicle) {
      // Set before registering, which copies it to the children and derives the wheel index from
      // it.
      p.mountSlotType = rootSlotType(p, 0);
      registerWithVehicle(p, 0);
    }
    if (lodCount > 0 && p.object) p.object.target()->clearFlags(res::RIF_UNREPRODUCABLE);
    callScript(p, "install");
  }
  p.pendingParent.release();
  return 1;
}

// Only slots towards a parent are marked, so parts mounted on this one stay with it. The mark is
// what uninstall looks for.
void part::part_remove(PartInstance& p) {
  if (p.installState != kPartInstalled) RLFatal("part_remove: already off!");
  for (int32_t i = 0; i < p.slotCount; ++i) {
    PartSlot& slot = p.slots[i];
    if (!slot.other || !(slot.flags & kSlotOnParent)) continue;
    slot.flags |= kSlotDetachRequested;
    PartObject other = partObject(slot.other.target());
    if (PartSlot* theirs = other ? other.type->findSlot(*other.instance, slot.otherSlotId) : nullptr)
      theirs->flags |= kSlotDetachRequested;
  }
  uninstall(p, 0);
}

// Clears the slot pair first, then tells the script, then cuts the physics connection, and last
// moves the node and changes the vehicle. Without a marked slot the steps for the pair and the
// connection are left out.
void part::uninstall(PartInstance& p, int32_t rejoin) {
  const int32_t mount = mountIndex(p, kSlotDetachRequested);
  res::ResRef formerParent;
  int32_t parentSlotId = 0;
  PartSlot* theirs = nullptr;
  if (mount >= 0) {
    PartSlot& own = p.slots[mount];
    // Saved because the slot is released a few lines down, while the script call still needs the
    // former parent and slot id.
    formerParent.setNode(own.other.target());
    parentSlotId = own.otherSlotId;
    PartObject parent = partObject(own.other.target());
    theirs = parent ? parent.type->findSlot(*parent.instance, own.otherSlotId) : nullptr;
    if (theirs) {
      theirs->flags &= ~(kSlotHoldsChild | kSlotDetachRequested);
      theirs->other.release();
      theirs->otherSlotId = 0;
      --parent.instance->joinedSlots;
    }
    own.flags &= ~(kSlotOnParent | kSlotDetachRequested);
    own.other.release();
    own.otherSlotId = 0;
    --p.joinedSlots;
  }
  p.damageGroup = 0;
  if (!rejoin) notifyRemoval(p, formerParent, parentSlotId);
  PhysicsNode* node = rootNodeOf(p);
  if (mount >= 0) {
    PartSlot& own = p.slots[mount];
    if (node) separate(node, own, theirs, bool(p.pendingParent));
    own.jointMode = 0;
    if (theirs) theirs->jointMode = 0;
  }
  if (lodCount > 0 && p.object) p.object.target()->orFlags(res::RIF_UNREPRODUCABLE);
  // With a pending parent the part goes there with its pose cleared and counts as removed. Without
  // one its node moves up one level, to the parent of its present parent node, and counts as loose
  // unless this is a rejoin.
  if (p.pendingParent) {
    setRenderPose(p.bodyInstance, {}, Mat34::identity());
    p.object.setParent(p.pendingParent);
    p.installState = kPartRemoved;
  } else {
    res::ResourceNode* up = p.object ? p.object.target()->parent() : nullptr;
    res::ResRef grandparent;
    grandparent.setNode(up ? up->parent() : nullptr);
    if (grandparent) p.object.setParent(grandparent);
    if (!rejoin) p.installState = kPartLoose;
  }
  if (!rejoin) {
    reposeChildren(p);
    p.ownerId = p.object ? p.object.target()->id() : 0;
    unregisterFromVehicle(p, 0);
    // A part on its own is its own vehicle, so registerWithVehicle sends no add_part for it.
    p.vehicle.setNode(p.object.target());
    p.mountSlotType = 0;
    registerWithVehicle(p, 0);
  }
  p.pendingParent.release();
}

// Puts the slots back to their defined places. The walk pairs the n-th definition with the n-th
// slot, so both have to be in the same order. A child is moved along with its slot; on the parent
// side the part itself moves and its joint is built anew, since the old anchor belongs to the old
// place.
void part::reseatSlots(PartInstance& p) {
  int32_t n = 0;
  for (IntrusiveListNode* at = slots.first(); at && n < p.slotCount; at = slots.next(at), ++n) {
    const auto* def = static_cast<const SlotDef*>(at);
    PartSlot& slot = p.slots[n];
    slot.flags &= ~kSlotDeformed;
    slot.position = def->position;
    slot.rotation = def->rotation;
    if (!slot.other) continue;
    if (slot.flags & kSlotHoldsChild) {
      if (PartObject child = partObject(slot.other.target())) child.type->repose(*child.instance);
    } else if (slot.flags & kSlotOnParent) {
      repose(p);
      reseatJoint(p, slot, def->id);
    }
  }
}

void part::reseatJoint(PartInstance& p, PartSlot& own, int32_t ownId) {
  PartObject parent = partObject(own.other.target());
  const int32_t theirId = own.otherSlotId;
  PartSlot* theirs = parent ? parent.type->findSlot(*parent.instance, theirId) : nullptr;
  const SlotDef* def = parent ? parent.type->findSlotDef(theirId) : nullptr;
  if (!theirs || !theirs->joint || !def || !def->flap) return;
  // Mode 0 lets join take the mode from the target's slot definition again.
  rejoinMount(p, own, ownId, *theirs, 0);
}

// Breaks one mount and makes it again. Target, pending parent and home are saved first, because
// uninstall releases or changes them.
void part::rejoinMount(PartInstance& p, PartSlot& own, int32_t ownId, PartSlot& theirs, int32_t jointMode) {
  const int32_t theirId = own.otherSlotId;
  res::ResRef target, pending, home;
  target.setNode(own.other.target());
  pending.setNode(p.pendingParent.target());
  // With no pending parent, uninstall neither stops the body nor sets the state to removed.
  p.pendingParent.release();
  // The part's node comes back where it hung, also without a pending parent.
  home.setNode(pending ? pending.target() : p.object.target()->parent());
  own.flags |= kSlotDetachRequested;
  theirs.flags |= kSlotDetachRequested;
  uninstall(p, 1);
  // uninstall has set both modes to 0, so the wanted one is stored after it and before join reads
  // it.
  own.jointMode = theirs.jointMode = jointMode;
  p.pendingParent.setNode(pending.target());
  if (home) p.object.setParent(home);
  pairSlots(own, ownId, p.object, theirs, theirId, target);
  join(p, 1);
}

void part::repose(PartInstance& p) {
  const int32_t mount = mountIndex(p, kSlotOnParent);
  PhysicsNode* node = rootNodeOf(p);
  const SlotDef* def = mount >= 0 ? slotDefAt(mount) : nullptr;
  if (!def || !node) return;
  const PartSlot& own = p.slots[mount];
  Vec3 position{};
  Mat34 rotation;
  computeInstallPose(p, def->id, own.other, own.otherSlotId, &position, &rotation);
  PhysicsNode* bodyNode = physicsNodeOf(p.bodyInstance);
  // Below the limit nothing is touched, which spares the detaching and the new mass calculation.
  if (!bodyNode || !moved(*bodyNode, position, rotation)) return;
  PhysicsNode* former = node->parent;
  // The node leaves its parent for the move, since its place within the parent changes; adding it
  // again and ComputeMass bring the parent's mass in line.
  PhysicsNode::detach(node);
  node->setPosition(position);
  node->setRotation(rotation);
  setRenderPose(p.physicsRoot ? p.physicsRoot : p.bodyInstance, position, rotation);
  if (former) {
    PhysicsNode::addChild(node, former);
    PhysicsNode::ComputeMass(former);
  }
}

void part::reposeChildren(PartInstance& p) {
  for (int32_t i = 0; i < p.slotCount; ++i) {
    if (!(p.slots[i].flags & kSlotHoldsChild)) continue;
    PartObject child = partObject(p.slots[i].other.target());
    if (!child) continue;
    // The child goes first, as the poses of the parts below it build on its new place.
    child.type->repose(*child.instance);
    child.type->reposeChildren(*child.instance);
  }
}

void part::propagateDamageGroup(PartInstance& p) {
  for (int32_t i = 0; i < p.slotCount; ++i) {
    if (!(p.slots[i].flags & kSlotHoldsChild)) continue;
    PartObject child = partObject(p.slots[i].other.target());
    if (!child) continue;
    const SlotDef* def = child.type->findSlotDef(p.slots[i].otherSlotId);
    const uint32_t before = child.instance->damageGroup;
    child.instance->damageGroup = overrideHalves(p.damageGroup, def ? def->damageMode : -1);
    if (child.instance->damageGroup != before) child.type->propagateDamageGroup(*child.instance);
  }
}

// Sends add_part for p and its fittings, then does the same for its children, which take vehicle,
// mount slot type and owner id from p. Recursive calls skip the owner query and updatevariables,
// so the vehicle gets updatevariables once, after the whole tree.
void part::registerWithVehicle(PartInstance& p, int32_t recursive) {
  const bool elsewhere = p.vehicle.target() != p.object.target();
  GameWorld& world = GameWorld::instance();
  char text[kRLFormatSize];
  if (elsewhere) {
    if (!p.handle) p.handle = partInstanceHandles().enter(&p);
    RLFormat(text, "add_part %d", int(p.handle));
    send(p.vehicle, p.object, text);
    if (!recursive) p.ownerId = world.getInfo(p.vehicle, kInfoOwnerId, nullptr);
  }
  if (vehicleCategory(p) == kCategoryVehicle) announceFittings(p, true);
  for (int32_t i = 0; i < p.slotCount; ++i) {
    if (!(p.slots[i].flags & kSlotHoldsChild)) continue;
    PartObject child = partObject(p.slots[i].other.target());
    if (!child) continue;
    child.instance->vehicle.setNode(p.vehicle.target());
    child.instance->mountSlotType = p.mountSlotType;
    child.instance->ownerId = p.ownerId;
    child.type->registerWithVehicle(*child.instance, 1);
  }
  if (!recursive && elsewhere) send(p.vehicle, p.object, "updatevariables");
}

// Sends the removal messages while vehicle and mountSlotType are still set, since the fittings
// need both, and clears them last.
void part::unregisterFromVehicle(PartInstance& p, int32_t recursive) {
  const bool elsewhere = p.vehicle && p.vehicle.target() != p.object.target();
  char text[kRLFormatSize];
  if (elsewhere) {
    RLFormat(text, "rem_part %d", int(p.handle));
    send(p.vehicle, p.object, text);
  }
  p.ownerId = p.object ? p.object.target()->id() : 0;
  if (p.vehicle && vehicleCategory(p) == kCategoryVehicle) announceFittings(p, false);
  for (int32_t i = 0; i < p.slotCount; ++i) {
    if (!(p.slots[i].flags & kSlotHoldsChild)) continue;
    if (PartObject child = partObject(p.slots[i].other.target())) child.type->unregisterFromVehicle(*child.instance, 1);
  }
  if (!recursive && elsewhere) send(p.vehicle, p.object, "updatevariables");
  p.vehicle.release();
  p.mountSlotType = 0;
}

void part::announceFittings(PartInstance& p, bool add) {
  char text[kRLFormatSize];
  const char* verb = add ? "add" : "rem";
  const res::ResourceId ownerId = p.object.target() ? p.object.target()->id() : 0;
  for (int32_t i = 0; i < p.renderCount; ++i) {
    res::ResourceNode* node = p.renderInstances[i].target();
    const int32_t index = p.renderBodyIndex[i];
    if (!node || !(bodies[index].flags & kBodyLightBits)) continue;
    if (add) {
      node->clearFlags(res::RIF_INVISIBLE);
    } else {
      node->setFlags(res::RIF_INVISIBLE);
    }
    // The last number packs the body index into the low half and the owner's id into the high
    // half: index 2 and id 0x12345 give 0x23450002.
    RLFormat(text, "%s_light %d %d %d", verb, int(node->id()), int(bodies[index].flags),
             int((uint32_t(index) & 0xFFFF) | (ownerId & 0xFFFF) << 16));
    send(p.vehicle, p.object, text);
  }
  const PhysicsNode* body = physicsNodeOf(p.bodyInstance);
  for (int32_t i = 0; i < wingCount; ++i) {
    // The handle lives in the definition and is shared by the instances of this type; the body id
    // sent beside it tells them apart.
    if (!wings[i].handle) wings[i].handle = wingDefHandles().enter(&wings[i]);
    RLFormat(text, "%s_wing %d %d", verb, int(wings[i].handle), int(body ? body->id : 0));
    send(p.vehicle, p.object, text);
  }
  for (int32_t i = 0; i < rollbarCount; ++i) {
    const RollbarDef& r = rollbars[i];
    RLFormat(text, "%s_rollbar %d %d %f %f", verb, int(r.wheels[0]), int(r.wheels[1]), double(r.stiffness),
             double(r.secondConstant));
    send(p.vehicle, p.object, text);
  }
  announceMovingSlots(*this, p, add ? "add_mslot" : "rem_mslot");
  announceLinked(p, add);
}

void part::announceLinked(PartInstance& p, bool add) {
  const int32_t mount = mountIndex(p, kSlotOnParent);
  const int32_t mountOther = mount >= 0 ? p.slots[mount].otherSlotId : 0;
  const int32_t wheel = wheelIndexOfSlotType(p.mountSlotType);
  char text[kRLFormatSize];
  for (int32_t i = 0; i < p.renderCount; ++i) {
    const BodyDef& body = bodies[p.renderBodyIndex[i]];
    res::ResourceNode* node = p.renderInstances[i].target();
    if (!node || !(body.flags & kBodyHasLinked)) continue;
    const LinkedEntry* entry = matchingLink(body, mountOther);
    // An entry without a second slot places a bone, which this kind does not draw.
    if (!entry || entry->values[3] == 0) continue;
    // The wheel index shifts both slot ids. With mount slot type 103 the index is 2, so an entry
    // made by linked 10 20 asks for slots 12 and 22. Without a wheel slot -1 is sent as the index
    // and the ids stay as they are.
    if (add) {
      RLFormat(text, "add_linked %d %d %d %d %d", int(node->id()), int(wheel), int(entry->values[1]),
               int(linkedSlotHandle(p, std::max(wheel, 0) + entry->values[2])),
               int(linkedSlotHandle(p, std::max(wheel, 0) + entry->values[3])));
    } else {
      RLFormat(text, "rem_linked %d %d", int(node->id()), int(wheel));
    }
    send(p.vehicle, p.object, text);
  }
}

uint32_t part::linkedSlotHandle(PartInstance& p, int32_t slotId) {
  PartSlot* slot = findSlotUpwards(p, slotId);
  if (!slot) return 0;
  // The handle is made at the first request and kept in the slot, so later messages name the same
  // number; 0 stands for no slot found.
  if (!slot->handle) slot->handle = partSlotHandles().enter(slot);
  return slot->handle;
}
