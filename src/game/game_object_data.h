#pragma once
#include <cstdint>

#include "physics/ode_ext.h"

class GameObjectPart;
class GameInstanceNode;
struct CollisionMesh;

// What a game object's data build (embedded node entries, "RSD" settings, collision
// meshes, polygon groups, map information, extents and a preloaded range of the pack
// file), and the figures they are counted in.
//
// Collision meshes are built as static triangle meshes only for the objects of a map
// whose map object is a loaded ground (its type is the node kGroundTypeId) and whose
// instance offers GroundMeshes: the mesh goes into the ground's collision space, in
// collision group 0.

constexpr uint32_t kGroundTypeId = 0x35;

// What a ground instance offers to the collision meshes of its map.
class GroundMeshes {
public:
  virtual ~GroundMeshes() = default;
  // The space the map's static meshes are made in.
  virtual ode_ext::SpaceRef collisionSpace() = 0;
  // One more mesh of the map, made in that space: the ground takes it out of the space
  // before the space goes, as the mesh is its object's to destroy.
  virtual void countMesh(ode_ext::GeomRef mesh) = 0;
};

// The map information of the last "MNFO" chunk read, until the ground takes it over.
struct MapInfo {
  int32_t values[5] = {};
};
MapInfo& pendingMapInfo();
// Hands the pending information over and clears it.
MapInfo takePendingMapInfo();

struct GameObjectFigures {
  uint32_t physicsInstancesCreated = 0;
  uint32_t renderInstancesCreated = 0;
  uint32_t collisionMeshes = 0;
  uint64_t collisionMemory = 0;
  uint64_t polygonMemory = 0;
};
GameObjectFigures& gameObjectFigures();

// Called by the object's load; nothing without data or without a pack of the node's id.
void readGameObjectData(GameObjectPart& part, GameInstanceNode& node, const uint8_t* data, uint32_t length);
// Destroys the shape and its mesh data and frees the arrays (when a shape exists).
void releaseCollisionMesh(CollisionMesh& collision);
