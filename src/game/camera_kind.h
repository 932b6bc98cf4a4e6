#pragma once
#include <cstdint>

#include "game/game_type.h"
#include "physics/physics_type.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsNode;
class cSpline;
namespace res {
class CameraPart;
}

// The event kinds a camera takes: collisions (0x1), pair events (0x4) and commands (0x10).
constexpr uint32_t kCameraEvents = 0x1 | 0x4 | 0x10;

// The state bits of a camera.
enum CameraFlag : uint32_t {
  kCameraPitchHold = 0x100,
  kCameraKeepsCollision = 0x200,
  kCameraAutozoom = 0x400,
  kCameraResetLook = 0x800,
  kCameraResetMove = 0x1000,
  kCameraRealTime = 0x2000,
  kCameraSpline = 0x4000,
  kCameraCollided = 0x8000,
  kCameraKeepFarPlane = 0x10000,
};
// controlFlags: a controlling object drives the camera.
constexpr uint32_t kCameraControlled = 0x1;
// The creation flags that are kept: bit 0 (info kind 10, network) and the view flag.
constexpr uint32_t kCameraCreationFlag = 0x1;
constexpr uint32_t kCameraViewFlag = 0x2;

// Where the camera follows a driving line.
struct CameraSplineState {
  float position = 0, side = 0, height = 0;
  float speed = 0, sideSpeed = 0;
  int32_t current = 0, first = 0, last = 31;
};

// A camera object: a light body steered by forces and torques towards what it follows
// and looks at, carrying a render camera and, optionally, a mesh.
struct CameraInstance : GameTypeInstance {
  uint32_t& controlFlags() { return userWord; }

  uint32_t flags = 0;
  res::ResRef controller;
  res::ResRef renderInstance;
  res::ResRef body;
  res::ResRef moveTarget, lookTarget;
  res::ResRef meshInstance;
  res::ResRef cameraNode;
  float moveDistance = 0, minDistance = 2.5f, maxDistance = 10;
  float lookDistance = 0;
  float turnStrength = 0, springStrength = 0, springDamping = 0, sideStrength = 0, sideDamping = 0;
  float angularDamping = 0.1f;
  float height = 0, heightStrength = 0;
  float smoothLook = 0.25f, smoothMove = 0.5f, smoothVelocity = 0.05f;
  float targetRoll = 0, rollRate = 0;
  float pitchAngle = -0.3f, pitchLow = -100000, pitchHigh = 100000;
  float maxPitch = 1.3f;
  float zoomSize = 0, zoomBlend = 1, zoomLead = 0, fixedFollow = -1, zoomLow = 1, zoomHigh = 1;
  CameraSplineState spline;
  float lookSpeed = 0.005f;
  Vec3 moveOffset{0, 1, 3};
  Vec3 lookOffset{0, 0, -5};
  Vec3 anchor{0, 0, 0};
  Vec3 eyePoint{0, 0, 0};
  Vec3 viewDirection{0, 0, -1};
  Vec3 moveBase{0, 0, 0}, moveBaseVelocity{0, 0, 0};
  Vec3 lookPoint{0, 0, 0}, lookVelocity{0, 0, 0};
  Vec3 controlForce{0, 0, 0}, controlTorque{0, 0, 0};
  Vec3 heading{0, 0, 0};
  float lastTime = 0;
  Vec3 moveVector{0, 0, 0};
  Mat34 targetOrientation = Mat34::identity();
  float aspect = 0, currentAov = 0, targetAov = 0;
  float zoomSpeed = 3, aovLow = 20, aovHigh = 90;
  float nearPlane = 0, farPlane = 0;
  float orbitYaw = 0, orbitStrength = 0, orbitSpeed = 0, orbitStart = -1;
  float shakePhase = 0, shakeAmplitude = 0;
  uint32_t creationFlags = 0;

  // The body's node, null while there is none.
  PhysicsNode* bodyNode() const;
  // The render camera's node id, by which the viewports know it; 0 while there is none.
  uint32_t cameraId() const { return cameraNode ? cameraNode.target()->id() : 0; }
};

// The kind "camera".
class camera : public GameType {
public:
  ~camera() override;
  void loadType() override;
  void unloadType() override;
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  void setState(const res::ResRef& object, const TypedArgs* state) override;
  void setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous) override;
  const res::ResRef* collide(GameTypeInstance* instance) override;
  void control(GameTypeInstance* instance, float dt) override;
  void drive(GameTypeInstance* instance, float dt) override;
  void animate(GameTypeInstance* instance, float dt) override;
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) override;
  void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) override;
  void DelNet(const res::ResRef& object, GameObjectPart* part) override;
  void netPack(const res::ResRef& object, GameObjectPart* part) override;

  // The commands of an event 0x10; a camera without body ignores them. Answers 1.
  int32_t command(CameraInstance& c, uint32_t kind, const char* text);
  // One physics step of the forces and torques.
  void simulate(CameraInstance& c, float dt);
  // Narrows targetAov to keep the look target's size in view.
  void autozoom(CameraInstance& c, const Vec3& velocity);

  int32_t loaded = 0;
  PhysicsTypeRef bodyType;
  res::ResRef meshType;
  float aov = 0;
  float torque = 0, force = 0, damping = 0, perpDamping = 0, sideDamping = 0;
  float maxForce = 1;
  float nearPlane = 0, farPlane = 0;

private:
  void render(CameraInstance& c, const char* text);
  void hide(CameraInstance& c, const char* text);
  void look(CameraInstance& c, const char* text);
  void move(CameraInstance& c, const char* text);
  void setAov(CameraInstance& c, const char* text);
  void zoom(CameraInstance& c, const char* text);
  void angle(CameraInstance& c, const char* text);
  void splineCommand(CameraInstance& c, const char* text);
  void splineMove(CameraInstance& c, const char* text);
  // The spline tracking for the point m: the line of the range that m lies nearest
  // becomes the current one; answers whether it has a length, with m's position on it.
  bool trackSpline(CameraInstance& c, const Vec3& m, float* along = nullptr);
  // The side kept within the line's width about x, less 0.2.
  void limitSide(CameraInstance& c, cSpline& line, float x);
  // Stages 7 and 8 of simulate.
  void lookStage(CameraInstance& c, PhysicsNode& body, float dt);
  void moveStage(CameraInstance& c, PhysicsNode& body, float dt);
  void fixedFollowStage(CameraInstance& c, PhysicsNode& body);
  void motionBlur(CameraInstance& c, PhysicsNode& body);
};

// Info kinds of the camera and of the objects it reads.
constexpr int32_t kInfoCameraBody = 1;
constexpr int32_t kInfoCameraPosition = 2;
constexpr int32_t kInfoCameraFlag = 10;
constexpr int32_t kInfoCameraRender = 34;
constexpr int32_t kInfoCameraDistance = 77;
// The player's axes 1 to 11 that the camera reads (axis 0 unused), each through the
// player's info kind 67.
constexpr int kPlayerAxisCount = 12;

GameType* CreateCameraType(const char* text, res::ResourceNode* owner);
