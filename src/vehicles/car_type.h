#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "vehicles/part_type.h"

struct CarInstance;
class PhysicsNode;

// Car flags.
constexpr uint32_t kCarOwnParams = 0x1;  // instances copy the CarParams
constexpr uint32_t kCarNotify = 0x2;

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
  // Places the "wheelbone", "hub" and "a_arm" nodes from the suspension state when the
  // suspension moved or a wheel turned (car_wheel_poses.cpp); clears both flags.
  void updateWheelPoses(CarInstance& instance);
  // After every seat entry, exit and move: the owner and team are the first occupant's,
  // and the ignition is on while the driver seat has an occupant.
  void updateSeatOwner(CarInstance& instance) const;
  // Event kind 16 runs a car command (car_commands.cpp); the part takes the others.
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  // The factory state as far as the running simulation allows (car_repair.cpp); notify
  // sends "repair 1" to every added part. The replayed repair lets the script put
  // missing parts back first and always notifies.
  void repair(CarInstance& instance, int32_t notify);
  void replayRepair(CarInstance& instance);
  // The replay (car_replay.cpp): the car's frames and records.
  int32_t replaySave(ResourceDataFile* stream, ReplayObject* replay) override;
  int32_t replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t length) override;
  int32_t replayRegister(GameTypeInstance* instance) override;
  int32_t replayAttach(GameTypeInstance* instance, ReplayObject* replay) override;
  int32_t replayCreate(ReplayObject* replay) override;
  // A wheel mount in the car body's frame moved into car_root's: the two frames share the
  // rotation, so only the root's offset turns.
  static Vec3 mountOnCarRoot(const PhysicsNode& carRoot, const PhysicsNode& root, const Vec3& mountInCar);
  // Default sounds, the part's finishing, brake scaling.
  void finishLoad() override;

  // The camera options of the configuration, where it has them.
  void readCameraOptions();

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

// Puts the two vehicle factories into the kind table.
void registerVehicleKinds();
