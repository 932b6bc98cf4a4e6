#pragma once
#include <cstdint>

class car;
struct CarInstance;
struct WheelState;

// The sounds a car plays from its animation pass. Every sound is played again each
// frame with the car as its owner and its purpose as the key, so that the sound system
// keeps one instance per car and purpose and refreshes it; a looping sound that a frame
// leaves out ends.
namespace car_sounds {

// The purposes; the key carries the wheel index (or the sound table's item) in its
// low byte.
enum class Purpose : int32_t {
  kEngine = 1,
  kExhaust,
  kTurboWhistle,
  kBlowOff,
  kGearWhine,
  kNitro,
  kNitroEnd,
  kWind,
  kHorn,
  kScrape,
  kSplash,
  kSqueal,
  kRolling,
  kSuspension,
};
constexpr int32_t key(Purpose purpose, int32_t index = 0) { return int32_t(purpose) << 8 | (index & 0xFF); }

// The volume channels of the car and of its gears (the gear volume is both multiplied).
constexpr int kVolumeCar = 2;
constexpr int kVolumeGear = 3;

// Instance flag: the nitro sound has played since the nitro was last let go.
constexpr uint32_t kStatusNitroSounding = 0x200;

// Whether the listener hears the car's root.
bool audible(const CarInstance& instance);

// The engine, exhaust, turbo, gear-whine and nitro sounds (while the engine runs), the
// wind and the horn of one frame, for an audible car; the exhaust amount of the frame is
// already made.
void engineSounds(CarInstance& instance, float dt, float timeScale, bool running);

// The scrape level of the frame toward `sum`, and its sound when the car is audible.
void scrapeSound(car& type, CarInstance& instance, float sum, float dt);

// A rolling wheel's sound: volume 0 (silent) up to 1 by the tyre load over the tyre
// table's load scale, quieter below a speed of 5; the pitch by the slip, lower below
// 20 and under 0.99.
struct Rolling {
  float volume = 0, pitch = 0;
};
Rolling rollingSound(const WheelState& wheel, float tyreLoad, float loadScale);

// What a wheel touching ground adds to the squeal: loudest with the pedals and the
// stability brake summing to 0.5 and the wheel spinning at 25 rad/s.
float squealShare(const CarInstance& instance, const WheelState& wheel);

// The sounds of the wheels touching ground (rolling, suspension), the splash and the
// squeal; the splash accumulator is emptied. Nothing at time scale 0.
void wheelSounds(car& type, CarInstance& instance, float dt, float timeScale);

}  // namespace car_sounds
