#pragma once

// The process-wide constants of the low-level car control.
namespace controller {
// At 0 or above it replaces the throttle by that share of the throttle that holds the speed.
constexpr float kThrottleOverride = -1.0f;
constexpr float kCheatGainA = 0.25f;
constexpr float kCheatGainB = 0.25f;
constexpr float kDemandThrottleGain = 10.0f;
constexpr float kSpeedErrorOffset = 0.1f;
constexpr float kSpeedErrorScale = 0.05f;
constexpr float kSteerScale = 1.0f;
// radian
constexpr float kMaxWheelAngle = 0.75f;
constexpr float kCounterSteerStart = 0.2f;
constexpr float kYawDamping = 3.0f;
constexpr float kVariantStep = 0.05f;
}  // namespace controller

// The event kind of the bot's reports to the scripts.
constexpr unsigned kReportEvent = 1024;
