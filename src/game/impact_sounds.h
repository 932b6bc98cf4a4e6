#pragma once

#include "resources/resource_node.h"

// The sounds of a body's contacts: a hit, a scrape above a threshold, and the resource
// the contact shows. Objects, parts and cars hold them; each handle lets go with it.
struct ImpactSounds {
  res::ResRef hitSound;
  res::ResRef impactResource;
  res::ResRef scrapeSound;
  float scrapeThreshold = 0;
  float factor = 1.0f;
};
