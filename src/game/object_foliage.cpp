/*
 * Scatters plants for one placed object and packs them into a single render instance. Candidate
 * points are drawn around the centre of the object's bounding volume, in a shape chosen by
 * foliageMode. Modes below 10 drop each point onto triangles gathered from overlapping game
 * objects and discard it where there is none; modes from 10 up use the point as drawn. The surface
 * search therefore has to finish before the placing loop starts. The finished render instance
 * takes the next free slot of the object's render list.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/game_nodes.h"
#include "game/game_world.h"
#include "game/object_kind.h"
#include "platform/messages.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/resource_engine.h"
#include "script/natives/config.h"

using objects::foliageTries;
using objects::random01;
using objects::wideInt;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr int32_t kModeFree = 10;

// -1 .. 1.
float signedRandom() { return random01() * 2.0f - 1.0f; }

// A point of the modes that scatter around the centre in the horizontal plane.
Vec3 planarPoint(const ObjectType& t, const ObjectInstance& o, const BoundingVolume& v, int32_t mode) {
  const Vec3 c = v.centre;
  if (mode == 0) {
    // The radius is drawn evenly, not the area, so plants stand denser towards the centre: about
    // half fall within half of foliageSizeA, which is a quarter of the disc.
    const float angle = random01() * kTwoPi, r = random01() * t.foliageSizeA;
    return {c.x + r * std::cos(angle), c.y, c.z + r * std::sin(angle)};
  }
  if (mode == 1) {
    // Offsets reach half a side each way: with foliageSizeA 10, u lies from -5 to just under 5.
    // The turn by ypr.x then lines the rectangle up with the object.
    const float u = (random01() - 0.5f) * t.foliageSizeA, w = (random01() - 0.5f) * t.foliageSizeB;
    const float s = std::sin(o.ypr.x), k = std::cos(o.ypr.x);
    return {c.x + u * k + w * s, c.y, c.z - u * s + w * k};
  }
  return {c.x + signedRandom() * v.extent.x, c.y, c.z + signedRandom() * v.extent.z};
}

Vec3 freePoint(const ObjectType& t, const ObjectInstance& o, const BoundingVolume& v, int32_t mode) {
  // Modes 10 and 11 are the planar modes 0 and 1 without the surface test, so their plants keep
  // the height of the volume's centre.
  if (mode < 12) return planarPoint(t, o, v, mode - kModeFree);
  const Vec3 c = v.centre;
  if (mode == 12) {
    const float a = random01() * kTwoPi, e = (random01() - 0.5f) * 2.0f * kHalfPi, r = random01() * t.foliageSizeA;
    return {c.x + r * std::cos(e) * std::sin(a), c.y + r * std::sin(e), c.z + r * std::cos(e) * std::cos(a)};
  }
  return {c.x + signedRandom() * v.extent.x, c.y + signedRandom() * v.extent.y, c.z + signedRandom() * v.extent.z};
}

// The triangles of the found surfaces that plants may stand on.
class SurfaceTriangles {
public:
  explicit SurfaceTriangles(const ObjectType& t) : type_(t) {}
  void add(const CollisionArrays& mesh) {
    for (uint32_t i = 0; i < mesh.triangleCount && 3 * i + 2 < mesh.indices.size(); ++i) {
      Triangle tri;
      for (int k = 0; k < 3; ++k) {
        const size_t at = size_t(mesh.indices[3 * i + k]) * 4;
        // Vertices take four floats each, of which three are read: index 5 starts at float 20. An
        // index past the array ends the whole mesh, but triangles accepted before it stay.
        if (at + 2 >= mesh.vertices.size()) return;
        tri.p[k] = {mesh.vertices[at], mesh.vertices[at + 1], mesh.vertices[at + 2]};
      }
      const uint32_t material = i < mesh.materials.size() ? mesh.materials[i] : 0;
      if (accepts(tri, material)) triangles_.push_back(tri);
    }
  }
  // The height of the first triangle under the point; false when there is none.
  bool heightAt(float x, float z, float& y) const {
    for (const Triangle& t : triangles_) {
      const Vec3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
      // Seen from above, u, v and w are the point's weights for the corners. With a at (0,0), b at
      // (4,0) and c at (0,4) in x and z, the point (1,1) gives det 16, u 0.5, v 0.25 and w 0.25. A
      // det of 0 is a triangle seen edge-on.
      const float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
      if (det == 0) continue;
      const float u = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / det;
      const float v = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / det;
      const float w = 1.0f - u - v;
      if (u < 0 || v < 0 || w < 0) continue;
      y = u * a.y + v * b.y + w * c.y;
      return true;
    }
    return false;
  }

private:
  struct Triangle {
    Vec3 p[3];
  };
  bool accepts(const Triangle& tri, uint32_t material) const {
    const Vec3 n = cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]);
    const float len = length(n);
    // The quotient is the cosine of the tilt, whatever the winding; a foliageSlope of 0.6 admits
    // tilts up to about 53 degrees. The negated test also drops triangles without area and NaN
    // lengths.
    if (!(len > 0) || std::fabs(n.y) / len < type_.foliageSlope) return false;
    // A negative count lets every material pass; a count of 0 with an empty list lets none pass.
    if (type_.foliageMaterialCount < 0) return true;
    return std::find(type_.foliageMaterials.begin(), type_.foliageMaterials.end(), int32_t(material)) !=
           type_.foliageMaterials.end();
  }

  const ObjectType& type_;
  std::vector<Triangle> triangles_;
};

const BoundingVolume* volumeOf(const res::ResourceNode* node) {
  auto* bounded = dynamic_cast<const res::BoundedNode*>(node);
  return bounded ? &bounded->bounds : nullptr;
}

// The game objects around the object, at most foliageSurfaces, their data loaded.
void findSurfaces(const ObjectType& t, ObjectInstance& o, const BoundingVolume& volume, SurfaceTriangles& triangles) {
  o.surfaces.clear();
  for (int32_t i = 0; i < t.foliageSurfaces; ++i) o.surfaces.push_back(std::make_unique<res::ResRef>());
  o.surfaceIndex = 0;
  res::ResRef root;
  if (!o.object.getWTRoot(root) || root.target() == o.object.target()) o.object.getParent(root);
  res::ResRef cursor;
  res::ResourceEngine* engine = res::ResourceEngine::current();
  while (o.surfaceIndex < t.foliageSurfaces && GameWorld::instance().findNextOverlapping(cursor, root, volume) > 0) {
    res::ResourceNode* node = cursor.target();
    const BoundingVolume* bounds = volumeOf(node);
    // The cursor stays on a rejected node and the next call goes on from there, so a skipped node
    // uses up no surface slot.
    if (node == o.object.target() || node->type() != res::INSTANCE_GAME || !bounds ||
        (bounds->classify(volume) & kBoundsOutside))
      continue;
    // Loading has to come before the collision arrays are read below.
    if (!node->loaded() && engine) engine->loadNode(node, 1);
    o.surfaces[size_t(o.surfaceIndex++)]->setNode(node);
    if (GameObjectPart* part = gameObjectPart(node)) triangles.add(part->collision.arrays);
  }
}

// The foliage render type's id, 0 when its node does not lock.
uint32_t renderTypeId(const res::ResRef& type) {
  res::ResourceNode* node = type.target();
  return node && node->lock(res::kPartLock) >= 0 ? node->id() : 0;
}

int32_t cappedTries(const ObjectType& t) {
  const int32_t tries = foliageTries(t);
  // The density option can push the product far up: 100 plants at density 1000 ask for 100000 and
  // get 65536 tries. A negative product passes through and the placing loop does not run.
  if (tries <= kMaxFoliageTries) return tries;
  RLWarning("Object %08X: %d foliage points asked for, %d tried", t.ownerNodeId(), tries, kMaxFoliageTries);
  return kMaxFoliageTries;
}

}  // namespace

int32_t objects::foliageTries(const ObjectType& t) {
  return wideInt(double(t.foliageCount) * double(engineOptions().foliageDensity));
}

void objects::generateFoliage(ObjectType& t, ObjectInstance& o) {
  const BoundingVolume* volume = volumeOf(o.object.target());
  if (!volume || o.renderCount >= kMaxObjectRenders) return;
  SurfaceTriangles triangles(t);
  findSurfaces(t, o, *volume, triangles);
  res::RenderInstanceNode* ware = res::createRenderInstance(o.object, t.foliageType, "ware", 0, nullptr);
  if (!ware) return;
  const uint32_t typeId = renderTypeId(t.foliageType);
  const int32_t tries = cappedTries(t);
  int32_t placed = 0;
  for (int32_t i = 0; i < tries; ++i) {
    Vec3 p;
    if (t.foliageMode < kModeFree) {
      p = planarPoint(t, o, *volume, t.foliageMode);
      // A miss uses up the try, so fewer plants than tries can result. Only placed plants advance
      // the id, which keeps ids consecutive.
      if (!triangles.heightAt(p.x, p.z, p.y)) continue;
    } else {
      p = freePoint(t, o, *volume, t.foliageMode);
    }
    const float span = t.foliageScaleMax - t.foliageScaleMin;
    const float a = t.foliageScaleMin + random01() * span, b = t.foliageScaleMin + random01() * span;
    // Ids wrap: a seed near the top of the range is a file value.
    const auto id = int32_t(uint32_t(o.seed) + uint32_t(placed++));
    FoliageItem(p, typeId, a, b, id).appendTo(ware->part().items);
  }
  o.renders[o.renderCount].setNode(ware);
  // The -1 marks a render that belongs to no component; destroyInstance still reaches it through
  // renderCount.
  o.renderComponent[o.renderCount++] = -1;
}
