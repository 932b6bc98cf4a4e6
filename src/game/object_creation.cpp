/*
 * Makes the run-time nodes of game types, game objects and physics instances, and finds objects
 * their place in the world tree. Both object creators check the type handle, let newObject
 * register and load a bare node, then lock the type node and build the instance from its part.
 * Placement comes last, because it measures the physics children that building the instance may
 * have added. Physics creation goes from the inside out: the body, then the instance node around
 * it, then the body's link to its owner.
 */
#include "game/object_creation.h"

#include <cmath>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_object_data.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"

namespace {

// Moves beyond the node's depth that placeInWorldTree allows before it gives up.
constexpr int kPlacementMargin = 64;

// An empty handle and a node with id 0 pass; the callers deal with those cases themselves.
void checkTypeNode(const res::ResRef& type) {
  res::ResourceNode* node = type.target();
  if (node && node->id() != 0 && node->type() != res::RESTYPE_GAME)
    RLFatal("create: Wrong GameType! %s:0x%08X", res::ResourceEngine::current()->packName(node->id()), node->id());
}

// A run-time game object under the parent (asking for the parent's detail, or the one
// given, and loading the parent), loaded and counted, of the type.
GameInstanceNode* newObject(const res::ResRef& parent, const res::ResRef& type, float detail,
                            const char* name = nullptr) {
  auto* node = static_cast<GameInstanceNode*>(
      res::registerDynamic(parent.target(), res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, nullptr, 0, name));
  if (!node) return nullptr;
  if (res::ResourceNode* up = parent.target()) {
    node->requestDetail(detail != 0 ? detail : up->reqDetail);
    if (!up->loaded()) up->lock(0, res::LOCK_WAIT);
  }
  node->part().countLoaded(*res::ResourceEngine::current());
  node->orFlags(res::RIF_UPDATEABLE);
  res::setLoadedFull(node);
  node->part().typeRef.setNode(type.target());
  return node;
}

GameTypePart* lockedType(res::ResourceNode* typeNode) {
  if (!typeNode || typeNode->lock(res::LOCK_DEFAULT, res::LOCK_WAIT) < 0) return nullptr;
  return gameTypePart(typeNode);
}

// Counts the node itself: 0 for null, 1 for a root, 3 for a grandchild of the root.
int depthOf(const res::ResourceNode* node) {
  int depth = 0;
  for (; node; node = node->parent()) ++depth;
  return depth;
}

}  // namespace

GameTypeNode* createGameTypeNode(script::Class* scriptClass, res::ResourceId nodeId) {
  res::ResourceNode* node = nullptr;
  if (nodeId) {
    res::ResRef found;
    node = found.setTyped(nodeId, res::RESTYPE_GAME, 0);
    if (!gameTypePart(node)) return nullptr;
  } else {
    node = res::registerDynamic(GameWorld::instance().gameTypeRoot().target(), res::RESTYPE_GAME,
                                res::RIF_PARENTCOMPATIBLE, nullptr, 0, "_gametype");
    if (!node) return nullptr;
  }
  res::setLoadedFull(node);
  gameTypePart(node)->scriptClass = scriptClass;
  return static_cast<GameTypeNode*>(node);
}

GameInstanceNode* createNativeGameInstance(const res::ResRef& parent, const res::ResRef& type,
                                           script::Ref scriptObject, const char* creationData) {
  checkTypeNode(type);
  // Tested before newObject, so a call without a type leaves no node behind.
  if (!type.target() || type.target()->id() == 0) return nullptr;
  GameInstanceNode* node = newObject(parent, type, 0);
  if (!node) return nullptr;
  GameTypePart* kind = lockedType(type.target());
  // A type that can't be locked leaves a loaded object with no instance, which also skips
  // placeInWorldTree; createGameInstance treats the same case as fatal.
  if (!kind) return node;
  node->detailScale = kind->lodAmp;
  node->detailBias = kind->lodBias;
  res::ResRef handle;
  handle.setNode(node);
  GameObjectPart& part = node->part();
  if (kind->gameType) part.instance = kind->gameType->createInstance(handle, creationData);
  // The script object is handed to the node before instanceCreated, so the kind's callback runs
  // with it in place.
  node->keepScriptObject(scriptObject);
  if (kind->gameType) kind->gameType->instanceCreated(part.instance);
  res::setLoadedFull(node);
  placeInWorldTree(node);
  return node;
}

GameInstanceNode* createGameInstance(const res::ResRef& parent, const res::ResRef& type, const char* creationData,
                                     const char* name, float detail) {
  checkTypeNode(type);
  if (!parent.target() || parent.target()->id() == 0) return nullptr;
  GameInstanceNode* node = newObject(parent, type, detail, name);
  res::ResourceNode* typeNode = type.target();
  // Without a type the object is returned here, loaded but with neither an instance nor computed
  // bounds.
  if (!node || !typeNode || typeNode->id() == 0) return node;
  GameTypePart* kind = lockedType(typeNode);
  if (!kind) RLFatal("Error locking gametype %d!", int(typeNode->id()));
  if (!kind->gameType && !kind->scriptClass)
    RLFatal("create: Undefined GameType Constructor! %08X (%s)", typeNode->id(), typeNode->name());
  node->construct(*kind, creationData);
  node->enterWorld(*kind);
  res::setLoadedFull(node);
  placeInWorldTree(node);
  return node;
}

void placeInWorldTree(res::ResourceNode* node) {
  computeChildBounds(node);
  // Taken before the loop, as a move can change the depth. A node three deep gets 3 + 64 = 67
  // moves; the warning comes when the 68th call still reports one.
  const int limit = depthOf(node) + kPlacementMargin;
  for (int moves = 0; updateSpatialParent(node) != 0; ++moves) {
    if (moves == limit) {
      RLWarning("Node %08X: its place in the world tree did not settle after %d moves", node->id(), limit);
      return;
    }
  }
}

PhysicsInstanceNode* createPhysicsInstance(const res::ResRef& parent, int32_t, PhysicsNode* physicsNode,
                                           const char* name) {
  auto* node = static_cast<PhysicsInstanceNode*>(
      res::registerDynamic(parent.target(), res::INSTANCE_PHYSICS, res::RIF_INSTANCE, nullptr, 0, name));
  if (!node) return nullptr;
  ++gameObjectFigures().physicsInstancesCreated;
  node->orFlags(res::RIF_UPDATEABLE);
  res::setLoadedFull(node);
  node->setPhysicsNode(physicsNode);
  if (physicsNode) physicsInstanceBounds(*node, *physicsNode);
  return node;
}

void physicsInstanceBounds(PhysicsInstanceNode& instance, const PhysicsNode& body) {
  const PhysicsType* type = body.type.type;
  if (!type) return;
  const ShapeRecord* shape = type->shape();
  if (!shape) {
    instance.bounds.setCentreExtent(body.position, 0);
    return;
  }
  // Turning a sphere changes nothing, so only boxes and shapes with a dims[0] of 0 go on to the
  // rotated box below.
  if (shape->kind != kShapeBox && shape->dims[0] != 0) {
    instance.bounds.setCentreExtent(body.position, shape->boundingRadius);
    return;
  }
  // A box carries its half sizes in dims; the other shapes that get this far have theirs in
  // halfExtents.
  const float h[3] = {shape->kind == kShapeBox ? shape->dims[0] : shape->halfExtents.x,
                      shape->kind == kShapeBox ? shape->dims[1] : shape->halfExtents.y,
                      shape->kind == kShapeBox ? shape->dims[2] : shape->halfExtents.z};
  float e[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = 0;
    // Row i of the rotation says how far each half size reaches along world axis i, and absolute
    // values keep opposite signs from cancelling. Half sizes 2, 1, 1 turned 90 degrees about z
    // give 1, 2, 1; turned 45 degrees, x gets 2 * 0.707 + 1 * 0.707 = 2.12.
    for (int j = 0; j < 3; ++j) e[i] += std::fabs(h[j] * body.rotation.m[i][j]);
  }
  instance.bounds.setBox(body.position, Vec3::make(e[0], e[1], e[2]));
}

namespace PhysicsRef {

PhysicsNode* create(res::ResRef& handle, const res::ResRef& owner, PhysicsType* type, const Vec3& position,
                    const Mat34& rotation, const char* name, float, float) {
  if (!owner.target() || !type) return nullptr;
  PhysicsNode* body = PhysicsNode::createLoose(PhysicsWorld::instance(), type, position, &rotation);
  PhysicsInstanceNode* instance = createPhysicsInstance(owner, 0, body, name);
  if (!instance) {
    // No instance took the body, so it has to be destroyed here; the caller gets null and could
    // not do it.
    PhysicsWorld::instance().DestroyNode(body);
    return nullptr;
  }
  handle.setNode(instance);
  // The owner is the game object, not the physics instance; setPose queues this owner when the
  // body moves.
  body->owner.setNode(owner.target());
  if (instance->flags() & res::RIF_UNREPRODUCABLE) res::ResourceEngine::current()->requestUpdate(instance, 1);
  return body;
}

PhysicsHost::Ground groundOf(const res::ResRef& parent) {
  res::ResRef root;
  PhysicsHost::Ground ground;
  if (!parent.getWTRoot(root) || !PhysicsWorld::host().groundOf(root, ground)) return {};
  if (!ode_ext::alive(ground.space) || !ode_ext::alive(ground.odeWorld)) return {};
  return ground;
}

int setPose(const res::ResRef& handle, const Vec3& position, const Mat34& rotation) {
  constexpr float kUnchanged = 1e-8f;
  PhysicsNode* node = physicsNodeOf(handle);
  if (!node) return 0;
  // Both limits are on squares, so 1e-8 means a distance of 0.0001: a shift of 0.00005 gives
  // 2.5e-9 and is ignored. The cached pose stays as it was, so small steps add up until one
  // passes.
  if (lengthSq(position - node->position) < kUnchanged && rotation.distanceSq(node->rotation) < kUnchanged) return 0;
  if (!ode_ext::alive(node->geom)) return 1;
  Mat34 turn = rotation;
  // The fourth column is cleared in a copy, so the translation reaches teleport through position
  // alone.
  for (auto& row : turn.m) row[3] = 0;
  const bool withBody = ode_ext::alive(node->teleport(position, turn));
  res::ResourceNode* instance = handle.target();
  if (!(instance->flags() & res::RIF_IN_UPDATE_QUEUE)) res::touchTrackedNode(instance, 0);
  if (withBody) queueMovedObject(node->owner);
  return 1;
}

}  // namespace PhysicsRef
