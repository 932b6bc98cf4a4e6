/*
 * Turns resource data into physics types and mirrors live bodies into the resource tree. A body
 * node parses its text into settings, loads the collision mesh and builds a type linked to that
 * shape record. An instance node is bound to a live body, copies its pose on update and flags its
 * followers so that they rebuild their world-tree place. Both free what they hold on unload, which
 * must also work from a destructor and on a node that was never loaded. installPhysicsNodes has to
 * run before the engine can make these nodes through its factory table.
 */
#include "physics/physics_resource_nodes.h"

#include "physics/collision_mesh.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "resources/node_data_reader.h"
#include "resources/view_nodes.h"

namespace {

// Must stay one above the 255 in the scan format of applyBodyLine, which leaves room for the
// terminator.
constexpr int kShapeNameSize = 256;

struct BodySettings {
  char shape[kShapeNameSize] = {};
  int32_t kind = kShapeMesh;
  float friction = 0.6f;
  float skin = 0;
  float mass = 0;
};

// A key that matches none of these is skipped, and a key that is absent leaves its default in
// BodySettings.
void applyBodyLine(const res::NodeDataReader& reader, BodySettings& s) {
  if (reader.keyIs("shape")) RLScan(reader.line(), "%*s %255s", s.shape);
  else if (reader.keyIs("type")) reader.intValue(&s.kind);
  else if (reader.keyIs("friction")) reader.floatValue(&s.friction);
  else if (reader.keyIs("skin")) reader.floatValue(&s.skin);
  else if (reader.keyIs("mass")) reader.floatValue(&s.mass);
}

// Bit 0 always; a mass of 0 is a static body without mass terms. The inverse inertia is
// a ball's of radius 1; the inertia stays 0 (the physics world makes its own types).
void setMassTerms(PhysicsType& type, float mass) {
  type.flags = kTypeReleaseWithLastNode;
  if (mass == 0) {
    type.flags |= kTypeStatic;
    return;
  }
  // Mass 0 has returned above, so the divisions are defined. Mass 2 gives inverse mass 0.5,
  // damping terms -0.01 and -0.02, and 1.25 on the diagonal of the inverse inertia.
  type.inverseMass = 1 / mass;
  type.dampingTerms[0] = mass * -0.005f;
  type.dampingTerms[1] = mass * -0.01f;
  for (int a = 0; a < 3; ++a) type.inverseInertia.m[a][a] = 2.5f / mass;
}

}  // namespace

// ---- Physics bodies ---------------------------------------------------------------

void PhysicsBodyPart::release() {
  physicsType.reset();
  shape.clearLinks();
  // The cast assigns only the ShapeValues part: mesh and settings go back to their defaults while
  // the record itself stays usable for another load.
  static_cast<ShapeValues&>(shape) = ShapeValues{};
}

int PhysicsBodyNode::unload(uint32_t) {
  if (loaded()) part_.release();
  return res::unloadSettings(this);
}

void PhysicsBodyNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  parse(data, length);
  setLoaded(1);
}

void PhysicsBodyNode::parse(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return;
  BodySettings s;
  res::NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) applyBodyLine(reader, s);
  // Without a shape name no type is made, yet load still marks the node loaded; users must expect
  // a null physicsType.
  if (!s.shape[0]) return;
  // A negative or NaN mass would give negative inertia terms that the integrator
  // turns into runaway motion.
  if (!(s.mass >= 0)) {
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    RLWarning("Physics body %08X: mass %f taken as 0 (static)", id(), s.mass);
    s.mass = 0;
  }
  ShapeRecord& mesh = part_.shape;
  LoadCollisionMesh(s.shape, mesh);
  // A mesh without triangles keeps the default shape values, but the type below is still made and
  // linked to the record.
  if (mesh.mesh.triangleCount() > 0) {
    mesh.kind = s.kind;
    mesh.friction = s.friction;
    mesh.skin = s.skin;
    mesh.boundingRadius = largestVertexLength(mesh.mesh) + kShapeMargin;
  }
  auto type = std::make_unique<PhysicsType>(PhysicsWorld::instance());
  RefLink::attach(&type->shapeLink, &mesh);
  setMassTerms(*type, s.mass);
  part_.physicsType = std::move(type);
}

// ---- Physics instances ------------------------------------------------------------

bool PhysicsInstanceNode::bodyMissingOrDisabled() const {
  PhysicsNode* body = physicsNode();
  return !body || PhysicsNode::isDisabled(body) != 0;
}

int PhysicsInstanceNode::wantsUpdate(uint32_t) {
  if (flags() & res::RIF_IN_UPDATE_QUEUE) return 0;
  markFollowers();
  return 1;
}

void PhysicsInstanceNode::requestDetail(float level) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  reqDetail = level;
  lastRequest = engine ? engine->frame() : 0;
}

int PhysicsInstanceNode::update(std::vector<res::ResourceNode*>* followUps) {
  copyPose();
  if (followUps) markFollowers();
  if (res::ResourceEngine* engine = res::ResourceEngine::current()) lastUse = engine->frame();
  return 1;
}

void PhysicsInstanceNode::copyPose() {
  const PhysicsNode* body = physicsNode();
  if (!body) return;
  const PhysicsType* type = body->type.type;
  // A static body is copied once and later moves are not seen. The mark is set only when a body is
  // present, so an instance still waiting for one does not use up its single copy.
  if (type && (type->flags & kTypeStatic) && initialised) return;
  initialised = 1;
  if (mode == kCopyPose || mode == kCopyPoseAndVelocity) {
    matrix.fromRotPos(body->rotation, body->position);
    if (mode == kCopyPoseAndVelocity) linearVelocity = body->linearVel;
  } else if (mode == kCopyPosition) {
    matrix.fromRotPos(Mat34::identity(), body->position);
  }
}

// A follower that is gone loses its link; the others rebuild their world-tree place.
void PhysicsInstanceNode::markFollowers() {
  for (IntrusiveListNode* at = followers.first(); at;) {
    auto* link = static_cast<ObjectLink*>(at);
    // Step on before the delete below, which frees the element the loop stands on.
    at = followers.next(at);
    res::ResourceNode* node = link->handle.target();
    if (!node) delete link;
    else if (res::typeWorldTree(node->type())) node->setFlags(res::RIF_UPDATEWTN);
  }
}

ObjectLink* PhysicsInstanceNode::addLink(const res::ResRef& ref) {
  res::ResourceNode* node = ref.target();
  if (!node || node->flags() == 0 || (node->flags() & res::RIF_REGISTEREDUPDATE)) return nullptr;
  auto* link = new ObjectLink(ref);
  node->setFlags(res::RIF_REGISTEREDUPDATE);
  followers.pushBack(link);
  return link;
}

void PhysicsInstanceNode::removeLink(const res::ResourceNode* node) {
  for (IntrusiveListNode* at = followers.first(); at; at = followers.next(at)) {
    auto* link = static_cast<ObjectLink*>(at);
    if (link->handle.target() != node) continue;
    // The loop must not go on from a deleted link; addLink refuses a node that already follows, so
    // one match is enough.
    delete link;
    return;
  }
}

PhysicsInstanceNode::~PhysicsInstanceNode() {
  unload(0);
  // unload returns early on a node that was never loaded, so followers and body are released here
  // again; after a full unload both calls find nothing.
  followers.release();
  destroyBody();
}

void PhysicsInstanceNode::setPhysicsNode(PhysicsNode* node) { body_.set(node); }

void PhysicsInstanceNode::destroyBody() {
  PhysicsNode* body = physicsNode();
  // The link is emptied before the body goes, so the instance does not refer to a node under
  // destruction.
  setPhysicsNode(nullptr);
  if (body) PhysicsWorld::instance().DestroyNode(body);
}

int PhysicsInstanceNode::unload(uint32_t arg) {
  ResourceNode::unload(arg);  // every scene forgets the id
  if (!loaded()) return 0;
  followers.release();
  destroyBody();
  detail = 0;
  setLoaded(0);
  return 0;
}

void PhysicsInstanceNode::load(const uint8_t* data, uint32_t length, int) {
  if (loaded()) return;
  res::NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) {
    // The data's "flags" value is the copy mode; a value outside the three modes makes copyPose
    // leave the matrix alone.
    if (reader.keyIs("flags")) reader.intValue(&mode);
  }
  setLoaded(1);
}

// ---- Constraints and the factory table ----------------------------------------------

int PhysicsConstraintNode::unload(uint32_t) {
  if (loaded()) setLoaded(0);
  return 0;
}

void PhysicsConstraintNode::load(const uint8_t* data, uint32_t length, int) {
  res::NodeDataReader reader(id(), data, length, 0);
  while (reader.next()) {
  }
  setLoaded(1);
}

namespace {

// Bounds and world root are dropped here; the instance type needs them and so has its own maker.
template <typename Node>
res::ResourceNode* makeNode(const res::NodeInfo& info, const BoundingVolume*, res::ResourceNode*) {
  return new Node(info);
}

res::ResourceNode* makeInstance(const res::NodeInfo& info, const BoundingVolume* bounds, res::ResourceNode* root) {
  return new PhysicsInstanceNode(info, bounds, root);
}

}  // namespace

void installPhysicsNodes(res::ResourceEngine& engine) {
  engine.setNodeFactory(res::RESTYPE_PHYSICS_BODY, makeNode<PhysicsBodyNode>);
  engine.setNodeFactory(res::INSTANCE_PHYSICS, makeInstance);
  engine.setNodeFactory(res::RESTYPE_PHYSICS_CONSTRAINT, makeNode<PhysicsConstraintNode>);
}
