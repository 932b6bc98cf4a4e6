#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "vehicles/part_type.h"

struct CarInstance;
class PhysicsNode;
class Net_QEData;
struct CarCollisionMessage;
namespace car_info {
struct WheelSummaryBlock;
}

// Car flags.
constexpr uint32_t kCarOwnParams = 0x1;  // instances copy the CarParams
constexpr uint32_t kCarNotify = 0x2;

// One impact on a car's body as its collision damage works it out: the impulse (the
// strength times the damage multiplier), the car's side, the point (world and main
// body frame), the dent's depth, radius and vector (main body frame).
struct CarImpact {
  float strength = 0, impulse = 0;
  int32_t side = -1;
  Vec3 world{}, point{}, dentVector{}, worldDent{};
  PhysicsNode* body = nullptr;
  float depth = 0, radius = 0;
};

// The kind "car": a part with wheels, an engine and drivetrain, a cockpit and cameras.
class car : public part {
public:
  car();
  ~car() override;

  // Defaults, the .cfg lines, finishLoad.
  void loadType() override;
  void unloadType() override;
  void setDefaults();
  const CfgKeyword* keywords() const override;
  // Car instances (car_instance.cpp): the part's instance with the wheels, their
  // suspension links and visual nodes, asleep.
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t force) override;
  // The control step (car_control.cpp): the seat's player's controller into the
  // pedals, steering and gears, the gearbox, the assists and the steering placement.
  void control(GameTypeInstance* instance, float dt) override;
  // Turns the wheels to the instance's steering.
  void applySteering(CarInstance& instance) const;
  void drive(GameTypeInstance* instance, float dt) override;
  void animate(GameTypeInstance* instance, float dt) override;
  // The level of detail of the car and its added parts for a viewing distance, once all
  // their render types of that level are loaded (car_lod.cpp); answers 0.
  int32_t selectDetail(GameTypeInstance* instance, float* low, float* high, float value) override;
  // Places the "wheelbone", "hub" and "a_arm" nodes from the suspension state when the
  // suspension moved or a wheel turned (car_wheel_poses.cpp); clears both flags.
  void updateWheelPoses(CarInstance& instance);
  // After every seat entry, exit and move: the owner and team are the first occupant's,
  // and the ignition is on while the driver seat has an occupant.
  void updateSeatOwner(CarInstance& instance) const;
  // Event kind 16 runs a car command (car_commands.cpp); collisions, text damage,
  // touches, timers, impact reports, camera intrusion and peer messages are the car's
  // events (car_events.cpp); the part takes the others.
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  int32_t runCommand(CarInstance& instance, const char* text);
  // The factory state as far as the running simulation allows (car_repair.cpp); notify
  // sends "repair 1" to every added part. The replayed repair lets the script put
  // missing parts back first and always notifies.
  void repair(CarInstance& instance, int32_t notify);
  void replayRepair(CarInstance& instance);
  // Between the script's "replaceMissingParts" and "postRepair" (when the car has a
  // script object): the command "repair 1", or the repair itself.
  void scriptedRepair(CarInstance& instance, bool byCommand);
  // The replay (car_replay.cpp): the car's frames and records.
  int32_t replaySave(ResourceDataFile* stream, ReplayObject* replay) override;
  int32_t replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t length) override;
  int32_t replayRegister(GameTypeInstance* instance) override;
  int32_t replayAttach(GameTypeInstance* instance, ReplayObject* replay) override;
  int32_t replayCreate(ReplayObject* replay) override;
  // A wheel mount in the car body's frame moved into car_root's: the two frames share the
  // rotation, so only the root's offset turns.
  static Vec3 mountOnCarRoot(const PhysicsNode& carRoot, const PhysicsNode& root, const Vec3& mountInCar);
  // The network state (car_net.cpp): the node of kind 35 with its 20 fields, the
  // owner's samples out and a remote car's in, the create record.
  void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) override;
  // The remote copy that the script makes for the record's id ("netForId"), placed and
  // bound to the peer's node: 1, or 0 with the node left unbound.
  int32_t netUseCreateInfo(Net_QEData* record, Net_Node* node) override;
  void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) override;
  void DelNet(const res::ResRef& object, GameObjectPart* part) override;
  void netPack(const res::ResRef& object, GameObjectPart* part) override;
  // Default sounds, the part's finishing, brake scaling.
  void finishLoad() override;
  // The car's information kinds (car_queries.cpp, kinds in car_queries.h).
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  // setState settles the car on its wheels over the plane through the given position;
  // setParent moves its bodies between the grounds' worlds (car_state.cpp).
  void setState(const res::ResRef& object, const TypedArgs* state) override;
  void setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous) override;
  // The body dents, displaced wheels, bent slots, moved cockpit points, broken lamps,
  // lost integrity and engine smoke of an impact (car_damage.cpp).
  int32_t collisionDamage(GameTypeInstance* instance, NodePairLink* contact, float strength, int32_t selector,
                          int32_t side) override;

  // The camera options of the configuration, where it has them.
  void readCameraOptions();

private:
  uint32_t positionInfo(CarInstance& instance, Vec3* out) const;
  uint32_t headingInfo(CarInstance& instance, Vec3* out) const;
  uint32_t freeSeats(const CarInstance& instance) const;
  static int32_t controlValue(const CarInstance& instance, int32_t id);
  uint32_t viewCameraInfo(CarInstance& instance, res::ResRef* out) const;
  uint32_t slotBodyInfo(CarInstance& instance, SlotQuery* query);
  uint32_t cameraCount(const CarInstance& instance, int32_t n) const;
  uint32_t driveLayout() const;
  uint32_t wheelSummary(CarInstance& instance, car_info::WheelSummaryBlock* out) const;
  uint32_t colourInfo(CarInstance& instance, void* out);
  uint32_t wheelGeometry(int32_t kind, float* out) const;
  static uint32_t recentlyHit(const CarInstance& instance);
  // setState's steps: the front wheels' share of the weight, a wheel's static load, the
  // body pose that sets the loaded wheels on the plane (the angles corrected in place),
  // the pose written (whether it changed), the controls and the wheel links at rest.
  float frontShare(const CarInstance& instance) const;
  float staticLoad(const CarInstance& instance, int32_t wheel, float share) const;
  Vec3 settledPosition(CarInstance& instance, const Vec3& at, Vec3& ypr, float extraPitch, float share) const;
  bool placeBody(CarInstance& instance, const Vec3& position, const Mat34& rotation) const;
  void giveVelocities(CarInstance& instance, PhysicsNode& top, const Vec3& linear, const Vec3& angular) const;
  void resetControls(CarInstance& instance, float steering);
  void settleWheelStates(CarInstance& instance, float wheelTurn, float extraPitch, float share, bool moved);
  // collisionDamage's steps (car_damage.cpp).
  void dentBody(CarInstance& instance, NodePairLink& contact, CarImpact& hit, int32_t selector, bool indirect);
  void showHit(CarInstance& instance, const NodePairLink& contact, const CarImpact& hit);
  void displaceWheels(CarInstance& instance, const CarImpact& hit);
  void dentSlots(CarInstance& instance, NodePairLink& contact, const CarImpact& hit);
  void moveCockpit(CarInstance& instance, const CarImpact& hit);
  void breakLamps(CarInstance& instance, const CarImpact& hit);
  void loseIntegrity(CarInstance& instance, float impulse);
  // The wreck sound and a push up by the body's weight in newtons per unit gravity.
  void wreck(CarInstance& instance);
  // The events (car_events.cpp).
  int32_t collisionEvent(CarInstance& instance, NodePairLink& contact);
  void textDamageEvent(CarInstance& instance, const char* text);
  void touchEvent(CarInstance& instance, const NodePairLink& touch);
  bool seatViews(const CarInstance& instance, int32_t camera) const;
  int32_t timerEvent(CarInstance& instance, intptr_t id);
  void visibilityTimer(CarInstance& instance);
  int32_t peerEvent(CarInstance& instance, Net_QEData& message);
  void peerCollision(CarInstance& instance, const CarCollisionMessage& message);

public:

  float cameraLookAhead = 0, cameraGoBehind = 0, cameraGoAbove = 0;
  float cameraDistance = 0;
  float cameraFov = 1;
  float steerHelp[6] = {1, 10, 1, 0, 3.15f, 0.01f};
  float steerSpeed[3] = {50, 0.75f, 1};
  float velFactor[2] = {};
  float pitchBand[2] = {};
  float rollBand[3] = {};
  float pitchGain = 0;
  float rollGain = 0;
  float extraGain = 0;
  Vec3 turn{};
  int32_t materialCount = 1;
  MaterialDef materials[kMaxMaterials];
  int32_t seatCount = 0;
  int32_t driverSeat = -1;
  SeatDef seats[kMaxSeats];
  char gearLetters[12] = "N123456R";
  OsdItem osdItems[kMaxOsdItems];
  int32_t osdItemCount = 0;
  Vec3 centre{};
  Vec3 rootPosition{};
  float mass = -1;
  res::ResRef tyreSounds[4];
  res::ResRef furtherSounds[2];
  int32_t wheelCount = 0;
  WheelDef wheels[kMaxWheels];
  int32_t carWingCount = 0;
  WingDef carWings[kMaxCarWings];
  std::unique_ptr<CarParams> params;
  uint32_t carFlags = 0;
  TyreTable defaultTyre;
  std::string aiInfo;
  res::ResRef dirtTexture;
  int32_t dirtTextureCount = 0;
  std::unique_ptr<res::ResRef[]> dirtTextures;
};

// The factory of the kind "car".
GameType* CreateCarType(const char* text, res::ResourceNode* owner);

// Puts the two vehicle factories into the kind table and the car classes' natives
// into the game package.
void registerVehicleKinds();
