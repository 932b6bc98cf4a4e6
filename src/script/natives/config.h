#pragma once

// The engine's view of the configuration options: static fields of the script class
// java.util.Config. An unknown field is fatal, as for every static-field accessor.
namespace Config {

int getInt(const char* field);
float getFloat(const char* field);
// The 16-bit units of a static java.lang.String field, zero-terminated, or nullptr
// when the field holds no string.
const char16_t* getString(const char* field);
bool hasField(const char* name, const char* signature);

}  // namespace Config

// Copies the options into engine settings, after java.util.Config.init has run.
void applyConfigOptions();
