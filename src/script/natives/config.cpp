#include "script/natives/config.h"

#include <string>

#include "resources/resource_engine.h"
#include "script/accessors.h"
#include "script/java_machine.h"

namespace {

script::Class* gConfigClass = nullptr;

int32_t optionalInt(const char* name, int32_t current) {
  int32_t value = current;
  script::vm_find_static_int_field(gConfigClass, name, &value);
  return value;
}

float optionalFloat(const char* name, float current) {
  float value = current;
  script::vm_find_static_float_field(gConfigClass, name, &value);
  return value;
}

void applyBudgets(res::BudgetSettings& budgets) {
  budgets.vertexMax = uint32_t(Config::getInt("mem_vertex_max"));
  budgets.vertexMin = uint32_t(Config::getInt("mem_vertex_min"));
  budgets.textureMax = uint32_t(Config::getInt("mem_texture_max"));
  budgets.textureMin = uint32_t(Config::getInt("mem_texture_min"));
  budgets.instanceMax = uint32_t(Config::getInt("mem_instance_max"));
  budgets.instanceMin = uint32_t(Config::getInt("mem_instance_min"));
  budgets.soundMax = uint32_t(optionalInt("mem_sound_max", int32_t(budgets.soundMax)));
  budgets.soundMin = uint32_t(optionalInt("mem_sound_min", int32_t(budgets.soundMin)));
  budgets.loadRate = uint32_t(Config::getInt("resource_loadrate"));
}

}  // namespace

namespace Config {

void bind(script::Class* configClass) { gConfigClass = configClass; }
script::Class* boundClass() { return gConfigClass; }

int getInt(const char* field) { return script::vm_get_static_int_field(gConfigClass, field); }

float getFloat(const char* field) { return script::vm_get_static_float_field(gConfigClass, field); }

const char16_t* getString(const char* field) {
  static std::u16string text;
  script::Ref string = script::vm_get_static_instance_field(gConfigClass, field);
  script::JavaMachine* machine = script::JavaMachine::current();
  const script::StringEntry* entry = machine ? machine->stringOf(string) : nullptr;
  if (!entry) return nullptr;
  text.assign(entry->text);
  return text.c_str();
}

bool hasField(const char* name, const char* signature) {
  return script::vm_fieldcheck(gConfigClass, name, signature) != 0;
}

}  // namespace Config

EngineOptions& engineOptions() {
  static EngineOptions options;
  return options;
}

// The rows that the subsystems built so far read, in the table's order; the others
// join as their subsystems come.
void applyConfigOptions() {
  EngineOptions& o = engineOptions();
  o.dynamicEnvmap = optionalInt("dynamic_envmap", o.dynamicEnvmap);
  o.postFX = optionalInt("postFX", o.postFX);
  o.blurFactor = optionalFloat("blur_factor", o.blurFactor);
  o.foliageDensity = optionalFloat("foliage_density", o.foliageDensity);
  o.deformationTexture = optionalFloat("deformation_texture", o.deformationTexture);
  if (res::ResourceEngine* resources = res::ResourceEngine::current()) applyBudgets(resources->settings());
  int32_t mouseHelp = 0;
  if (script::vm_find_static_int_field(gConfigClass, "MouseHelp", &mouseHelp))
    o.mouseHelp = mouseHelp ? uint32_t(mouseHelp) | 0xFF000000u : 0;
}
