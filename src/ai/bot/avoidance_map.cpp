#include "ai/bot/avoidance_map.h"

#include <algorithm>
#include <cmath>

AvoidanceMap& AvoidanceMap::instance() {
  static AvoidanceMap map;
  return map;
}

void AvoidanceMap::begin(float ox, float oz, float dx, float dz, float clearance, float minRange) {
  originX_ = ox;
  originZ_ = oz;
  clearance_ = clearance;
  range_ = std::sqrt(dx * dx + dz * dz);
  maxRange_ = std::max(range_, minRange);
  if (range_ > 0) {
    dirX_ = dx / range_;
    dirZ_ = dz / range_;
  }
}

Vec3 AvoidanceMap::chooseDirection() const { return {dirX_ * range_, 0, dirZ_ * range_}; }
