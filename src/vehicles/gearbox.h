#pragma once
#include <cstdint>

class car;
struct CarInstance;
struct CarParams;

// Car status bits of the gearbox.
constexpr uint32_t kStatusGearboxA = 0x10;
constexpr uint32_t kStatusGearboxB = 0x20;
constexpr uint32_t kStatusGearboxModes = kStatusGearboxA | kStatusGearboxB;  // both: mode C
constexpr uint32_t kStatusStateChanged = 0x2000;
constexpr uint32_t kStatusPlayerShifted = 0x10000;
constexpr uint32_t kStatusParked = 0x40000;

// Shift state bits.
constexpr uint32_t kShiftPedalsSwapped = 0x1;
constexpr uint32_t kShiftHold = 0x2;
constexpr uint32_t kShiftKeepLever = 0x10000000;
constexpr uint32_t kShiftClutchConfirmed = 0x20000000;
constexpr uint32_t kShiftRevMatch = 0x40000000;
constexpr uint32_t kShiftClutchPressed = 0x80000000;

// Shift request flags: the low two bits are the kind.
constexpr uint32_t kShiftDown = 0;
constexpr uint32_t kShiftUp = 1;
constexpr uint32_t kShiftToNeutral = 2;
constexpr uint32_t kShiftDirect = 3;
constexpr uint32_t kShiftKindMask = 0x3;
constexpr uint32_t kShiftRequestKeepLever = 0x10;
constexpr uint32_t kShiftRequestPlayer = 0x20;

constexpr int32_t kReverseGear = 7;

// Gear changes run as timed shifts on the simulation clock: the request sets the
// target and the end time, the timing step holds clutch and throttle until then and
// engages the gear.
void requestShift(const CarParams& params, CarInstance& instance, uint32_t flags, int32_t gear);
void updateShift(CarInstance& instance, float dt, float clutchAtStart);

// The automatic gearbox in its three modes; the throttle is the one at step start.
void autoGearboxA(const car& type, CarInstance& instance, float dt, float throttleAtStart);
void autoGearboxB(const car& type, CarInstance& instance, float dt, float throttleAtStart);
void autoGearboxC(const car& type, CarInstance& instance, float dt, float throttleAtStart);
// 1 when a shift was requested (or held back for the player), else 0. rpm and torque
// are the current gear's.
int32_t autoUpshift(const car& type, CarInstance& instance, float rpm, float torque, float dt);
int32_t autoDownshift(CarInstance& instance, float rpm, float torque, float dt);
// The shift light: 1 upshift advised, 2 downshift advised, 0 none.
int32_t shiftAdvice(const CarInstance& instance, float rpm, float torque, float dt);

// The drive-factor weighted mean |slip ratio| of the driven wheels on the ground; 999
// when none is.
float meanDriveSlip(const CarInstance& instance);
// How far the engine runs from the gearbox with the clutch released; 0 while pressed.
float clutchSpeedRatio(const CarInstance& instance);
bool throttleMoving(const CarInstance& instance, float throttleAtStart, float dt);
// The gear with the largest drive force at that speed and throttle; -1 without gears or
// driven wheels.
int32_t bestGearForSpeed(const car& type, const CarInstance& instance, float speed, float throttle, float dt);
