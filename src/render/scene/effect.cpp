/*
 * Copies definition bytes into objects of their own and advances the effects' counters. The step
 * functions record the time and count the call, and those of Effect and CallbackEffect also report
 * whether the effect has ended; they do not invoke the stored callback.
 */
#include "render/scene/effect.h"

#include <cstdlib>

#include "platform/file.h"

namespace {

template <typename Def>
std::unique_ptr<Def> definitionFrom(const uint8_t* bytes, uint32_t size) {
  if (!bytes || size == 0) return nullptr;
  auto def = std::make_unique<Def>();
  def->bytes.assign(bytes, bytes + size);
  return def;
}

}  // namespace

std::unique_ptr<ParticleSystemDef> ParticleSystemDef::fromData(const uint8_t* bytes, uint32_t size) {
  return definitionFrom<ParticleSystemDef>(bytes, size);
}

std::unique_ptr<SkidmarkDef> SkidmarkDef::fromData(const uint8_t* bytes, uint32_t size) {
  return definitionFrom<SkidmarkDef>(bytes, size);
}

bool WeldingDef::load(const char* fileName) {
  // The name changes even when the load fails, while the text is replaced only by a read of at
  // least one byte. An empty file counts as a failure.
  name = fileName ? fileName : "";
  void* bytes = nullptr;
  const int size = fileName ? RLLoadFile(fileName, &bytes) : 0;
  if (size > 0 && bytes) text.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
  std::free(bytes);
  return size > 0;
}

std::unique_ptr<Effect> Effect::create(const ParticleSystemDef* source, EffectCallback callback, void* argument) {
  auto effect = std::make_unique<Effect>();
  effect->source = source;
  effect->callback = callback;
  effect->argument = argument;
  return effect;
}

int Effect::step(Effect* effect, float time) {
  effect->lastTime = time;
  ++effect->steps;
  if (effect->stepsLeft > 0) --effect->stepsLeft;
  // From stepsLeft 2 the first step returns 0 and the second 1, as does each later one, since the
  // count rests at 0. A negative count is left alone and does not end.
  return effect->stepsLeft == 0 ? 1 : 0;
}

CallbackEffect::CallbackEffect(const SkidmarkDef* definition, EffectCallback callback, void* user, void* argument,
                               const void* instance)
    : definition(definition), callback(callback), user(user), argument(argument), instance(instance) {}

int CallbackEffect::step(CallbackEffect* effect, float time) {
  effect->lastTime = time;
  ++effect->steps;
  // State -1 with 1 item ends the effect, with 2 items it goes on; remaining at 0 ends it whatever
  // the state.
  return (effect->state < 0 && effect->items < 2) || effect->remaining == 0 ? 1 : 0;
}

void ExtraEffect::step(ExtraEffect* effect, float time) {
  effect->lastTime = time;
  ++effect->steps;
}
