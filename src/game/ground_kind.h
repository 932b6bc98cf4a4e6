#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "game/game_object_data.h"
#include "game/game_type.h"
#include "game/ground_materials.h"
#include "physics/ode_ext.h"
#include "physics/physics_type.h"
#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

class PhysicsWorld;
namespace res {
class ResourcePack;
}

// The event kinds a ground takes for itself: pair events with a value, and commands.
constexpr uint32_t kGroundEvents = 0x4 | 0x10;

// A loaded map: its static geometry with render instance and collision body, its
// materials, fog and obstacles, and a simulation world of its own (an ODE world and
// space, registered with the physics world as a further world).
struct GroundInstance : GameTypeInstance, GroundMeshes {
  GroundInstance();
  ~GroundInstance() override;

  ode_ext::SpaceRef collisionSpace() override { return odeSpace; }
  void countMesh(ode_ext::GeomRef mesh) override;
  // The meshes that the map built into the space leave it, so that its destruction
  // leaves them to their objects.
  void detachMeshes();

  res::ResRef bodyRef;
  res::ResourcePack* pack = nullptr;
  PhysicsTypeRef groundType;
  res::ResRef renderTypeRef;
  res::ResRef renderTypeCopy;
  res::ResRef renderRef;
  GroundMaterials materials;
  std::unique_ptr<FogSettings> fog;
  int32_t obstaclesEnabled = 0;
  float groundFriction = 1.0f;
  IntrusiveList obstacles;
  ode_ext::WorldRef odeWorld;
  ode_ext::SpaceRef odeSpace;
  std::unique_ptr<PhysicsWorld> physics;
  int32_t fullyLoaded = 0;
  // The map's parts, and how many of them are loaded.
  int32_t totalParts = 0;
  int32_t loadedParts = 0;
  MapInfo mapInfo;
  std::vector<ode_ext::GeomRef> meshes;
};

// The kind "ground".
class ground : public GameType {
public:
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  const res::ResRef* collide(GameTypeInstance* instance) override;
  void control(GameTypeInstance*, float) override {}
  void drive(GameTypeInstance*, float) override {}
  void animate(GameTypeInstance*, float) override {}
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  // "pack:index" of the ground's node, with its zero, to the object's network node.
  void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) override;
  // Binds the network node to the ground that a peer's create info names; only a
  // ground of a pack registered here, and only a text that ends inside the record.
  int32_t netUseCreateInfo(Net_QEData* record, Net_Node* node) override;
  void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) override;
  void DelNet(const res::ResRef& object, GameObjectPart* part) override;

  // Empties the material table and reads the buffer's keyword lines; answers 1.
  static int32_t loadSCM(GroundInstance& instance, const char* buffer, int32_t length);
  // The ground commands: fog, obs_add, obs_rem.
  static void command(GroundInstance& instance, const char* text);
};

// Info kind 74: out holds a FogSettings pointer. A record is taken over (the one the
// ground holds changes nothing) and 0 answered; without one the ground's record is
// written there and 1 answered when it has one, else 0.
constexpr int32_t kInfoFog = 74;

GameType* CreateGroundType(const char* text, res::ResourceNode* owner);
// The kinds' shared unbinding from the network: the object's network node, unless a
// peer owns it, lets the object go and is released; answers whether it was.
bool unbindNetNode(GameObjectPart* part);
