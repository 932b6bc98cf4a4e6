#pragma once
#include <cstdint>
#include <vector>

#include "platform/math.h"
#include "platform/min_heap.h"

// An obstacle as the map sees it: a circle round (px, pz).
struct AvoidObstacle {
  // The next obstacle of the same cluster, -1 for the last.
  int32_t nextInCluster = -1;
  float px = 0, pz = 0, inflatedRadius = 0;
  // Of the centre from the origin, and its signed angle from `dir`.
  float distance = 0, bearing = 0;
};

// Touching obstacles together: the angles they cover and a circle round all of them.
struct AvoidCluster {
  int32_t head = -1;
  // fromAngle <= toAngle, possibly beyond 2 pi.
  float fromAngle = 0, toAngle = 0;
  // The smallest free distance of the members.
  float gap = 0;
  float cx = 0, cz = 0, cr = 0, maxRadius = 0;

  // Grows the circle to the smallest one holding both it and (px, pz, r).
  void absorb(float px, float pz, float r);
};

// The angular map of obstacles around the direction a bot looks in, shared by all bots
// one after another. It is built anew for every steering decision; its arrays keep
// their room between decisions, so steady racing allocates nothing.
class AvoidanceMap {
public:
  static AvoidanceMap& instance();

  // Looking from (ox, oz) towards (ox + dx, oz + dz); obstacles are looked for at
  // least minRange far.
  void begin(float ox, float oz, float dx, float dz, float clearance, float minRange);
  // A circle to avoid; dropped when it is not finite, too far, or holds the origin so
  // deeply that no free distance is left.
  void addObstacle(float x, float z, float radius);
  // The direction to take, as long as the look: turned past the nearest clusters by
  // the smaller turn.
  Vec3 chooseDirection();
  // Whether the last chosen direction was turned away from the look.
  bool turned() const { return turned_; }

  int32_t entryCount() const { return int32_t(entries_.size()); }
  int32_t clusterCount() const { return int32_t(clusters_.size()); }
  const AvoidObstacle& entry(int32_t i) const { return entries_[size_t(i)]; }
  const AvoidCluster& cluster(int32_t i) const { return clusters_[size_t(i)]; }

private:
  // Whether the new obstacle at (x, z) with inflated radius h touches member j.
  bool touches(const AvoidObstacle& j, float x, float z, float h) const;
  void mergeInto(int32_t own, int32_t other);

  std::vector<AvoidObstacle> entries_;
  std::vector<AvoidCluster> clusters_;
  MinHeap heap_;
  float originX_ = 0, originZ_ = 0;
  float dirX_ = 0, dirZ_ = 0;
  float clearance_ = 0, range_ = 0, maxRange_ = 0;
  bool turned_ = false;
};
