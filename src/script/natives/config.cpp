#include "script/natives/config.h"

#include <cstring>

#include "platform/messages.h"

// Until the script machine runs java.util.Config, the class offers the two fields
// that start-up's data/build check reads, with values that any build accepts.
namespace {

struct StandInField {
  const char* name;
  const char* signature;
  int intValue;
  const char16_t* text;
};

constexpr StandInField kFields[] = {
    {"acceptBuild", "I", 0, nullptr},
    {"version", "Ljava.lang.String;", 0, u"v0.5.2"},
};

const StandInField* find(const char* name) {
  for (const StandInField& f : kFields) {
    if (std::strcmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

const StandInField& require(const char* getter, const char* name) {
  const StandInField* f = find(name);
  if (!f) RLFatal("%s: unknown field: java.util.Config/%s", getter, name);
  return *f;
}

}  // namespace

namespace Config {

int getInt(const char* field) { return require("vm_get_int_field", field).intValue; }

float getFloat(const char* field) {
  return float(require("vm_get_float_field", field).intValue);
}

const char16_t* getString(const char* field) { return require("vm_get_instance_field", field).text; }

bool hasField(const char* name, const char* signature) {
  const StandInField* f = find(name);
  return f && std::strcmp(f->signature, signature) == 0;
}

}  // namespace Config

void applyConfigOptions() {}
