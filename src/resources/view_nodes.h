#pragma once
#include <cstdint>

#include "render/scene/viewport.h"
#include "resources/resource_node.h"

// The node types that hold the settings of the renderer's views and lights; the
// renderer reads their type parts directly. Each reads its data as text lines up to
// the end of the block, and its unload keeps the parsed values.
namespace res {

// Detail 0 and not loaded, for a node that is loaded; answers 0. The unload of the
// node types that build nothing, and the last step of the others.
int unloadSettings(ResourceNode* node);

class CameraPart : public TypePart {
public:
  static constexpr uint32_t kNodeType = RESTYPE_RENDER_CAMERA;
  explicit CameraPart(ResourceNode* owner) : TypePart(owner, kNodeType) {}

  float aspect = 0.75f;
  float aov = 90;  // degrees
  float nearPlane = 1, farPlane = 100;  // renderer units
  // Fog and occlusion start at 0 when the data lack them, so the renderer never reads
  // an unset value.
  float fogStart = 0, fogEnd = 0;
  float fogEnable = 0;
  uint32_t fogColour = 0;  // ARGB
  float rendererValues[5] = {0.03f, 0.8f, 0.01f, 50, 0};
  int32_t occlusion = 0;
  float lodBias = 0, lodAmp = 1;
  int32_t isMirror = 0;
};

// Type 12: a render camera's projection, fog and detail settings.
class CameraNode : public ResourceNode {
public:
  explicit CameraNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~CameraNode() override { unload(0); }
  int unload(uint32_t) override { return unloadSettings(this); }
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  CameraPart& part() { return part_; }

private:
  CameraPart part_;
};

struct Colour {
  float r, g, b, a;
};

// Light types.
enum LightType : int32_t {
  kLightDirectional = 1, kLightPoint = 3, kLightSpot = 4, kLightFakePoint = 5, kLightFakeSpot = 6,
  kLightFakePointRef = 7, kLightFakeSpotRef = 8
};
constexpr uint32_t kLightStatic = 0x1;  // lightFlags bit 0

// From lightType to lightFlags: what a copy takes whole.
struct LightValues {
  int32_t lightType = 0;
  Colour diffuse{1, 1, 1, 0}, specular{1, 1, 1, 0}, ambient{0, 0, 0, 0};
  float position[3] = {}, direction[3] = {};
  float range = 0, falloff = 0;
  float attenuation[3] = {1, 0, 0};
  float theta = 0, phi = 0;
  int32_t flipUV = 0;
  float offsetZ = 0;
  float plane[4] = {0, 1, 0, 0};
  uint32_t lightFlags = kLightStatic;
};

// The object and shadow classes.
struct LightClasses {
  int32_t litStaticObjects = 4, litDynamicObjects = 1;
  int32_t shadowClasses[4] = {3, 0, 1, 0};  // shd_sc_sr, shd_sc_dr, shd_dc_sr, shd_dc_dr
};

// The lens-flare look, but its texture.
struct LensFlare {
  float glowMinSize = 0, glowMaxSize = 10;
  int32_t glowColourType = 0;
  uint32_t glowColour = 0xFFFF00FF;
  int32_t rayCount = 0;
  float rayMinWidth = 0, rayMaxWidth = 0, rayMinLength = 0, rayMaxLength = 0;
  float rayFirstAngle = 0, rayRotating = 0;
  int32_t flareCount = 0;
  float flareMinSize = 0, flareMaxSize = 0;
  float flareDistance = 1;
  float glowOffset = 0;
  float minNdotV = 0;
  int32_t useNdotH = 0;
  int32_t flareTextureMode = 0;
  float flareAttenuation[3] = {0, 1, 0};  // constant, linear, quadratic
};

class LightPart : public TypePart {
public:
  using TypePart::TypePart;
  // Releases flareTexture.
  void release() override { flareTexture.release(); }
  // Copies the values, the classes and the lens flare (pointing at the same flare
  // texture); neither attenuation texture nor isColourable. Answers 1.
  int copyTo(TypePart* other) override;

  LightValues values;
  ResRef attHTexture, attVTexture;
  LightClasses classes;
  int32_t isColourable = 0;
  ResRef flareTexture;
  LensFlare flare;
};

// Type 13: a light's kind, colours, range, attenuation, shadow classes and lens flare.
class LightNode : public ResourceNode {
public:
  explicit LightNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~LightNode() override;
  // Releases the flare texture; the detail and the attenuation textures stay.
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  LightPart& part() { return part_; }

private:
  void parse(const uint8_t* data, uint32_t length);

  LightPart part_;
};

class ViewportPart : public TypePart, public ViewportSource {
public:
  static constexpr uint32_t kNodeType = RESTYPE_MAX;
  explicit ViewportPart(ResourceNode* owner) : TypePart(owner, kNodeType) {}
  // Deletes the renderer's viewports of the node.
  void release() override;
  const void* viewportTarget() const override { return target.target(); }

  ResRef target;  // the camera node shown
};

// Type 18: a screen rectangle with a drawing priority and the camera node it shows.
// Loading it makes the renderer's viewport for it; unloading deletes them.
class ViewportNode : public ResourceNode {
public:
  explicit ViewportNode(const NodeInfo& info) : ResourceNode(info), part_(this) {}
  ~ViewportNode() override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  TypePart* typePart() override { return &part_; }
  ViewportPart& part() { return part_; }
  // Shows the handle's target (or nothing).
  void setTarget(const ResRef& ref) { part_.target.setNode(ref.target()); }

private:
  ViewportPart part_;
};

}  // namespace res
