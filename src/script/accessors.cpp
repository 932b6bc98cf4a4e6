/*
 * Gives engine code access to the fields, slots and array elements of script objects. A lookup by
 * name goes through objectSlot or classSlot, which yield a pointer to one 32-bit word; the typed
 * functions then convert its bits. Stores into script memory pass through write, so the collector
 * learns of them. A missing field is fatal for the plain getters and setters, while the vm_find
 * functions answer 0. FloatFields skips the name lookup for a class it has already resolved and
 * falls back to the named accessors otherwise.
 */
#include "script/accessors.h"

#include <algorithm>
#include <string>

#include "platform/messages.h"
#include "script/java_machine.h"

namespace script {

namespace {

// A machine must be current, as the pointer is used without a test.
JavaMachine& vm() { return *JavaMachine::current(); }

// The slot of a field reached through an object: a static field in its declaring
// class's storage, an instance field in the object's slots.
uint32_t* objectSlot(Ref object, const char* name, const char* op, const char* nullText, bool required) {
  Instance* r = vm().object(object);
  // A null object is fatal even when required is false; that flag only covers a missing field.
  if (!r) vmFatal({nullText, name});
  const FieldRecord* f = r->cls->findField(name);
  if (!f) {
    if (required) vmFatal({op, ": unknown field: ", r->cls->name(), "/", name});
    return nullptr;
  }
  // The slot number counts within the declaring class, which may be a base of the object's class,
  // so the storage must come from f->declaring.
  if (f->flags & kFlagStatic) return const_cast<Class*>(f->declaring)->getStaticSlot(f->slot);
  return vm().getInstanceField(object, f->slot);
}

// The static slot of a field reached through a class; an instance field there is
// no static field and counts as missing.
uint32_t* classSlot(Class* cls, const char* name, const char* op, const char* nullText, bool required) {
  // As with objects, a null class is fatal whether or not the field is required.
  if (!cls) vmFatal({nullText, name});
  uint32_t* slot = cls->getStaticField(name);
  if (!slot && required) vmFatal({op, ": unknown field: ", cls->name(), "/", name});
  return slot;
}

// A null slot reads as 0, which is also 0.0f and the null reference.
uint32_t read(uint32_t* slot) { return slot ? *slot : 0; }
// Engine stores pass the collector's write barrier like the interpreter's.
void write(uint32_t* slot, uint32_t value) {
  // A null slot drops the store; vm_find_set_static_instance_field relies on this.
  if (!slot) return;
  *slot = value;
  // Without this, marking could miss a reference stored into an object it has already scanned.
  // Ints and float bits come through here too, so the word need not be a reference.
  if (vm().gcMarking) vm().gcShade(value);
}

}  // namespace

int32_t vm_get_int_field(Ref o, const char* name) {
  return int32_t(read(objectSlot(o, name, "vm_get_int_field", "vm_get_it_field: null/", true)));
}
float vm_get_float_field(Ref o, const char* name) {
  return vmBitsFloat(read(objectSlot(o, name, "vm_get_float_field", "vm_get_float_field: null/", true)));
}
Ref vm_get_instance_field(Ref o, const char* name, const char*) {
  return read(objectSlot(o, name, "vm_get_instance_field", "vm_get_instance_field: null/", true));
}
void vm_set_int_field(Ref o, const char* name, int32_t value) {
  write(objectSlot(o, name, "vm_set_int_field", "vm_set_int_field: null/", true), uint32_t(value));
}
void vm_set_float_field(Ref o, const char* name, float value) {
  write(objectSlot(o, name, "vm_set_float_field", "vm_set_float_field: null/", true), vmFloatBits(value));
}
void vm_set_instance_field(Ref o, const char* name, Ref value) {
  write(objectSlot(o, name, "vm_set_instance_field", "vm_set_instance_field: null/", true), value);
}
int vm_find_int_field(Ref o, const char* name, int32_t* value) {
  uint32_t* slot = objectSlot(o, name, "vm_get_int_field", "vm_get_int_field: null/", false);
  if (!slot) return 0;
  *value = int32_t(*slot);
  return 1;
}

int32_t vm_get_static_int_field(Class* c, const char* name) {
  return int32_t(read(classSlot(c, name, "vm_get_int_field", "vm_get_int_field: null::", true)));
}
float vm_get_static_float_field(Class* c, const char* name) {
  return vmBitsFloat(read(classSlot(c, name, "vm_get_float_field", "vm_get_float_field: null::", true)));
}
Ref vm_get_static_instance_field(Class* c, const char* name) {
  return read(classSlot(c, name, "vm_get_instance_field", "vm_get_instance_field: null::", true));
}
int vm_find_static_int_field(Class* c, const char* name, int32_t* value) {
  uint32_t* slot = classSlot(c, name, "vm_get_int_field", "vm_get_int_field: null::", false);
  if (!slot) return 0;
  *value = int32_t(*slot);
  return 1;
}
int vm_find_set_static_instance_field(Class* c, const char* name, Ref value) {
  uint32_t* slot = classSlot(c, name, "vm_set_instance_field", "vm_set_instance_field: null::", false);
  // Writing before the test is fine, because write ignores a null slot.
  write(slot, value);
  return slot ? 1 : 0;
}
int vm_find_static_float_field(Class* c, const char* name, float* value) {
  uint32_t* slot = classSlot(c, name, "vm_get_float_field", "vm_get_float_field: null::", false);
  if (!slot) return 0;
  *value = vmBitsFloat(*slot);
  return 1;
}
int vm_fieldcheck(Class* c, const char* name, const char* type) {
  if (!classSlot(c, name, "vm_fieldcheck", "vm_fieldcheck: null::", false)) return 0;
  if (!type) vmFatal({"vm_fieldcheck: null type given"});
  return 1;
}

// Takes a slot number instead of a name. A null object answers 0, but a slot the object does not
// have is fatal.
uint32_t vm_get_native_ptr(Ref object, int slot) {
  Instance* r = vm().object(object);
  if (!r) return 0;
  uint32_t* p = r->slot(slot);
  if (!p) vmFatal({"vm_get_int_field: unknown field: ", r->cls->name(), "/", std::to_string(slot)});
  return *p;
}

// Answers the address of the word inside the object, or null after logging an error when the
// object is null.
uint32_t* vm_set_native_ptr(Ref object, int slot, uint32_t word) {
  Instance* r = vm().object(object);
  if (!r) {
    RLError("vm_set_native_ptr: null object");
    return nullptr;
  }
  uint32_t* p = r->slot(slot);
  if (!p) vmFatal({"vm_set_float_field: unknown field: ", r->cls->name(), "/", std::to_string(slot)});
  write(p, word);
  return p;
}

uint32_t vm_get_array_element(Ref array, int index) { return read(vm().getArrayElement(array, index)); }
float vm_get_array_float(Ref array, int index) { return vmBitsFloat(vm_get_array_element(array, index)); }
void vm_set_array_element(Ref array, int index, uint32_t word) { write(vm().getArrayElement(array, index), word); }

void vm_set_instance_array_field(Ref array, int index, Ref value) {
  Instance* a = vm().object(array);
  if (!a) return;
  // A null value skips the class check and is stored as it is.
  if (Instance* v = vm().object(value)) {
    // Dropping the first character of the array class's name leaves the name of its element class.
    Class* element = vm().getLoadedClass(a->cls->name().c_str() + 1);
    if (!element || !v->cls->isInheritedFrom(element))
      vmFatal({"vm_set_instance_array_field: ", a->cls->name(), "/", std::to_string(index),
               " is not compatible with '", v->cls->name(), "'"});
  }
  write(vm().getArrayElement(array, index), value);
}

// Works on locals and changes the cache only when all three names pass, so an early return leaves
// the previous class resolved. A class with one of the names static is not cached and keeps taking
// the path by name.
void FloatFields::resolve(Ref object) {
  Instance* r = vm().object(object);
  if (!r) return;
  int32_t slots[3], end = 0;
  for (int i = 0; i < 3; ++i) {
    const FieldRecord* f = r->cls->findField(names_[i]);
    if (!f || (f->flags & kFlagStatic) || f->slot < 0 || f->slot >= r->slotCount) return;
    slots[i] = f->slot;
    // One past the highest slot: slots 2, 3 and 4 give 5. cached refuses an object with fewer
    // slots than this.
    end = std::max(end, f->slot + 1);
  }
  std::copy(slots, slots + 3, slots_);
  slotEnd_ = end;
  cls_ = r->cls;
  // The class pointer alone is not enough, since after a restart another class could lie at the
  // same address.
  start_ = vm().startSerial();
}

void FloatFields::readByName(Ref object, float out[3]) {
  // The named reads come first, so a null object or missing field ends with their usual message
  // before anything is resolved.
  for (int i = 0; i < 3; ++i) out[i] = vm_get_float_field(object, names_[i]);
  resolve(object);
}

void FloatFields::write(Ref object, const float values[3]) {
  if (uint32_t* slots = cached(object)) {
    // The qualifier is needed, as the member write hides the free function that carries the
    // barrier.
    for (int i = 0; i < 3; ++i) script::write(&slots[slots_[i]], vmFloatBits(values[i]));
    return;
  }
  for (int i = 0; i < 3; ++i) vm_set_float_field(object, names_[i], values[i]);
  resolve(object);
}

void vm_get_vector3(float* xyz, Ref object) {
  // A null object is ignored here and xyz stays untouched, whereas the field accessors would end
  // fatally.
  if (!xyz || !object) return;
  vector3Fields().read(object, xyz);
}

void vm_set_vector3(float x, float y, float z, Ref object) {
  if (!object) return;
  const float values[3] = {x, y, z};
  vector3Fields().write(object, values);
}

void vm_set_ypr(float y, float p, float r, Ref object) {
  if (!object) return;
  const float values[3] = {y, p, r};
  yprFields().write(object, values);
}

void* vm_get_resource_field(Ref object, const char* name) {
  // A null object or an unknown field is still fatal; only a null reference in the field answers
  // null.
  Ref ref = vm_get_instance_field(object, name, "java.util.resource.ResourceRef");
  return ref ? vm().getNative(ref, kNativeResRef) : nullptr;
}

}  // namespace script
