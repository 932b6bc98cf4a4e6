#pragma once
#include <cstdint>

class car;
struct CarInstance;
struct CarLight;
struct OsdItem;

// The car's per-frame pass from the simulated state to what the player sees: the
// cockpit items' values, the lamps, the surface events and the dirt.
namespace car_animation {

// Status bits the pass reads and writes.
constexpr uint32_t kStatusNight = 0x8;
constexpr uint32_t kStatusGearWarning = 0x20000;
constexpr uint32_t kStatusWheelNodes = 0x380000;
constexpr uint32_t kStatusAbsActing = 0x1000000;
constexpr uint32_t kStatusTractionActing = 0x2000000;
constexpr uint32_t kStatusNoEffects = 0x8000000;
constexpr uint32_t kStatusLampsRefresh = 0x20000000;
constexpr uint32_t kStatusLightsOn = 0x40000000;
constexpr uint32_t kStatusInactive = 0x80000000;

constexpr uint32_t kGearWarningColour = 0xFFFF0000u;

// How the cars' light level follows the game: 1 by the network state, 2 by the
// lights-on bit; other modes leave it.
void setLightMode(int32_t mode);
int32_t lightMode();

// The pass for one frame of dt seconds at world time scale `timeScale`.
void animate(car& type, CarInstance& instance, float dt, float timeScale);

// An item's value through its range: scale × value + offset, clamped to
// [minimum, maximum].
float itemValue(const OsdItem& item, float value);
// The letter shown for `gear`, or 0 past the end of the letters.
char gearLetter(const char* letters, int32_t gear);
// The value of an item of `itemKind` that the pass reads from the car's state; 0 for
// kinds that have none (or wheels the car lacks).
float itemKindValue(const car& type, const CarInstance& instance, int32_t itemKind);

// One frame of the light level; true when it changed.
bool lightLevelStep(CarInstance& instance, float dt);
// One frame of the three lamps at `timeOfDay` seconds; sets the lamps' refresh bit when
// one of them changed.
void lampStep(CarInstance& instance, float dt, int32_t timeOfDay);
// The value of a light record from the lamps (the horn blink already decided).
float lightValue(const CarLight& light, const CarInstance& instance, bool hornBlink);
// The colour of a light record's instance for its lamp value.
uint32_t lampColour(float lampValue);

// The wheel-down mask of this frame: wheels touching ground with a tyre load.
uint32_t wheelDownMask(const CarInstance& instance);
// Sends "wheel_down_mask" and "water_mask" to the car when they changed; re-packs the
// water masks.
void surfaceEvents(CarInstance& instance, uint32_t mask);

}  // namespace car_animation
