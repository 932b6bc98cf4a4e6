/*
 * Turns contact measurements into particle strengths and switches a car between levels of detail.
 * The car_lod functions are plain arithmetic on their arguments, while selectDetail works on the
 * instance: it picks a level, asks whether the car and its added parts have their render types for
 * it, and then updates bodies, band and wheel poses together.
 */
#include "vehicles/car_lod.h"

#include <algorithm>
#include <cmath>

#include "game/ground_materials.h"
#include "vehicles/added_parts.h"
#include "vehicles/car_type.h"

namespace car_lod {

namespace {
float share(float value, float start, float span) {
  if (!(span != 0)) return value >= start ? 1.0f : 0.0f;
  return std::clamp((value - start) / span, 0.0f, 1.0f);
}
}  // namespace

float effectIntensity(const SkidParticleSlot& block, float speed, float slip) {
  float a = share(speed, block.minA, block.spanA);
  a *= a;
  const float b = share(slip, block.minB, block.spanB);
  return ((1 - a) * block.c00 + a * block.c10) * (1 - b) + b * ((1 - a) * block.c01 + a * block.c11);
}

float sprayIntensity(float contactSpeed) {
  const float term = 0.1f * contactSpeed;
  return std::min(1.0f, term * term);
}

float scrapeRate(float contactValue, float velocityDifferenceSq) {
  const float rate = contactValue * velocityDifferenceSq * 0.01f;
  // Zero times an infinite difference is NaN, and std::min(200, NaN) would return 200, so a
  // contact of no strength would spark at the full rate without this test.
  return std::isnan(rate) ? 0.0f : std::min(200.0f, rate);
}

}  // namespace car_lod

int32_t car::selectDetail(GameTypeInstance* instance, float* low, float* high, float value) {
  auto& c = *static_cast<CarInstance*>(instance);
  const GameObjectPart* object = gameObjectPart(c.object.target());
  if (!object) return 0;
  const int32_t level = chooseLod(c, value);
  bool ready = renderTypesReady(c, level);
  forEachAddedPart(c, [&](part& type, PartInstance& added) { ready = ready && type.renderTypesReady(added, level); });
  // Until every type of the level is loaded the car keeps the level it shows.
  if (!ready) return 0;
  updateRenderBodies(c, level, c.lightLevel);
  storeBand(c, level);
  forEachAddedPart(c, [&](part& type, PartInstance& added) { type.updateRenderBodies(added, level, c.lightLevel); });
  updateWheelPoses(c);
  // The outputs are written when both pointers are given, and stay untouched on the early returns
  // above.
  if (low && high) {
    *low = object->minDetail;
    *high = object->maxDetail;
  }
  return 0;
}
