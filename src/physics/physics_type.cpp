/*
 * Builds rigid types: each gets an inverse mass, an inertia matrix with its inverse, and a link to
 * a shape record that it owns or shares with a resource. Creation puts the type on its world's
 * list, fills the shape's extents and then derives the mass from those dimensions or from a loaded
 * mesh. Results that cannot serve as a body's mass are replaced by a ball. Holders form a singly
 * linked list headed at the type, so either side can cut the link. An inverse mass of zero stands
 * for a static type, and the primitive and mesh mass paths test for it before dividing.
 */
#include "physics/physics_type.h"

#include <algorithm>
#include <cmath>

#include "physics/collision_mesh.h"
#include "physics/mesh_mass.h"
#include "physics/physics_world.h"
#include "physics/vector_helpers.h"
#include "platform/messages.h"

namespace {

constexpr float kBallVolume = 4.1887903f;  // 4/3 pi
// A mesh whose volume is below this is flat or open: its centre is not moved by 1/0.
constexpr double kTinyVolume = 1e-9;

// Inverts a row-major 3x3 matrix by cofactors over the determinant. On a zero, infinite or NaN
// determinant it returns false and leaves out untouched, so callers must fill or skip the result
// themselves.
bool invert3(const double m[9], double out[9]) {
  const double c0 = m[4] * m[8] - m[5] * m[7];
  const double c1 = m[5] * m[6] - m[3] * m[8];
  const double c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  if (!std::isfinite(det) || det == 0) return false;
  const double k = 1 / det;
  out[0] = c0 * k;
  out[1] = (m[2] * m[7] - m[1] * m[8]) * k;
  out[2] = (m[1] * m[5] - m[2] * m[4]) * k;
  out[3] = c1 * k;
  out[4] = (m[0] * m[8] - m[2] * m[6]) * k;
  out[5] = (m[2] * m[3] - m[0] * m[5]) * k;
  out[6] = c2 * k;
  out[7] = (m[1] * m[6] - m[0] * m[7]) * k;
  out[8] = (m[0] * m[4] - m[1] * m[3]) * k;
  return true;
}

}  // namespace

float largestVertexLength(const MeshArrays& mesh) {
  float best = 0;
  // The bound i + 2 skips an incomplete last triple, and an empty mesh gives 0. Squares are
  // compared so that one root at the end is enough.
  for (size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
    const float* v = &mesh.vertices[i];
    best = std::max(best, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  return std::sqrt(best);
}

ShapeRecord* shapeRecordOf(res::ResourceNode* node) {
  auto* part = node ? dynamic_cast<ShapeRecordPart*>(node->typePart()) : nullptr;
  return part ? &part->shape : nullptr;
}

// Releasing first keeps a reference on one list at a time; assigning the type already held merely
// moves the reference to the head.
void PhysicsTypeRef::assign(PhysicsType* t) {
  release();
  if (!t) return;
  type = t;
  next = t->users;
  t->users = this;
  ++t->userCount;
}

// A reference missing from its type's list is not the list's to change: it stays.
void PhysicsTypeRef::release() {
  if (!type) return;
  // Walking the address of each next pointer lets the head and later entries be unlinked by the
  // same assignment.
  for (PhysicsTypeRef** at = &type->users; *at; at = &(*at)->next) {
    if (*at != this) continue;
    *at = next;
    --type->userCount;
    type = nullptr;
    next = nullptr;
    return;
  }
}

PhysicsType::~PhysicsType() {
  // The holders outlive the type, so their pointers are cleared here; a later release() on them
  // then returns at once instead of walking a freed list.
  while (PhysicsTypeRef* holder = users) {
    users = holder->next;
    holder->type = nullptr;
    holder->next = nullptr;
  }
  userCount = 0;
}

void PhysicsType::zeroInertia() {
  inverseInertia = Mat34{};
  inertia = Mat34{};
}

void PhysicsType::setDiagonal(float ix, float iy, float iz) {
  const double inverse[9] = {ix, 0, 0, 0, iy, 0, 0, 0, iz};
  setInverseInertia(inverse);
}

void PhysicsType::setInverseInertia(const double inverse[9]) {
  double forward[9] = {};
  // A singular or non-finite inverse leaves the forward inertia at zero while the inverse is
  // stored as given. A ball of radius 0 arrives here with infinite entries, which massValid() then
  // rejects.
  if (!invert3(inverse, forward)) std::fill(std::begin(forward), std::end(forward), 0.0);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      inverseInertia.m[r][c] = float(inverse[r * 3 + c]);
      inertia.m[r][c] = float(forward[r * 3 + c]);
    }
    inverseInertia.m[r][3] = inertia.m[r][3] = 0;
  }
}

// Works the opposite way to setInverseInertia: the inertia is given and its inverse derived, with
// zeros if it is singular. The mass must not be zero, as it is divided by here.
void PhysicsType::setCompoundMass(const ode_ext::Mass& m) {
  inverseMass = float(1 / m.mass);
  double inverse[9] = {};
  if (!invert3(m.inertia.data(), inverse)) std::fill(std::begin(inverse), std::end(inverse), 0.0);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      inertia.m[r][c] = float(m.inertia[size_t(r * 3 + c)]);
      inverseInertia.m[r][c] = float(inverse[r * 3 + c]);
    }
    inertia.m[r][3] = inverseInertia.m[r][3] = 0;
  }
}

bool PhysicsType::massValid() const {
  // Written as a negated comparison so that NaN fails too. Static types, with inverse mass 0, also
  // count as invalid, so callers deal with them beforehand.
  if (!(inverseMass > 0) || !std::isfinite(1 / inverseMass)) return false;
  ode_ext::Mass m;
  m.mass = 1.0 / inverseMass;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(inverseInertia.m[r][c])) return false;
      m.inertia[size_t(r * 3 + c)] = inertia.m[r][c];
    }
  }
  return ode_ext::massProblem(m) == nullptr;
}

void PhysicsType::setBall(float radius) {
  const float m = 1 / inverseMass;
  // A solid ball has inertia 2/5 m r², whose inverse is 2.5 / (m r²): mass 2 and radius 0.5 give
  // 5. The inverse mass must be nonzero.
  const float i = 2.5f / (m * radius * radius);
  setDiagonal(i, i, i);
  if (ShapeRecord* s = shape()) s->volume = kBallVolume * radius * radius * radius;
}

void PhysicsType::fallBackToBall(float radius) {
  // The floor keeps the division by the squared radius finite: a radius of 0 becomes 0.05, which
  // for mass 1 gives an inverse inertia of 1000.
  radius = std::max(radius, kShapeMargin);
  RLWarning("PhysicsType: degenerate mass properties, using a ball of radius %f", double(radius));
  setBall(radius);
  if (ShapeRecord* s = shape()) s->centre = {};
}

// Reads the dimensions from the shape record, so dims, skin and boundingRadius must be filled
// before the call. A static type or one without a shape just gets zero inertia.
void PhysicsType::setSolidMass(int32_t kind) {
  ShapeRecord* s = shape();
  if (inverseMass == 0 || !s) {
    zeroInertia();
    return;
  }
  const float m = 1 / inverseMass;
  s->centre = {};
  switch (kind) {
    case kShapeNone:
    case kShapeSphere:
      setBall(s->dims[0]);
      break;
    case kShapeRodX:
    case kShapeRodY:
    case kShapeCapsule:
    case kShapeCapsuleZ:
    case kShapeCylinder: {
      // Rods, capsules and cylinders share the solid cylinder's formulas; the round ends add
      // nothing. With mass 1, half length 1 and radius 0.5, l is 2, the axial value 8 and the one
      // across 1 / (4/12 + 0.25/4) = 2.526.
      const float r = s->skin, l = 2 * s->dims[0];
      const float axial = 2 / (m * r * r);
      const float across = 1 / (m * (l * l / 12 + r * r / 4));
      if (kind == kShapeRodX) setDiagonal(axial, across, across);
      else if (kind == kShapeRodY) setDiagonal(across, axial, across);
      else setDiagonal(across, across, axial);
      s->volume = 0;
      break;
    }
    case kShapeBox: {
      const float x = s->dims[0], y = s->dims[1], z = s->dims[2];
      // The dims are half sizes, so the inertia about x is m (y² + z²) / 3. Mass 2 with halves 1,
      // 2, 3 gives 3 / (2 * 13) = 0.115 about x.
      setDiagonal(3 / (m * (y * y + z * z)), 3 / (m * (z * z + x * x)), 3 / (m * (x * x + y * y)));
      s->volume = 8 * x * y * z;
      break;
    }
    case kShapeMeshFile:
      setMeshMass();
      // Skips the check below because setMeshMass validates its own result with a different
      // fallback radius.
      return;
    default:
      return;
  }
  if (!massValid()) fallBackToBall(s->boundingRadius);
}

// The mesh's centre of mass becomes the shape's origin. A flat, open or inverted mesh
// has no usable centre or inertia: the Part's own fallback ball takes over.
void PhysicsType::setMeshMass() {
  ShapeRecord* s = shape();
  const float fallbackRadius = s->boundingRadius / 2;
  const MeshMass mm = meshMass(s->mesh);
  // The negated test also sends a NaN volume to the fallback, before any vertex has been moved.
  if (!(mm.volume > kTinyVolume)) {
    fallBackToBall(fallbackRadius);
    return;
  }
  for (size_t i = 0; i + 2 < s->mesh.vertices.size(); i += 3) {
    for (int k = 0; k < 3; ++k) s->mesh.vertices[i + size_t(k)] -= float(mm.centre[size_t(k)]);
  }
  s->centre = {float(mm.centre[0]), float(mm.centre[1]), float(mm.centre[2])};
  s->volume = float(mm.volume);
  double inverse[9];
  if (invert3(mm.inertia.data(), inverse)) {
    // The integrated inertia is taken as that of a unit mass, so its inverse is scaled by the
    // inverse mass: a unit cube has 1/6, inverted 6, and with mass 2 ends at 3.
    for (double& x : inverse) x *= inverseMass;
    setInverseInertia(inverse);
  }
  if (!massValid()) fallBackToBall(fallbackRadius);
}

// Takes the sizes as arguments rather than from the record, so it also works without a shape. Any
// kind other than the box is treated as a ball of radius a.
void PhysicsType::setBlockOrBallMass(int32_t kind, float a, float b, float c) {
  ShapeRecord* s = shape();
  if (inverseMass == 0) {
    zeroInertia();
    if (s) s->centre = {}, s->volume = 0;
    return;
  }
  const float m = 1 / inverseMass;
  if (kind == kShapeBox) {
    setDiagonal(3 / (m * (b * b + c * c)), 3 / (m * (c * c + a * a)), 3 / (m * (a * a + b * b)));
    if (s) s->volume = 8 * a * b * c;
  } else {
    setBall(a);
  }
  if (!massValid()) fallBackToBall(s ? s->boundingRadius : kShapeMargin);
}

PhysicsType* PhysicsWorld::CreateType(float mass, int32_t kind, float a, float b, float c, const char* meshFile) {
  const bool known = (kind >= kShapeNone && kind <= kShapeCylinder) || kind == kShapeExtents || kind == kShapeExtents2;
  if (!known) RLFatal("CreateType: Unsupported shape!");
  auto* type = new PhysicsType(*this);
  types.pushFront(type);
  ++typeCount;
  ++ownedShapeCount;
  type->flags = kTypeReleaseWithLastNode;
  // Zero, negative and NaN masses all take the static branch and keep the inverse mass at 0.
  if (mass > 0) {
    type->inverseMass = 1 / mass;
  } else {
    type->flags |= kTypeStatic;
  }
  type->ownShape = std::make_unique<ShapeRecord>();
  ShapeRecord& s = *type->ownShape;
  s.kind = kind;
  RefLink::attach(&type->shapeLink, &s);
  type->flags |= kTypeOwnsShape;

  const float h = kShapeMargin;
  switch (kind) {
    case kShapeNone:
      break;
    case kShapeSphere:
      s.halfExtents = {a + h, a + h, a + h};
      s.boundingRadius = a + h;
      s.dims[0] = s.skin = a;
      type->setSolidMass(kind);
      break;
    case kShapeRodX:
    case kShapeRodY:
    case kShapeCapsule:
    case kShapeCapsuleZ:
    case kShapeCylinder:
      // Every axis first gets the radius; the long one is then overwritten. With a = 1 and b = 0.5
      // a capsule has 0.55 in x and y and 1.55 in z.
      s.halfExtents = {b + h, b + h, b + h};
      (kind == kShapeRodX ? s.halfExtents.x : kind == kShapeRodY ? s.halfExtents.y : s.halfExtents.z) = a + b + h;
      s.boundingRadius = a + b + h;
      s.dims[0] = a;
      s.skin = b;
      type->setSolidMass(kind);
      break;
    case kShapeBox:
      s.halfExtents = {a + h, b + h, c + h};
      s.boundingRadius = std::sqrt(a * a + b * b + c * c) + h;
      s.dims[0] = a, s.dims[1] = b, s.dims[2] = c;
      type->setSolidMass(kind);
      break;
    default:  // meshes and extents: a box until loaded
      s.halfExtents = {a + h, b + h, c + h};
      // Here the margin goes in before the length is taken, unlike the box, which adds it
      // afterwards. Extent kinds get no inertia at all.
      s.boundingRadius = lengthOf(s.halfExtents);
      if (kind == kShapeMeshFile || kind == kShapeMesh) type->loadMesh(kind, meshFile);
      break;
  }
  return type;
}

void PhysicsType::loadMesh(int32_t kind, const char* meshFile) {
  ShapeRecord& s = *shape();
  if (!meshFile) {
    setBlockOrBallMass(kShapeSphere, 1, 1, 1);
    return;
  }
  LoadCollisionMesh(meshFile, s);
  if (kind == kShapeMesh) {
    s.boundingRadius = largestVertexLength(s.mesh) + kShapeMargin;
    if (inverseMass == 0) {
      zeroInertia();
      s.centre = {};
      s.volume = 0;
      return;
    }
    setBlockOrBallMass(kShapeSphere, s.boundingRadius, 1, 1);
    // The ball only stands in for the inertia, so the volume that setBall stored is cleared again.
    s.volume = 0;
    return;
  }
  if (inverseMass == 0) {
    zeroInertia();
    s.centre = {};
    return;
  }
  setSolidMass(kShapeMeshFile);
  // Measured after the mass step, since that may have moved the vertices to the centre of mass and
  // so changed the farthest distance.
  s.boundingRadius = largestVertexLength(s.mesh) + kShapeMargin;
}

// Returns null for an empty handle, a failed lock or a node without a shape record, all before a
// type is allocated. The record stays the resource's: neither the owning flag nor ownedShapeCount
// is touched.
PhysicsType* PhysicsWorld::CreateTypeFromResource(float mass, const res::ResRef& handle) {
  res::ResourceNode* node = handle.target();
  if (!node || node->lock(res::LOCK_DEFAULT) < 0) return nullptr;
  ShapeRecord* shared = shapeRecordOf(node);
  if (!shared) return nullptr;
  auto* type = new PhysicsType(*this);
  types.pushFront(type);
  ++typeCount;
  type->flags = kTypeReleaseWithLastNode;
  if (mass > 0) {
    type->inverseMass = 1 / mass;
    const float i = 2.5f / mass;  // a ball of radius 1
    type->setDiagonalInverse(i);
  } else {
    type->flags |= kTypeStatic;
  }
  RefLink::attach(&type->shapeLink, shared);
  return type;
}

void PhysicsWorld::ReleaseType(PhysicsType* type) {
  if (!type) return;
  // Fetched before the delete because the world's counters are still needed once the type is gone.
  PhysicsWorld& owner = *type->world;
  if (type->flags & kTypeOwnsShape) {
    // Its users' links are emptied as the record goes.
    type->ownShape.reset();
    --owner.ownedShapeCount;
  }
  type->unlink();
  delete type;
  --owner.typeCount;
}
