#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "game/game_type.h"
#include "physics/ode_ext.h"
#include "physics/physics_link.h"
#include "physics/spring.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "vehicles/buck_entry.h"
#include "vehicles/car_particles.h"
#include "vehicles/vehicle_records.h"
#include "vehicles/net_interp.h"
#include "vehicles/vehicle_shared.h"
#include "vehicles/wheel_state.h"

namespace res {
class EndEffector;
}

// Status flags of part and car instances.
constexpr uint32_t kStatusAtRest = 0x1;
constexpr uint32_t kStatusWoken = 0x2;
constexpr uint32_t kStatusStopped = 0x4;
constexpr uint32_t kStatusNoDamage = 0x400;
constexpr uint32_t kStatusHasDriverSeat = 0x4000;
// The same bit: a car with a driver seat or an engine model has an engine that runs.
constexpr uint32_t kStatusEnginePresent = kStatusHasDriverSeat;
constexpr uint32_t kStatusSuspensionMoved = 0x100000;
constexpr uint32_t kStatusWheelSpinChanged = 0x200000;
constexpr uint32_t kStatusNoImpactDamage = 0x8000000;
constexpr uint32_t kStatusSetFromOutside = 0x20000000;
// Set and cleared by the car's commands.
constexpr uint32_t kStatusAutoClutch = 0x40;
constexpr uint32_t kStatusAbs = 0x80;
constexpr uint32_t kStatusAsr = 0x100;
constexpr uint32_t kStatusNoSteerHelp = 0x800;
constexpr uint32_t kStatusHandbrakeClutch = 0x1000;
constexpr uint32_t kStatusBrakeClutch = 0x8000;
constexpr uint32_t kStatusLinkedChanged = 0x80000;
constexpr uint32_t kStatusUpdateVariables = 0x800000;
constexpr uint32_t kStatusEsp = 0x4000000;
// The same bit: a ghost car takes no impact damage.
constexpr uint32_t kStatusGhost = kStatusNoImpactDamage;
constexpr uint32_t kStatusHibernated = 0x80000000;
constexpr uint32_t kCarStartStatus = 0x10000060;

// PartSlot flags.
constexpr uint32_t kSlotOnParent = 0x1;
constexpr uint32_t kSlotHoldsChild = 0x2;
constexpr uint32_t kSlotJoinPending = 0x4;
constexpr uint32_t kSlotDetachRequested = 0x8;
constexpr uint32_t kSlotDisabled = 0x10;
constexpr uint32_t kSlotDeformed = 0x20;
constexpr uint32_t kSlotLocked = 0x40;  // only together with kSlotDisabled

// The physics joint of a hinged slot pair, made from the parent slot's FlapDef.
struct PartJoint {
  const FlapDef* flap = nullptr;
  ode_ext::JointRef joint;
  // Where the part's tree collided before it joined the parent's space.
  ode_ext::SpaceRef ownSpace;
};

// One slot of a part object, for the SlotDef at the same place in the type's list.
struct PartSlot {
  // The part on the other side (the parent with kSlotOnParent, the child with
  // kSlotHoldsChild) and its slot id there.
  res::ResRef other;
  int32_t otherSlotId = 0;
  uint32_t flags = 0;
  // The physics instance of the body the slot sits on.
  res::ResRef body;
  int32_t jointMode = 0;
  // On the parent side of a hinged pair.
  std::unique_ptr<PartJoint> joint;
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
  // The checked handle that "add_mslot" gave the vehicle; 0 when none.
  uint32_t handle = 0;
};

// The record of getInfo kind 47: the slot id in; the body the slot sits on out, and
// for a skinned bone its reference, position and orientation.
struct SlotQuery {
  int32_t slotId = 0;
  res::ResRef body;
  res::ResRef reference;
  Vec3 position{};
  Vec3 orientation{};
};
constexpr int32_t kInfoSlotBody = 47;

// An object that the command "add_part" added to a part.
struct AddedPart : IntrusiveListNode {
  res::ResRef object;
};

// installState values.
constexpr int32_t kPartInstalled = 1;
constexpr int32_t kPartRemoved = 2;
constexpr int32_t kPartLoose = 3;

// PartInstance flags.
constexpr uint32_t kPartDamageFrozen = 0x8000000;

// The run-time record of a part object. The object node is `object` of the base.
struct PartInstance : GameTypeInstance {
  uint32_t status = 0;
  // The compound "part_comp" of a multi-body part, or the "click" of a part without
  // bodies; the main body's instance (the slots belong to it); the click body's.
  res::ResRef physicsRoot;
  res::ResRef bodyInstance;
  res::ResRef clickInstance;
  // The render instances of the visible bodies and the BodyDef index of each (-1 free).
  std::unique_ptr<res::ResRef[]> renderInstances;
  std::unique_ptr<int32_t[]> renderBodyIndex;
  int32_t renderCapacity = 0;
  int32_t renderCount = 0;
  int32_t colourIndex = 0;
  int32_t installState = 0;
  res::ResRef pendingParent;
  uint32_t flags = 0;
  int32_t joinedSlots = 0;
  std::unique_ptr<PartSlot[]> slots;
  int32_t slotCount = 0;
  // The part's texture, meshes and extra render types: the type's until replaced.
  res::ResRef texture;
  std::unique_ptr<res::ResRef[]> meshes;
  int32_t meshCount = 0;
  std::unique_ptr<res::ResRef[]> renderTypes;
  int32_t renderTypeCount = 0;
  // The colour of tinted bodies without a colour list.
  float tintGreen = 1.0f;
  float tintBlue = 0;
  res::ResourceId ownerId = 0;
  uint32_t damageGroup = 0;
  float integrity = 1.0f;
  float wear = 0;
  float damageScale = 1;
  // The root object the part belongs to; the part itself while loose.
  res::ResRef vehicle;
  int32_t mountSlotType = 0;
  IntrusiveList addedParts;  // of AddedPart, owned
  // The body with the type's steer index and its physics instance "steer", which the
  // bodies that turn with the steering follow.
  NodeLink steerBody;
  res::ResRef steerInstance;
  // The creation position and the creation rotation's Y axis: the reference plane.
  Vec3 refPoint{};
  Vec3 refNormal{0, 1, 0};
  float sfxLevel = 1.0f;
  float sfxPitch = 1.0f;
  int32_t lodIndex = 0;
  uint32_t lodMask = 0xFFFFFFFFu;
  // The checked handle that "add_part" texts carry; 0 until one is sent.
  uint32_t handle = 0;
  // The id of the replay object that records or plays the part; 0 for none.
  int32_t replayId = 0;
  // The replay time up to which the car's records were played.
  float replayPlayedTime = 0;

  ~PartInstance() override { addedParts.release(); }
};

// An end-effector target of a seat's figure. The record belongs to the figure's render
// node and goes with it, so it is only used after the live figure confirms it.
struct EffectorTarget {
  res::ResRef figure;
  res::EndEffector* record = nullptr;
};
// The places of the two downforce factors among `aiAssist`.
constexpr int kAiFrontDownforce = 5, kAiRearDownforce = 6;
constexpr int kFigureChains = 7;
constexpr int kFigureTargets = 13;

// One seat of a car.
constexpr int kSeatAttachments = 64;
struct SeatState {
  res::ResRef occupant, camera, figure, viewCamera, viewport, osd;
  int32_t autopilot = 0;
  int32_t viewCameraIndex = -1;
  res::ResRef figureSecond, figureFirst;
  float figureDistance = 0.56f;
  // Game objects made for the seat's view; destroyed when the view is dropped.
  res::ResRef attachments[kSeatAttachments];
  // The occupant's view: yaw, pitch and roll, then the head offset.
  float view[6] = {};
  // The body's offset on the seat spring and its speed (cockpit_view.cpp).
  float seatBounce = 0, seatBounceSpeed = 0;
  // The figure's pose (driver_figure.cpp): the chains' end-effector indices, the targets,
  // the hands' blends from the first to the second wheel grip and to the shifter.
  int32_t chains[kFigureChains] = {};
  EffectorTarget targets[kFigureTargets];
  float leftCross = 0, leftShift = 0, rightCross = 0, rightShift = 0;
};

// A lamp of a part, announced by "add_light"; a broken one stays hidden until repair.
constexpr uint32_t kLightBroken = 0x10000000;
struct CarLight : IntrusiveListNode {
  res::ResRef handle;
  int32_t id = 0;
  uint32_t flags = 0;
  Vec3 position{};
  float intensity = 0, intensity2 = 0, halfIntensity = 0;
};

// A body drawn between two slots ("add_linked"), on the car's body (wheel -1) or on a
// wheel.
struct LinkedElement : IntrusiveListNode {
  res::ResRef handle;
  NodeLink bodyA, bodyB;
  PartSlot* partA = nullptr;
  PartSlot* partB = nullptr;
  Vec3 axis{};
  uint32_t flags = 0;
  int32_t wheel = -1;
};

// A slot that moves with its part ("add_mslot"): the slot's pose when it was added.
struct MovingSlot : IntrusiveListNode {
  uint32_t slotHandle = 0, defHandle = 0;
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
};

// The run-time record of a car object.
struct CarInstance : PartInstance {
  CarInstance() { status = kCarStartStatus; }
  // The type's record, or ownParams when the car has its own copy.
  CarParams* params = nullptr;
  std::unique_ptr<CarParams> ownParams;
  float damageMultiplier = 0.9f;
  // The target of the part's physics root, and the node of the main body's root.
  res::ResRef physicsInstance;
  NodeLink rootNode;
  // The light node spliced above the body tree when the car has wheels.
  res::ResRef carRoot;
  std::unique_ptr<WheelState[]> wheels;
  int32_t wheelCount = 0;
  float steering = 0;
  SteeringFeedback feedback;
  IntrusiveList wings;  // of WingForce, owned
  int32_t wingCount = 0;
  // The seats (the type's seat count of them); the driver seat's occupant turns the
  // ignition on.
  SeatState seats[kMaxSeats];
  int32_t seatMismatch = 0, lastFullSeat = 0, pendingSeat = -1;
  res::ResRef ownerHandle;
  int32_t team = 0;
  // The commands' state (car_commands.cpp).
  float steeringTarget = 0;
  int32_t hornState = 0;
  float damageAccumulator = 0;
  float transmissionReference = 0;
  // "ai_cheat": the torque factor, one grip factor per wheel, then the front and rear
  // downforce as shares of the car's weight (none until an AI driver asks).
  float aiAssist[7] = {1, 1, 1, 1, 1, 0, 0};
  // The scripts' buck entries and the last handle given.
  std::vector<BuckEntry> buckEntries;
  int32_t lastBuckHandle = 0;
  // The spring of "stop" while the physics world keeps it.
  Spring* stopAnchor() const { return stopAnchorLink.target ? stopAnchorSpring : nullptr; }
  RefLink stopAnchorLink;
  Spring* stopAnchorSpring = nullptr;
  IntrusiveList lights;          // of CarLight, owned
  IntrusiveList linkedElements;  // of LinkedElement, owned
  IntrusiveList movingSlots;     // of MovingSlot, owned
  res::ResRef brakeDiscs[kMaxWheels];
  // The car's camera objects, one per CameraDef of its CarParams.
  res::ResRef cameraObjects[kMaxCameras];

  // The pedals of the control step, 0..1.
  float throttle = 0, clutchPedal = 0, brakePedal = 0, handbrake = 0, nitroControl = 0;
  // The engine (engine_state.cpp). The limiter timer is the instance's own, so that
  // cars sharing one parameter record do not reset each other's cut.
  float engineSpeed = 0;
  float ignition = 0;
  int32_t gear = 0;
  float gearRatio = 0;
  // The gear shifting (gearbox.cpp): end times are simulation times, -1 when off.
  int32_t targetGear = 0, gearAtRest = 0;
  float shiftEndTime = -1, upLockEndTime = -1, downLockEndTime = -1;
  uint32_t shiftState = 0;
  float stickX = 0, stickY = 0;
  // The end time of the driver's hand on the shifter, -1 when off; the hands' angles on
  // the wheel rim.
  float leverTime = -1;
  float gripAngles[2] = {1.0f, -1.0f};
  float smoothedEngineSpeed = 0;
  // The control step's (car_control.cpp). The ratio starts at 1: the force feedback
  // divides by it while the ratio tuning is off.
  float rawSteering = 0, yawSteerBias = 0;
  float lean[3] = {};
  float netThrottle = 0, netSteering = 0;
  float steeringRatio = 1, steeringOffset = 0;
  float steerHelpTarget = 0, steerHelpCorrection = 0, meanSteerAngle = 0;
  float ffCentre = 0, ffStrength = 0, ffOffset = 0, aligningForce = 0, centreAngle = 0;
  float directGearInput = 0;
  // The assists' (driver_assists.cpp).
  float autoClutchMemory = 0, antiLockError = 0, tractionError = 0;
  // The drive step's (car_drive.cpp): values at rest, wear, the smoothed motion (world
  // frame; s1 the filtered acceleration, s2 its rate), the aerodynamic sum.
  float steerAtRest = 0;
  WearValue bodyWear;
  float smoothedSpeed = 0, odometer = 0;
  Vec3 previousVelocity{}, smoothedAcceleration{}, accelerationRate{};
  Vec3 previousAngularVelocity{}, angularAcceleration{}, angularAccelerationRate{};
  Vec3 smoothedAngularVelocity{};
  float vibrationPhase = 0;
  float aeroSum = 0;
  uint32_t limiterState = 0;
  float limiterTimer = 0;
  float engineTorqueMultiplier = 1, secondTorqueMultiplier = 1;
  float aiTorqueFactor = 1;
  float nitroLevel = 0;
  WearValue engineWear{0, 5e-8f};
  WearValue overheatWear;
  float engineTemperature = 20, ambientTemperature = 20;
  float thermalMass = 320000;
  float coolingRate = 9.375e-5f;
  // The drivetrain (drivetrain.cpp). The kind-8 centre split is kept here for the
  // same reason as the limiter timer.
  float driveshaftSpin = 0, gearboxOutputSpeed = 0, drivetrainReaction = 0;
  float diffLock[kAxleDifferentials] = {}, centreDiffLock = 0;
  float diffInput[kAxleDifferentials] = {}, centreDiffInput = 0;
  float centreSplit = 0.5f;
  // Collisions (car_damage.cpp, car_events.cpp): the game time of the last hit a peer
  // reported (-1: none), the last impact report, the damage taken.
  float lastHitTime = -1, lastImpactSpeed = 0;
  uint16_t lastImpactSurface = 0;
  float damageTotal = 0;
  // Made by the first AddNet of a network game (car_net.cpp).
  std::unique_ptr<NetInterp> netInterp;
  // The animation pass's (car_animation.cpp): the light level, the three lamps, the
  // wheel-down mask last sent, the water masks (this frame's low, last sent high), the
  // dirt gathered below one step, the water splash.
  float lightLevel = 0;
  float brakeLamp = 0, reverseLamp = 0, headLamp = 0;
  uint32_t wheelDownMask = 0, waterMasks = 0;
  float dirtCounter = 0, splashAccumulator = 0;
  car_particles::CarEffects effects;
  // The sounds' (car_sounds.cpp): the smoothed engine and gearbox loads, the scrape and
  // squeal levels.
  float engineLoadLevel = 0, gearboxLoad = 0, scrapeLevel = 0, squealLevel = 0;
  // The head motion's (cockpit_view.cpp): the two lean states, the smoothed look vector.
  float headLean[2] = {};
  Vec3 lookVector{};

  ~CarInstance() override {
    wings.release();
    lights.release();
    linkedElements.release();
    movingSlots.release();
  }
};
