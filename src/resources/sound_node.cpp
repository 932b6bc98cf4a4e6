/*
 * Turns the text of a sound node into a sample or an event and answers questions about it for
 * playback. Loading gathers the lines into SoundSettings, lets the file name decide the kind,
 * creates the resource and hands back a weight for unloading. SoundPart owns the resource, and its
 * accessors choose by soundKind which of the two pointers to read. Unloading releases both and
 * allows a new load.
 */
#include "resources/sound_node.h"

#include <string>

#include "platform/messages.h"
#include "platform/strings.h"
#include "resources/node_data_reader.h"
#include "resources/render_file_node.h"

namespace res {

namespace {

// What the keys set before a resource exists.
struct SoundSettings {
  // Still empty after the last line means there is nothing to create, which parse() treats as
  // fatal.
  std::string name;
  float volume = 1.0f;
  float minDistance = 5.0f;
  float maxDistance = 1000.0f;
  int32_t flags = 0;
  float priority = 1.0f;
  float flushPriority = 1.0f;
};

constexpr float kMaxFlushPriority = 1000.0f;

bool isEventName(const std::string& name) {
  // The size test keeps the start of the comparison inside the string: "a.evt" has 5 characters
  // and is compared from index 1.
  return name.size() > 3 && RLStrCmp(name.c_str() + name.size() - 4, ".evt", true) == 0;
}

// Settings without a line keep their defaults, and unknown keys are passed over.
void applySoundLine(const NodeDataReader& reader, SoundSettings& s) {
  // 10 is the length of the key, so the name is what follows it.
  if (reader.keyIs("sourcefile")) s.name = reader.restAfter(10);
  else if (reader.keyIs("volume")) reader.floatValue(&s.volume);
  else if (reader.keyIs("mindist")) reader.floatValue(&s.minDistance);
  else if (reader.keyIs("maxdist")) reader.floatValue(&s.maxDistance);
  else if (reader.keyIs("flags")) reader.intValue(&s.flags);
  else if (reader.keyIs("priority")) reader.floatValue(&s.priority);
  else if (reader.keyIs("flushpriority")) reader.floatValue(&s.flushPriority);
}

}  // namespace

void SoundPart::reset() {
  release();
  soundKind = CRT_SFX;
}

void SoundPart::release() {
  // soundKind stays as it was; only reset() turns the part back into a sample.
  sfx.reset();
  eventResource.reset();
}

float SoundPart::volume() const {
  if (soundKind == CRT_SFX) return sfx ? sfx->volume : 0.0f;
  // An event's volume does not depend on its resource, so it is 1.0 even after release(), while
  // maxDistance() and flags() then answer 0.
  return soundKind == kEventKind ? 1.0f : 0.0f;
}

float SoundPart::maxDistance() const {
  if (soundKind == CRT_SFX) return sfx ? sfx->maxDistance : 0.0f;
  return soundKind == kEventKind && eventResource ? eventResource->maxDistance : 0.0f;
}

uint32_t SoundPart::flags() const {
  if (soundKind == CRT_SFX) return sfx ? sfx->value() : 0;
  return soundKind == kEventKind && eventResource ? eventResource->value() : 0;
}

// Inside a destructor the call reaches this class's unload(), while part_ still exists.
SoundNode::~SoundNode() { unload(0); }

int SoundNode::unload(uint32_t arg) {
  // Makes a repeated unload do nothing, such as the destructor's after an explicit one.
  if (!loaded()) return 0;
  part_.release();
  setLoaded(0);
  return ResourceNode::unload(arg);
}

// Null data is a read that failed: nothing to build, and nothing to end the process for.
void SoundNode::load(const uint8_t* data, uint32_t length, int synchronous) {
  if (loaded()) return;
  if (!data) {
    markLoadFailed(this);
    return;
  }
  float weight = parse(data, length, synchronous);
  setLoaded(1);
  setFlushWeight(weight);
}

float SoundNode::parse(const uint8_t* data, uint32_t length, int synchronous) {
  SoundSettings s;
  NodeDataReader reader(id(), data, length, 2);
  while (reader.next()) applySoundLine(reader, s);
  uint32_t flags = static_cast<uint32_t>(s.flags);
  if (isEventName(s.name)) {
    part_.soundKind = kEventKind;
    // The 0 stands where a sample passes !synchronous: an event is built without a file, so there
    // is no read to put off.
    part_.eventResource.reset(
        static_cast<SfxEventResource*>(CompatibleResource::Create(kEventKind, 0, s.name.c_str(), flags, id())));
    // Creation may give null; the node then counts as loaded but has no event.
    if (part_.eventResource) part_.eventResource->maxDistance = s.maxDistance;
  } else if (!s.name.empty()) {
    part_.soundKind = CRT_SFX;
    // The stream bit is removed whatever the text asks for, as the sample is made from bytes held
    // in memory.
    part_.sfx.reset(static_cast<SfxResource*>(CompatibleResource::Create(
        CRT_SFX, !synchronous, s.name.c_str(), flags & ~SoundSystem::kSoundStream, id())));
    if (SfxResource* sfx = part_.sfx.get()) {
      sfx->volume = s.volume;
      sfx->priority = floatToInt(s.priority);
      // Both distances must be set before the build, which passes them to the sound system.
      sfx->minDistance = s.minDistance;
      sfx->maxDistance = s.maxDistance;
      // Otherwise the sample is built later, by step().
      if (synchronous) sfx->buildNow();
    }
  } else {
    RLFatal("SFX without filename: %08X (%s)", id(), name());
  }
  // A value of 0 or less (or NaN) would make the weight infinite or negative.
  if (!(s.flushPriority > 0)) {
    RLWarning("Sound %08X (%s): flushpriority %f ignored", id(), name(), s.flushPriority);
    return 1.0f;
  }
  // The weight is the reciprocal, so it falls as the priority rises: 4 gives 0.25, 1000 gives
  // 0.001, and anything above 1000 gives 0.
  return s.flushPriority > kMaxFlushPriority ? 0.0f : 1.0f / s.flushPriority;
}

}  // namespace res
