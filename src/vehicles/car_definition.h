#pragma once
#include "game/cfg_reader.h"
#include "resources/resource_node.h"

// The car keyword table: the part rows first, then the car's own.
extern const CfgKeyword kCarKeywords[];

// The car sounds that every car shares (one set for the program).
constexpr int kSharedCarSounds = 11;
res::ResRef* sharedCarSounds();

// The built-in default tyre coefficients.
extern const float kDefaultTyre[36];
