#pragma once
#include <cstdint>

namespace script {
class Class;
}

// The engine's view of the configuration options: static fields of the script class
// java.util.Config, which the game world binds once it has loaded the class. A required
// read of a missing field is fatal with the accessor's text, as for every static-field
// accessor.
namespace Config {

void bind(script::Class* configClass);
script::Class* boundClass();
int getInt(const char* field);
float getFloat(const char* field);
// The 16-bit units of a static java.lang.String field, zero-terminated (valid until the
// next call), or nullptr when the field holds no string.
const char16_t* getString(const char* field);
bool hasField(const char* name, const char* signature);

}  // namespace Config

// The game world's options of the configuration, after conversion; the values here
// are the built-in ones that stand until the first copy.
struct EngineOptions {
  float foliageDensity = 1.0f;
  float deformationTexture = 1.0f;
  uint32_t mouseHelp = 0xFF007F00;
};
EngineOptions& engineOptions();

// Copies the options into the settings of the render engine, the resource engine, the
// input system, the vehicles and the game world, and sets up the sound system; after
// java.util.Config.init has run and whenever the scripts ask. A missing required
// option is fatal.
void applyConfigOptions();
