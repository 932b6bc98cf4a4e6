#pragma once

#include "resources/resource_node.h"
#include "resources/resource_types.h"

// The sounds of a body's contacts: a hit, a scrape above a threshold, and the resource
// the contact shows. Objects, parts and cars hold them; each handle lets go with it.
struct ImpactSounds {
  ~ImpactSounds() { releaseScrape(); }
  // Lets go of the scrape sound; one made at run time from a file name is the holder's
  // and is destroyed.
  void releaseScrape() {
    res::ResourceNode* node = scrapeSound.target();
    scrapeSound.release();
    if (node && res::isDynamicId(node->id())) delete node;
  }

  res::ResRef hitSound;
  res::ResRef impactResource;
  res::ResRef scrapeSound;
  float scrapeThreshold = 0;
  float factor = 1.0f;
};
