#pragma once
#include <cstdint>

#include "platform/math.h"

class Texture;
class RenderMaterial;

// Shadows of the scene's directional light, drawn into maps rendered from the light
// each frame: the shadow camera is fitted to the part of the view that can hold
// casters, in one of three modes:
//   0: one map, orthographic, 250 renderer units deep;
//   1: one map, a perspective projection in light space;
//   2: four cascade tiles in one 1664 x 1024 atlas and a 130 x 130 tile map whose
//      cells hold the atlas mapping of the finest tile covering them.
// One per render camera of the scene renderer. Per frame: BeginFrame, the caster
// tests (which grow the caster box), then BeginShadowRender, for each pass
// BeginShadowPass (draw the casters when it answers 1, filtered by the receive tests)
// and EndShadowRender. Positions handed in are in script units (renderer units / 10).
class ShadowRenderer {
public:
  static constexpr int kTiles = 4;
  static constexpr int kAtlasWidth = 1664;
  static constexpr int kAtlasHeight = 1024;
  // Cells along each side of the tile map.
  static constexpr int kMapCells = 130;
  // Type ids of the palette-skinned caster, depth caster and projected-shadow materials.
  static constexpr uint32_t kMaterialTypes[3] = {0xfffffa, 0xfffff9, 0xffffff};
  // The least extent any fit divides by, in renderer units (map coordinates for tiles).
  static constexpr float kMinExtent = 1e-3f;
  // Below this sine between light and view the perspective fit gives way to the
  // uniform fit.
  static constexpr float kMinPerspectiveSine = 1e-3f;
  // Points of the visible caster volume: corners of both solids and the crossings of
  // every edge of one with every triangle of the other.
  static constexpr int kMaxVolumePoints = 8 + 8 + 288;

  struct Rect {
    float minX, minY, maxX, maxY;
  };
  struct Bounds {
    float minX, minY, minZ, maxX, maxY, maxZ;
  };

  ShadowRenderer() = default;
  ~ShadowRenderer();
  ShadowRenderer(const ShadowRenderer&) = delete;
  ShadowRenderer& operator=(const ShadowRenderer&) = delete;

  // Makes the shadow materials the first time they are missing, then SetCamera.
  void BeginFrame(int mode, const Mat44& view, float fov, float aspect, float zNear, float zFar,
                  const Vec3& light);
  // 1 when the sphere cannot throw a shadow into the view; 0 when it can, and with
  // `add` its box joins the caster box.
  int SphereCastsShadow(float x, float y, float z, float radius, int add);
  int BoxCastsShadow(float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                     int add);
  // 1 when the shadow target is set and, in mode 2, the tile-map target too.
  int IsActive() const;
  // The number of passes: 1 in modes 0 and 1, 4 in mode 2, else 0.
  int BeginShadowRender();
  // 1 when the pass is drawn (a cascade tile without casters is not).
  int BeginShadowPass(int pass);
  void EndShadowRender();
  // 1 when the object falls into the current pass's map area and covers enough of it.
  int SphereReceivesShadow(float x, float y, float z, float radius) const;
  int BoxReceivesShadow(float minX, float minY, float minZ, float maxX, float maxY,
                        float maxZ) const;

  // The device-free geometry (shadow_geometry.cpp).
  // BeginFrame without the materials: the camera, the light and the widened planes.
  void SetCamera(int mode, const Mat44& view, float fov, float aspect, float zNear, float zFar,
                 const Vec3& light);
  // The points of the caster box inside the camera's frustum cut to [zNear, zFar]
  // (whose view-projection becomes the current one); answers their count (into
  // volumePoints).
  int VisibleCasterVolume(float zNear, float zFar);
  float NearestCasterDistance();
  void FitLightView();
  void UniformFit(float depth, int border);
  void PerspectiveFit();
  // Cascade tile k of mode 2: 0 without casters in its slice, else 1 with the
  // projection of its pass.
  int CascadeTile(int k, Mat44& projection);
  // The viewport of tile k in the atlas and its depth slice (before the cascade scale).
  static const int kTileViewports[kTiles][4];
  static const float kTileSlices[kTiles][2];

  int32_t passIndex = 0;
  Mat44 shadowMatrix{};
  float heightVector[4] = {};
  Mat44 lightView{};
  float nearestCasterDistance = 0;
  Rect mapRect{};
  float tileMinX[kTiles] = {}, tileMaxX[kTiles] = {}, tileMinY[kTiles] = {}, tileMaxY[kTiles] = {};
  // Per tile: scale u, scale v, offset v, offset u.
  float tileMapping[kTiles][4] = {};
  int32_t tileUsed[kTiles] = {};
  float cascadeScale = 1;
  float depthRange = 0;
  const Texture* shadowTarget = nullptr;
  const Texture* tileMapTarget = nullptr;
  int32_t mode = 0;
  Mat44 cameraView{}, cameraViewProjection{};
  float fov = 0, aspect = 1, zNear = 1, zFar = 2;
  Vec3 lightDirection{}, cameraForward{}, cameraPosition{};
  Mat44 passLightView{};
  // a, b, c, d; normalised, pointing inwards.
  float planes[6][4] = {};
  // Minimum x, maximum x, minimum y, maximum y, minimum z, maximum z.
  float casterBox[6] = {};
  int32_t boxEmpty = 1;
  Rect previousRect{}, currentRect{};
  float inverseArea = 0;
  RenderMaterial* materials[3] = {};
  Mat44 savedView{}, savedProjection{};

  Vec3 volumePoints[kMaxVolumePoints];

private:
  void addToCasterBox(const Vec3& lo, const Vec3& hi);
  Mat44 sliceViewProjection(float sliceNear, float sliceFar) const;
  void setHeightVector(int count);
  Bounds lightBounds(const Mat44& m, int count) const;
  void setPassRect(const Rect& r);
  void drawTileMap();
  void sendFit();
  Vec3 cameraUp() const;
};

// The geometry's building blocks, also used by its tests.
namespace shadow_geometry {
// The six planes (left, right, top, bottom, near, far) of a row-vector view-projection.
void FrustumPlanes(const Mat44& m, float planes[6][4]);
// The bounds of the points, all zero for none.
ShadowRenderer::Bounds PointBounds(const Vec3* points, int count);
// Where the segment p0-p1 crosses the triangle, if it does.
bool SegmentCrossesTriangle(const Vec3& p0, const Vec3& p1, const Vec3& a, const Vec3& b,
                            const Vec3& c, Vec3& at);
// The caster box (minimum x, maximum x, ... as ShadowRenderer keeps it) as a capsule
// along its longest axis: the segment's ends and the radius.
void BoxCapsule(const float box[6], Vec3& p0, Vec3& p1, float& radius);
}  // namespace shadow_geometry
