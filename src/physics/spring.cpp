/*
 * Pulls or pushes two nodes along the line between their anchors. Attaching stores the ends and
 * joins the world's link list. Each apply then lifts both anchors to the body-owning nodes,
 * measures the gap and how fast it changes, and gives the two nodes opposite forces, leaving out a
 * static one.
 */
#include "physics/spring.h"

#include <cmath>

#include "physics/physics_node.h"
#include "physics/physics_world.h"

namespace {

// The anchor taken up through the merge records to the body-owning node.
PhysicsNode* lift(PhysicsNode* node, Vec3& anchor) {
  while (node->merge && node->parent) {
    const Mat34& r = node->merge->rotation;
    anchor = Vec3{r.m[0][0] * anchor.x + r.m[0][1] * anchor.y + r.m[0][2] * anchor.z,
                  r.m[1][0] * anchor.x + r.m[1][1] * anchor.y + r.m[1][2] * anchor.z,
                  r.m[2][0] * anchor.x + r.m[2][1] * anchor.y + r.m[2][2] * anchor.z} +
             node->merge->offset;
    node = node->parent;
  }
  return node;
}

bool isStatic(const PhysicsNode* node) { return node->type.type && (node->type.type->flags & kTypeStatic); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Spring::Spring(PhysicsNode* a, const Vec3& anchorA, PhysicsNode* b, const Vec3& anchorB, float k, float c,
               float restLength) {
  attach(a, anchorA, b, anchorB, k, c, restLength);
}

Spring::~Spring() {
  nodeB.release();
  nodeA.release();
}

void Spring::attach(PhysicsNode* a, const Vec3& pa, PhysicsNode* b, const Vec3& pb, float k, float c, float l0) {
  kind = 1;
  nodeA.set(a);
  nodeB.set(b);
  anchorA = pa;
  anchorB = pb;
  stiffness = k;
  damping = c;
  restLength = l0;
  PhysicsWorld::instance().addLink(this);
}

int Spring::detach() {
  PhysicsWorld::instance().removeLink(this);
  return 1;
}

int Spring::apply() {
  if (nodeA.lost() || nodeB.lost()) return -1;
  // A script's spring waits for the ends it has not been given yet.
  if (!nodeA.get() || !nodeB.get()) return 0;
  Vec3 pa = anchorA, pb = anchorB;
  PhysicsNode* a = lift(nodeA.get(), pa);
  PhysicsNode* b = lift(nodeB.get(), pb);
  const bool fixedA = isStatic(a), fixedB = isStatic(b);
  // A disabled end does not stop the spring while the other end can move, and it then gets its
  // force below too.
  if ((fixedA || PhysicsNode::isDisabled(a)) && (fixedB || PhysicsNode::isDisabled(b))) return 0;
  const Vec3 d = b->localToWorld(&pb) - a->localToWorld(&pa);
  const float l2 = lengthSq(d);
  // Coincident anchors give no direction and would divide by zero; written this way the test also
  // stops NaN.
  if (!(l2 > 0)) return 1;
  const Vec3 dv = b->getPointVelocity(&pb) - a->getPointVelocity(&pa);
  Vec3 f;
  if (restLength > 0) {
    const float l = std::sqrt(l2);
    const Vec3 u = d * (1 / l);
    // Positive when stretched, so a is drawn towards b: stiffness 10, rest length 2 and gap 3 give
    // 10 before damping.
    f = u * (stiffness * (l - restLength)) + u * (damping * dot(dv, u));
  } else {
    // Dividing by the squared length projects the velocity onto the line without a square root.
    f = d * stiffness + d * (damping * dot(dv, d) / l2);
  }
  if (!finite(f)) return 1;
  if (!fixedA) {
    a->addForce(f, &pa);
    PhysicsNode::markTree(a);
  }
  if (!fixedB) {
    b->addForce(f * -1.0f, &pb);
    PhysicsNode::markTree(b);
  }
  return 1;
}
