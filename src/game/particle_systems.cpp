/*
 * Makes particle effects and skid strips as render instances and runs their callbacks. Creation
 * goes through the installed host. The recording host fills a record, hands it to a new instance
 * as its extension and keeps a handle to that instance in its list. Each update looks the records
 * up again through those handles, runs what is live and drops the rest. A released record is
 * hidden by its flag from every lookup, so releasing needs no access to the host's list.
 */
#include "game/particle_systems.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "game/game_ref.h"
#include "render/scene/gfx_engine.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"

namespace {

class NullParticleHost final : public ParticleHost {
public:
  ParticleSystem* createEffect(res::ResRef&, const res::ResRef&, const res::ResRef&, ParticleCallback,
                               const EffectUser&, const char*, float) override {
    return nullptr;
  }
  SkidMark* createSkidMark(res::ResRef&, const res::ResRef&, const res::ResRef&, SkidCallback, const EffectUser&,
                           const char*) override {
    return nullptr;
  }
};

// Stands in whenever no host is installed, so current() can return a reference without a null
// case.
NullParticleHost gNullParticleHost;
ParticleHost* gParticleHost = &gNullParticleHost;

template <class Record>
Record* recordOf(const res::ResRef& handle) {
  auto* part = res::partOf<res::RenderInstancePart>(handle);
  // The cast tells the two record kinds apart: a handle to a skid strip gives null when asked for
  // a particle system, and the other way round.
  auto* record = part ? dynamic_cast<Record*>(part->extension.get()) : nullptr;
  // A released record counts as absent even while its instance still exists.
  return record && !(record->flags & kParticleReleased) ? record : nullptr;
}

// A render instance of the type under the root carrying the record; the handle is
// bound to it.
template <class Record>
Record* makeInstance(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type, const char* name,
                     std::unique_ptr<Record> record) {
  res::RenderInstanceNode* node = res::createRenderInstance(root, type, name, 0, nullptr);
  // On failure the record is freed with its unique_ptr, and the caller's handle is left as it was.
  if (!node) return nullptr;
  res::RenderInstancePart& part = node->part();
  // The type may lack a render type part; the instance is then attached with a null effect.
  const auto* typePart = res::partOf<res::RenderTypePart>(type);
  if constexpr (std::is_same_v<Record, SkidMark>) {
    part.attachCallbackEffect(typePart ? typePart->skidmark.get() : nullptr, nullptr, nullptr, nullptr);
  } else {
    part.attachEffect(typePart ? typePart->particleSystem.get() : nullptr, nullptr, nullptr);
  }
  record->type.setNode(type.target());
  // Taken before the move, which empties record. The object itself does not change its address, so
  // the pointer stays good for as long as the instance keeps the extension.
  Record* made = record.get();
  part.extension = std::move(record);
  handle.setNode(node);
  return made;
}

}  // namespace

// The host is not owned, so whoever installs one must install null or another host before
// destroying it.
void ParticleHost::install(ParticleHost* host) { gParticleHost = host ? host : &gNullParticleHost; }
ParticleHost& ParticleHost::current() { return *gParticleHost; }

// A negative capacity becomes 0, since as a size_t it would be a huge number and reserve would
// throw.
SkidMark::SkidMark(int32_t capacity) { segments.reserve(size_t(std::max(capacity, 0))); }

bool SkidMark::addSegment(const Vec3& position, const Vec3& normal, uint32_t colour, float width) {
  // Checked before the push, which would otherwise grow the vector and with it the room that
  // hasRoom() measures. Segments therefore never move in memory as the strip fills.
  if (!hasRoom()) return false;
  segments.push_back({position, normal, colour, width});
  return true;
}

ParticleSystem* RecordingParticleHost::createEffect(res::ResRef& handle, const res::ResRef& root,
                                                    const res::ResRef& type, ParticleCallback callback,
                                                    const EffectUser& user, const char* name, float rate) {
  auto record = std::make_unique<ParticleSystem>();
  record->callback = callback;
  record->user.object.setNode(user.object.target());
  record->user.index = user.index;
  record->rate = rate;
  // The start is in simulation time, read once when the effect is made.
  record->startTime = res::RenderInstanceHost::current().simulationTime();
  ParticleSystem* made = makeInstance(handle, root, type, name, std::move(record));
  if (made) keep(handle);
  return made;
}

SkidMark* RecordingParticleHost::createSkidMark(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type,
                                                SkidCallback callback, const EffectUser& user, const char* name) {
  auto record = std::make_unique<SkidMark>(GfxEngine::instance().settings().skidmarkMax);
  record->callback = callback;
  record->user.object.setNode(user.object.target());
  record->user.index = user.index;
  SkidMark* made = makeInstance(handle, root, type, name, std::move(record));
  if (made) keep(handle);
  return made;
}

void RecordingParticleHost::update(float time) {
  // end() is read each round and a list keeps its iterators when it grows, so an effect made by a
  // callback is appended and gets its first update in this same pass.
  for (auto at = effects_.begin(); at != effects_.end();) {
    const res::ResRef& handle = *at;
    if (ParticleSystem* system = particleSystemOf(handle)) {
      if (system->callback) system->callback(*system, time);
      // Tested after the system's callback, which can thus pause the system or change its rate for
      // this very update. The rate acts only as a switch here: 0.25 and 4 both run each emitter
      // callback once.
      if (!system->paused() && system->rate > 0) {
        // Goes by index and rereads the size, so that actions appended by an emitter's callback
        // are reached too.
        for (size_t i = 0; i < system->actions.size(); ++i) {
          ParticleAction* action = system->actions.at(i);
          if (action->kind != kSourceActionKind) continue;
          auto* source = static_cast<SourceAction*>(action);
          if (source->callback) source->callback(*source, source->user);
        }
      }
    } else if (SkidMark* strip = skidMarkOf(handle)) {
      if (strip->callback) strip->callback(*strip, time);
    } else {
      // Neither kind of record was found: the effect was released or its instance is gone. erase()
      // returns the next entry, so the step at the end of the loop must be skipped.
      at = effects_.erase(at);
      continue;
    }
    ++at;
  }
}

void RecordingParticleHost::keep(const res::ResRef& handle) {
  effects_.emplace_back().setNode(handle.target());
  ++made;
}

int32_t RecordingParticleHost::liveEffects() const {
  // Looks each record up anew, because released effects stay in the list until the next update.
  return int32_t(std::count_if(effects_.begin(), effects_.end(), [](const res::ResRef& handle) {
    return particleSystemOf(handle) || skidMarkOf(handle);
  }));
}

ParticleSystem* particleSystemOf(const res::ResRef& handle) { return recordOf<ParticleSystem>(handle); }
SkidMark* skidMarkOf(const res::ResRef& handle) { return recordOf<SkidMark>(handle); }

void releaseShared(res::ResRef& handle) {
  // The flag is set before the destroy, so that other handles to the instance find no record from
  // now on, even if the node outlives this call. The handle is emptied last because the steps
  // before it need its target.
  if (ParticleSystem* system = particleSystemOf(handle)) system->flags |= kParticleReleased;
  if (SkidMark* strip = skidMarkOf(handle)) strip->flags |= kParticleReleased;
  if (handle.target()) GameRef::destroy(handle);
  handle.release();
}

namespace RenderRef {
int32_t createEffect(res::ResRef& handle, const res::ResRef& root, const res::ResRef& type, ParticleCallback callback,
                     const EffectUser& user, const char* name, float rate) {
  return ParticleHost::current().createEffect(handle, root, type, callback, user, name, rate) ? 1 : 0;
}
}  // namespace RenderRef
