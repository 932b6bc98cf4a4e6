#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

class RenderCamera;

// A pick ray as the physics world's ray query gets it: world units, with the camera
// that made it.
struct RayQuery {
  Vec3 start{0, 0, 0};
  Vec3 end{0, 0, 0};
  const RenderCamera* camera = nullptr;
  uint32_t flags = 0;
};

// The physics world's ray query. It finds nothing in this system (answers 0); tests
// install their own.
class RayQueryHost {
public:
  virtual ~RayQueryHost() = default;
  virtual int32_t query(const RayQuery&) { return 0; }

  // Null puts the built-in body back.
  static void install(RayQueryHost* host);
  static RayQueryHost& current();
};

// What lies under the screen point (x and y in -1..1, y upwards): the outputs are
// cleared (the ray ends are left alone), then every active camera of every active
// viewport that holds the point, highest priority first, asks the ray query for the
// ray through it. 1 when a query hit, else 0. Every output may be null.
int32_t pickScreenPoint(const Vec3& point, res::ResRef* outHandle, res::ResRef* outLink, Vec3* outPoint,
                        Vec3* outDirection, int32_t* outIndex, float* outFraction, Vec3* rayStart, Vec3* rayEnd,
                        float* outValue);
