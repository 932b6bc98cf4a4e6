#pragma once
// What the vehicle targets share: a car type loaded once from its configuration text,
// and a fresh instance for each input.
#include "fuzz/fuzz_support.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_type.h"

namespace crvn::fuzz {

// A part or car type loaded from a configuration text; a target makes one and keeps it.
template <class Type>
Type* loadType(const char* configText) {
  auto* made = new Type;
  made->configName.assign(1, '-');
  made->configText = configText;
  made->loadType();
  return made;
}

inline car* loadCarType(const char* configText) {
  InitCarConstants();
  return loadType<car>(configText);
}

// Runs `use` on a fresh instance made from the creation text. A fatal end is an
// answer; it stops the process in the engine, so here the instance must still go.
template <class Type, class Use>
void withInstance(Type& type, const char* creation, Use&& use) {
  res::ResRef none;
  GameTypeInstance* instance = nullptr;
  try {
    instance = type.createInstance(none, creation);
    use(instance);
  } catch (const FatalEnd&) {
  }
  if (instance) type.destroyInstance(instance, 1);
}

}  // namespace crvn::fuzz
