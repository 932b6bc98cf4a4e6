#pragma once
// A car type dropped onto a flat ground of its own and stepped until it rests: what
// cardrive --settle prints and its test checks.
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game/ground_materials.h"
#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"

class car;
class GameType;
class Controller;
class NodePairLink;
class PhysicsNode;
class player;
struct CarInstance;

namespace cardrive {

// The file tables, the engine with the game and physics nodes, the physics world, the
// car constants and the vehicle kinds, and the working folder's "system.rpk" when there
// is one: what a tool needs before it makes cars.
void startCarWorld(res::ResourceEngine& engine);

// A game type node of its own under the engine's root for the kind, which the node owns.
void registerType(res::ResourceEngine& engine, GameType* type, res::ResRef& handle);

struct SettleReport {
  struct Wheel {
    float compression = 0;  // rest length minus length
    float expected = 0;     // m g / (n k)
    float load = 0;
  };
  std::vector<Wheel> wheels;
  float mass = 0;        // the body's, what the springs carry
  float loadRatio = 0;   // the sum of the tyre loads over m g
  float restTime = -1;   // below the world's sleep speeds since then; -1: never
};

class SettleScene {
public:
  // kFlat: a box floor with its top at y = 0. kMap: the ground's body alone, without a
  // shape, which the meshes of addMapMesh collide as (a map's meshes take the ground
  // body's surface and materials).
  enum class Floor { kFlat, kMap };
  // Needs the engine with the game and physics nodes installed and the physics world
  // started. The car's wheels hang `drop` metres above y = 0 at full droop.
  SettleScene(res::ResourceEngine& engine, const std::string& cfgPath, float drop = 0.05f,
              Floor floor = Floor::kFlat);
  ~SettleScene();
  SettleScene(const SettleScene&) = delete;
  SettleScene& operator=(const SettleScene&) = delete;

  // Steps for the time at the physics step and reports the state at its end.
  SettleReport settle(float seconds);
  CarInstance& instance() const { return *instance_; }
  car& type() const { return *type_; }
  // Another car of the same type on the ground, `x` metres to the side; the scene
  // keeps it until it goes.
  CarInstance* addCar(float x);
  // At a point of the ground (y above the resting height), turned by yaw about y.
  CarInstance* addCar(const Vec3& at, float yaw);
  const std::deque<res::ResRef>& otherObjects() const { return others_; }
  PhysicsNode* body() const;
  // The mass of the car's simulated body, with its wheels' shapes: what the springs carry.
  float bodyMass() const;
  // The flat floor's half size: room for the top-speed drive's 4 km and more.
  static constexpr float kFloorHalfSize = 10000;
  // Whether the scene's car is over the flat floor yet, short of its edge by a margin
  // that keeps every wheel on it (over a map's meshes, whose edge the scene does not
  // keep: always).
  bool overFloor() const;
  // Seats a player of its own in the car's driver seat (the ignition follows) and
  // answers its controller, whose steering axis is analog on a wheel of its own with a
  // force-feedback actuator. Without a car: the scene's first.
  Controller& seatDriver();
  Controller& seatDriver(CarInstance& c);
  // One game tick of every car: the control steps, the physics step with the drive
  // passes, the frame's input update and the animate passes.
  void tick(float dt);
  // The tick's own passes over every car, for timing them apart.
  void control(float dt);
  void animate(float dt);
  // Lifts the scene's car by one ulp of its height: the smallest change of the start.
  void nudgeStart();
  // A static triangle mesh of the ground's map, made as a map object's collision mesh:
  // x, y, z triples, three indices and one material of the floor's per triangle.
  void addMapMesh(std::span<const double> vertices, std::span<const int> indices, std::span<const int> materials);
  // Moves the scene's car by `offset` and turns it by yaw about y, before it is stepped.
  void moveStart(const Vec3& offset, float yaw);
  // A box on the ground (half sizes), which the cars can hit: static, or with a mass a
  // body of the ground's world that they can push.
  PhysicsNode* addWall(const Vec3& centre, const Vec3& halfSize, float mass = 0);
  // Sees every collision event the physics world sends to an object, before the
  // object gets it.
  std::function<void(const res::ResRef& target, uint32_t mask, const NodePairLink& pair)> eventTap;

private:
  class Host;
  bool atRest() const;
  CarInstance* placeCar(res::ResRef& handle, const Vec3& at, float yaw);

  res::ResourceEngine& engine_;
  std::unique_ptr<Host> host_;
  res::ResRef groundHandle_;
  PhysicsWorld ground_;
  ode_ext::WorldRef odeWorld_;
  ode_ext::SpaceRef space_;
  PhysicsNode* floor_ = nullptr;
  std::vector<PhysicsNode*> walls_;
  std::vector<ode_ext::MeshRef> meshes_;
  std::vector<ode_ext::GeomRef> meshGeoms_;
  GroundMaterials floorMaterials_;
  res::ResRef typeNode_;
  res::ResRef object_;
  std::deque<res::ResRef> others_;  // stays put as it grows
  std::vector<CarInstance*> otherCars_;
  car* type_ = nullptr;
  player* playerType_ = nullptr;
  res::ResRef playerTypeNode_;
  std::deque<res::ResRef> drivers_;
  float startHeight_ = 0;
  Floor floorKind_;
  CarInstance* instance_ = nullptr;
};

}  // namespace cardrive
