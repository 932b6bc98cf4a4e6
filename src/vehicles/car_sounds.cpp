/*
 * Turns a car's state into sounds, frame by frame. engineSounds covers the drive, wind and horn,
 * scrapeSound the scraping, and wheelSounds walks the wheels on the ground before it handles the
 * splash and the squeal. They take a place from the chassis or a wheel's contact patch, work out
 * pitch and volume, and end in play or playTable, which add the owner and key. Smoothed levels,
 * the blow-off latch, the nitro flag and the splash accumulator stay in the car or its params
 * between frames, so a second call in one frame would move the smoothed levels on twice.
 */
#include "vehicles/car_sounds.h"

#include <algorithm>
#include <cmath>

#include "game/ground_materials.h"
#include "physics/physics_node.h"
#include "script/natives/sfx_ref.h"
#include "sound/sound_system.h"
#include "vehicles/car_definition.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/tyre_contact.h"
#include "vehicles/vehicle_instances.h"

namespace car_sounds {

namespace {
constexpr float kRadPerSecToRpm = 9.549296f;
// The shared car sounds by their place in sharedCarSounds().
constexpr int kSqueal = 1, kCompression = 2, kExtension = 3, kWhistle = 4, kBlowOff = 5, kNitro = 9, kNitroEnd = 10;
// The turbo table's last four values.
constexpr int kBoostTime = 32, kBoostReference = 33, kBlowOffThreshold = 34, kTurboSize = 35;
// Either of the two bits is enough, since the mask is only tested for nonzero.
constexpr uint32_t kLimiterCut = 0x18;
constexpr float kWindProbeRadius = 15;

const res::ResRef& shared(int i) { return sharedCarSounds()[i]; }

// Where a sound of the car plays and how the chassis moves there.
struct Place {
  Vec3 at{};
  Vec3 velocity{};
};

// Takes a point in the chassis frame. The velocity is that of the point itself, so it includes the
// turning of the body; without a root both vectors are zero.
Place chassisPoint(const CarInstance& c, const Vec3& local) {
  const PhysicsNode* root = c.rootNode.get();
  if (!root) return {};
  return {root->localToWorld(&local), root->getPointVelocity(&local)};
}

Place rootPlace(const CarInstance& c) { return chassisPoint(c, Vec3{0, 0, 0}); }

void play(const res::ResRef& sound, CarInstance& c, int32_t soundKey, float pitch, float volume, bool loop,
          const Place& place, float parameter = 0, float parameter2 = 0) {
  SfxRef::play(sound, &c.object, pitch, volume, (loop ? SfxRef::kLoop : 0) | SfxRef::kOwnerKeyed, &place.at,
               soundKey, 0, &place.velocity, nullptr, 1.0f, parameter, parameter2);
}

// Passes the key with index 0, which leaves the low byte free for the table's item, so overlapping
// items of one table do not replace each other.
void playTable(const SfxTable& table, CarInstance& c, Purpose purpose, float value, float volume, const Place& place,
               float parameter, float parameter2 = 0) {
  table.play(&c.object, value, volume, SfxRef::kLoop | SfxRef::kOwnerKeyed, &place.at, key(purpose), 0,
             &place.velocity, nullptr, 1.0f, parameter, parameter2);
}

float rpmOf(float engineSpeed) { return std::fabs(engineSpeed) * kRadPerSecToRpm; }

// The smoothed load follows the engine by a limited step; a limiter cut holds it near
// the throttle.
void engineLoadStep(CarInstance& c, float rpm, float dt) {
  // The load moves by at most k per call: at dt 0.02 that is 0.2, so going from 0 to 1 takes five
  // frames.
  const float k = std::min(1.0f, dt / 0.1f);
  const float target = std::fabs(engineLoad(rpm, c.throttle, c));
  float load = std::clamp(c.engineLoadLevel + std::clamp(target - c.engineLoadLevel, -k, k), 0.0f, 1.0f);
  // During a cut the load drops at once instead of by the step. At full throttle, load 1 and dt
  // 0.02 it becomes 0.98 x 0.65 x 0.1 + 0.35, about 0.41.
  if (c.limiterState & kLimiterCut) {
    const float t = 0.35f * c.throttle;
    load = (1 - std::clamp(dt, 0.0f, 1.0f)) * (1 - t) * load * 0.1f + t;
  }
  c.engineLoadLevel = load;
}

void engine(CarInstance& c, const CarParams& p, float rpm, float dt, const Place& back) {
  engineLoadStep(c, rpm, dt);
  playTable(p.engineUp, c, Purpose::kEngine, rpm, soundVolume(kVolumeCar), back, rpm, c.engineLoadLevel);
  const float r = rpm + 1;
  // As r is rpm + 1, the middle test drops the exhaust of an engine that stands still. Written as
  // negated comparisons, the tests also turn away NaN.
  if (!(c.integrity > 0) || !(r > 1) || p.exhaust.count <= 0) return;
  const float base = p.minExhaustVolume;
  // The load blends the volume from minExhaustVolume at load 0 up to the full car volume at load
  // 1.
  const float volume = ((1 - base) * c.engineLoadLevel + base) * soundVolume(kVolumeCar);
  playTable(p.exhaust, c, Purpose::kExhaust, r, volume, chassisPoint(c, Vec3{0, 0, 1.5f}), r);
}

void turbo(CarInstance& c, CarParams& p, float dt, const Place& back) {
  if (!(p.turbo[kTurboSize] > 0)) return;
  float w = 0.1f;
  // An exhaust amount above the reference raises the whistle's volume, not the boost target: 3
  // over a reference of 2 gives w = 0.15 and g = 1.
  float g = p.turbo[kBoostReference] > 0 ? p.exhaustAmount / p.turbo[kBoostReference] : 0.0f;
  if (g > 1) {
    w = 0.1f * g;
    g = 1;
  }
  float k = p.turbo[kBoostTime] > 0 ? std::min(1.0f, dt / p.turbo[kBoostTime]) : 1.0f;
  const float delta = g - p.turboBoost;
  const float threshold = p.turbo[kBlowOffThreshold];
  if (threshold > 0 && delta < -threshold) {
    // A sudden drop bleeds off at twice the rate. This comes before the play call because the
    // blow-off's parameter divides by k: delta -1 with k 0.04 gives 24.75.
    k = std::min(1.0f, 2 * k);
    if (!p.blowOffLatch)
      play(shared(kBlowOff), c, key(Purpose::kBlowOff), 1.0f, soundVolume(kVolumeCar), false, back,
           delta / k * -0.99f);
    // Stays set while the drop lasts, so the one-shot is not started again in each frame of it.
    p.blowOffLatch = 1;
  } else {
    p.blowOffLatch = 0;
  }
  p.turboBoost += delta * k;
  const float boost = p.turboBoost;
  if (!(boost > 0.05f)) return;
  // Fades the whistle in from silence at boost 0.05 to its full volume at 0.1; a boost of 0.075
  // halves it.
  if (boost < 0.1f) w *= (boost - 0.05f) / 0.05f;
  play(shared(kWhistle), c, key(Purpose::kTurboWhistle), 1.0f, soundVolume(kVolumeCar) * w, true, back,
       std::clamp((boost - 0.05f) * 5, 0.5f, 9.999f));
}

float sign(float x) { return float((x > 0) - (x < 0)); }

void gearWhine(CarInstance& c, const CarParams& p, float dt, const Place& root) {
  c.gearboxLoad += (std::fabs(c.drivetrainReaction) - c.gearboxLoad) * std::min(1.0f, dt / 0.2f);
  float level = std::min(1.0f, 0.003f * c.gearboxLoad);
  // The sign says whether the reaction works with or against the gear and the spin, and so picks
  // one of the two whine sounds below; the size is the shaft's rpm.
  float s = sign(c.gearRatio * c.drivetrainReaction) * c.driveshaftSpin * kRadPerSecToRpm;
  if (!(std::fabs(s) > 1) || !(level > 0)) return;
  if (std::fabs(s) < 100) {
    // Below 100 rpm the pitch parameter stays at that of 100 and the volume falls instead: 50 rpm
    // plays as 100 at half level.
    level = std::fabs(s) * level * 0.01f;
    s = std::copysign(100.0f, s);
  }
  const float volume = soundVolume(kVolumeCar) * soundVolume(kVolumeGear) * level;
  play(p.gearWhine[s > 0 ? 0 : 1], c, key(Purpose::kGearWhine), 1.0f, volume, true, root,
       std::fabs(s) * 0.10471976f);
}

void nitro(CarInstance& c, const CarParams& p, const Place& root) {
  const float volume = soundVolume(kVolumeCar);
  const res::ResRef& end = shared(kNitroEnd);
  const bool held = c.integrity > 0 && c.nitroControl > 0.1f && p.nitroPower > 0 &&
                    rpmOf(c.engineSpeed) > p.nitroMinRpm;
  // The flag is set even when the tank is dry, so holding the control on an empty tank gives the
  // end sound once. A tank that runs dry after the loop has played gives none.
  if (held) {
    if (c.nitroLevel > 0) {
      play(p.nitroSound ? p.nitroSound : shared(kNitro), c, key(Purpose::kNitro), 1.0f, volume, true, root);
    } else if (!(c.status & kStatusNitroSounding)) {
      play(end, c, key(Purpose::kNitroEnd), 1.0f, volume, false, root);
    }
    c.status |= kStatusNitroSounding;
    return;
  }
  // Reads the flag before it is cleared below. Letting go with nitro left plays the end sound;
  // letting go of an empty tank is silent.
  if (c.nitroLevel > 0 && (c.status & kStatusNitroSounding)) play(end, c, key(Purpose::kNitroEnd), 1.0f, volume, false, root);
  c.status &= ~kStatusNitroSounding;
}

void wind(CarInstance& c, const CarParams& p, const Place& root) {
  if (!(c.aeroSum > 1)) return;
  const float g = std::min(1.0f, 0.002f * c.aeroSum);
  const float effects = soundVolume(kVolumeEffects);
  // g reaches 1 at an aeroSum of 500, so the table is read between 1 and 2.
  playTable(p.impacts, c, Purpose::kWind, g + 1, std::min(1.0f, 0.6f * effects * g), root, g + 1);
  SoundSystem::instance().queueZoneProbe(root.at, root.velocity, kWindProbeRadius, 2 * effects * g,
                                         c.object.target()->id());
}

void horn(CarInstance& c, const CarParams& p, float timeScale, const Place& root) {
  // The mask keeps the index within the four horns whatever else the state holds; an empty slot is
  // silent.
  const int32_t i = c.hornState & 3;
  if (p.horns[i])
    play(p.horns[i], c, key(Purpose::kHorn), p.hornPitch[i] * timeScale, soundVolume(kVolumeEffects), true, root);
}

// One wheel's rolling entry and its squeal share; the suspension entry.
void rolling(CarInstance& c, const WheelState& w, int32_t i, const WheelPhysics& link, const Place& contact) {
  const GroundMaterial* m = groundMaterial(link.latched.node.get(), link.latched.material);
  // Only the first skid sound of the ground material is used, and a ground without one rolls
  // silently.
  if (!m || m->skidSoundCount <= 0 || !m->skidSounds[0].sound) return;
  TyreTable table;
  selectTyreTable(m, w, table);
  const Rolling sound = rollingSound(w, link.tyreLoad, table[11]);
  if (!(sound.volume > 0)) return;
  play(m->skidSounds[0].sound, c, key(Purpose::kRolling, i), 1.0f, sound.volume * soundVolume(kVolumeEffects), true,
       contact, sound.pitch * 100);
}

void suspension(CarInstance& c, const WheelState& w, int32_t i, float timeScale, const Place& contact) {
  const float q = 1.5f * w.slip.smoothedSuspensionSpeed;
  if (!(std::fabs(q) > 0.01f)) return;
  // Subtracting the threshold lets the volume start from zero instead of jumping in. A smoothed
  // speed of 0.5 gives q 0.75, and on an intact car with no tint a volume of 0.1 x 0.74.
  const float volume = ((1 - c.integrity) * 0.7f + c.tintBlue * 0.2f + 0.1f) * (std::fabs(q) - 0.01f);
  const float pitch = 1 + std::min(0.5f, 0.1f * std::fabs(q));
  play(shared(q >= 0 ? kCompression : kExtension), c, key(Purpose::kSuspension, i), pitch * timeScale,
       volume * soundVolume(kVolumeEffects), true, contact);
}

void splash(car& type, CarInstance& c, float timeScale, const Place& root) {
  if (!(c.splashAccumulator > 0)) return;
  const float g = 0.0005f * c.splashAccumulator;
  play(type.furtherSounds[0], c, key(Purpose::kSplash), (std::min(g, 1.0f) + 1) * timeScale,
       soundVolume(kVolumeEffects) * std::min(g, 4.0f), false, root);
  // Emptied once played, so one splash is not heard again in the next frame. An early return in
  // wheelSounds leaves the sum standing.
  c.splashAccumulator = 0;
}

void squeal(CarInstance& c, float sum, float dt, const Place& root) {
  const float target = ((1 - c.integrity) * 0.3f + c.tintBlue * 0.5f + 0.2f) * sum;
  // The level rises over 0.4 s but falls over 0.1 s, so a squeal builds up slowly and breaks off
  // quickly.
  const float k = std::min(1.0f, dt / (target > c.squealLevel ? 0.4f : 0.1f));
  c.squealLevel += (target - c.squealLevel) * k;
  if (c.squealLevel > 0.01f)
    play(shared(kSqueal), c, key(Purpose::kSqueal), 1.0f, soundVolume(kVolumeEffects) * c.squealLevel, true, root);
}

}  // namespace

float squealShare(const CarInstance& c, const WheelState& w) {
  // The factor is 1 / 0.49, so the share reaches zero when the pedal sum is 0.49 away from 0.5, at
  // 0.01 or 0.99.
  const float a = std::max(0.0f, 1 - std::fabs(w.brakeModulation + c.handbrake + c.brakePedal - 0.5f) * 2.0408163f);
  const float b = std::max(0.0f, 1 - std::fabs(std::fabs(w.spinSpeed) - 25) / 24);
  // A quarter per wheel, so that four wheels at their loudest sum to 1.
  return a * b * 0.25f;
}

Rolling rollingSound(const WheelState& w, float tyreLoad, float loadScale) {
  float v = loadScale > 0 ? std::min(1.0f, tyreLoad / loadScale) : 1.0f;
  // Slip counts as speed, so a wheel spinning on the spot is heard too: a slip ratio of 0.5 alone
  // gives s = 5, enough for full volume.
  const float s = std::sqrt(w.slip.planarSpeedSq) + 10 * std::fabs(w.slip.slipRatio);
  if (s < 5) v *= s / 5;
  if (!(v > 0.01f)) return {};
  float pitch = w.slip.corneringStiffness / 15.2f * w.slip.smoothedSlip;
  if (s < 20) pitch *= s / 20;
  return {v, std::min(pitch, 0.99f)};
}

bool audible(const CarInstance& c) {
  const PhysicsNode* root = c.rootNode.get();
  // The call answers 0 for a place that is heard. A car without a root counts as unheard.
  return root && SoundSystem::instance().isAudible(root->localToWorld(nullptr), 0, 0) == 0;
}

void engineSounds(CarInstance& c, float dt, float timeScale, bool running) {
  if (!c.params || !c.object.target()) return;
  CarParams& p = *c.params;
  const Place root = rootPlace(c);
  // With the engine off its loops are simply not refreshed and end by themselves, while wind and
  // horn go on.
  if (running) {
    const Place back = chassisPoint(c, Vec3{0, 0, -1.3f});
    engine(c, p, rpmOf(c.smoothedEngineSpeed), dt, back);
    turbo(c, p, dt, back);
    gearWhine(c, p, dt, root);
    nitro(c, p, root);
  }
  wind(c, p, root);
  horn(c, p, timeScale, root);
}

void scrapeSound(car& type, CarInstance& c, float sum, float dt) {
  // The level follows its sum even when the car is out of hearing, so it is up to date once the
  // car is heard again.
  c.scrapeLevel += (sum - c.scrapeLevel) * std::min(1.0f, dt / 0.2f);
  if (c.scrapeLevel > 0 && audible(c))
    play(type.furtherSounds[1], c, key(Purpose::kScrape), 1.0f, soundVolume(kVolumeEffects) * c.scrapeLevel, true,
         rootPlace(c));
}

void wheelSounds(car& type, CarInstance& c, float dt, float timeScale) {
  if (!(timeScale > 0) || !c.object.target() || !audible(c)) return;
  float squealSum = 0;
  for (int32_t i = 0; i < c.wheelCount && i < kMaxWheels; ++i) {
    const WheelState& w = c.wheels[i];
    const WheelPhysics* link = w.suspension.get();
    if (!link || !link->contactBody || !(link->tyreLoad > 0)) continue;
    // The patch is given zero velocity, unlike the chassis places.
    const Place contact{link->getContactPatch(), {}};
    rolling(c, w, i, *link, contact);
    squealSum += squealShare(c, w);
    suspension(c, w, i, timeScale, contact);
  }
  const Place root = rootPlace(c);
  splash(type, c, timeScale, root);
  // Runs even when no wheel touches the ground, as the level needs a sum of 0 to fall.
  squeal(c, squealSum, dt, root);
}

}  // namespace car_sounds
