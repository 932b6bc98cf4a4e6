#pragma once
#include <memory>

#include "render/scene/key_track.h"
#include "resources/resource_node.h"

namespace res {

// Type 19: one keyframe track made from the text file that a "sourcefile <name>" line
// of the node data names; a later such line replaces the track of an earlier one.
class SourceFilePart : public TypePart {
public:
  static constexpr uint32_t kNodeType = RESTYPE_SOURCEFILE;
  explicit SourceFilePart(ResourceNode* owner) : TypePart(owner, kNodeType) {}
  void reset() override { track.reset(); }
  void release() override { track.reset(); }

  std::unique_ptr<KeyTrack> track;
};

class SourceFileNode : public ResourceNode {
public:
  explicit SourceFileNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~SourceFileNode() override { part_.release(); }
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  int unload(uint32_t arg) override;
  TypePart* typePart() override { return &part_; }
  const KeyTrack* track() const { return part_.track.get(); }

private:
  void readTrack(const char* fileName);

  SourceFilePart part_;
};

}  // namespace res
