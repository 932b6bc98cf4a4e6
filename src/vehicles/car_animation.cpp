/*
 * Turns a car's simulated state into what the player sees and hears, once per frame. animate is
 * the entry point: it smooths the engine speed first, because the rpm readings are taken from that
 * smoothed value, then refreshes the cockpit, wheels, light level, lamps, particles, sounds and
 * surface events. The lamps travel in two stages: lampStep moves three levels stored in the car,
 * and lightValue combines them for each light record. The light mode is one global shared by all
 * cars, while everything else lives in the CarInstance. A resting car skips most of the later work
 * unless a status bit asks for it.
 */
#include "vehicles/car_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/game_world.h"
#include "physics/ode_ext.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "resources/render_instance_node.h"
#include "resources/resource_types.h"
#include "script/natives/game_time.h"
#include "vehicles/added_parts.h"
#include "vehicles/car_effects.h"
#include "vehicles/car_net_follow.h"
#include "vehicles/car_particles.h"
#include "vehicles/car_queries.h"
#include "vehicles/car_replay.h"
#include "vehicles/car_sounds.h"
#include "vehicles/car_type.h"
#include "vehicles/cockpit_items.h"
#include "vehicles/cockpit_view.h"
#include "vehicles/engine_model.h"
#include "vehicles/engine_setup.h"
#include "vehicles/vehicle_instances.h"
#include "vehicles/wheel_physics.h"

namespace car_animation {

namespace {
// The kind of the events that carry the surface masks' command texts.
constexpr uint32_t kSurfaceEvent = 1024;
// 60 / 2π, so 100 rad/s reads as about 955 rpm.
constexpr float kRadPerSecToRpm = 9.549296f;
constexpr int32_t kReverseGear = 7;
constexpr uint32_t kLightBrake = 0x1, kLightReverse = 0x2, kLightHead = 0x4, kLightHorn = 0x8;
constexpr uint32_t kLightInverted = 0x40, kLightOff = 0x80;

int32_t gLightMode = 0;

// The absolute value keeps the reading positive when the engine turns backwards, so limits and
// needles need no sign handling.
float rpmOf(const CarInstance& c) { return std::fabs(c.smoothedEngineSpeed) * kRadPerSecToRpm; }

float speedOf(const CarInstance& c) {
  const PhysicsNode* root = c.rootNode.get();
  return root ? length(root->getPointVelocity(nullptr)) : 0.0f;
}

// Needs a body that the physics has enabled and neither the at-rest nor the woken bit; a car
// without a root body counts as inactive.
bool isActive(const CarInstance& c) {
  const PhysicsNode* root = c.rootNode.get();
  const ode_ext::BodyRef body = root ? root->anyBody() : ode_ext::BodyRef{};
  if (!body || !ode_ext::isEnabled(body)) return false;
  return !(c.status & (kStatusAtRest | kStatusWoken));
}

// The detail the renderer asks of the car's node.
float viewValue(const CarInstance& c) {
  const res::ResourceNode* node = c.object.target();
  return node ? node->reqDetail : 0.0f;
}

// Moves a lamp toward its target; true when it moved.
bool approach(float& lamp, bool on, float k) {
  // The exact comparison counts even the smallest movement, so a fading lamp goes on asking for a
  // refresh until the float no longer changes. Callers keep k within 0 to 1, which rules out
  // overshoot.
  const float before = lamp;
  lamp += ((on ? 1.0f : 0.0f) - lamp) * k;
  return lamp != before;
}

void send(CarInstance& c, const char* format, uint32_t now, uint32_t before) {
  // A fixed buffer: the pass makes no allocation per frame.
  char text[48];
  // The longer format needs at most 40 bytes with two full-width ints, so it fits. The text lives
  // on this stack frame, and the pointer in the event is good only until send returns.
  std::snprintf(text, sizeof text, format, int(now), int(before));
  GameWorld::instance().sendEvent(c.object, &c.object, kSurfaceEvent, reinterpret_cast<intptr_t>(text));
}
res::RenderInstancePart* renderPart(const res::ResRef& handle) {
  return res::partOf<res::RenderInstancePart>(handle, res::LOCK_DEFAULT);
}

// A horn lamp is lit while the horn state has a sound and the physics time lies in the
// record's window of its period.
bool hornBlink(const CarLight& light, const CarInstance& c, float now) {
  const CarParams* p = c.params;
  // The mask keeps the index within 0 to 3. A period that is not above zero is refused before fmod
  // divides by it. With period 1 and window 0 to 0.5, time 12.3 is lit and 12.7 is dark.
  if (!p || !p->horns[c.hornState & 3] || !(light.intensity > 0)) return false;
  const float t = std::fmod(now, light.intensity);
  return t >= light.intensity2 && t <= light.halfIntensity;
}

// The light records follow the lamps; a record whose instance went is dropped, a broken
// one kept for its repair.
void showLights(CarInstance& c) {
  const float now = PhysicsWorld::instance().simulationTime();
  IntrusiveListNode* at = c.lights.first();
  while (at) {
    auto* light = static_cast<CarLight*>(at);
    // The successor is fetched before the record can be deleted, since a deleted node can no
    // longer lead on.
    at = c.lights.next(at);
    if (!light->handle.target()) {
      if (!(light->flags & kLightBroken)) delete light;
      continue;
    }
    res::RenderInstancePart* instance = renderPart(light->handle);
    if (!instance) continue;
    const float value = lightValue(*light, c, hornBlink(*light, c, now));
    instance->colour = lampColour(value);
    res::ResourceNode* node = light->handle.target();
    // A lamp at or below 0.05 is hidden altogether instead of being drawn almost transparent.
    if (value > 0.05f) {
      node->clearFlags(res::RIF_INVISIBLE);
    } else {
      node->setFlags(res::RIF_INVISIBLE);
    }
  }
}

// The light level as the shade of the car, its added parts and its figures.
void showShadeLevel(car& type, CarInstance& c) {
  const float level = c.lightLevel;
  type.setShadeLevel(c, level);
  forEachAddedPart(c, [level](part& addedType, PartInstance& added) { addedType.setShadeLevel(added, level); });
  for (const SeatState& seat : c.seats)
    if (res::RenderInstancePart* figure = renderPart(seat.figure)) figure->planeValue = level;
}

void showBrakeGlow(CarInstance& c) {
  for (int32_t i = 0; i < c.wheelCount && i < kMaxWheels; ++i)
    if (res::RenderInstancePart* glow = renderPart(c.brakeDiscs[i]))
      glow->colour = car_effects::brakeGlowColour(c.wheels[i].wear.brakeHeat.heat);
}
// A wheel the car lacks, or whose slot holds no part, shows 0; a wheel without a slot
// is whole but for its tyre's wear.
float tyreCondition(const car& type, const CarInstance& c, int32_t i) {
  // The index test comes first because the slot lookup and the flags below read the wheel.
  // Integrity 0.8 with wear 0.25 gives 0.8 × 0.75 = 0.6.
  if (i >= c.wheelCount || wheelSlotEmpty(type, c, i)) return 0;
  const PartSlot* slot = (c.wheels[i].flags & kWheelHasSlot) ? wheelSlot(type, c, i) : nullptr;
  const float integrity = slot ? integrityOf(slot->other) : 1.0f;
  return integrity * (1 - c.wheels[i].wear.tyre.wear);
}
}  // namespace

void setLightMode(int32_t mode) { gLightMode = mode; }
int32_t lightMode() { return gLightMode; }

float itemValue(const OsdItem& item, float value) {
  const float d = item.range[1] * value + item.range[0];
  // std::clamp requires its lower bound not to exceed the upper one; the max guarantees that, and
  // an item with a reversed range stays at its minimum.
  return std::clamp(d, item.range[2], std::max(item.range[2], item.range[3]));
}

char gearLetter(const char* letters, int32_t gear) {
  if (gear < 0) return 0;
  // Reading stops after 12 characters, so letters that fill such a field without a terminator are
  // still handled. Negative gears are gone by now, which makes the cast to size_t below harmless.
  const size_t n = strnlen(letters, 12);
  return size_t(gear) < n ? letters[gear] : 0;
}

float itemKindValue(const car& type, const CarInstance& c, int32_t kind) {
  const CarParams* p = c.params;
  switch (kind) {
    case 1: return c.integrity;
    case 9:
    case 10:
    case 11:
    // Kinds 9 to 12 stand for wheels 0 to 3.
    case 12: return tyreCondition(type, c, kind - 9);
    case 22:
    case 31: return p && p->tank_nitro > 0 ? c.nitroLevel / p->tank_nitro : 0.0f;
    case 23: {
      const EngineModel* model = p ? EngineModel::find(p->engineModel) : nullptr;
      return model ? model->turboBoost(rpmOf(c)) : 0.0f;
    }
    case 24: return c.odometer * distanceMeasure().tenths;
    case 27:
    case 28:
    case 32: return rpmOf(c);
    case 29: return speedOf(c) / distanceMeasure().perHour;
    case 30:
    case 33: return speedOf(c) * 3.6f;
    case 34: return c.status & kStatusAbsActing ? 1.0f : 0.0f;
    case 35: return c.status & kStatusTractionActing ? 1.0f : 0.0f;
    case 36: return c.handbrake;
    case 37: {
      const float rpm = rpmOf(c);
      // Passing either rpm limit is enough. Without params only the temperature can light the
      // warning.
      const bool over = p && (rpm > p->maxRpm || rpm > p->revLimit);
      return c.engineTemperature > 100 || over ? 1.0f : 0.0f;
    }
    default: return 0.0f;
  }
}

bool lightLevelStep(CarInstance& c, float dt) {
  const float before = c.lightLevel;
  if (gLightMode == 1) {
    c.lightLevel = c.netInterp && c.netInterp->remote ? 0.7f : 0.0f;
  } else if (gLightMode == 2) {
    // A full sweep takes half a second: dt 0.25 moves the level by 0.5. The cap and the clamp
    // below hold a long frame within 0 to 1.
    const float step = std::min(1.0f, dt / 0.5f);
    c.lightLevel += c.status & kStatusLightsOn ? step : -step;
    c.lightLevel = std::clamp(c.lightLevel, 0.0f, 1.0f);
  }
  return c.lightLevel != before;
}

void lampStep(CarInstance& c, float dt, int32_t timeOfDay) {
  // Cleared first, so that afterwards the bit tells only whether this frame moved a lamp.
  c.status &= ~kStatusLampsRefresh;
  // 21:00 to 06:00, start included and end excluded. The span crosses midnight, hence "or" between
  // the two tests.
  const bool night = timeOfDay >= 75600 || timeOfDay < 21600;
  c.status = night ? c.status | kStatusNight : c.status & ~kStatusNight;
  const float k = std::min(1.0f, dt / 0.1f);
  bool changed = approach(c.reverseLamp, c.gear == kReverseGear, k);
  // The |= form runs approach for every lamp; a short-circuiting || would leave the later lamps
  // standing once one had moved.
  changed |= approach(c.brakeLamp, c.brakePedal > 0.1f, k);
  changed |= approach(c.headLamp, night, k);
  if (changed) c.status |= kStatusLampsRefresh;
}

float lightValue(const CarLight& light, const CarInstance& c, bool hornBlink) {
  // Tested ahead of the inversion, which would otherwise turn a dead lamp's 0 into full light.
  if (light.flags & (kLightBroken | kLightOff)) return 0;
  float value = 0;
  if (light.flags & kLightBrake) value = std::max(value, c.brakeLamp);
  if (light.flags & kLightReverse) value = std::max(value, c.reverseLamp);
  if (light.flags & kLightHead) value = std::max(value, c.headLamp);
  if ((light.flags & kLightHorn) && hornBlink) value = 1;
  // Inversion acts on the combined lamps and precedes the dimming: lamps at 0.8 give 0.2, and a
  // tint of 0.5 then scales that by 0.7.
  if (light.flags & kLightInverted) value = 1 - value;
  return value * (1 - 0.6f * c.tintBlue);
}

uint32_t lampColour(float lampValue) { return car_effects::channel(lampValue) << 24 | 0xFFFFFFu; }

uint32_t wheelDownMask(const CarInstance& c) {
  uint32_t mask = 0;
  // The bound of 32 keeps the shift within the mask's width. Wheels 0 and 2 on the ground give
  // 0x5.
  for (int32_t i = 0; i < c.wheelCount && i < 32; ++i) {
    const WheelPhysics* link = c.wheels[i].suspension.get();
    if (link && link->contactBody && link->tyreLoad > 0) mask |= 1u << i;
  }
  return mask;
}

void surfaceEvents(CarInstance& c, uint32_t mask) {
  if (mask != c.wheelDownMask) {
    const uint32_t before = c.wheelDownMask;
    c.wheelDownMask = mask;
    send(c, "wheel_down_mask %d %d", mask, before);
  }
  // The low half collects this frame's wheels and the high half holds the mask of the previous
  // call. From 0x00000003 the event says "3 0" and 0x00030000 is stored.
  const uint32_t now = c.waterMasks & 0xFFFFu, sent = c.waterMasks >> 16;
  if (now != sent) send(c, "water_mask %d %d", now, sent);
  // Every frame, so that a wheel leaving the water after a steady frame is reported.
  c.waterMasks = now << 16;
}

void animate(car& type, CarInstance& c, float dt, float timeScale) {
  if ((c.status & kStatusInactive) || c.wheelCount <= 0 || !c.wheels) return;
  // The cap lands a frame of 0.1 s or more exactly on the engine speed; at 0.05 s half the gap is
  // closed.
  c.smoothedEngineSpeed += (c.engineSpeed - c.smoothedEngineSpeed) * std::min(10 * dt, 1.0f);
  puppetValues(c, PhysicsWorld::instance().simulationTime());
  car_replay::animate(type, c);
  if (c.status & kStatusUpdateVariables) loadEngineIntoCar(type, c);
  cockpit_items::update(type, c);
  cockpit_view::cockpitViewStep(type, c, dt, timeScale);
  const bool active = isActive(c);
  if (active) cockpit_view::viewBlur(type, c);
  car_effects::referencePlaneUpdate(type, c, viewValue(c));
  if (active || (c.status & kStatusWheelNodes)) {
    type.updateWheelPoses(c);
    car_effects::updateLinkedVisuals(type, c);
    showBrakeGlow(c);
  }
  if (lightLevelStep(c, dt)) showShadeLevel(type, c);
  // The refresh bit left by the last frame's lampStep lets a fade finish on a car that has come to
  // rest.
  if (active || (c.status & kStatusLampsRefresh)) {
    lampStep(c, dt, timeOfDay());
    showLights(c);
  }
  const bool effects = timeScale > 0 && !(c.status & kStatusNoEffects);
  const bool running = (c.status & kStatusEnginePresent) && std::fabs(c.smoothedEngineSpeed) > 0.1f;
  if (effects && running && c.params) car_particles::exhaustStep(type, c, dt);
  if (effects) {
    if (car_sounds::audible(c)) car_sounds::engineSounds(c, dt, timeScale, running);
    car_sounds::scrapeSound(type, c, 0, dt);
  }
  // What follows depends on moving wheels, so a resting car sends no surface events and gathers no
  // dirt.
  if (!active) return;
  if (effects) car_particles::scrapeEffects(c);
  car_particles::wheelEffects(type, c, dt, timeScale);
  if (effects) car_sounds::wheelSounds(type, c, dt, timeScale);
  surfaceEvents(c, wheelDownMask(c));
  if (timeScale > 0) car_effects::dirtUpdate(type, c, timeScale * dt);
}

}  // namespace car_animation
