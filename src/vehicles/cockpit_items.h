#pragma once
#include <cstdint>

#include "resources/resource_node.h"

class car;
struct CarInstance;
struct OsdItem;

// The cockpit items of a car's seats: each item's render instance is made once, then
// only moved, recoloured or reprinted from the car's state; a hidden item's instance
// goes and is made again when it shows.
namespace cockpit_items {

// One item's instance for a value, by the item's value kind: a needle turns bone
// "bone00" by the ranged value, a text prints it, a colour item tints by the value, a
// lamp shows while the value is above 0.01. The bones are placed against `reference`
// (null: the parent's frame); `attach` is the node the instance is attached to (0:
// none).
void osdItemUpdate(const OsdItem& item, const res::ResRef& parent, res::ResRef& handle,
                   const res::ResRef* reference, float value, res::ResourceId attach);

// Every item of every seat that has an osd instance or a view camera.
void update(const car& type, CarInstance& instance);

// The conversion letter of an item's format text ('d', 'i', 'f', 'c' or 's'); 0 for a
// text without one; -1 for a text that cannot be printed safely (more than one
// conversion, another letter, a width or precision beyond two digits).
int32_t formatConversion(const char* text);

}  // namespace cockpit_items
