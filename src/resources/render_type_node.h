#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/math.h"
#include "render/scene/effect.h"
#include "render/scene/skeleton.h"
#include "resources/resource_node.h"

namespace res {

// Render type flags.
constexpr uint32_t RTF_PARTICLES = 0x100;
constexpr uint32_t RTF_SKIDMARK = 0x2000;
constexpr uint32_t RTF_PROJECTED_SHADOW = 0x30000;  // kept only with a shadow texture
constexpr uint32_t RTF_SHADOW_TEXTURE = 0x20000;
constexpr uint32_t RTF_SHADOW_VECTORS = 0x40000;
constexpr uint32_t RTF_RADIOSITY_SHADOW = 0xB0000;
constexpr uint32_t RTF_WELDING = 0x100000;
constexpr uint32_t RTF_SPRITE = 0x200000;
// Instances of a type with any of these are drawn with their own settings.
constexpr uint32_t RTF_INSTANCE_DRAWN = 0x105;

constexpr int kSpriteNameSize = 32;  // at most 31 characters are kept
constexpr int kMaxTextureLines = 1024;

// The settings of a render type's projected shadow, in renderer units.
struct RenderTypeShadow {
  Vec3 shadowBase{0, 0, 0};
  Vec3 shadowUp{0, 0, 0};  // unit vector (zero when given as zero)
  float shadowUpLength = 0;
  float shadowRadius = 0;
  Vec3 shadowCentre{0, 0, 0};
  Vec3 shadowDirU{10, 0, 0};
  Vec3 shadowDirV{0, 0, 10};
  float shadowUV[4] = {};
};

class RenderTypePart : public TypePart, public RenderTypeShadow {
public:
  static constexpr uint32_t kNodeType = RESTYPE_RENDER_OBJECT;
  explicit RenderTypePart(ResourceNode* owner) : TypePart(owner, kNodeType) {}
  // Unlinks the mesh and the textures and deletes what loading built.
  void release() override;
  // Fills a clone: the mesh, the textures, the flags, the skeleton, the shadow fields
  // and the detail settings; a clone that has a texture array keeps it and re-points
  // it, and must have as many textures (fatal otherwise). Answers 1.
  int copyTo(TypePart* other) override;

  // Points the part at `count` textures (each entry empty).
  void makeTextures(int32_t count);

  char spriteName[kSpriteNameSize] = {};
  ResRef mesh;
  int32_t boneCount = 0;
  std::unique_ptr<ResRef[]> textures;
  int32_t textureCount = 0;
  std::unique_ptr<ParticleSystemDef> particleSystem;
  std::unique_ptr<SkidmarkDef> skidmark;
  std::unique_ptr<WeldingDef> welding;
  uint32_t flags = 0;
  std::string skeletonFile;
  std::unique_ptr<Skeleton> skeleton;
  float lodBias = 0;
  float lodAmp = 1;
  float horizonScale = 0;
  ResRef shadowTexture;
};

// Type 14: a kind of drawable (mesh, textures, skeleton, effect definitions, sprite,
// detail and shadow settings). The renderer keeps its own object per node, which the
// node tells when a resource of it changes.
class RenderTypeNode : public ResourceNode {
public:
  explicit RenderTypeNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~RenderTypeNode() override;
  // Releases what loading built; the detail level is left. Answers 0.
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  RenderTypePart& part() { return part_; }

  // 1 when ref's node is the mesh (two missing nodes count as the same), 2 when it is
  // one of the textures, else 0.
  int usesResource(const ResRef& ref) const;
  // Points the mesh, or else the first texture, that is old's node at new's node and
  // refreshes the renderer's render type: 1; 0 when old names neither.
  int changeResource(const ResRef& oldRef, const ResRef& newRef);
  void refreshCachedType() const;

private:
  void parse(const uint8_t* data, uint32_t length);
  void loadRecursively();

  RenderTypePart part_;
};

}  // namespace res
