#pragma once
#include <cstdint>

#include "platform/math.h"

class car;
class PhysicsNode;
struct CarInstance;
struct LinkedElement;
struct CarParams;

// The visible and audible by-products of a car that its animation pass drives: exhaust
// and flames, water splash, the reference plane under the wheels, the dirt on the body.
namespace car_effects {

// A float as an integer, saturated to the int32 range; NaN gives 0.
int32_t saturatingInt(double value);
// A 0..1 channel as 0..255, saturated.
uint32_t channel(float value);

// The turbo table's boost curve (values 0..31) over 0 .. maxRpm at `rpm`: 32 equal
// steps, the last value from step 31 on, linear between values. A maximum of 0 or
// less reads the last value.
float boostCurve(const float* curve, float maxRpm, float rpm);

// The exhaust amount after one frame of dt seconds at `rpm` (R of the pass).
float exhaustAmountStep(const CarParams& params, float throttle, float rpm, float dt);

// The backfire level of a car with a turbo at R = rpm + 1 (0 without a turbo).
float backfireLevel(const CarParams& params, uint32_t limiterState, float throttle, float rpmPlusOne,
                    float idleSpeed);
// The backfire emission rate for a level above the backfire threshold, with r in
// [0, 1); levels at or below 0.5 never give a positive rate.
float backfireRate(float level, float r);
// The flame shape 0..3 chosen by r in [0, 1).
int32_t flameShape(float r);

// What one wheel standing in `depth` metres of water at contact speed `speed` adds to
// the splash accumulator in one frame.
float waterSplash(float depth, float speed);

// The plane under the wheels: the mean of the contact points and normals, with a
// weight for how firmly the wheels touch.
struct ReferencePlane {
  Vec3 point{};
  Vec3 normal{0, 1, 0};
  float weight = 0;
};
// One wheel's contact as the plane reads it: nearest contact distance, the probe
// length and the two suspension lengths.
struct WheelContact {
  Vec3 point{};
  Vec3 normal{0, 1, 0};
  float distance = 0;
  float probeLength = 0;
  float minLength = 0, maxLength = 0;
};
ReferencePlane referencePlane(const WheelContact* wheels, int32_t count);
// The plane under the car's wheels given to the car's render instances, while the
// car's view value is above the renderer's detail threshold.
void referencePlaneUpdate(car& type, CarInstance& instance, float viewValue);

// A linked visual's flags: each end turns with its own body, the direction reversed.
constexpr uint32_t kLinkedEndA = 0x1, kLinkedEndB = 0x2, kLinkedReversed = 0x100;
// Bones "bone00" and "bone01" of a linked visual at its two ends, in the root node's
// frame against the car's main body instance: turned along the line between the ends
// unless both ends take their bodies' rotations.
void linkedVisualPlace(const LinkedElement& record, const CarInstance& instance, const PhysicsNode& root);
// Every linked visual placed, those whose render instance went dropped; clears the
// linked-changed bit.
void updateLinkedVisuals(car& type, CarInstance& instance);

// The brake disc's glow colour for its heat.
uint32_t brakeGlowColour(float heat);

// The dirt gathered over `amount` (time scale × dt); recolours the car and its added
// parts when the dirt counter passes a step.
void dirtUpdate(car& type, CarInstance& instance, float amount);

}  // namespace car_effects
