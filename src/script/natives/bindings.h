#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/utf.h"
#include "script/accessors.h"
#include "script/java_class.h"
#include "script/java_machine.h"

// What every engine native is written with: the receiver's engine object by tag,
// text arguments, vector and rotation arguments, the objects and arrays natives
// return, and the report of a receiver that lost its engine object.

namespace script {

// The source names that "Reference conflict" reports carry.
inline constexpr const char* kSoundNativesSource = ".\\Script\\Natives\\java_sound_sound";
inline constexpr const char* kResourceNativesSource = ".\\Script\\Natives\\java_util_resource";
inline constexpr const char* kGfxEngineNativesSource = ".\\Script\\Natives\\java_render_gfxengine";
inline constexpr const char* kPointerNativesSource = ".\\Script\\Natives\\java_render_pointer";
inline constexpr const char* kGameNativesSource = ".\\Game\\Natives";

// The engine object behind a receiver: null for a null receiver, an empty box, or a
// box of another kind (which the machine reports).
template <class T>
T* nativeOf(CallInfo* call, Ref receiver, uint32_t tag) {
  return static_cast<T*>(call->machine->getNative(receiver, tag));
}

// One registration row of a package's table.
struct NativeRow {
  const char* className;
  const char* name;
  const char* descriptor;
  NativeFunction function;
};
void registerRows(JavaMachine& machine, std::span<const NativeRow> rows);

// "Reference conflict (source@line)"; line identifies the native within its source.
void reportConflict(JavaMachine& machine, const char* source, int line);

// A String argument as UTF-8 for the length of a native; a null String is no text.
class TextArg {
public:
  TextArg(JavaMachine& machine, Ref string);
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  // Null when there is no text.
  const char* get() const { return utf8_.text(); }

private:
  Utf8Text utf8_;
};

// Whether a text holds bytes below 0x20 or DEL: such a name would break the lines of a
// node text it goes into.
bool hasControlCharacters(const char* text);
// A node text in a fresh data block for a node to take over (null when there is no
// memory).
uint8_t* nodeText(const std::string& text, uint32_t& length);

// A java.lang.Vector3 (x, y, z) or java.lang.Ypr (y, p, r) argument; false, with the
// output untouched, for null.
inline bool readVector3(Ref object, float out[3]) {
  if (object) vector3Fields().read(object, out);
  return object != 0;
}
inline bool readYpr(Ref object, float out[3]) {
  if (object) yprFields().read(object, out);
  return object != 0;
}

// The classes natives make objects of: looked up once per machine start (a class not
// found is looked up again at the next ask), forgotten when the machine starts anew.
enum class MadeClass : int {
  vector3,
  ypr,
  intArray,
  floatArray,
  stringArray,
  resourceRef,
  gameRef,
  renderRef,
  renderType,
  sfxRef,
  count,
};
// Null when the machine has no such class.
Class* madeClass(JavaMachine& machine, MadeClass which);

// New result objects, made without running a constructor and filled field by field;
// null when the class cannot be found.
Ref newVector3(JavaMachine& machine, float x, float y, float z);
Ref newYpr(JavaMachine& machine, float y, float p, float r);
Ref newIntArray(JavaMachine& machine, std::span<const int32_t> values);
Ref newFloatArray(JavaMachine& machine, std::span<const float> values);
// Null texts give null elements.
Ref newStringArray(JavaMachine& machine, std::span<const char* const> texts);

}  // namespace script
