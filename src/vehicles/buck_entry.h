#pragma once
#include <cstdint>

#include "resources/resource_node.h"

// A record that the scripts keep on a car for a part attached to it (setBuck): the part,
// four values of the script, a flag and the simulation time it was made. Its handle is
// a number of the car's own counter, never an address.
struct BuckEntry {
  res::ResourceId part = 0;
  float values[4] = {};
  int32_t flag = 1;
  float createdAt = 0;
  int32_t handle = 0;
};
