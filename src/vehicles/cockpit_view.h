#pragma once
#include <cstdint>

#include "platform/math.h"

class car;
struct CameraDef;
struct CarInstance;
struct CarParams;
struct SeatState;

// The cockpit cameras and the driver's head moving with the car: the head leans against
// the acceleration, the body bounces on a seat spring, the driver looks along the
// travel and into turns, the road shakes the view.
namespace cockpit_view {

// CameraDef option bits.
constexpr uint32_t kCameraFixedTurn = 0x10;
constexpr uint32_t kCameraHeadMotion = 0x20;
constexpr uint32_t kCameraAddHeadAngles = 0x40;
constexpr uint32_t kCameraStill = 0x80;
constexpr uint32_t kCameraUnturned = 0x100;

constexpr float kYawLimit = 1.2f, kPitchLimit = 0.5f, kRollLimit = 0.7f;

// The chassis motion of the frame, in the chassis frame.
struct Motion {
  Vec3 acceleration{};      // A, smoothed
  Vec3 accelerationRate{};  // B
  Vec3 angular{};           // D, the angular filter's output
  Vec3 worldX{1, 0, 0};     // the world x axis
  Vec3 pointVelocity{};     // u, of the chassis point (0, 0, -1)
  float speed = 0;          // v, smoothed
  float vibrationPhase = 0;
  float steerAngle = 0;     // the road wheels' angle
  float stepLength = 0;     // h of the root body's world
  float timeScale = 1;
};
// The motion the drive step left in the car; at rest without a root body.
Motion motionOf(const CarInstance& instance, float timeScale);

float roadShake(const Motion& motion);

// The two lean states of the frame (once per frame, before the seats).
void leanStep(CarInstance& instance, const CarParams& params, const Motion& motion);

// What the head step gives one seat: the head point, the camera's eye and rotation, the
// view angles (yaw, pitch, roll) and the field-of-view factor.
struct HeadView {
  Vec3 head{};
  Vec3 eye{};
  Vec3 angles{};
  Mat34 rotation = Mat34::identity();
  float fovFactor = 1;
};
// One seat's head step: the seat spring, the look vector and the view, with the seat at
// `seatPoint` and the camera of its first camera index.
HeadView headStep(CarInstance& instance, const CarParams& params, SeatState& seat, const CameraDef& camera,
                  const Vec3& seatPoint, const Motion& motion, float shake, float dt);

// A seat view through another camera: a small push against the motion; the head
// angles are those of the seat's head step (zero when it did not run).
struct CameraPose {
  Vec3 position{};
  Mat34 rotation = Mat34::identity();
};
CameraPose otherSeatView(const CameraDef& camera, const Motion& motion, const SeatState& seat,
                         const Vec3& headAngles, float shake);

// Every seat's head step and cockpit camera of the frame, in seat order.
void cockpitViewStep(car& type, CarInstance& instance, float dt, float timeScale);

// The renderer's view blur from the car's motion seen from the driver seat's view
// camera: its render instance must carry the motion-blur bit and a bone "bone00".
void viewBlur(const car& type, const CarInstance& instance);

}  // namespace cockpit_view
