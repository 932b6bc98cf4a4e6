#pragma once
#include <cstdint>
#include <memory>

#include "physics/physics_type.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"
#include "vehicles/tyre_model.h"

// The records that a part or car type holds: its definition, read from a .cfg text or
// built by the script natives.

// A handle that can be copied: the copy points at the same target (a plain ResRef
// never copies). Records copied by value hold their sounds in these.
class LinkedRef : public res::ResRef {
public:
  LinkedRef() = default;
  LinkedRef(const LinkedRef& other) : res::ResRef() { setNode(other.target()); }
  LinkedRef& operator=(const LinkedRef& other) {
    if (this != &other) setNode(other.target());
    return *this;
  }
};

// The pack of the default sounds, addressed by local id.
constexpr const char* kSoundPack = "sound.rpk";

constexpr int kMaxBodyDefs = 48;
constexpr int kMaxLods = 16;
constexpr int kMaxMeshEntries = 16;
constexpr int kMaxSharedVisuals = 16;
constexpr int kMaxPartWings = 8;
constexpr int kMaxPartRollbars = 2;
constexpr int kMaxCarRollbars = 8;
constexpr int kMaxMaterials = 16;
constexpr int kMaxSeats = 8;
constexpr int kMaxSeatCameras = 16;
constexpr int kMaxOsdItems = 64;
constexpr int kMaxWheels = 8;
constexpr int kMaxCarWings = 32;
constexpr int kMaxCameras = 16;
constexpr int kMaxSfxEntries = 16;
constexpr int kMaxDiffPoints = 8;
constexpr int kGearSlots = 8;

// Body definition kinds.
constexpr int32_t kBodyPhysical = 1;
constexpr int32_t kBodySensor = 2;
constexpr int32_t kBodyVisual = 3;

// Body definition flags beside the ten of "flags".
constexpr uint32_t kBodyNoCollision = 0x100;
constexpr uint32_t kBodyNotClickable = 0x200;
constexpr uint32_t kBodyRoot = 0x400;  // also: a shared visual
constexpr uint32_t kBodyHasLinked = 0x4000;

// Four integers; the second defaults to 64 and always carries bit 0x2000000.
struct LinkedEntry {
  int32_t values[4] = {0, 64 | 0x2000000, 0, 0};
};

struct BodyDef {
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
  int32_t kind = 0;
  PhysicsTypeRef shape;
  res::ResRef renderType;
  uint32_t flags = 0;
  std::unique_ptr<int32_t[]> colours;
  int32_t colourCount = 0;
  std::unique_ptr<res::ResRef[]> handles;
  int32_t handleCount = 0;
  std::unique_ptr<LinkedEntry[]> linked;
  int32_t linkedCount = 0;
};

// A pair of integers of a slot's attach or compatible list.
struct SlotPair : IntrusiveListNode {
  int32_t first = 0;
  int32_t second = 0;
};

// Joint kinds of a FlapDef.
constexpr int32_t kFlapHinge = 0;
constexpr int32_t kFlapBall = 2;
constexpr int32_t kFlapFixed = 4;

struct FlapDef {
  int32_t jointKind = kFlapHinge;
  Vec3 pivot{};
  Vec3 axis{};
  Vec3 secondAxis{};
  float lowerAngle = 0;
  float upperAngle = 3.1415f;
  float spring[3] = {0, 2.5f, 0};
  float damping = 0.5f;
  float further = 0;
  // The constraint force mixing of ball and fixed joints.
  float softness = 0;
  res::ResRef sounds[2];
};

// Slot type word: the low 16 bits are the type.
constexpr uint32_t kSlotTurning = 0x200000;
constexpr uint32_t kSlotTurningOption = 0x80000;
constexpr uint32_t kSlotMoving = 0x400000;
constexpr int32_t kJointRigid = 4;

struct SlotDef : IntrusiveListNode {
  ~SlotDef() override;
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
  int32_t id = 0;
  uint32_t typeAndFlags = 0;
  int32_t jointMode = kJointRigid;
  int32_t damageMode = -1;
  float deformation = 0;
  IntrusiveList attach;      // of SlotPair, owned
  IntrusiveList compatible;  // of SlotPair, owned
  std::unique_ptr<FlapDef> flap;
  Vec3 moveAxis{};
  float moveRange = 0;
  int32_t moveIndex = 0;
  // The checked handle that "add_mslot" texts give it; 0 until one is sent.
  uint32_t handle = 0;
};

struct StockPartEntry : IntrusiveListNode {
  res::ResRef type;
};

struct MeshUseEntry {
  res::ResRef mesh;
  int32_t id = 0;
  int32_t bodyIndex = -1;
  uint32_t mask = 0;
};

struct MaterialDef {
  res::ResRef firstSound;
  res::ResRef renderType;
  res::ResRef secondSound;
  float constant = 1.0f;
};

// Wing kind 4 gets this built-in second coefficient.
constexpr int32_t kWingFlatPlate = 4;
constexpr float kFlatPlateCoefficient = -0.2f;

struct WingDef {
  int32_t kind = 0;
  Vec3 point{};
  Vec3 normal{};
  float area = 0;  // minus its absolute value
  float coefficients[2] = {};
  // The checked handle that "add_wing" texts give it; 0 until one is sent.
  uint32_t handle = 0;
};

struct RollbarDef {
  int32_t wheels[2] = {};
  float stiffness = 10000;
  float secondConstant = 500;
};

struct SeatDef {
  uint8_t flags = 0;
  int32_t cameraCount = 0;
  int32_t cameras[kMaxSeatCameras] = {};
  int32_t seatSlot = 0;
  int32_t pedalSlots[2] = {};
  int32_t handSlots[2] = {};
};

// Value kinds of cockpit items.
constexpr int32_t kOsdNeedle = 2;
constexpr int32_t kOsdText = 3;
constexpr int32_t kOsdColour = 4;
constexpr int32_t kOsdTextColour = 5;
constexpr int32_t kOsdLamp = 6;

struct OsdItem {
  Vec3 position{};
  float ypr[3] = {};
  int32_t layer = 0;
  int32_t itemKind = 0;
  int32_t valueKind = 0;
  LinkedRef renderType;
  int32_t option = 0;
  char text[16] = {};
  float range[4] = {0, 1.0f, 0, 999999};
};

struct CameraDef {
  Vec3 position{};
  float ypr[3] = {};
  float fov = 0;
  float clipPlane = -1;
  float viewRange = -1;
  float factor = 1;
  uint32_t option = 1;
};

struct EngineSoundEntry {
  LinkedRef sound;
  float pitchLow = 0, pitchHigh = 0;
  float low = 0, high = 0;
  float volumeLow = 0, volumeHigh = 0;
};

// A sound table played as layers: the value picks the items whose range holds it,
// neighbours cross-fading where their ranges overlap (a car's engine by its speed).
struct SfxTable {
  // Plays every item that value x scale falls in, up to the first item without a sound,
  // with volume and pitch taken between the item's ends; nothing when a position is
  // given and it is out of hearing within range. Item i plays under key + i, so that
  // owner-keyed layers stay apart.
  void play(const res::ResRef* owner, float value, float volume, uint32_t flags, const Vec3* position, int32_t key,
            float range, const Vec3* velocity, const Vec3* direction, float pitch, float parameter1 = 0,
            float parameter2 = 0) const;

  EngineSoundEntry entries[kMaxSfxEntries];
  int32_t count = 0;
  float scale = 1.0f;
};

struct Differential {
  int32_t kind = 0;
  float powerLimit = 1000000;
  float coastLimit = -1000000;
  float split = 0.5f;
  int32_t counts[3] = {};
  CurvePoint curves[3][kMaxDiffPoints] = {};
};

// A seat, pedal or shifter point of the cockpit.
struct CockpitPoint {
  Vec3 position{};
  float ypr[3] = {};
};

constexpr int kAxleDifferentials = 4;

// The car's parameter record. A copy duplicates everything: the curves are its own,
// its sound handles point at the same sounds, the engine model is shared (it belongs
// to its script object, so the record names it by handle).
struct CarParams {
  CarParams();

  TorqueCurve torque;
  TorqueCurve nitroTorque;
  float referenceRpm = 5000;
  float maxRpm = 7000;
  float revLimit = 10000, furtherLimit = 10000, releaseRpm = 9500, secondRevLimit = 10000,
        secondReleaseRpm = 9500;
  float limiterCutTime = 0.1f, limiterTimer = 0.1f;
  int32_t gearCount = 4;
  float gearRatios[kGearSlots] = {0, 4, 2.7f, 1.5f, 1, 0, 0, -6};
  float finalDrive = 3;
  int32_t rollbarCount = 0;
  RollbarDef rollbars[kMaxCarRollbars];
  float clutchForce = 500;
  float starterTorque = 50;
  float torqueFactors[2] = {200, 300};
  float brakePower = 100, handbrakePower = 200;
  float engineInertia = 0.2f;
  float drivetrainInertia = 0.04f;
  float wheelInertia = 1;
  float idleSpeed = 83.7758f;
  float lossA[4] = {5, 1, 1, 0};
  float lossB[4] = {0, 55, 25, 0};
  SfxTable engineUp;
  SfxTable engineDown;
  SfxTable exhaust;
  float minExhaustVolume = 0.1f;
  SfxTable impacts;
  LinkedRef gearWhine[2];
  LinkedRef roadSound;
  LinkedRef ignitionSound;
  float ignitionRpm = 200;
  LinkedRef nitroSound, furtherSound;
  LinkedRef horns[4];
  float hornPitch[4] = {};
  LinkedRef wreckSound;
  LinkedRef gearChange[2];
  LinkedRef preCached[2];
  CockpitPoint seat{{-0.4f, -0.3f, 0}, {0, 0.3f, 0}};
  CockpitPoint pedals[2];
  CockpitPoint shifter;
  uint32_t shifterFlag = 0;
  float headSeat[11] = {0.7f, 1, 1, 1, 0.1f, 20000, 120000, 300, 0.04f, 0.04f, 0.2f};
  float maxSteer = 0.7f;
  float steeringWheelTurn = 2.7f;
  float rimRadius = 0.2f, handHeight = 0;
  float ackermann = 2;
  float steerHelpA = 1.0f, steerHelpB = 0.25f;
  float diffLock = 0.1f;
  float absRate = 0, asrRate = 0, espLevel = 0;
  float reserveCap = 50;
  float tank_nitro = 0;
  float turboBoost = 0, exhaustAmount = 0, lastBackfire = 0;
  float exhaustFactor = 1.0f, exhaustTime = 0.15f;
  int32_t turboKind = 1;
  int32_t blowOffLatch = 0;
  float backfireLevel = 0, flameEnd = 0;
  int32_t flameShape = -1;
  float turbo[36] = {};
  float nitroConsumption = 1;
  float nitroMinRpm = 1;
  float nitroPower = 0;
  float cooling[3] = {10, 50, 0.01f};
  int32_t cameraCount = 0;
  CameraDef cameras[kMaxCameras];
  float transmissionTimes[7] = {0.3f, 0.5f, 1, 0.2f, 0.3f, 0.7f, 1};
  float throttleResponse[5] = {7000, 5000, 14000, 0.12f, 1};
  // The checked handle of the engine model (EngineModel::find); 0 for none.
  uint32_t engineModel = 0;
  Differential axles[kAxleDifferentials];
  Differential centre;
};

// One wheel of a car type.
struct WheelDef {
  Vec3 position{};
  float ypr[3] = {};
  int32_t option = 0;
  float steer = 0;
  float drive = 0;
  float brake = 1;
  float handbrake = 0;
  float constant = 1;
  float bearing = 5.0f;
  float friction[2] = {};
  float suspension[3] = {};
  float radius = 0;
  PhysicsTypeRef shape;
  PhysicsTypeRef boneShape;
  Vec3 bonePosition{0, 0.4f, 0};
  float deformation = 1;
  float armLength = -1;
  Vec3 armAxis{};
  Vec3 armPivot{};
  int32_t oppositeWheel = -1;
  float hubDistance = -1;
  Vec3 hubPoints[3] = {};
  Vec3 instantCentres[2] = {{0, 0, 10000}, {10000, 0, 0}};
  float torqueFactors[3] = {1, 1, 0};
};
