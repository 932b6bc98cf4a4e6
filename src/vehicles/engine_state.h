#pragma once
#include <cstdint>

class car;
struct CarInstance;

constexpr float kRadPerSecToRpm = 9.549296f;
constexpr float kRpmToRadPerSec = 0.10471976f;

// Limiter state bits: a cut by the rev limit, a cut by the second limit.
constexpr uint32_t kLimiterCut = 0x4;
constexpr uint32_t kLimiterSecondCut = 0x8;

// The running engine of a car. All of it reads the instance's parameter record
// (torque curve, loss polynomial, idle speed and the like) and its pedals.

// The torque fraction 0..1 the throttle lets through at this speed.
float throttleResponse(float rpm, float throttle, const CarInstance& instance);
// The net engine torque at that speed and throttle: friction, nitro and wear included,
// and never so much braking that the engine would reverse within dt.
float engineTorque(float rpm, const CarInstance& instance, float throttle, float dt);
// The throttle 0..1 that makes the engine produce extraTorque net.
float throttleForTorque(float rpm, float extraTorque, const CarInstance& instance);
inline float holdThrottle(float rpm, const CarInstance& instance) { return throttleForTorque(rpm, 0, instance); }
// The 0..1 load figure of the engine sound.
float engineLoad(float rpm, float throttle, const CarInstance& instance);
// The engine block of the drive step: governor, starter, limiter, wear and cooling;
// answers the engine torque of the step and refreshes gearRatio. A worn-out engine
// plays the type's engine failure sound.
float engineStep(const car& type, CarInstance& instance, float dt);
