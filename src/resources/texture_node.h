#pragma once
#include <memory>
#include <string>

#include "render/scene/texture_resource.h"
#include "resources/resource_node.h"

namespace res {

// Texture flag bits.
constexpr uint32_t TEXTURE_SYNCHRONOUS = 0x1;
constexpr uint32_t TEXTURE_RENDER_TARGET = 0x2;
constexpr uint32_t TEXTURE_CUBE = 0x100;
// The largest render target side (the JPEG decoder's cap too).
constexpr int kMaxRenderTargetSide = 16384;

class TexturePart : public TypePart, public ResourceOwner {
public:
  static constexpr uint32_t kNodeType = RESOURCE_TEXTURE;
  explicit TexturePart(ResourceNode* owner) : TypePart(owner, kNodeType) {}
  void reset() override;
  void release() override;
  int copyTo(TypePart* other) override;
  void resourceUsable(CompatibleResource*) override { owner->detail = 1.0f; }
  TextureResource* texture() const { return resource.get(); }

  std::string sourceFile;
  uint32_t flags = 0;
  std::unique_ptr<TextureResource> resource;
  std::unique_ptr<TextureResource> backup;
  float lodBias = 0;
  float lodAmp = 1.0f;
};

// Type 7: a texture built by the renderer from a file, from a chunk of the node data
// (tags "IPTX", "IDDS", "ITEX", "SRCF") or as a render target.
class TextureNode : public ResourceNode {
public:
  explicit TextureNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~TextureNode() override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }

  // 2 without a texture or its surface description; 1 for the format codes that carry
  // alpha (1, 3, 7, 13); else 0.
  int alphaKind() const;
  // Keeps a copy of the contents (made once); 0 without a texture or when no copy can
  // be made, else 1.
  int backupContents();
  // Writes the kept copy back (deleting it when dropBackup is non-zero); 0 without a
  // texture or a kept copy, else 1.
  int restoreContents(int dropBackup);
  // Whether the texture is there and neither failed nor still waiting for its read:
  // then the node needs no read of its data.
  bool textureSettled() const;
  TexturePart& part() { return part_; }

private:
  void parse(const uint8_t* data, uint32_t length, int synchronous);

  TexturePart part_;
};

}  // namespace res
