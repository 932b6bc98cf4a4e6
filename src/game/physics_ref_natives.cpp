// The natives of java.util.resource.PhysicsRef and java.util.resource.Spring: massless
// physics instances that scripts make, move and read, and springs between bodies.
#include <cmath>
#include <iterator>

#include "game/body_state.h"
#include "game/game_ref_rows.h"
#include "game/native_handles.h"
#include "game/object_creation.h"
#include "physics/physics_host.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "physics/spring.h"
#include "platform/messages.h"
#include "script/natives/bindings.h"

namespace physics_ref_natives {
namespace {

using res::ResRef;
using script::CallInfo;
using script::NativeRow;
using script::Ref;

constexpr const char* kPhysicsRef = "java.util.resource.PhysicsRef";
constexpr const char* kSpring = "java.util.resource.Spring";

// What the physics library accepts as a size: it ends the process on anything else.
bool positiveSize(float v) { return std::isfinite(v) && v > 0; }

// A massless instance of the type at the origin under the parent, its geom in the
// parent's ground space (or in none). The type goes with its last node.
void createAtOrigin(ResRef& receiver, const ResRef& parent, PhysicsType* type, const char* name) {
  // A null type ends the creation before the receiver is touched, so a script handle that was
  // empty stays empty.
  if (!type) return;
  type->flags |= kTypeReleaseWithLastNode;
  // The node must exist before its shape is built. The ground is looked up from the parent, since
  // the new node inherits its surroundings from there.
  PhysicsNode* node = PhysicsRef::create(receiver, parent, type, {0, 0, 0}, Mat34::identity(), name, 0, 0);
  if (!node) return;
  const PhysicsHost::Ground ground = PhysicsRef::groundOf(parent);
  node->buildShape(ground.space, ground.odeWorld);
}

// The receiver's and the parent's handles with the name, for the three create forms;
// without either handle the line is reported, and without a parent node nothing is made.
struct Creation {
  // The members are initialised in this order, and the parent's initialiser reads the receiver.
  // Moving the fields would make it read a pointer that is not set yet.
  ResRef* receiver = nullptr;
  const ResRef* parent = nullptr;
  script::TextArg name;
  Creation(CallInfo* call, Ref self, Ref parentObject, Ref nameText, int line)
      : receiver(boundHandle(call, self, line)),
        parent(receiver ? boundHandle(call, parentObject, line) : nullptr),
        name(*call->machine, nameText) {}
  // A parent handle is looked up only after a receiver was found, so testing the parent covers
  // both.
  bool ready() const { return parent && parent->target(); }
};

uint32_t create(CallInfo* call) {
  Ref self = 0, parent = 0, name = 0;
  uint32_t id = 0;
  // The arguments are read in the order of the descriptor in kPhysicsNatives, with the receiver
  // first. Changing one without the other would mix up the values.
  call->getArgs(&self, &parent, &id, &name);
  Creation c(call, self, parent, name, __LINE__);
  if (!c.ready()) return 0;
  ResRef shape;
  shape.setFromId(id);
  createAtOrigin(*c.receiver, *c.parent, PhysicsWorld::instance().CreateTypeFromResource(0, shape), c.name.get());
  return 0;
}

uint32_t createBox(CallInfo* call) {
  Ref self = 0, parent = 0, name = 0;
  float size[3] = {};
  call->getArgs(&self, &parent, &size[0], &size[1], &size[2], &name);
  Creation c(call, self, parent, name, __LINE__);
  if (!c.ready()) return 0;
  // The check comes before CreateType, so refused sizes leave no unused type behind in the physics
  // world. NaN and infinity fail it too.
  if (!positiveSize(size[0]) || !positiveSize(size[1]) || !positiveSize(size[2])) {
    RLWarning("PhysicsRef.createBox: the sizes %g, %g, %g are not all positive; no box made", size[0], size[1],
              size[2]);
    return 0;
  }
  // The physics type takes half extents while scripts give full sizes: 2, 4, 6 becomes 1, 2, 3, a
  // box from -1 to 1, -2 to 2 and -3 to 3. The leading 0 is the mass.
  PhysicsType* type = PhysicsWorld::instance().CreateType(0, kShapeBox, size[0] / 2, size[1] / 2, size[2] / 2, nullptr);
  createAtOrigin(*c.receiver, *c.parent, type, c.name.get());
  return 0;
}

uint32_t createSphere(CallInfo* call) {
  Ref self = 0, parent = 0, name = 0;
  float radius = 0;
  call->getArgs(&self, &parent, &radius, &name);
  Creation c(call, self, parent, name, __LINE__);
  if (!c.ready()) return 0;
  if (!positiveSize(radius)) {
    RLWarning("PhysicsRef.createSphere: the radius %g is not positive; no sphere made", radius);
    return 0;
  }
  // The radius is passed on whole, unlike the box sizes, and the two unused dimensions are 0.
  PhysicsType* type = PhysicsWorld::instance().CreateType(0, kShapeSphere, radius, 0, 0, nullptr);
  createAtOrigin(*c.receiver, *c.parent, type, c.name.get());
  return 0;
}

// The body of the receiver's physics instance; null for any other node.
PhysicsNode* receiverBody(CallInfo* call, Ref self, int line) {
  const ResRef* handle = boundHandle(call, self, line);
  return handle ? physicsNodeOf(*handle) : nullptr;
}

uint32_t setMatrix(CallInfo* call) {
  Ref self = 0, position = 0, ypr = 0;
  call->getArgs(&self, &position, &ypr);
  PhysicsNode* body = receiverBody(call, self, __LINE__);
  if (!body) return 0;
  // Both arrays start at zero, so they hold defined values whatever the two reads below fill in.
  float p[3] = {}, angles[3] = {};
  script::readVector3(position, p);
  script::readYpr(ypr, angles);
  // Position and angles are checked together before either is applied, so a bad angle cannot leave
  // the body moved but not turned.
  if (!finite(p) || !finite(angles)) {
    RLWarning("PhysicsRef.setMatrix: a position or angle that is not finite; the body stays");
    return 0;
  }
  body->setPosition({p[0], p[1], p[2]});
  body->setRotationYpr({angles[0], angles[1], angles[2]});
  return 0;
}

uint32_t getPos(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PhysicsNode* body = receiverBody(call, self, __LINE__);
  // Without a body the script still gets a vector object, filled with zeros, and needs no null
  // check.
  const Vec3 p = body ? body->position : Vec3{0, 0, 0};
  return script::newVector3(*call->machine, p.x, p.y, p.z);
}

uint32_t getOri(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  const PhysicsNode* body = receiverBody(call, self, __LINE__);
  Vec3 ypr{0, 0, 0};
  // The angles are derived from the body's rotation matrix on each call; without a body they stay
  // zero.
  if (body) ypr.yprFromMat34(body->rotation);
  return script::newYpr(*call->machine, ypr.x, ypr.y, ypr.z);
}

// What a Spring script object holds: its spring while the physics world keeps it (the
// spring's destruction empties the link).
struct SpringHolder {
  // The raw pointer is left as it was when the spring is destroyed, so the link has to be asked
  // first. Code here should go through get() and not read the field directly.
  Spring* get() const { return link.target ? spring : nullptr; }
  RefLink link;
  Spring* spring = nullptr;
};

SpringHolder* holderOf(CallInfo* call, Ref self) {
  return script::nativeOf<SpringHolder>(call, self, script::kNativeSpring);
}
Spring* springOf(CallInfo* call, Ref self) {
  SpringHolder* holder = holderOf(call, self);
  return holder ? holder->get() : nullptr;
}

uint32_t newNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  // A script object that already has a holder keeps it, so calling this twice does not leak the
  // first holder or its spring.
  if (!self || holderOf(call, self)) return 0;
  auto* holder = new SpringHolder;
  // The spring starts with no bodies and with zero rest length, stiffness and damping; setBody and
  // setF fill these in later.
  holder->spring = new Spring(nullptr, Vec3{}, nullptr, Vec3{}, 0, 0, 0);
  RefLink::attach(&holder->link, &holder->spring->backLinks);
  call->machine->setNative(self, script::kNativeSpring, holder);
  return 0;
}

uint32_t deleteNative(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (!self) return 0;
  if (SpringHolder* holder = holderOf(call, self)) {
    // The physics world may have destroyed the spring already. Then get() gives null and just the
    // holder is deleted.
    if (Spring* spring = holder->get()) spring->detach();
    delete holder;
  }
  // The slot is cleared after the delete, so later calls on the script object find no holder
  // instead of a dangling pointer.
  call->machine->setNative(self, script::kNativeSpring, nullptr);
  return 0;
}

uint32_t setBody(CallInfo* call, bool second) {
  Ref self = 0, body = 0, anchor = 0;
  call->getArgs(&self, &body, &anchor);
  Spring* spring = springOf(call, self);
  if (!spring) return 0;
  float a[3];
  // Anchor and body are set independently. A null body with an anchor moves the anchor alone, and
  // an anchor that cannot be read keeps the stored one.
  if (script::readVector3(anchor, a)) (second ? spring->anchorB : spring->anchorA) = {a[0], a[1], a[2]};
  const ResRef* handle = body ? handleOf(call, body) : nullptr;
  // A handle that leads to no physics node leaves the present body attached.
  if (PhysicsNode* node = handle ? physicsNodeOf(*handle) : nullptr) (second ? spring->nodeB : spring->nodeA).set(node);
  return 0;
}
uint32_t setBody1(CallInfo* call) { return setBody(call, false); }
uint32_t setBody2(CallInfo* call) { return setBody(call, true); }

uint32_t setF(CallInfo* call) {
  Ref self = 0;
  float restLength = 0, stiffness = 0, damping = 0;
  call->getArgs(&self, &restLength, &stiffness, &damping);
  // The three values are replaced together; on a spring that is gone the call does nothing.
  if (Spring* spring = springOf(call, self)) {
    spring->restLength = restLength;
    spring->stiffness = stiffness;
    spring->damping = damping;
  }
  return 0;
}

constexpr const char* kBodyArgs = "(Ljava.util.resource.PhysicsRef;Ljava.lang.Vector3;)V";

// Each row ties a script method to its function by class, name and descriptor. The descriptor must
// match what the function reads through getArgs.
constexpr NativeRow kPhysicsNatives[] = {
    {kPhysicsRef, "create", "(Ljava.util.resource.ResourceRef;ILjava.lang.String;)V", create},
    {kPhysicsRef, "createBox", "(Ljava.util.resource.ResourceRef;FFFLjava.lang.String;)V", createBox},
    {kPhysicsRef, "createSphere", "(Ljava.util.resource.ResourceRef;FLjava.lang.String;)V", createSphere},
    {kPhysicsRef, "setMatrix", "(Ljava.lang.Vector3;Ljava.lang.Ypr;)V", setMatrix},
    {kPhysicsRef, "getPos", "()Ljava.lang.Vector3;", getPos},
    {kPhysicsRef, "getOri", "()Ljava.lang.Ypr;", getOri},
    {kSpring, "newNative", "()V", newNative},
    {kSpring, "deleteNative", "()V", deleteNative},
    {kSpring, "setBody1", kBodyArgs, setBody1},
    {kSpring, "setBody2", kBodyArgs, setBody2},
    {kSpring, "setF", "(FFF)V", setF},
};
// A new row needs this count raised as well.
static_assert(std::size(kPhysicsNatives) == 11);

}  // namespace
}  // namespace physics_ref_natives

void registerPhysicsRefNatives(script::JavaMachine& machine) {
  script::registerRows(machine, physics_ref_natives::kPhysicsNatives);
}
