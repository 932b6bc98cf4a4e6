#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// The pair record of a contact or of a force link between two bodies, carried by the
// events 0x1, 0x4, 0x20 and 0x40 and valid only during their delivery. Until the
// physics layer's body trees exist, each side holds the handle of the game object that
// owns its body (the main node that firstUnflaggedNode reaches from the body).
struct NodePairLink {
  int32_t kind = 4;
  res::ResRef owners[2];
  // One contact point per body, each in its body's own frame.
  Vec3 points[2] = {};
  Vec3 normal = {};
  int32_t value = 0;
  // The impact value.
  float strength = 0;
};
