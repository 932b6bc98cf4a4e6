// Body trees: making nodes by shape kind, merging children into their parent's body and
// taking them out again, compound mass and shape, and the pose, velocity and force
// operations on the node cache.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "physics/vector_helpers.h"
#include "platform/messages.h"
#include "resources/resource_engine.h"

using ode_ext::BodyRef;
using ode_ext::GeomRef;
using ode_ext::Pose;
using ode_ext::Quaternion;
using ode_ext::Rotation;
using ode_ext::SpaceRef;
using ode_ext::Vector;

namespace {

// Ids of the nodes, the word their geoms and bodies carry.
std::vector<PhysicsNode*> gNodes;
// Ids given back, reused last in, first out before gNodes grows. An id is the index in gNodes plus
// one, which leaves zero to mean no node.
std::vector<uint32_t> gFreeIds;

// Takes a pure rotation and returns w, x, y, z. The branch is chosen so that s, four times one
// component, is at least about 2 and the divisions stay accurate. A quarter turn about z has trace
// 1, so s is 2.828, w is 0.707 and z is (1 + 1) / 2.828 = 0.707.
Quaternion quaternionOf(const Mat34& m) {
  const float (*r)[4] = m.m;
  const double trace = double(r[0][0]) + r[1][1] + r[2][2];
  Quaternion q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {s / 4, (r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
    q = {(r[2][1] - r[1][2]) / s, s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
    q = {(r[0][2] - r[2][0]) / s, (r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s};
  } else {
    const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
    q = {(r[1][0] - r[0][1]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4};
  }
  return q;
}

Pose poseOf(const Vec3& p, const Mat34& r) { return {{p.x, p.y, p.z}, quaternionOf(r)}; }

// The conjugate is the inverse only of a unit quaternion. The position is turned by that inverse
// and negated, so composing the result with p gives the identity. The matrix has rows of four,
// hence the stride.
Pose inverse(const Pose& p) {
  const Quaternion c{p.rotation[0], -p.rotation[1], -p.rotation[2], -p.rotation[3]};
  const Rotation r = ode_ext::toRotation(c);
  Vector t;
  for (int i = 0; i < 3; ++i) {
    t[size_t(i)] = -(r[size_t(i * 4)] * p.position[0] + r[size_t(i * 4 + 1)] * p.position[1] +
                     r[size_t(i * 4 + 2)] * p.position[2]);
  }
  return {t, c};
}

// b in a's frame.
Pose relative(const Pose& a, const Pose& b) { return ode_ext::compose(inverse(a), b); }

}  // namespace

// A freed slot is filled again, so an id kept past its node's release can later name another node.
uint32_t PhysicsNode::registerId(PhysicsNode* node) {
  if (!gFreeIds.empty()) {
    uint32_t id = gFreeIds.back();
    gFreeIds.pop_back();
    gNodes[id - 1] = node;
    return id;
  }
  gNodes.push_back(node);
  return uint32_t(gNodes.size());
}

// The slot is cleared at once, so fromId answers null until the id is handed out again. Zero and
// ids out of range are ignored; an id must be released once per registration, or it would be
// listed twice and given to two nodes.
void PhysicsNode::releaseId(uint32_t id) {
  if (id == 0 || id > gNodes.size()) return;
  gNodes[id - 1] = nullptr;
  gFreeIds.push_back(id);
}

PhysicsNode* PhysicsNode::fromId(uint32_t id) { return id && id <= gNodes.size() ? gNodes[id - 1] : nullptr; }

Pose PhysicsNode::cachePose() const { return poseOf(position, rotation); }

// Rounds the double pose to f32, so a pose read back through cachePose is slightly coarser.
// Velocities are left alone.
void PhysicsNode::setCache(const Pose& p) {
  position = {float(p.position[0]), float(p.position[1]), float(p.position[2])};
  const Rotation r = ode_ext::toRotation(p.rotation);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) rotation.m[i][k] = float(r[size_t(i * 4 + k)]);
    rotation.m[i][3] = 0;
  }
}

// A merged node has no body of its own and answers with the one its geom rides on, which is the
// compound's. The handle can be dead, so callers test it with alive.
BodyRef PhysicsNode::anyBody() const { return ode_ext::alive(body) ? body : ode_ext::geomBody(geom); }

// Climbs out of nested merges to the node whose body carries this one. A merged node whose parents
// run out gives null.
PhysicsNode* PhysicsNode::bodyOwner() {
  PhysicsNode* n = this;
  while (n && (n->flags & kNodeMerged)) n = n->parent;
  return n;
}

// Changes links only: no body, geom or merge record. A plain child goes to the front, while one
// with kNodeOutOfCompound goes just ahead of the first child that has the flag, so children linked
// here keep the plain ones first.
void PhysicsNode::linkUnder(PhysicsNode* p) {
  unlinkFromParent();
  parent = p;
  // Points at the link to rewrite, so inserting at the head, in the middle or at the end is the
  // same step.
  PhysicsNode** at = &p->firstChild;
  if (flags & kNodeOutOfCompound) {
    while (*at && !((*at)->flags & kNodeOutOfCompound)) at = &(*at)->nextSibling;
  }
  nextSibling = *at;
  *at = this;
}

namespace {

Vector toVector(const Vec3& v) { return {v.x, v.y, v.z}; }

Mat34 toMat34(const Quaternion& q) {
  const Rotation r = ode_ext::toRotation(q);
  Mat34 m{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) m.m[i][k] = float(r[size_t(i * 4 + k)]);
  }
  return m;
}

Rotation rotationOf(const Quaternion& q) { return ode_ext::toRotation(q); }

Pose bodyPose(BodyRef b) { return {ode_ext::position(b), ode_ext::quaternion(b)}; }

// The geometric mass of the node's geom at density 1.
ode_ext::Mass geometricMass(const ShapeRecord& s) {
  using namespace ode_ext;
  // Density 1 is enough because typedMass scales the result to the type's mass; only the
  // distribution counts. Dims are half lengths: a box with dims 1, 0.5 and 2 gets sides 2, 1 and
  // 4.
  const double a = s.dims[0];
  switch (s.kind) {
    case kShapeSphere: return sphereMass(1, a);
    // The rod's geom is a ray without volume, so a capsule of radius 0.05 along y gives it an
    // inertia.
    case kShapeRodY: return capsuleMass(1, 2, 0.05, 2 * a);
    case kShapeCapsule:
    case kShapeCapsuleZ: return capsuleMass(1, 3, s.skin, 2 * a);
    case kShapeCylinder: return cylinderMass(1, 3, s.skin, 2 * a);
    case kShapeBox: return boxMass(1, 2 * a, 2.0 * s.dims[1], 2.0 * s.dims[2]);
    default:
      // The same small cube that makeGeom builds for a shape without vertices, so mass and geom
      // agree.
      if (s.mesh.vertexCount() == 0) return boxMass(1, 0.1, 0.1, 0.1);
      return boxMass(1, 2.0 * s.halfExtents.x, 2.0 * s.halfExtents.y, 2.0 * s.halfExtents.z);
  }
}

// Kind 3: a ray of the rod's length from (0, a, 0) along -y (its own +z turned by 90
// degrees about x).
Pose rayPose(const ShapeRecord& s) {
  // The half angle of 90 degrees is 45, whose sine and cosine are both sqrt(0.5). With a = 0.3 the
  // ray starts at y = 0.3 and ends 0.6 further down, at y = -0.3.
  const double h = std::sqrt(0.5);
  return {{0, s.dims[0], 0}, {h, h, 0, 0}};
}

// Sizes are doubled from the half lengths as in geometricMass. Change the two together, or a
// body's inertia no longer fits the shape it collides with.
GeomRef makeGeom(SpaceRef space, const ShapeRecord& s) {
  using namespace ode_ext;
  const double a = s.dims[0];
  switch (s.kind) {
    case kShapeSphere: return createSphere(space, a);
    case kShapeRodX: RLFatal("Unsupported shape (RODX)!");
    case kShapeRodY: return createRay(space, 2 * a);
    case kShapeCapsule:
    case kShapeCapsuleZ: return createCappedCylinder(space, s.skin, 2 * a);
    case kShapeCylinder: return createCylinder(space, s.skin, 2 * a);
    case kShapeBox: return createBox(space, 2 * a, 2.0 * s.dims[1], 2.0 * s.dims[2]);
    default:
      if (s.mesh.vertexCount() == 0) return createBox(space, 0.1, 0.1, 0.1);
      return createBox(space, 2.0 * s.halfExtents.x, 2.0 * s.halfExtents.y, 2.0 * s.halfExtents.z);
  }
}

// Calls f on the node and every node below it.
template <typename F>
void forSubtree(PhysicsNode* node, const F& f) {
  // The node is visited before its children, and links are read after f returns, so f must not
  // unlink or delete nodes.
  f(node);
  for (PhysicsNode* c = node->firstChild; c; c = c->nextSibling) forSubtree(c, f);
}

}  // namespace

// ---- Frames -------------------------------------------------------------------------

// The node's frame inside its geom: a rod along y holds its ray off the frame.
Pose PhysicsNode::innerPose() const {
  const ShapeRecord* s = type.type ? type.type->shape() : nullptr;
  return s && s->kind == kShapeRodY ? rayPose(*s) : Pose{};
}

// Taken for every frame of every node: the identity's inverse is a constant, and a
// car's rods share one length, so the last rod's inverse is kept.
Pose PhysicsNode::innerInverse() const {
  // Built once, on the first call.
  static const Pose identityInverse = inverse(Pose{});
  const ShapeRecord* s = type.type ? type.type->shape() : nullptr;
  if (!s || s->kind != kShapeRodY) return identityInverse;
  // These bits can't come from a float widened to double, so the first rod on each thread misses
  // and fills the cache. Keeping it per thread means no locking is needed.
  thread_local uint64_t rodLength = ~uint64_t(0);
  thread_local Pose rodInverse;
  if (std::bit_cast<uint64_t>(double(s->dims[0])) != rodLength) {
    rodInverse = inverse(rayPose(*s));
    rodLength = std::bit_cast<uint64_t>(double(s->dims[0]));
  }
  return rodInverse;
}

Pose PhysicsNode::framePose() const {
  using namespace ode_ext;
  // The geom is asked first, with the ray's turn taken off again. A space has no pose of its own,
  // so a node whose geom is a space falls through to its body, and one without a body to the
  // cache.
  if (alive(geom) && !isSpaceClass(geomClass(geom))) return compose(geomPose(geom), innerInverse());
  const BodyRef b = anyBody();
  if (alive(b)) return bodyPose(b);
  return cachePose();
}

// ---- Creation and structure ---------------------------------------------------------

namespace {

// A geom that is itself a space takes the children inside it; otherwise they go beside it.
SpaceRef spaceOf(GeomRef g) {
  const SpaceRef own = ode_ext::asSpace(g);
  return own ? own : ode_ext::geomSpace(g);
}

// The turn comes first, about the mass's own origin. Translating first would swing the centre of
// mass round the body's origin.
void placeMass(ode_ext::Mass& m, const Pose& at) {
  ode_ext::rotateMass(m, rotationOf(at.rotation));
  ode_ext::translateMass(m, at.position);
}

// The unit-density mass is scaled to 1 / inverseMass, so an inverseMass of 0.02 gives 50. The type
// must therefore have a nonzero inverseMass.
ode_ext::Mass typedMass(const PhysicsType& t, const ShapeRecord& s) {
  ode_ext::Mass m = geometricMass(s);
  ode_ext::adjustMass(m, 1.0 / t.inverseMass);
  if (ode_ext::massProblem(m)) {
    // The margin is a lower bound for the radius, so a shape of no size still gives a ball with
    // some inertia.
    const double r = std::max(s.boundingRadius, kShapeMargin);
    RLWarning("PhysicsNode: degenerate mass of shape kind %d, using a ball of radius %f", s.kind, r);
    m = ode_ext::sphereMass(1, r);
    ode_ext::adjustMass(m, 1.0 / t.inverseMass);
  }
  return m;
}

}  // namespace

// A node without a parent comes back as its constructor left it, since buildShape isn't called for
// it here. Under a parent without a live geom the node is linked but gets no geom; merging then
// fills in just the record and flags.
PhysicsNode* PhysicsWorld::CreateNode(PhysicsNode* parent, PhysicsType* type, const Vec3& pos, const Mat34* rot) {
  using namespace ode_ext;
  auto* node = new PhysicsNode(*this, type, pos, rot);
  if (!parent) return node;
  node->linkUnder(parent);
  // A parent without a body gives no world: the body waits in limbo.
  if (alive(parent->geom)) node->buildShape(spaceOf(parent->geom), bodyWorld(parent->anyBody()));
  // Comes after buildShape, because merging takes the mass from the child's new body and moves its
  // geom.
  if (!parent->keepsChildBodies()) PhysicsNode::mergeInto(node, parent);
  return node;
}

// Makes the geom, and a body too when kNodeHasMass is set, at the cached pose. Both carry the
// node's id, from which fromId finds the node again. A type without a shape builds nothing.
void PhysicsNode::buildShape(ode_ext::SpaceRef space, ode_ext::WorldRef world) {
  using namespace ode_ext;
  PhysicsType* t = type.type;
  ShapeRecord* s = t ? t->shape() : nullptr;
  if (!s) return;
  geom = makeGeom(space, *s);
  setGeomNode(geom, id);
  setCollisionGroup(geom, 2);
  const Pose pose = cachePose();
  if (flags & kNodeHasMass) {
    body = createBody(world);
    setBodyData(body, id);
    const Mass m = typedMass(*t, *s);
    ode_ext::setMass(body, m);
    ode_ext::setPosition(body, pose.position);
    ode_ext::setQuaternion(body, pose.rotation);
    // The ray sits turned and shifted from the body's frame, so it is held with an offset. Other
    // shapes share the frame and attach directly; recentre treats the two cases differently.
    if (s->kind == kShapeRodY) {
      holdOnBody(geom, body, rayPose(*s), space);
    } else {
      setGeomBody(geom, body);
    }
    // The first node built with a body leaves its single-shape mass on the type. detach and
    // rebuiltMass need it once the node's own body is gone.
    if (!t->savedMass) t->savedMass = std::make_unique<Mass>(m);
  } else {
    setGeomPose(geom, compose(pose, innerPose()));
  }
  if (t->flags & kTypeNoCollision) enableGeom(geom, false);
}

bool PhysicsNode::keepsChildBodies() const { return type.type && (type.type->flags & kTypeKeepChildBodies); }

// Unlike linkUnder, this puts the child in front whatever its flags. Only the links to the former
// parent are undone, so a child merged elsewhere has to go through detach first.
void PhysicsNode::addChild(PhysicsNode* child, PhysicsNode* parent) {
  child->unlinkFromParent();
  child->parent = parent;
  child->nextSibling = parent->firstChild;
  parent->firstChild = child;
  if (!parent->keepsChildBodies()) mergeInto(child, parent);
}

// Records the child's place in the parent, then hands its geoms and mass to the parent's body and
// destroys the child's own. The child must already be linked under the parent, because recentre
// finds the moved geoms by walking down from the body's owner. Without a geom or a parent body the
// work stops after the record and flags, which is all ComputeMass reads.
void PhysicsNode::mergeInto(PhysicsNode* child, PhysicsNode* parent) {
  using namespace ode_ext;
  parent->flags |= kNodeCompound;
  if (!child->merge) child->merge = std::make_unique<MergeRecord>();
  // Taken from the caches so that it also works for nodes without geoms; both caches must be up to
  // date.
  const Pose rel = relative(parent->cachePose(), child->cachePose());
  child->merge->node = child;
  child->merge->offset = toVec3(rel.position);
  child->merge->rotation = toMat34(rel.rotation);
  child->flags |= kNodeMerged;
  const BodyRef b = parent->anyBody();
  if (!alive(child->geom) || !alive(b)) return;
  const Pose frame = bodyPose(b);
  Mass total = mass(b);
  const PhysicsType* t = child->type.type;
  if (alive(child->body) || (t && t->savedMass)) {
    // A live body is preferred, since it may already include nodes merged into the child, while
    // the saved mass covers a single shape.
    Mass m = alive(child->body) ? mass(child->body) : *t->savedMass;
    placeMass(m, relative(frame, child->framePose()));
    addMass(total, m);
  }
  const BodyRef old = child->body;
  const SpaceRef space = spaceOf(parent->geom);
  forSubtree(child, [&](PhysicsNode* n) {
    if (!alive(n->geom) || isSpaceClass(geomClass(n->geom))) return;
    // Besides the child itself, only geoms riding on its old body move over. Nodes below it that
    // have their own bodies keep them.
    if (n != child && !(alive(old) && geomBody(n->geom) == old)) return;
    // The switch is read before the hold and restored after it, so a geom that was off, such as
    // one of a kTypeNoCollision type, stays off.
    const bool on = geomEnabled(n->geom);
    holdOnBody(n->geom, b, relative(frame, geomPose(n->geom)), space);
    enableGeom(n->geom, on);
  });
  // The old body goes last, because the walk above recognises its geoms by comparing against it.
  destroyBody(old);
  child->body = {};
  // The parent may be merged itself, so the body's owner can be several levels up.
  recentre(parent->bodyOwner(), total);
}

// The body moves onto the compound's centre of mass c: its held geoms move by -c so
// that nothing moves in the world, and its own directly attached geom is switched off
// (a compound collides through its merged geoms only).
void PhysicsNode::recentre(PhysicsNode* owner, ode_ext::Mass total) {
  using namespace ode_ext;
  const BodyRef b = owner->anyBody();
  // The centre is in body axes and is turned to world axes before it moves the body. With c = (0,
  // 0, 0.5) and a body turned 90 degrees about x, the body moves by (0, -0.5, 0), while a held
  // geom at (0, 0, 1) goes to (0, 0, 0.5) and stays put in the world.
  const Vector c = total.centre;
  const Rotation r = ode_ext::rotation(b);
  Vector p = ode_ext::position(b);
  for (int i = 0; i < 3; ++i) p[size_t(i)] += r[size_t(i * 4)] * c[0] + r[size_t(i * 4 + 1)] * c[1] + r[size_t(i * 4 + 2)] * c[2];
  ode_ext::setPosition(b, p);
  forSubtree(owner, [&](PhysicsNode* n) {
    if (!alive(n->geom) || geomBody(n->geom) != b) return;
    if (!isHeld(n->geom)) {
      if (!isSpaceClass(geomClass(n->geom))) enableGeom(n->geom, false);
      return;
    }
    Pose local = localPose(n->geom);
    for (int i = 0; i < 3; ++i) local.position[size_t(i)] -= c[size_t(i)];
    setLocalPose(n->geom, local);
    n->setCache(n->framePose());
  });
  // The owner's frame is the body's, so its merged children's records move with it.
  for (PhysicsNode* n = owner->firstChild; n; n = n->nextSibling) {
    // Direct children are enough: deeper records are relative to parents that shifted by the same
    // amount.
    if (!n->merge) continue;
    Vec3& o = n->merge->offset;
    o = {float(o.x - c[0]), float(o.y - c[1]), float(o.z - c[2])};
  }
  // ODE wants a body's centre of mass at its origin, so the mass is shifted to match before it is
  // set.
  translateMass(total, {-c[0], -c[1], -c[2]});
  setMass(b, total);
  // ownType splits off a shared type first, so that the compound's mass doesn't reach other nodes
  // using it.
  if (PhysicsType* t = owner->ownType()) t->setCompoundMass(total);
  owner->syncFromBody();
}

namespace {

// The compound of the body after `gone` left: the body node's own saved mass at the
// body's origin plus every node still merged into it, summed again.
ode_ext::Mass rebuiltMass(PhysicsNode* owner, ode_ext::BodyRef b, const PhysicsNode* gone) {
  using namespace ode_ext;
  Mass total;
  if (const PhysicsType* t = owner->type.type; t && t->savedMass) total = *t->savedMass;
  const Pose frame = bodyPose(b);
  forSubtree(owner, [&](PhysicsNode* n) {
    const PhysicsType* t = n->type.type;
    if (n == owner || n == gone || !t || !t->savedMass || !alive(n->geom) || !isHeld(n->geom)) return;
    if (geomBody(n->geom) != b) return;
    Mass m = *t->savedMass;
    placeMass(m, relative(frame, n->framePose()));
    // The first mass found is taken whole when the owner has no saved mass to start from.
    if (total.mass > 0) {
      addMass(total, m);
    } else {
      total = m;
    }
  });
  return total;
}

// Tests the mass about its own centre, where recentre will put the body. The parameter is a copy,
// so the caller's mass keeps its centre.
bool usable(ode_ext::Mass m) {
  ode_ext::translateMass(m, {-m.centre[0], -m.centre[1], -m.centre[2]});
  return ode_ext::massProblem(m) == nullptr;
}

}  // namespace

// Takes a node out of its parent. An unmerged node is just unlinked; a merged one gets its geom
// off the compound's body and, if its type has a saved mass, a new body at the same place in the
// world. The mass of both sides is then worked out again.
void PhysicsNode::detach(PhysicsNode* node) {
  using namespace ode_ext;
  if (!(node->flags & kNodeMerged)) {
    node->unlinkFromParent();
    return;
  }
  // The node's own children leave the compound first, while the node still sits in
  // it; they are merged into the node's new body at the end.
  std::vector<PhysicsNode*> children;
  // Copied out first, because detaching a child rewrites the sibling links being walked.
  for (PhysicsNode* c = node->firstChild; c; c = c->nextSibling) children.push_back(c);
  for (PhysicsNode* child : children) detach(child);
  PhysicsNode* former = node->parent;
  PhysicsNode* owner = former ? former->bodyOwner() : nullptr;
  node->unlinkFromParent();
  const BodyRef b = owner ? owner->anyBody() : BodyRef{};
  if (alive(node->geom) && alive(b) && isHeld(node->geom) && geomBody(node->geom) == b) {
    // Frame and space are read while the geom is still held; both are needed to attach it again
    // after releaseHeld.
    const Pose frame = node->framePose();
    const SpaceRef space = geomSpace(node->geom);
    const PhysicsType* t = node->type.type;
    if (t && t->savedMass) {
      Mass gone = *t->savedMass;
      // The saved mass is placed in the compound body's frame, where that body's mass is
      // expressed, before it is subtracted.
      placeMass(gone, relative(bodyPose(b), frame));
      Mass rest = mass(b);
      subtractMass(rest, gone);
      // Rounding after many merges can leave a difference no body takes.
      if (!usable(rest)) rest = rebuiltMass(owner, b, node);
      node->body = createBody(bodyWorld(b));
      setBodyData(node->body, node->id);
      setMass(node->body, *t->savedMass);
      ode_ext::setPosition(node->body, frame.position);
      setQuaternion(node->body, frame.rotation);
      releaseHeld(node->geom);
      if (node->holdsRay()) {
        holdOnBody(node->geom, node->body, node->innerPose(), space);
      } else {
        setGeomBody(node->geom, node->body);
      }
      // If even the rebuilt sum is unusable, for example because nothing with mass is left, the
      // compound's body keeps the mass and position it had.
      if (usable(rest)) recentre(owner, rest);
    } else {
      // Without a saved mass there is nothing to give a body, so the geom is let go and no body is
      // made.
      releaseHeld(node->geom);
    }
    node->syncFromBody();
  }
  node->merge.reset();
  node->flags &= ~kNodeMerged;
  // Linking puts a child ahead of its like, so going backwards restores the order: for A, B, C the
  // calls come C, B, A.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->linkUnder(node);
    if (!node->keepsChildBodies()) mergeInto(*it, node);
  }
  // The node's sums are renewed from its regained children, then those of the parent that lost it.
  if (!children.empty()) ComputeMass(node);
  if (former) ComputeMass(former);
}

// ---- Compound mass ------------------------------------------------------------------

namespace {

using M3 = std::array<double, 9>;

// Brings an inertia from the child's axes into the parent's, summing in double although both
// inputs are f32.
M3 rotated(const Mat34& r, const Mat34& inertia) {
  // R I R^T
  M3 ri{}, out{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) ri[size_t(i * 3 + k)] += double(r.m[i][j]) * inertia.m[j][k];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) out[size_t(i * 3 + k)] += ri[size_t(i * 3 + j)] * r.m[k][j];
    }
  }
  return out;
}

// m (|d|^2 E - d d^T) added to j.
void addParallelAxis(M3& j, double m, const Vector& d) {
  // With m = 2 and d = (3, 0, 0), dd is 9: nothing is added about x, and 18 about y and about z.
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) j[size_t(i * 3 + k)] += m * ((i == k ? dd : 0) - d[size_t(i)] * d[size_t(k)]);
  }
}

}  // namespace

// Sums the merged children into the node's type, working from merge records and types, not from
// ODE bodies. It then refits the bounds, moves the origin to the new centre and goes on to the
// parent while the node is merged. Types that keep child bodies are left out.
void PhysicsNode::ComputeMass(PhysicsNode* node) {
  if (!node->type.type || (node->type.type->flags & kTypeKeepChildBodies)) return;
  // The results are written into the type, so a shared one is copied before anything changes.
  PhysicsType* t = node->ownType();
  Vec3 c{};
  const int32_t kind = t->shape() ? t->shape()->kind : kShapeNone;
  if (node->flags & kNodeKeepsMass) {
    compoundBounds(node, kind, c);  // the shape only, about a zero centre
  } else {
    double total = 0;
    Vector centre{0, 0, 0};
    M3 j{};
    for (PhysicsNode* child = node->firstChild; child; child = child->nextSibling) {
      const PhysicsType* ct = child->type.type;
      // A zero inverseMass stands for an immovable node; it adds no mass, and dividing by it is
      // avoided.
      if (!(child->flags & kNodeMerged) || !child->merge || !ct || ct->inverseMass == 0) continue;
      const double m = 1.0 / ct->inverseMass;
      const Vector p = toVector(child->merge->offset);
      Vector next;
      // The running centre of mass. Mass 1 at x = 0 and then mass 3 at x = 4 give next = 12 / 4 =
      // 3. The earlier sum moves by 3 and adds 1 * 9, the new child lies 1 away and adds 3 * 1, so
      // 12 is gained about y and z. The sum must be moved before total and centre are updated.
      for (int i = 0; i < 3; ++i) next[size_t(i)] = (m * p[size_t(i)] + total * centre[size_t(i)]) / (m + total);
      addParallelAxis(j, total, {next[0] - centre[0], next[1] - centre[1], next[2] - centre[2]});
      const M3 own = rotated(child->merge->rotation, ct->inertia);
      for (size_t i = 0; i < 9; ++i) j[i] += own[i];
      addParallelAxis(j, m, {p[0] - next[0], p[1] - next[1], p[2] - next[2]});
      total += m;
      centre = next;
    }
    if (total > 0) {
      ode_ext::Mass m;
      m.mass = total;
      m.inertia = j;
      t->setCompoundMass(m);
      t->flags &= ~kTypeStatic;
    } else {
      // No child has mass, so the compound becomes immovable. The flag has to be settled before
      // compoundBounds, which reads it to choose the centre; a later child with mass clears it
      // again.
      t->inverseMass = 0;
      t->inverseInertia = Mat34{};
      t->inertia = Mat34{};
      t->flags |= kTypeStatic;
    }
    c = toVec3(centre);
    // May replace c with the middle of the box for a static compound, and the shifts below then
    // use that centre.
    compoundBounds(node, kind, c);
    // Compared squared: a shift below about 0.003 is ignored.
    if (c.x * c.x + c.y * c.y + c.z * c.z > 0.00001f) {
      for (PhysicsNode* child = node->firstChild; child; child = child->nextSibling) {
        if (!child->merge) continue;
        child->merge->offset = {child->merge->offset.x - c.x, child->merge->offset.y - c.y,
                                child->merge->offset.z - c.z};
      }
      // The children moved by -c, so the node's own place in its parent moves by c, turned into
      // the parent's axes. Together they leave the children where they were.
      if (node->merge) {
        const Mat34& r = node->merge->rotation;
        Vec3& o = node->merge->offset;
        for (int i = 0; i < 3; ++i) {
          const float d = r.m[i][0] * c.x + r.m[i][1] * c.y + r.m[i][2] * c.z;
          (i == 0 ? o.x : i == 1 ? o.y : o.z) += d;
        }
      }
    }
  }
  // A tenth of the mass: an inverseMass of 0.02 gives 5. An immovable node gets a fixed 1000.
  node->contactWeight = t->inverseMass != 0 ? 0.1f / t->inverseMass : 1000.0f;
  // The parent's sums read this node's mass, inertia and offset, so it follows once they are
  // final.
  if ((node->flags & kNodeMerged) && node->parent) ComputeMass(node->parent);
  node->updateRenderBound();
}

namespace {

// Adds a point widened by h to the box.
void widen(Vec3& lo, Vec3& hi, const Vec3& p, float h) {
  lo = {std::min(lo.x, p.x - h), std::min(lo.y, p.y - h), std::min(lo.z, p.z - h)};
  hi = {std::max(hi.x, p.x + h), std::max(hi.y, p.y + h), std::max(hi.z, p.z + h)};
}

// Takes a point from the child's frame into its parent's.
Vec3 placed(const MergeRecord& r, float x, float y, float z) {
  const Mat34& m = r.rotation;
  return {r.offset.x + m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z,
          r.offset.y + m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
          r.offset.z + m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z};
}

}  // namespace

// Refits the node's shape round its merged children. No shape kind or a sphere gives a ball, box
// and mesh file give a box, and other kinds stay as they are. The centre goes in as the centre of
// mass and comes out changed only for a static box.
void PhysicsNode::compoundBounds(PhysicsNode* node, int32_t kind, Vec3& centre) {
  PhysicsType* t = node->type.type;
  ShapeRecord* s = t ? t->shape() : nullptr;
  if (!s) return;
  // A leaf gets a small extra margin; a child with children has bounds whose own pass adds one.
  auto spare = [](const PhysicsNode* child) { return child->firstChild ? 0.0f : 0.01f; };
  if (kind == kShapeNone || kind == kShapeSphere) {
    float radius = 0.01f;
    for (PhysicsNode* child = node->firstChild; child; child = child->nextSibling) {
      const ShapeRecord* cs = child->type.type ? child->type.type->shape() : nullptr;
      if ((child->flags & kNodeOutOfCompound) || !child->merge || !cs) continue;
      // A leaf 2 away with a bounding radius of 0.5 asks for 2 + 0.5 + 0.01 = 2.51.
      radius = std::max(radius, lengthOf(child->merge->offset) + cs->boundingRadius + spare(child));
    }
    s->kind = kShapeSphere;
    s->dims[0] = s->skin = s->boundingRadius = radius;
    s->centre = centre;
    return;
  }
  if (kind != kShapeBox && kind != kShapeMeshFile) return;
  const float big = 3.4e38f;
  // Starts inside out, so the first point sets both corners, and a box that got no point can be
  // told by lo lying above hi.
  Vec3 lo{big, big, big}, hi{-big, -big, -big};
  for (PhysicsNode* child = node->firstChild; child; child = child->nextSibling) {
    const ShapeRecord* cs = child->type.type ? child->type.type->shape() : nullptr;
    if ((child->flags & kNodeOutOfCompound) || !child->merge || !cs) continue;
    const MergeRecord& r = *child->merge;
    const float h = cs->skin + spare(child);
    const float a = cs->dims[0];
    switch (cs->kind) {
      case kShapeSphere: widen(lo, hi, r.offset, h); break;
      case kShapeRodX: widen(lo, hi, placed(r, a, 0, 0), h), widen(lo, hi, placed(r, -a, 0, 0), h); break;
      case kShapeRodY: widen(lo, hi, placed(r, 0, a, 0), h), widen(lo, hi, placed(r, 0, -a, 0), h); break;
      case kShapeCapsule: widen(lo, hi, placed(r, 0, 0, a), h), widen(lo, hi, placed(r, 0, 0, -a), h); break;
      case kShapeBox:
        for (int k = 0; k < 8; ++k) {
          // The bits of k choose the signs: k = 5 gives +a, -dims[1], +dims[2].
          widen(lo, hi, placed(r, k & 1 ? a : -a, k & 2 ? cs->dims[1] : -cs->dims[1], k & 4 ? cs->dims[2] : -cs->dims[2]), h);
        }
        break;
      case kShapeMeshFile:
      case kShapeMesh:
        // Vertices lie flat as x, y, z; an unfinished triple at the end is passed over.
        for (size_t i = 0; i + 2 < cs->mesh.vertices.size(); i += 3) {
          widen(lo, hi, placed(r, cs->mesh.vertices[i], cs->mesh.vertices[i + 1], cs->mesh.vertices[i + 2]), h);
        }
        break;
      default:
        break;
    }
  }
  if (lo.x > hi.x) return;  // no child gave the box a point
  // An immovable compound has no centre of mass to respect, so the tightest box is used.
  if (t->flags & kTypeStatic) centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  s->kind = kShapeMeshFile;
  s->mesh = {};
  // The half extent is the longer side, since the box is symmetric about its centre: with lo.x =
  // -1, hi.x = 3 and centre 0 it is 3.
  s->halfExtents = {std::max(hi.x - centre.x, centre.x - lo.x), std::max(hi.y - centre.y, centre.y - lo.y),
                    std::max(hi.z - centre.z, centre.z - lo.z)};
  s->skin = 0;
  s->boundingRadius = std::max(lengthOf(lo), lengthOf(hi));
  s->centre = centre;
}

// ---- Pose, velocity and force -------------------------------------------------------

bool PhysicsNode::holdsRay() const {
  // Tells whether the geom has to be held with an offset instead of attached directly.
  const ShapeRecord* s = type.type ? type.type->shape() : nullptr;
  return s && s->kind == kShapeRodY && ode_ext::alive(geom);
}

// Puts the node's frame at the pose: inside the compound for a merged node, else the
// body's (or a static geom's) world pose.
void PhysicsNode::placeFrame(const Pose& pose) {
  using namespace ode_ext;
  // Without a geom the cache is the node's whole pose.
  if (!alive(geom)) {
    setCache(pose);
    return;
  }
  if ((flags & kNodeMerged) && isHeld(geom)) {
    setLocalPose(geom, compose(pose, innerPose()));
  } else if (alive(body)) {
    ode_ext::setPosition(body, pose.position);
    setQuaternion(body, pose.rotation);
  } else if (!isSpaceClass(geomClass(geom))) {
    setGeomPose(geom, compose(pose, innerPose()));
  }
  // Read back instead of copied from the argument: for a merged node the argument is in the body's
  // frame, while the cache is in the world's.
  setCache(framePose());
}

void PhysicsNode::setPosition(const Vec3& pos) {
  // Keeps the rotation and replaces the position. For a merged node both are in the body's frame,
  // so the ray's turn is taken off here and placeFrame puts it back.
  Pose p = (flags & kNodeMerged) && ode_ext::isHeld(geom) ? ode_ext::localPose(geom) : cachePose();
  if ((flags & kNodeMerged) && ode_ext::isHeld(geom)) p = ode_ext::compose(p, innerInverse());
  p.position = toVector(pos);
  placeFrame(p);
}

void PhysicsNode::setRotation(const Mat34& rot) {
  Pose p = (flags & kNodeMerged) && ode_ext::isHeld(geom) ? ode_ext::localPose(geom) : cachePose();
  if ((flags & kNodeMerged) && ode_ext::isHeld(geom)) p = ode_ext::compose(p, innerInverse());
  p.rotation = quaternionOf(rot);
  placeFrame(p);
}

ode_ext::BodyRef PhysicsNode::teleport(const Vec3& pos, const Mat34& rot) {
  using namespace ode_ext;
  // Moves the whole body so that this node's frame lands on the given pose, even when the node is
  // one part of a compound.
  const BodyRef b = anyBody();
  if (!alive(b)) {
    if (alive(geom) && !isSpaceClass(geomClass(geom))) setGeomPose(geom, compose(poseOf(pos, rot), innerPose()));
    syncFromBody();
    return b;
  }
  // The node's frame sits on the body at (offset, local): aim the body by their inverse.
  Vec3 offset{0, 0, 0};
  // With both rotations the identity, an offset of (1, 0, 0) and a target of (5, 0, 0) put the
  // body at (4, 0, 0).
  Mat34 local = Mat34::identity();
  PhysicsNode* owner = toBodyFramePose(offset, local);
  Mat34 aimed = Mat34::identity();
  aimed.rotateBy(rot, local);
  ode_ext::setPosition(b, toVector(pos - aimed.rotate(offset)));
  setQuaternion(b, quaternionOf(aimed));
  // The other nodes riding on this body moved too, so their caches are renewed along with this
  // one.
  forSubtree(owner ? owner : this, [&](PhysicsNode* n) {
    if (n->anyBody() == b) n->syncFromBody();
  });
  // The contacts were made at the place just left and would hold the body to surfaces it no longer
  // touches.
  destroyContactJoints(b);
  return b;
}

void PhysicsNode::setRotationYpr(const Vec3& angles) {
  Mat34 m;
  m.fromYpr(angles);
  setRotation(m);
}

// Before there is a geom, the velocity waits in the cache. Afterwards it goes to the body, and so
// to the whole compound, and the cache shows it after the next syncFromBody.
void PhysicsNode::setLinearVel(const Vec3& v) {
  if (!ode_ext::alive(geom)) {
    linearVel = v;
    return;
  }
  ode_ext::setLinearVel(anyBody(), toVector(v));
}

void PhysicsNode::setAngularVel(const Vec3& w) {
  if (!ode_ext::alive(geom)) {
    angularVel = w;
    return;
  }
  ode_ext::setAngularVel(anyBody(), toVector(w));
}

// The force is in world axes and the point in the body's frame. That frame starts at the
// compound's centre of mass after a merge, not at this node.
void PhysicsNode::addForce(const Vec3& f, const Vec3* relPoint) {
  if (relPoint) {
    ode_ext::addForceAtRelPos(anyBody(), toVector(f), toVector(*relPoint));
  } else {
    ode_ext::addForce(anyBody(), toVector(f));
  }
}

void PhysicsNode::addForceAtPos(const Vec3& f, const Vec3* worldPoint) {
  if (worldPoint) {
    ode_ext::addForceAtPos(anyBody(), toVector(f), toVector(*worldPoint));
  } else {
    ode_ext::addForce(anyBody(), toVector(f));
  }
}

void PhysicsNode::addRelForce(const Vec3& f, const Vec3* relPoint) {
  const BodyRef b = anyBody();
  if (!relPoint) {
    ode_ext::addRelForce(b, toVector(f));
    return;
  }
  // The force is turned to world axes by hand, because the call with a relative point takes a
  // world force.
  const Rotation r = ode_ext::rotation(b);
  Vector world;
  for (int i = 0; i < 3; ++i) world[size_t(i)] = r[size_t(i * 4)] * f.x + r[size_t(i * 4 + 1)] * f.y + r[size_t(i * 4 + 2)] * f.z;
  ode_ext::addForceAtRelPos(b, world, toVector(*relPoint));
}

void PhysicsNode::addTorque(const Vec3& t) { ode_ext::addTorque(anyBody(), toVector(t)); }
void PhysicsNode::addRelTorque(const Vec3& t) { ode_ext::addRelTorque(anyBody(), toVector(t)); }
Vec3 PhysicsNode::getForce() const { return toVec3(ode_ext::force(anyBody())); }
Vec3 PhysicsNode::getTorque() const { return toVec3(ode_ext::torque(anyBody())); }

// Uses the transposed rotation as its inverse and works from the cache. localToWorld reads the
// live geom, so the two undo each other only while the cache is in step.
Vec3 PhysicsNode::worldToLocal(const Vec3& p) const {
  const Vec3 d{p.x - position.x, p.y - position.y, p.z - position.z};
  const Mat34& r = rotation;
  return {r.m[0][0] * d.x + r.m[1][0] * d.y + r.m[2][0] * d.z, r.m[0][1] * d.x + r.m[1][1] * d.y + r.m[2][1] * d.z,
          r.m[0][2] * d.x + r.m[1][2] * d.y + r.m[2][2] * d.z};
}

Vec3 PhysicsNode::localToWorld(const Vec3* p) const {
  // Null asks for the frame's origin.
  if (!p) return toVec3((ode_ext::alive(geom) ? framePose() : cachePose()).position);
  return worldFrame().toWorld(*p);
}

WorldFrame PhysicsNode::worldFrame() const {
  const Pose frame = ode_ext::alive(geom) ? framePose() : cachePose();
  return {toVec3(frame.position), toMat34(frame.rotation)};
}

Vec3 PhysicsNode::getPointVelocity(const Vec3* p) const {
  const Vec3 local = p ? *p : Vec3{};
  if (!ode_ext::alive(geom)) {
    // The turning part is w x (R p): spinning at 2 about z, a point 1 along x gains 2 along y.
    const Vec3 w = cross(angularVel, rotation.rotate(local));
    return {linearVel.x + w.x, linearVel.y + w.y, linearVel.z + w.z};
  }
  const BodyRef b = anyBody();
  // A geom without a body doesn't move.
  if (!ode_ext::alive(b)) return {};
  const Vec3 world = localToWorld(&local);
  // The point goes through world space because ODE wants it relative to the body, which differs
  // from this node's frame in a compound.
  return toVec3(ode_ext::relPointVel(b, ode_ext::posRelPoint(b, toVector(world))));
}

Vec3 PhysicsNode::bodyVectorToWorld(const Vec3& v) const {
  const BodyRef b = anyBody();
  // For a merged node the vector is in the axes of the compound's body, not the node's own. Geom
  // and then cache stand in when there is no body.
  const Mat34 r = ode_ext::alive(b) ? toMat34(ode_ext::quaternion(b))
                                    : (ode_ext::alive(geom) ? toMat34(framePose().rotation) : rotation);
  return r.rotate(v);
}

// Computes R I R^T from the cached rotation and the type's inverse inertia. Without a type it is
// zero, as for something that can't be turned.
Mat34 PhysicsNode::worldInverseInertia() const {
  Mat34 out{};
  if (!type.type) return out;
  const Mat34& r = rotation;
  const Mat34& i = type.type->inverseInertia;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double sum = 0;
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) sum += double(r.m[a][j]) * i.m[j][k] * r.m[b][k];
      }
      out.m[a][b] = float(sum);
    }
  }
  return out;
}

PhysicsNode* PhysicsNode::toBodyFrame(Vec3& p) {
  Mat34 ignored = Mat34::identity();
  return toBodyFramePose(p, ignored);
}

// Rewrites p and rot from the node's frame into that of the body it rides on, and returns the
// body's owner. An unmerged node returns itself with both unchanged; they also stay unchanged when
// the geom isn't held, and null means no owner was found.
PhysicsNode* PhysicsNode::toBodyFramePose(Vec3& p, Mat34& rot) {
  if (!(flags & kNodeMerged)) return this;
  PhysicsNode* owner = bodyOwner();
  if (!owner) return nullptr;
  if (!ode_ext::isHeld(geom)) return owner;
  const Pose local = ode_ext::compose(ode_ext::localPose(geom), innerInverse());
  const Pose moved = ode_ext::compose(local, poseOf(p, rot));
  p = toVec3(moved.position);
  rot = toMat34(moved.rotation);
  return owner;
}

// Without a body the velocities become zero. Clearing kNodeWoken ends the mark that enableSubtree
// set.
void PhysicsNode::syncFromBody() {
  setCache(framePose());
  const BodyRef b = anyBody();
  linearVel = ode_ext::alive(b) ? toVec3(ode_ext::linearVel(b)) : Vec3{};
  angularVel = ode_ext::alive(b) ? toVec3(ode_ext::angularVel(b)) : Vec3{};
  flags &= ~kNodeWoken;
}

// The node's frame inside the body it sits on: its held geom's pose there, or its
// frame relative to the body it owns.
Pose PhysicsNode::poseOnBody() const {
  using namespace ode_ext;
  if (isHeld(geom)) return compose(localPose(geom), innerInverse());
  return relative(bodyPose(anyBody()), framePose());
}

// Carries changed merge records over to the held geoms, from the top down: a child's geom is
// placed before its own children are, since they build on its pose. Children on another body are
// skipped together with their subtrees.
void PhysicsNode::syncChildOffsets() {
  using namespace ode_ext;
  const BodyRef b = anyBody();
  if (!alive(b)) return;
  const Pose self = poseOnBody();
  for (PhysicsNode* c = firstChild; c; c = c->nextSibling) {
    if (!c->merge || !isHeld(c->geom) || geomBody(c->geom) != b) continue;
    const Pose placed = compose(self, poseOf(c->merge->offset, c->merge->rotation));
    setLocalPose(c->geom, compose(placed, c->innerPose()));
    c->setCache(c->framePose());
    c->syncChildOffsets();
  }
}

// ---- Switches and trees -------------------------------------------------------------

void PhysicsNode::disableCollision() { ode_ext::enableGeom(geom, false); }
void PhysicsNode::enableCollision() { ode_ext::enableGeom(geom, true); }

void PhysicsNode::enableSubtree() {
  forSubtree(this, [](PhysicsNode* n) {
    n->flags |= kNodeWoken;
    ode_ext::enableBody(n->body);
  });
}

void PhysicsNode::disableSubtree() {
  forSubtree(this, [](PhysicsNode* n) { ode_ext::disableBody(n->body); });
}

// Climbs past nodes with bodies of their own as long as the parent has a live body, so it reaches
// the top of trees that keep child bodies, where bodyOwner would stop early.
PhysicsNode* PhysicsNode::topBodyOwner() {
  PhysicsNode* n = this;
  while (n->parent && ode_ext::alive(n->parent->anyBody())) n = n->parent;
  return n;
}

// A node without a live body counts as disabled.
int PhysicsNode::isDisabled(PhysicsNode* node) {
  const BodyRef b = node->anyBody();
  return !ode_ext::alive(b) || !ode_ext::isEnabled(b) ? 1 : 0;
}

// Wakes the whole tree from its top, but only when this node's body is off; an awake node leaves
// the rest as it is.
void PhysicsNode::markTree(PhysicsNode* node) {
  if (isDisabled(node)) node->topBodyOwner()->enableSubtree();
}

void PhysicsNode::disableTree(PhysicsNode* node) {
  if (!isDisabled(node)) node->topBodyOwner()->disableSubtree();
}

void PhysicsNode::updateRenderLinks() {
  for (PhysicsNode* c = firstChild; c; c = c->nextSibling) c->updateRenderLinks();
  res::ResourceNode* r = render.target();
  // A node already in the update queue isn't requested again.
  if (!r || !(r->flags() & res::RIF_UNREPRODUCABLE) || (r->flags() & res::RIF_IN_UPDATE_QUEUE)) return;
  if (res::ResourceEngine* engine = res::ResourceEngine::current()) engine->requestUpdate(r, 0);
}

// The render node's bound becomes the shape's ball about the node.
void PhysicsNode::updateRenderBound() {
  // The cast gives null for a render node without bounds, which is then left alone.
  auto* r = dynamic_cast<res::BoundedNode*>(render.target());
  const ShapeRecord* s = type.type ? type.type->shape() : nullptr;
  if (!r || !s) return;
  r->bounds.setCentreExtent(position, s->boundingRadius);
}

// Squared distance from the box less the squared radius, so negative means overlap and zero means
// touching. For a box from 0 to 1, a ball at (3, 0.5, 0.5) of radius 1 gives 4 - 1 = 3.
float boxSphereGap(const Vec3& lo, const Vec3& hi, const Vec3& c, float radius) {
  auto gap = [](float v, float a, float b) { return v < a ? a - v : (v > b ? v - b : 0.0f); };
  const float dx = gap(c.x, lo.x, hi.x), dy = gap(c.y, lo.y, hi.y), dz = gap(c.z, lo.z, hi.z);
  return dx * dx + dy * dy + dz * dz - radius * radius;
}

void PhysicsNode::moveTo(SpaceRef fromSpace, SpaceRef toSpace, ode_ext::WorldRef, ode_ext::WorldRef toWorld) {
  // The layer knows each body's world: a body leaves whichever it is in.
  forSubtree(this, [&](PhysicsNode* n) {
    using namespace ode_ext;
    // Geoms inside a nested space aren't directly in fromSpace and travel with the space that
    // holds them.
    if (alive(n->geom) && geomSpace(n->geom) == fromSpace && fromSpace != toSpace) {
      spaceRemove(fromSpace, n->geom);
      spaceAdd(toSpace, n->geom);
    }
    if (alive(n->body) && bodyWorld(n->body) != toWorld) moveBody(n->body, toWorld);
  });
}

// Copy on write: returns the node's type when nothing else uses it or its shape, and otherwise
// moves the node to a private copy. Call it before writing to a type, and don't use an older
// pointer to the type afterwards.
PhysicsType* PhysicsNode::ownType() {
  PhysicsType* t = type.type;
  if (!t) return nullptr;
  const ShapeRecord* s = t->shape();
  const bool shared = t->nodeCount > 1 || t->userCount > 1 || (s && (!t->ownShape || s->userCount > 1));
  if (!shared) return t;
  PhysicsWorld& w = *t->world;
  auto* copy = new PhysicsType(w);
  w.types.pushFront(copy);
  ++w.typeCount;
  ++w.ownedShapeCount;
  copy->inverseMass = t->inverseMass;
  copy->inverseInertia = t->inverseInertia;
  copy->inertia = t->inertia;
  // The copy owns its shape and is released with its last node, so no one else has to free it.
  copy->flags = t->flags | kTypeOwnsShape | kTypeReleaseWithLastNode;
  if (t->savedMass) copy->savedMass = std::make_unique<ode_ext::Mass>(*t->savedMass);
  copy->ownShape = std::make_unique<ShapeRecord>();
  // Copies the values alone; the new record keeps its own user count.
  if (s) static_cast<ShapeValues&>(*copy->ownShape) = *s;
  RefLink::attach(&copy->shapeLink, copy->ownShape.get());
  type.assign(copy);
  ++copy->nodeCount;
  // Done after the node has moved to the copy, since this may release the old type.
  if (--t->nodeCount == 0 && (t->flags & kTypeReleaseWithLastNode) && t->userCount == 0) PhysicsWorld::ReleaseType(t);
  return copy;
}

// The same climb as bodyOwner, but it also accepts null.
PhysicsNode* firstUnflaggedNode(PhysicsNode* node) {
  while (node && (node->flags & kNodeMerged)) node = node->parent;
  return node;
}
