#pragma once
#include <cstdint>

class EngineModel;

// The engine description of a script object, by field name: missing fields read 0.
class DynoFields {
public:
  virtual ~DynoFields() = default;
  virtual float getFloat(const char* name) = 0;
  virtual void setFloat(const char* name, float value) = 0;
  // Stores min(its length, count) values into the float array field, negative ones as
  // 0; nothing for a missing or null array.
  virtual void fillArray(const char* name, const float* values, int32_t count) = 0;
};

// Every field that calcDyno reads or writes: the contract with the script class.
extern const char* const kDynoFieldNames[];
extern const int32_t kDynoFieldCount;

// Runs the model for the description: defaults, the fields, the set-0 sweep and, with
// nitro values, the set-1 sweep, writing the figures back. A temporary model (one the
// script object does not own) also hands its tables to the script's arrays.
void calcDyno(EngineModel& model, bool temporary, DynoFields& fields, float n);
