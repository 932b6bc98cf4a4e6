#pragma once
#include <memory>

#include "resources/resource_node.h"
#include "resources/sfx_resource.h"

namespace res {

class SoundPart : public TypePart {
public:
  static constexpr uint32_t kNodeType = RESOURCE_SOUND;
  explicit SoundPart(ResourceNode* owner) : TypePart(owner, kNodeType) {}
  void reset() override;
  void release() override;

  // What playing reads (the sound node's accessors): kind 7 a sample, kind 8 an event;
  // other kinds answer 0 or null. A sample's volume, 1.0 for an event.
  float volume() const;
  Sound* sample() const { return soundKind == CRT_SFX && sfx ? sfx->sound : nullptr; }
  EventPath* event() const {
    return soundKind == kEventKind && eventResource ? eventResource->eventPath.get() : nullptr;
  }
  float maxDistance() const;
  // The sample's or event's creation flags.
  uint32_t flags() const;

  int32_t soundKind = CRT_SFX;
  std::unique_ptr<SfxResource> sfx;
  std::unique_ptr<SfxEventResource> eventResource;
};

// Type 6: a sound effect made from a file, or an event of the event project (a name
// ending in ".evt"). Unlike meshes and textures it unloads also in use and also when
// made at run time.
class SoundNode : public ResourceNode {
public:
  explicit SoundNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~SoundNode() override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  SoundPart& part() { return part_; }

private:
  // Answers the unload weight that the data ask for.
  float parse(const uint8_t* data, uint32_t length, int synchronous);

  SoundPart part_;
};

}  // namespace res
