/*
 * Turns the collision shapes of a physics node into a flat outline, kept as a linked list of
 * circles and edges. setNode must run before buildParts, because the kind it picks decides whether
 * parts are placed in the world or in the obstacle's own frame. buildParts then hands each shape
 * node to addShapeParts, which reduces the shape to half sizes on the ground and puts every part
 * at the head of the list. Nothing clears the list between calls, so building twice doubles the
 * outline.
 */
#include "ai/bot/obstacle_record.h"

#include <algorithm>
#include <cmath>

#include "physics/physics_node.h"
#include "platform/plane_math.h"

namespace {

// In terms of mass, a body above 100000 is immovable and one of about 49.8 (1 / 0.0201) or more is
// heavy; lighter ones are light.
constexpr float kImmovableInverseMass = 0.00001f, kHeavyInverseMass = 0.0201f;
constexpr uint32_t kLightObjectFlag = 0x8000;
constexpr float kRoundShape = 0.5f, kEdgeInset = 0.1f, kLeastEdge = 0.001f;

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The half extents (x, z on the ground, y the height) a shape gives the outline; false
// for shapes without an outline.
bool outlineExtents(const ShapeValues& shape, Vec3& size) {
  switch (shape.kind) {
    case kShapeBox: size = {shape.dims[0], shape.dims[1], shape.dims[2]}; break;
    case kShapeMeshFile: case kShapeMesh: case kShapeCapsuleZ: case kShapeCylinder: case kShapeExtents2:
      size = shape.halfExtents;
      break;
    default: return false;
  }
  // One ground side may be zero, as for a thin wall, but not both. A size that is infinite or not
  // a number gives no outline.
  return finite(size) && (size.x > 0 || size.z > 0);
}

}  // namespace

// Each step moves the rest of the list out of the head before the old head is destroyed, so that
// its own next is already empty.
ObstacleRecord::~ObstacleRecord() {
  // Iteratively: a long chain must not recurse.
  while (parts) parts = std::move(parts->next);
  node.release();
}

// The flag on the game object wins over the mass. A node without a type counts as inverse mass 0
// and so as immovable. With a null node the kind stays as it was.
void ObstacleRecord::setNode(PhysicsNode* other) {
  node.set(other);
  if (!other) return;
  PhysicsNode* body = other->bodyOwner();
  const PhysicsType* type = body ? body->type.type : other->type.type;
  const float inverseMass = type ? type->inverseMass : 0;
  const res::ResourceNode* object = other->owner.target();
  if (object && (object->flags() & kLightObjectFlag))
    kind = kLight;
  else if (inverseMass < kImmovableInverseMass)
    kind = kImmovable;
  else
    kind = inverseMass <= kHeavyInverseMass ? kHeavy : kLight;
}

void ObstacleRecord::buildParts(float sideMargin) {
  PhysicsNode* other = node.get();
  if (!other) return;
  if (!other->firstChild) {
    // A childless node's siblings are other objects (all loose bodies share the root).
    addShapeParts(*other, sideMargin);
    return;
  }
  for (PhysicsNode* n = other->firstChild; n; n = n->nextSibling) addShapeParts(*n, sideMargin);
}

ObstaclePart& ObstacleRecord::newPart() {
  auto part = std::make_unique<ObstaclePart>();
  part->next = std::move(parts);
  parts = std::move(part);
  return *parts;
}

void ObstacleRecord::addCircle(const Vec3& centre, float radius, float height) {
  ObstaclePart& p = newPart();
  p.a = centre;
  p.angle = ObstaclePart::kCircle;
  p.radius = radius;
  p.height = height;
}

// For half width 1, inset 0.1, margin 0.8 and ends 4 apart, the angle is asin(0.9 / 4), about
// 0.227. `b` then lies 4 beyond `from`, away from `to`, and `c` lies 1.8 from `to` on the way to
// `from`. The half width must be larger than the inset, since their difference is a divisor.
void ObstacleRecord::addEdge(const Vec3& from, float inset, float height, const Vec3& to, float halfWidth,
                             float margin) {
  const Vec3 d = from - to;
  const float l = length(d);
  // Written as a negation so that a length that is not a number is dropped too.
  if (!(l >= kLeastEdge)) return;
  ObstaclePart& p = newPart();
  p.angle = std::asin(std::clamp((halfWidth - inset) / l, -1.0f, 1.0f));
  p.a = from;
  p.b = from + d * ((inset + margin) / (halfWidth - inset));
  p.c = to + d * ((halfWidth + margin) / l);
  normalized({d.x, 0, d.z}, p.direction);
  p.radius = inset;
  p.height = height;
}

void ObstacleRecord::addShapeParts(const PhysicsNode& shapeNode, float sideMargin) {
  const PhysicsType* type = shapeNode.type.type;
  const ShapeRecord* shape = type ? type->shape() : nullptr;
  if (!shape) return;
  // Parts are made in the shape node's frame, then moved into the world (and, for a
  // heavy obstacle, back into the frame of the obstacle's node).
  const WorldFrame frame = shapeNode.worldFrame();
  PhysicsNode* own = node.get();
  const WorldFrame ownFrame = own ? own->worldFrame() : WorldFrame{};
  // A heavy obstacle can be pushed, so its parts are stored relative to its node and stay valid
  // when it moves.
  auto place = [&](const Vec3& local) {
    const Vec3 world = frame.toWorld(local);
    return kind == kHeavy ? ownFrame.rotation.rotateTransposed(world - ownFrame.position) : world;
  };
  if (shape->kind == kShapeSphere) {
    const float r = shape->dims[0];
    if (std::isfinite(r)) addCircle(place({0, 0, 0}), r, r);
    return;
  }
  Vec3 size;
  if (!outlineExtents(*shape, size)) return;
  if (std::fabs(size.x - size.z) < kRoundShape) {
    addCircle(place({0, 0, 0}), std::max(size.x, size.z), size.y);
    return;
  }
  // Half sizes 3 by 1 give end circles of radius 1 at 2 and -2 along the long side, and edges 0.9
  // to either side of the axis.
  const float lng = std::max(size.x, size.z), shrt = std::min(size.x, size.z);
  const Vec3 e = size.x >= size.z ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
  const Vec3 side = size.x >= size.z ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  const Vec3 end0 = e * (lng - shrt), end1 = e * (shrt - lng);
  addCircle(place(end0), shrt, size.y);
  addCircle(place(end1), shrt, size.y);
  // Shapes with a half width of 0.5 or less are described by circles alone.
  if (shrt > kRoundShape)
    for (float s : {1.0f, -1.0f}) {
      const Vec3 offset = side * (s * (shrt - kEdgeInset));
      addEdge(place(end0 + offset), kEdgeInset, size.y, place(end1 + offset), shrt, sideMargin);
      addEdge(place(end1 + offset), kEdgeInset, size.y, place(end0 + offset), shrt, sideMargin);
    }
  // Middle circles fill the gap between the end circles. For half sizes 10 by 1 and a margin of 1,
  // the span is 18, n = floor(18 / 4) = 4 and the spacing 18 / 5 = 3.6, so they sit at -5.4, -1.8,
  // 1.8 and 5.4. The cap is applied while n is still a float, before a huge value could overflow
  // the int.
  const float span = 2 * lng - 2 * shrt;
  const float n = std::min(std::floor(span / (2 * sideMargin + 2 * shrt)), float(kMaxMiddleCircles));
  const float spacing = span / (n + 1);
  for (int i = 1; i <= int(n); ++i) addCircle(place(end1 + e * (spacing * float(i))), shrt, size.y);
}

int32_t ObstacleRecord::partCount() const {
  int32_t n = 0;
  for (const ObstaclePart* p = parts.get(); p; p = p->next.get()) ++n;
  return n;
}
