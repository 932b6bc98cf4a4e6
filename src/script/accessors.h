#pragma once
#include <cstdint>

#include "script/instance.h"
#include "script/java_class.h"
#include "script/java_machine.h"

// What engine code uses on script objects: fields by name, slots, array elements,
// and shortcuts for the common classes. Every slot is one 32-bit word and no
// accessor compares the declared type: reading an int field as a float yields its
// bits. The accessors reach the one live machine.

namespace script {

constexpr int vm_native_slot = 0;
constexpr int vm_array_length_slot = 0;
constexpr int vm_array_data_slot = 1;

int32_t vm_get_int_field(Ref object, const char* name);
float vm_get_float_field(Ref object, const char* name);
// The expected class name is not compared.
Ref vm_get_instance_field(Ref object, const char* name, const char* expectedClass);
void vm_set_int_field(Ref object, const char* name, int32_t value);
void vm_set_float_field(Ref object, const char* name, float value);
void vm_set_instance_field(Ref object, const char* name, Ref value);
// 1 and the value when the field exists, else 0 with the value untouched.
int vm_find_int_field(Ref object, const char* name, int32_t* value);

int32_t vm_get_static_int_field(Class* cls, const char* name);
float vm_get_static_float_field(Class* cls, const char* name);
Ref vm_get_static_instance_field(Class* cls, const char* name);
int vm_find_static_int_field(Class* cls, const char* name, int32_t* value);
// 1 when the static field exists and now holds the value, else 0.
int vm_find_set_static_instance_field(Class* cls, const char* name, Ref value);
int vm_find_static_float_field(Class* cls, const char* name, float* value);
int vm_fieldcheck(Class* cls, const char* name, const char* type);

// One 32-bit word each: no engine pointer goes through these. Engine objects live in
// the native box (JavaMachine::getNative / setNative), checked by tag.
uint32_t vm_get_native_ptr(Ref object, int slot);
uint32_t* vm_set_native_ptr(Ref object, int slot, uint32_t word);

uint32_t vm_get_array_element(Ref array, int index);
float vm_get_array_float(Ref array, int index);
void vm_set_array_element(Ref array, int index, uint32_t word);
// Stores a reference that the element class accepts (null always); another is fatal.
void vm_set_instance_array_field(Ref array, int index, Ref value);

inline uint32_t vmFloatBits(float f) {
  uint32_t w;
  __builtin_memcpy(&w, &f, 4);
  return w;
}
inline float vmBitsFloat(uint32_t w) {
  float f;
  __builtin_memcpy(&f, &w, 4);
  return f;
}

// Three float fields by name, read and written as vm_get_float_field and
// vm_set_float_field do (messages and fatal ends included), but resolved once per
// class and machine start: a native that meets the same class on every call compares
// no names. Each keeps the last class it resolved; main thread only; the names must
// outlive it.
class FloatFields {
public:
  constexpr FloatFields(const char* a, const char* b, const char* c) : names_{a, b, c} {}
  // Inline for the class resolved: natives read their vectors on every call.
  void read(Ref object, float out[3]) {
    if (const uint32_t* slots = cached(object)) {
      for (int i = 0; i < 3; ++i) out[i] = vmBitsFloat(slots[slots_[i]]);
      return;
    }
    readByName(object, out);
  }
  void write(Ref object, const float values[3]);

private:
  // The object's slots when its class is the one resolved, else null.
  uint32_t* cached(Ref object) const {
    JavaMachine& machine = *JavaMachine::current();
    Instance* r = machine.object(object);
    if (!r || r->cls != cls_ || start_ != machine.startSerial() || r->slotCount < slotEnd_) return nullptr;
    return r->slots;
  }
  void readByName(Ref object, float out[3]);
  // Resolves the names on the object's class when all three are instance fields.
  void resolve(Ref object);

  const char* names_[3];
  const Class* cls_ = nullptr;
  uint64_t start_ = 0;
  int32_t slots_[3] = {};
  int32_t slotEnd_ = 0;
};

// The fields of java.lang.Vector3 (x, y, z) and of java.lang.Ypr (y, p, r).
inline FloatFields& vector3Fields() {
  static constinit FloatFields fields{"x", "y", "z"};
  return fields;
}
inline FloatFields& yprFields() {
  static constinit FloatFields fields{"y", "p", "r"};
  return fields;
}

void vm_get_vector3(float* xyz, Ref object);
void vm_set_vector3(float x, float y, float z, Ref object);
void vm_set_ypr(float y, float p, float r, Ref object);
// The engine handle behind the ResourceRef held in a reference field, null when the
// field is null.
void* vm_get_resource_field(Ref object, const char* name);

}  // namespace script
