#pragma once
#include <cstdint>

#include "physics/ref_link.h"
#include "platform/math.h"
#include "resources/resource_node.h"
#include "vehicles/vehicle_records.h"

class NodePairLink;
class car;
class ParticleSystem;
class SkidMark;
class SourceAction;
struct CarInstance;

// The particle effects of a car that its animation pass makes once and then moves,
// rates, pauses and releases: exhaust smoke, backfire and nitro flames, the wheels'
// dust, skid strips and water spray, and the emitter callbacks the particle update
// runs. Callbacks find their car through the effect's checked object handle.
namespace car_particles {

// The program's handles to the shared entries of "particles.rpk", bound on first use.
struct SharedParticles {
  res::ResRef exhaust, backfire, sparks, spray;
  res::ResRef impacts[3];  // 0x9012, 0x9020 and 0x9030, for the impact handling
};
// Binds every handle that is still empty; a car's instance does it when it is made.
void bindSharedParticles();
SharedParticles& sharedParticles();

// One wheel's effects, each kept while its stored render type id stays the same.
struct WheelEffects {
  res::ResRef ground[2];
  res::ResourceId groundId[2] = {};
  res::ResRef skid;
  res::ResourceId skidId = 0;
  res::ResRef spray;
};

// A scraping contact of the car with its sparks; the contact is valid while the link
// holds it.
struct ScrapeEffect {
  NodePairLink* contact() const { return link.target ? pair : nullptr; }
  RefLink link;
  NodePairLink* pair = nullptr;
  res::ResRef sparks;
  bool used = false;
};
constexpr int kScrapeEffects = 8;

constexpr int kFlamePairs = 4;
enum FlameSet : int { kBackfireFlames = 0, kNitroFlames = 1 };

struct CarEffects {
  res::ResRef exhaust, backfire;
  // [set][pair][exhaust tip]
  res::ResRef flames[2][kFlamePairs][2];
  bool flamesMade = false;
  WheelEffects wheels[kMaxWheels];
  ScrapeEffect scrapes[kScrapeEffects];
  // The impact handling's engine smoke, which engineSmokeCallback steers.
  res::ResRef engineSmoke;
};

// Exhaust smoke, backfire and flames of one frame (the engine runs and the car is
// audible), with the exhaust amount and the backfire level.
void exhaustStep(car& type, CarInstance& instance, float dt);
// The wheels' ground effects, skid strips and water (with the splash) of one frame.
void wheelEffects(car& type, CarInstance& instance, float dt, float timeScale);
// A scraping contact joins the car's records (nothing when they are full or it is
// there); the scrape step gives it sparks.
void addScrape(CarInstance& instance, NodePairLink& contact);
// The scrape records of one frame: a record whose contact went has its sparks released
// and is dropped; the others get their "pssk" sparks when they have none.
void scrapeEffects(CarInstance& instance);
// The engine smoke of a damaged car: "psesm" is made once, hung on the main body at the
// point (body frame); every call gives it a new source "s0", the rate, and unpauses it.
void engineSmoke(CarInstance& instance, const Vec3& point, float rate);
// Every effect of the car released, its flames destroyed.
void releaseEffects(CarInstance& instance);

// The emitter callbacks.
void wheelSprayCallback(ParticleSystem& system, float time);
void wheelDustCallback(ParticleSystem& system, float time);
void flameEmitCallback(SourceAction& emitter, const res::ResRef& car);
void skidmarkCallback(SkidMark& strip, float time);
void scrapeSparksCallback(ParticleSystem& system, float time);
void engineSmokeCallback(ParticleSystem& system, float time);

// A random number in [0, 1) from the run-time library's generator.
float random01();

}  // namespace car_particles
