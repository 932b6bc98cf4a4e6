/*
 * Implements the ground object of a map: its physics body, surface materials, ODE world and space,
 * render instance, fog and obstacle list. Creation parses a comma-separated string, sets gravity
 * and friction from the config and builds these parts into one GroundInstance, which destruction
 * takes down in a fixed order. Afterwards the object is driven by text commands and info queries.
 * In a net game each peer has its own copy of the map, so the ground is announced by pack name and
 * node index instead of being sent.
 */
#include "game/ground_kind.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/game_helpers.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/kind_table.h"
#include "game/object_creation.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "net/net_res_id.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/node_creation.h"
#include "resources/object_link.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "resources/resource_pack.h"
#include "resources/resource_types.h"
#include "script/natives/config.h"

namespace {

constexpr int32_t kInfoBody = 1;
constexpr int32_t kInfoGroundPosition = 2;
constexpr int32_t kInfoRender = 23;
// One more than the 255 characters the creation scan accepts, which leaves room for the
// terminator; the word size below pairs with 63 in the same way.
constexpr int kPathSize = 256;
constexpr int kGroundWordSize = 64;
// Compared with a squared length, so it stands for a reach of 1000 units.
constexpr float kPlainSpaceReach = 1000000.0f;
constexpr float kWholeMapExtent = 10000.0f;
constexpr float kWholeMapTolerance = 10.0f;
constexpr double kGridCellSize = 16.0;

// Falls back when no config class is bound or the class has no float field of that name, so
// getFloat is only asked for fields that exist.
float option(const char* name, float fallback) {
  if (!Config::boundClass() || !Config::hasField(name, "F")) return fallback;
  return Config::getFloat(name);
}

// A plain space for small maps and for the whole-map box; a grid over the node's box
// otherwise (the grid's levels reach from its cell to the box's longer side).
ode_ext::SpaceRef createSpace(res::ResourceNode* node) {
  Vec3 extent{100, 100, 100};
  // A node without bounds keeps the default of 100 per axis, a squared reach of 30000, and so gets
  // a plain space.
  if (auto* bounded = dynamic_cast<res::BoundedNode*>(node)) extent = bounded->bounds.extent;
  const float reach = extent.x * extent.x + extent.y * extent.y + extent.z * extent.z;
  const bool wholeMap = std::fabs(extent.x - kWholeMapExtent) <= kWholeMapTolerance &&
                        std::fabs(extent.z - kWholeMapExtent) <= kWholeMapTolerance;
  if (reach < kPlainSpaceReach || wholeMap) return ode_ext::createPlainSpace({});
  // The extent is measured from the centre, hence the doubling: x = 2000 and z = 1500 give 4000.
  // Height counts towards the reach above but not here.
  return ode_ext::createGridSpace({}, kGridCellSize, 2.0 * std::max(extent.x, extent.z));
}

// An empty path, or a file that is missing or empty, leaves the material table as it is. The
// buffer is freed in either case, which is harmless when it is still null.
void readCfg(GroundInstance& g, const char* path) {
  if (!*path) return;
  void* buffer = nullptr;
  const int size = RLLoadFile(path, &buffer);
  if (size > 0) g.materials.read(static_cast<const char*>(buffer), size, g.pack, g.groundFriction);
  std::free(buffer);
}

// Builds a type and a body that belong to this ground alone. Zero inverse mass and inertia mean
// that no force or contact can move it.
void createGroundBody(GroundInstance& g, const res::ResRef& object, const Vec3& position) {
  PhysicsType* type = PhysicsWorld::instance().CreateType(0, kShapeNone, 0, 0, 0, nullptr);
  // The ground instance holds the type and releases it itself in releaseGroundType, so the type
  // must not go away with its last node.
  type->flags &= ~kTypeReleaseWithLastNode;
  type->inverseMass = 0;
  type->inertia = {};
  type->inverseInertia = {};
  if (ShapeRecord* shape = type->shape()) shape->friction = g.groundFriction;
  // The type now points into the GroundInstance. That lets the materials be read after the body is
  // created, and it is why releaseGroundType clears the surface before letting the type go.
  type->groundSurface = {g.groundFriction, &g.materials};
  g.groundType.assign(type);
  PhysicsNode* body = PhysicsRef::create(g.bodyRef, object, type, position, Mat34::identity(), "groundbody", 0, 0);
  if (!body) return;
  if (res::ResourceNode* instance = g.bodyRef.target()) instance->setFlags(res::RIF_NOCOLLISION);
  body->flags &= ~1u;
}

void createRender(GroundInstance& g, const res::ResRef& object, uint32_t renderTypeId) {
  // The id in the creation string is local to the pack and has to be translated. Without a pack
  // the reference stays empty and the ground gets no render instance.
  if (g.pack) g.renderTypeRef.setTyped(g.pack->translateId(renderTypeId), res::RESTYPE_RENDER_OBJECT);
  if (!g.renderTypeRef || !g.renderTypeCopy.duplicate(g.renderTypeRef)) return;
  res::RenderInstanceNode* render = res::createRenderInstance(object, g.renderTypeCopy, "r_ground", 0, nullptr);
  if (!render) return;
  g.renderRef.setNode(render);
  const Mat44 identity = Mat44::identity();
  if (res::BoneRecord* bone = render->part().findBone("bone00")) render->part().queueBoneMatrix(bone, &identity.m[0][0]);
}

void releaseGroundType(PhysicsTypeRef& ref) {
  if (PhysicsType* type = ref.type) {
    type->groundSurface = {};
    ref.release();
    PhysicsWorld::ReleaseType(type);
  }
}

// The cast is unchecked: callers must pass an instance made by ground::createInstance.
GroundInstance& asGround(GameTypeInstance* instance) { return *static_cast<GroundInstance*>(instance); }

}  // namespace

GroundInstance::GroundInstance() = default;

GroundInstance::~GroundInstance() {
  obstacles.release();
  releaseGroundType(groundType);
}

// Drops references to meshes that have died since the last call, so the list does not grow as
// meshes come and go.
void GroundInstance::countMesh(ode_ext::GeomRef mesh) {
  std::erase_if(meshes, [](ode_ext::GeomRef m) { return !ode_ext::alive(m); });
  meshes.push_back(mesh);
}

// A mesh may have died or moved to another space since it was counted, so both are checked before
// it is removed. Has to run while odeSpace still exists.
void GroundInstance::detachMeshes() {
  for (ode_ext::GeomRef mesh : meshes)
    if (ode_ext::alive(mesh) && ode_ext::geomSpace(mesh) == odeSpace) ode_ext::spaceRemove(odeSpace, mesh);
  meshes.clear();
}

GameTypeInstance* ground::createInstance(const res::ResRef& object, const char* creationData) {
  uint32_t renderTypeId = 0;
  Vec3 position{0, 0, 0};
  float ignored[3] = {};
  char path[kPathSize] = {};
  char word[kGroundWordSize] = {};
  // Fields missing from the end of the string keep the defaults set above, and a null string
  // counts as empty: render id 0 at the origin with no material file.
  RLScan(creationData ? creationData : "", "%x,%f,%f,%f,%f,%f,%f,%255s,%63s", &renderTypeId, &position.x, &position.y,
         &position.z, &ignored[0], &ignored[1], &ignored[2], path, word);

  auto* g = new GroundInstance;
  res::ResourceNode* node = object.target();
  g->object.setNode(node);
  ++instanceCount;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  g->pack = node && engine ? engine->packOf(node->id()) : nullptr;

  PhysicsWorld& world = PhysicsWorld::instance();
  const float gravity = option("gravity", world.gravityLength);
  // A negative value leaves the shared world's gravity alone. Otherwise vector and length are set
  // together, 9.81 giving {0, -9.81, 0} and 9.81, because they must agree.
  if (gravity >= 0) {
    world.gravity = {0, -gravity, 0};
    world.gravityLength = gravity;
  }
  g->groundFriction = option("ground_friction", 1.0f);
  if (g->groundFriction <= 0) g->groundFriction = 1.0f;

  g->odeWorld = ode_ext::createWorld(ode_ext::groundWorldParams(gravity));
  g->odeSpace = createSpace(node);
  g->physics = std::make_unique<PhysicsWorld>();
  g->physics->Reset();
  world.AddWorld(object);

  createGroundBody(*g, object, position);
  readCfg(*g, path);
  // Without a material file, or with one that yields nothing, the table still needs an entry 0.
  if (!g->materials.material(0)) g->materials.materialCount = 1;
  createRender(*g, object, renderTypeId);

  if (GameObjectPart* part = gameObjectPart(node)) {
    part->worldInstance.setNode(node);
    auto* bounded = dynamic_cast<res::BoundedNode*>(node);
    if (bounded && (node->flags() & res::RIF_WORLDTREEROOT)) bounded->setWorldTreeParent(object);
    part->eventMask |= kGroundEvents;
  }
  g->mapInfo = takePendingMapInfo();
  return g;
}

// Answers 0 and destroys nothing if a net game is running, the node can be locked, the ground is
// still bound to a net node and unloadArg is 0. With any other unloadArg it is unbound first and
// destruction goes on.
int32_t ground::destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) {
  GroundInstance& g = asGround(instance);
  res::ResourceNode* node = g.object.target();
  GameObjectPart* part = gameObjectPart(node);
  if (NetGame::instance().state() != NetGame::kIdle && part && node->lock(res::kPartLock) >= 0) {
    if (unloadArg == 0 && part->netLink.node) return 0;
    DelNet(g.object, part);
  }
  g.fog.reset();
  GameRef::destroy(g.bodyRef);
  GameRef::destroy(g.renderRef);
  PhysicsWorld::instance().RemoveWorld(g.object);
  // The meshes leave the space before it is destroyed, and the space goes before its world. The
  // type is released only after the body that uses it, and while the materials it points to still
  // exist.
  g.detachMeshes();
  ode_ext::destroySpace(g.odeSpace);
  ode_ext::destroyWorld(g.odeWorld);
  g.physics.reset();
  releaseGroundType(g.groundType);
  g.materials.clear();
  delete &g;
  --instanceCount;
  return 1;
}

const res::ResRef* ground::collide(GameTypeInstance* instance) { return &asGround(instance).bodyRef; }

int32_t ground::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  if (kind == kCommandEvent && argument) command(asGround(instance), reinterpret_cast<const char*>(argument));
  return 1;
}

namespace {

// Works both ways through one pointer. If the caller's pointer is set, the ground takes ownership
// of that record and answers 0; if it is null, it receives the current record and the answer tells
// whether there is one.
uint32_t fogInfo(GroundInstance& g, void* out) {
  if (!out) return 0;
  auto*& record = *static_cast<FogSettings**>(out);
  if (record) {
    // Resetting a unique_ptr to the pointer it already holds would delete the record and keep the
    // dead address.
    if (record != g.fog.get()) g.fog.reset(record);
    return 0;
  }
  record = g.fog.get();
  return record ? 1 : 0;
}

}  // namespace

uint32_t ground::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  GroundInstance& g = asGround(instance);
  switch (kind) {
    case kInfoBody:
      return bindOut(g.bodyRef, out);
    case kInfoGroundPosition:
      if (out) *static_cast<Vec3*>(out) = Vec3{0, 0, 0};
      return 1;
    case kInfoRender:
      return bindOut(g.renderRef, out);
    case kInfoFog:
      return fogInfo(g, out);
    default:
      return 0;
  }
}

// Replaces the whole table: without the clear, materials from the earlier configuration would stay
// beside the new ones.
int32_t ground::loadSCM(GroundInstance& g, const char* buffer, int32_t length) {
  g.materials.clear();
  g.materials.read(buffer, length, g.pack, g.groundFriction);
  return 1;
}

void ground::command(GroundInstance& g, const char* text) {
  char word[kGroundWordSize] = {};
  RLScan(text, "%63s", word);
  if (!RLStrCmp(word, "fog", true)) {
    uint32_t colour = 0;
    float start = 0, end = 0;
    // RLScan counts the skipped command word too, so three values make 4. "fog 255 10 500" turns
    // the fog on; a bare "fog" gives fewer and leaves a new record with the fog off.
    const bool all = RLScan(text, "%*s %u %f %f", &colour, &start, &end) == 4;
    // The old record is deleted here, so a pointer obtained earlier through getInfo is no longer
    // valid.
    g.fog = std::make_unique<FogSettings>();
    g.fog->enabled = all ? 1 : 0;
    if (!all) return;
    g.fog->fogColour = colour;
    g.fog->fogStart = start;
    g.fog->fogEnd = end;
    return;
  }
  const bool add = !RLStrCmp(word, "obs_add", true);
  if (!add && RLStrCmp(word, "obs_rem", true)) return;
  int32_t id = 0;
  if (!g.obstaclesEnabled || RLScan(text, "%*s %d", &id) < 2) return;
  if (add) {
    res::ResRef target;
    // Id 0 and ids that cannot be resolved are ignored. Duplicates are not: adding an id twice
    // makes two links, and obs_rem takes away only the first match.
    if (id && target.set(res::ResourceId(id))) g.obstacles.pushBack(new ObjectLink(target));
    return;
  }
  LinkWalk walk(g.obstacles);
  while (ObjectLink* link = walk.next()) {
    if (link->handle.target() && link->handle.target()->id() == res::ResourceId(id)) {
      delete link;
      return;
    }
  }
}

// Sends text such as "name:26", the pack name and the low 16 bits of the id, to the peers still
// pending. Clearing the pending mask afterwards keeps them from being sent it again.
void ground::netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) {
  Net_Node* node = part ? part->netLink.node : nullptr;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  if (!node || !object.target() || !engine) return;
  char text[res::kPackNameSize + 16];
  RLFormatN(text, int(sizeof text), "%s:%d", engine->packName(object.target()->id()),
            int(object.target()->id() & 0xFFFF));
  const size_t length = std::strlen(text);
  auto entry = std::make_unique<Net_QEData>(uint32_t(length + 1), std::make_unique<Net_PeerMask>(Net_PeerMask{node->pending}));
  node->pending = 0;
  // The terminator is sent along because netUseCreateInfo refuses a record without one.
  entry->append(text, uint32_t(length + 1));
  node->postMessage(std::move(entry));
}

int32_t ground::netUseCreateInfo(Net_QEData* record, Net_Node* node) {
  if (!record || !node || !record->length()) return 0;
  const char* text = reinterpret_cast<const char*>(record->data());
  // The bytes come from the network, so a terminator must lie within the record before they are
  // scanned as a string.
  if (!std::memchr(text, 0, record->length())) {
    RLWarning("ground: create info without its end refused");
    return 0;
  }
  char packName[res::kPackNameSize] = {};
  int32_t index = 0;
  const res::ResourceId id = RLScan(text, "%63s:%d", packName, &index) == 2 ? registeredPackNode(packName, uint32_t(index) & 0xFFFF) : 0;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  res::ResourceNode* target = id && engine ? engine->findNode(id) : nullptr;
  GameObjectPart* part = gameObjectPart(target);
  if (!part || !part->instance) {
    RLWarning("ground: create info names no ground of a registered pack: %.80s", text);
    return 0;
  }
  res::ResRef handle;
  handle.setNode(target);
  GameRef::AddNet(handle, node);
  part->instance->instanceFlags |= GameTypeInstance::kRemote;
  node->flags |= 0x2;
  // Reports success only if the net node now refers to a game object, that is, if AddNet really
  // bound the two.
  return gameObjectPart(node->object.target()) ? 1 : 0;
}

// Binds the ground to a net node, creating one under the root if none is given. Does nothing
// without a root. Calling it again is harmless with the same node or with none, but a different
// node is fatal.
void ground::AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) {
  Net_Node* root = NetGame::instance().getRoot();
  if (!root || !part) return;
  Net_Node* held = part->netLink.node;
  if (held) {
    if (node && node != held) RLFatal("ground::AddNet mismatch in %08X", object.target() ? object.target()->id() : 0);
    return;
  }
  if (!node) {
    auto* created = new Net_DynamicNode;
    for (int i = 0; i < 3; ++i) created->addField(1);
    created->allocFields(1);
    root->addChild(created);
    // The root's reference keeps it; the link takes its own below.
    created->release();
    node = created;
  }
  part->netLink.attach(node);
  // The reference that belongs to the link; unbindNetNode gives it back.
  node->retain();
  node->object.setNode(object.target());
}

void ground::DelNet(const res::ResRef&, GameObjectPart* part) { unbindNetNode(part); }

// Undoes AddNet: the node forgets the object, the link lets go of the node, and the link's
// reference is released last because that may free the node. A node that has an owner is left
// bound and the answer is false.
bool unbindNetNode(GameObjectPart* part) {
  Net_Node* node = part ? part->netLink.node : nullptr;
  if (!node || node->owner) return false;
  node->object.release();
  part->netLink.detach();
  node->release();
  return true;
}

GameType* CreateGroundType(const char*, res::ResourceNode* owner) {
  auto* type = new ground;
  type->owner.setNode(owner);
  return type;
}

