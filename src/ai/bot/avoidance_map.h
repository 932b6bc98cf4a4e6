#pragma once
#include "platform/math.h"

// The angular map of obstacles around the direction a bot looks in, shared by all bots
// one after another. It is built anew for every steering decision.
class AvoidanceMap {
public:
  static AvoidanceMap& instance();

  // Looking from (ox, oz) towards (ox + dx, oz + dz).
  void begin(float ox, float oz, float dx, float dz, float clearance, float minRange);
  // The direction to take, as long as the look: without obstacles the look itself.
  Vec3 chooseDirection() const;

private:
  float originX_ = 0, originZ_ = 0;
  float dirX_ = 0, dirZ_ = 0;
  float clearance_ = 0, range_ = 0, maxRange_ = 0;
};
