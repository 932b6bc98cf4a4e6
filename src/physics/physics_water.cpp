// The water volume of a world: a surface plane cut off by limit planes, with two
// coefficients and a flow that the vehicle code uses. Physics only answers depths.
#include <new>

#include "physics/physics_world.h"

void PhysicsWorld::SetWater(float first, float second, const Vec3* normal, const Vec3* point, const Vec3* flow) {
  waterFirst = first;
  waterSecond = second;
  if (normal) {
    const float l = length(*normal);
    waterNormal = l != 0 ? *normal * (1 / l) : Vec3{};
  }
  if (point) waterPoint = *point;
  if (flow) waterFlow = *flow;
  waterLimits.clear();
}

int PhysicsWorld::AddWaterLimit(const Vec3& point, const Vec3& normal) {
  try {
    waterLimits.push_back({point, normal});
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return int(waterLimits.size()) - 1;
}

float PhysicsWorld::WaterDepth(const Vec3& p, float margin) const {
  const float d = dot(waterNormal, waterPoint - p) + margin;
  if (d <= 0) return d;
  for (const WaterLimit& limit : waterLimits) {
    // The water lies on the side the limit's normal points to.
    const float e = dot(limit.normal, p - limit.point) + margin;
    if (e <= 0) return e;
  }
  return d;
}

PhysicsWorld* PhysicsWorld::groundWorldOf(const res::ResourceNode* object) {
  PhysicsHost::InstanceWords words;
  if (!object || !host().instanceWords(object, words) || !words.world) return nullptr;
  PhysicsHost::Ground ground;
  return host().groundOf(*words.world, ground) ? ground.world : nullptr;
}
