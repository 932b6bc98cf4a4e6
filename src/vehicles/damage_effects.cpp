/*
 * Hands out the damage effect sink in use, or a silent one when none is installed, and the shared
 * effect levels.
 */
#include "vehicles/damage_effects.h"

namespace {

DamageEffects& silent() {
  static DamageEffects sink;
  return sink;
}

DamageEffects* installed = nullptr;

}  // namespace

DamageEffects& DamageEffects::current() { return installed ? *installed : silent(); }

void DamageEffects::install(DamageEffects* sink) { installed = sink; }

EffectLevels& effectLevels() {
  static EffectLevels levels;
  return levels;
}
