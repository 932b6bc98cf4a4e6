#pragma once
#include <cstdint>

#include "physics/physics_host.h"
#include "platform/math.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class GameInstanceNode;
class GameTypeNode;
class PhysicsInstanceNode;
class PhysicsNode;
class PhysicsType;
namespace script {
class Class;
class JavaMachine;
}

// The run-time creation of game types, game objects and physics instances (see
// resources/node_creation.h for the rules all creation shares). Game objects made here
// are loaded run-time objects (RIF_UPDATEABLE, never unloaded by the budgets) with
// flags RIF_INSTANCE | RIF_OBJECT; a type handle whose target is no game type is fatal:
// "create: Wrong GameType! %s:0x%08X".

// With a node id: that game type (null when the id names none) gets the class; else a
// new one "_gametype" under the game world's game-type root. Loaded.
GameTypeNode* createGameTypeNode(script::Class* scriptClass, res::ResourceId nodeId);
// The type node made for a script class on its first native instance (or type
// construction), kept per class for the machine's run.
const res::ResRef& classTypeNode(script::JavaMachine& machine, script::Class* cls);
// A native kind's object asked for by a script: the kind makes the instance, the script
// object is the one given. Null without a type.
GameInstanceNode* createNativeGameInstance(const res::ResRef& parent, const res::ResRef& type,
                                           script::Ref scriptObject, const char* creationData);
// An object of a native or a script type (null without a parent) with the name (none
// for null); an empty type handle gives a loaded object without instance. detail 0
// takes the parent's.
GameInstanceNode* createGameInstance(const res::ResRef& parent, const res::ResRef& type, const char* creationData,
                                     const char* name, float detail);
// A loaded physics instance of that name bound to the body node, its bounds from the
// node's shape.
PhysicsInstanceNode* createPhysicsInstance(const res::ResRef& parent, int32_t ignored, PhysicsNode* physicsNode,
                                           const char* name);
// The bounds a physics instance takes from its body node: unchanged without a type; a
// sphere of radius 0 without shape data; for a box (or a shape of size 0) the
// world-axis box around the rotated half sizes; else a sphere of the bounding radius.
void physicsInstanceBounds(PhysicsInstanceNode& instance, const PhysicsNode& body);
// The object's bounds around its physics children, then its place in the world tree,
// moved until it stays (at most the depth of the tree and a margin, else a warning).
void placeInWorldTree(res::ResourceNode* node);

namespace PhysicsRef {
// A body node of the type at the pose (owned by the owner's object) inside a new
// physics instance under the owner; the handle points at the instance. Null without an
// owner or a type. The two factors are not read.
PhysicsNode* create(res::ResRef& handle, const res::ResRef& owner, PhysicsType* type, const Vec3& position,
                    const Mat34& rotation, const char* name, float factorA, float factorB);
// The collision space and ODE world of the ground that is the parent's world-tree
// root, where a new body of the parent's belongs; none outside any ground.
PhysicsHost::Ground groundOf(const res::ResRef& parent);
// Teleports the body of the physics instance (PhysicsNode::teleport): the instance is
// queued for its update and, with a body, the owner for re-sorting. 0 when the handle
// names no body or the pose is the cached one (squared differences below 1e-8), else 1.
int setPose(const res::ResRef& handle, const Vec3& position, const Mat34& rotation);
}  // namespace PhysicsRef
