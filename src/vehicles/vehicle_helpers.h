#pragma once
// Helpers that several of the vehicle sources share. Only sources include it; the helpers
// keep the internal linkage of their file-local copies, as other libraries have helpers
// of these names.
#include <cmath>
#include <cstdint>

#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_type.h"
#include "physics/physics_world.h"
#include "physics/vector_helpers.h"
#include "platform/math.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "vehicles/vehicle_instances.h"

// Where the ids of nodes made at run time begin.
constexpr res::ResourceId kFirstDynamicId = 0xFFFF0000u;

// A node by id; null for 0 or an id without a node.
static inline res::ResourceNode* nodeById(int32_t id, uint32_t type = 0) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  return id && engine ? engine->findNode(res::ResourceId(id), type) : nullptr;
}

// The id of the node a handle designates, also written to the optional out-handle.
static inline uint32_t answerNode(res::ResourceNode* node, void* out) {
  if (out) static_cast<res::ResRef*>(out)->setNode(node);
  return node ? node->id() : 0;
}

static inline PhysicsNode* topBody(const CarInstance& c) {
  PhysicsNode* root = c.rootNode.get();
  return root ? root->topBodyOwner() : nullptr;
}

// The inverse mass of the node's body, 0 without one.
static inline float inverseMassOf(const PhysicsNode* node) {
  return node && node->type.type ? node->type.type->inverseMass : 0;
}

static inline void releaseShape(PhysicsTypeRef& shape) {
  if (PhysicsType* type = shape.type) {
    shape.release();
    PhysicsWorld::ReleaseType(type);
  }
}

static inline PhysicsWorld& physicsWorld() { return PhysicsWorld::instance(); }

static inline ode_ext::Vector toVector(const Vec3& v) { return {v.x, v.y, v.z}; }

static inline bool allFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
