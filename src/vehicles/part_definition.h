#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/cfg_reader.h"
#include "vehicles/vehicle_settings.h"

// The part keyword table (its parsers also serve the part rows of the car table).
extern const CfgKeyword kPartKeywords[];
// The slot-flap parsers that the car table adds to the part rows.
void parseFlap(char* line, void* type);
void parseFlapSfx(char* line, void* type);

struct BodyDef;
struct WingDef;
class part;
struct Vec3;
struct Mat34;
// The body whose frame slots and wings are placed in (the root body, else the click
// body) and its reference point; null when it has no shape.
const BodyDef* referenceBody(const part& p, Vec3& centre);
// v: point, normal, area, the two coefficients; the point and normal go into the
// reference body's frame.
void setWing(const part& p, WingDef& wing, int32_t kind, const float v[9]);

// Up to count integers of the line from `at` on (none for a count below 1), `at` moved
// past them: the line, not the count, bounds what a row allocates.
std::vector<int32_t> readIntegers(const char*& at, int32_t count);
// The arguments of a line as messages show them (without the line end).
std::string shownArguments(char* line);
// Reports a .cfg line whose values are out of bounds; the line is ignored.
void ignoredCfgLine(char* line);

// A float option of the configuration, or the fallback while it lacks the field.
float configFloat(const char* name, float fallback);
