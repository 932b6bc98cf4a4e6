#pragma once

#include "render/scene/link_list.h"
#include "resources/view_nodes.h"

namespace res {

class ZonePart : public TypePart {
public:
  using TypePart::TypePart;
  float radius = 0;
  float sensitivity = 1;
};

// Type 20: a spherical zone; render instances that name it are zone instances.
class ZoneNode : public ResourceNode {
public:
  explicit ZoneNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~ZoneNode() override { unload(0); }
  int unload(uint32_t) override { return unloadSettings(this); }
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  ZonePart& part() { return part_; }

private:
  ZonePart part_;
};

// The entries stay linked through an unload; the part's destruction unlinks them all.
class RendererListPart : public TypePart {
public:
  using TypePart::TypePart;
  LinkList entries;
};

// Type 21: a list that renderer objects link entries into; its data are read and not
// used.
class RendererListNode : public ResourceNode {
public:
  explicit RendererListNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~RendererListNode() override { unload(0); }
  int unload(uint32_t) override { return unloadSettings(this); }
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  RendererListPart& part() { return part_; }

private:
  RendererListPart part_;
};

}  // namespace res
