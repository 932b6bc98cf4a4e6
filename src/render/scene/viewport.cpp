/*
 * Sets up a viewport from its node's source, owns the cameras added to it and turns projected
 * points back into world points.
 */
#include "render/scene/viewport.h"

Viewport::Viewport(const void* node, const ViewportSource& source)
    : left(source.left), top(source.top), width(source.width), height(source.height), node_(node),
      source_(&source) {
  if (source.priority != -1) priority = source.priority;
}

// Relies on a deleted camera leaving the chain; otherwise the loop would not end.
Viewport::~Viewport() {
  while (LinkListEntry* camera = cameras.first(kChain1)) delete camera;
}

RenderCamera* Viewport::addCamera() {
  auto* camera = new RenderCamera;
  cameras.append(kChain1, camera);
  return camera;
}

Vec3 RenderCamera::unproject(const Vec3& p) const {
  const float v[4] = {p.x, p.y, p.z, 1};
  float q[4];
  for (int j = 0; j < 4; ++j)
    q[j] = v[0] * inverseProjection.m[0][j] + v[1] * inverseProjection.m[1][j] + v[2] * inverseProjection.m[2][j] +
           v[3] * inverseProjection.m[3][j];
  // For example, q = (2, 4, 6, 2) gives r = (1, 2, 3).
  const Vec3 r{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
  const auto& w = world.m;
  // Row 3 of the world matrix is the translation, added after the rotation rows.
  return {r.x * w[0][0] + r.y * w[1][0] + r.z * w[2][0] + w[3][0], r.x * w[0][1] + r.y * w[1][1] + r.z * w[2][1] + w[3][1],
          r.x * w[0][2] + r.y * w[1][2] + r.z * w[2][2] + w[3][2]};
}
