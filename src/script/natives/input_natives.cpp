// The natives of java.io.Input and java.game.GameLogic, and the hotkey table.
#include "script/natives/input_natives.h"

#include <string>
#include <string_view>

#include "input/controller.h"
#include "input/input_system.h"
#include "platform/messages.h"
#include "render/scene/gfx_engine.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/config.h"
#include "script/natives/engine_packages.h"

namespace script {

namespace {

InputHost gDefaultInputHost;
// Never null: install turns a null host into the default one, so current can dereference it
// without a check.
InputHost* gInputHost = &gDefaultInputHost;

// Thresholds of a direction: digital axes and keys move by whole steps.
constexpr float kAnalogThreshold = 0.1f;
constexpr float kDigitalThreshold = 0.01f;

// Both comparisons are strict, so a value exactly at the threshold is still 0. With 0.1, a value
// of -0.5 gives -1 and 0.05 gives 0.
int32_t directionOf(float value, float threshold) { return value > threshold ? 1 : value < -threshold ? -1 : 0; }

}  // namespace

Controller* InputHost::controllerOf(const res::ResRef&) { return nullptr; }

void InputHost::callHotkeyHandler(Ref, Ref) {}

InputHost& InputHost::current() { return *gInputHost; }

void InputHost::install(InputHost* host) { gInputHost = host ? host : &gDefaultInputHost; }

HotkeyTable& HotkeyTable::instance() {
  static HotkeyTable table;
  return table;
}

void HotkeyTable::create(Ref hotkey) {
  JavaMachine* machine = JavaMachine::current();
  Instance* object = machine ? machine->object(hotkey) : nullptr;
  if (!object) return;
  // An object created twice gives up its old entry first. It therefore never holds two entries,
  // and in a full table it can reuse its own.
  remove(hotkey);
  for (Entry& e : entries_) {
    // Flags of 0 mark a free entry throughout the table.
    if (e.flags) continue;
    // The fields are copied, so a later change to the script object's key, flags or filter counts
    // only after another create. The class and the start serial are kept to recognise the object
    // later, and seen starts false so that the first check only records.
    e = {vm_get_int_field(hotkey, "flags"), vm_get_int_field(hotkey, "key"), hotkey, object->cls,
         machine->startSerial(), 0, vm_get_int_field(hotkey, "eventFilter"), false};
    return;
  }
}

bool HotkeyTable::holdsItsObject(JavaMachine& machine, const Entry& e) {
  Instance* object = machine.object(e.object);
  // A reference kept from an earlier machine start may name something unrelated now, so the
  // reference alone proves nothing. The null test has to come before the class is read.
  return e.machineStart == machine.startSerial() && object && object->cls == e.cls;
}

void HotkeyTable::remove(Ref hotkey) {
  for (Entry& e : entries_)
    if (e.flags && e.object == hotkey) e = Entry{};
}

void HotkeyTable::flush() {
  // The old state stays until the next check overwrites it. A key held across a flush therefore
  // does not fire until it is released and pressed again.
  for (Entry& e : entries_)
    if (e.flags) e.seen = false;
}

int HotkeyTable::used() const {
  int n = 0;
  for (const Entry& e : entries_) n += e.flags != 0;
  return n;
}

void HotkeyTable::clear() {
  for (Entry& e : entries_) e = Entry{};
}

// Compares the new direction with the stored one and says whether the filter wants that change.
// Bit 1 of the filter stands for leaving 0 and bit 2 for returning to 0. From state 0 to direction
// 1, filters 1 and 3 fire and filter 2 does not.
bool HotkeyTable::changes(Entry& e, int32_t direction) {
  if (!e.seen) {
    e.seen = true;
    e.state = direction;
    return false;
  }
  // A swing from one side to the other is no press or release.
  if ((direction == 0) == (e.state == 0)) return false;
  // Has to read the old state before the next line replaces it. The state follows the direction
  // even when the filter rejects the change.
  bool fires = e.state == 0 ? (e.eventFilter & 1) != 0 : (e.eventFilter & 2) != 0;
  e.state = direction;
  return fires;
}

// Walks the table in order and stops at the first entry that fires. Entries behind it are not
// examined, so their change is still pending and can fire on the next call: two keys pressed
// together need two checks.
void HotkeyTable::check(const Controller& controller) {
  JavaMachine* machine = JavaMachine::current();
  if (!machine) return;
  for (Entry& e : entries_) {
    if (!e.flags) continue;
    // Comes before the object is used below, since the later steps read and write its script
    // fields.
    if (!holdsItsObject(*machine, e)) {
      e = Entry{};
      continue;
    }
    // The entry is kept for now; a later check frees it once the object is gone.
    if (machine->isDying(e.object)) continue;
    int32_t direction = 0;
    // With both flags set the axis is read and the key is ignored.
    if (e.flags & kWatchAxis) {
      float threshold = controller.isAxisAnalog(e.key) ? kAnalogThreshold : kDigitalThreshold;
      direction = directionOf(controller.getAxisValue(e.key), threshold);
    } else if (e.flags & kWatchKey) {
      // A key is only down or up, so its direction is 1 or 0 and never -1.
      direction = directionOf(InputSystem::instance().isKeyDown(e.key) ? 1.0f : 0.0f, kAnalogThreshold);
    }
    // Taken before changes runs, which overwrites both the state and the seen mark.
    int32_t before = e.state;
    bool seen = e.seen;
    bool fires = changes(e, direction);
    // The script's field is written on the first check and whenever the stored state moves, before
    // the handler runs, so the handler already finds the new value.
    if (e.state != before || !seen) vm_set_int_field(e.object, "state", e.state);
    if (!fires) continue;
    // A null handler fires without a call.
    Ref object = e.object;
    // The handler may create or delete hotkeys and so alter the table. It gets a copy of the
    // reference, and no entry is touched after the call.
    if (Ref handler = vm_get_instance_field(object, "handler", "java.io.HotkeyEventHandler"))
      InputHost::current().callHotkeyHandler(handler, object);
    // Reached for a null handler too, so such a hotkey also uses up this call.
    return;
  }
}

namespace {

// The typed-key ring of kismajomCheck: entries are character codes minus one. Nothing
// feeds it, so the write position stays at the start and the entries at 0.
struct TypedKeys {
  static constexpr int kSize = 16;
  uint8_t entries[kSize] = {};
  int position = 0;

  // Counts back from the write position: 1 is the newest entry. At position 0 that is (0 - 1 + 16)
  // % 16 = 15. Adding kSize keeps the index from going negative.
  uint8_t before(size_t i) const { return entries[size_t(position - int(i % kSize) + kSize) % kSize]; }
  // Compares from the last character backwards against the newest entries. An empty word runs no
  // comparison and always matches.
  bool spells(std::u16string_view word) const {
    for (size_t i = 1; i <= word.size(); ++i)
      if (word[word.size() - i] != char16_t(before(i) + 1)) return false;
    return true;
  }
};
TypedKeys gTypedKeys;

Ref objectArg(CallInfo* call) {
  uint32_t object = 0;
  call->getArgs(nullptr, &object);
  return object;
}

// A static native's one int argument: the index of an input device.
int32_t deviceArg(CallInfo* call) {
  uint32_t value = 0;
  call->getArgs(nullptr, &value);
  return int32_t(value);
}

// Goes from the script object to its native handle and from there to the host. The result is null
// if either step finds nothing, so callers must test it.
Controller* controllerOf(CallInfo* call, Ref gameRef) {
  auto* handle = nativeOf<res::ResRef>(call, gameRef, kNativeResRef);
  return handle ? InputHost::current().controllerOf(*handle) : nullptr;
}

uint32_t inputInit(CallInfo* call) {
  call->getArgs(nullptr);
  // Checked first, so that neither the options nor the controls are touched without a device.
  if (!GfxEngine::instance().hasDevice()) RLFatal("Input engine cannot be initialized before the 3d engine");
  applyConfigOptions();
  InputSystem::instance().initControls();
  return 0;
}

uint32_t inputDestroy(CallInfo* call) {
  call->getArgs(nullptr);
  InputSystem& input = InputSystem::instance();
  input.shutdown();
  // The loop still needs the device list to find the head trackers, so the list is cleared only
  // afterwards.
  for (int32_t d = 0; d < input.deviceCount(); ++d)
    if (input.deviceType(d) == InputSystem::kHeadTracker) HeadTracker::shutdown();
  input.clearDevices();
  return 0;
}

uint32_t inputLastKey(CallInfo* call) {
  call->getArgs(nullptr);
  return 0;
}

uint32_t inputGetAxis(CallInfo* call) {
  uint32_t device = 0, control = 0;
  call->getArgs(nullptr, &device, &control);
  return vmFloatBits(InputSystem::instance().getAxis(int32_t(device), int32_t(control)));
}

uint32_t inputDeviceName(CallInfo* call) {
  const char* name = InputSystem::instance().deviceName(deviceArg(call));
  return name ? call->machine->newString(name) : 0;
}

uint32_t inputDeviceType(CallInfo* call) { return uint32_t(InputSystem::instance().deviceType(deviceArg(call))); }

uint32_t inputDevices(CallInfo* call) {
  call->getArgs(nullptr);
  return uint32_t(InputSystem::instance().deviceCount());
}

uint32_t inputMapAxis(CallInfo* call) {
  uint32_t object = 0, axis = 0, device = 0, control = 0, from = 0, to = 0, outFrom = 0, outTo = 0;
  call->getArgs(nullptr, &object, &axis, &device, &control, &from, &to, &outFrom, &outTo);
  if (Controller* c = controllerOf(call, object))
    c->addMapping(int32_t(axis), int32_t(device), int32_t(control), vmBitsFloat(from), vmBitsFloat(to),
                  vmBitsFloat(outFrom), vmBitsFloat(outTo));
  return 0;
}

uint32_t inputActiveAxis(CallInfo* call) {
  int32_t a = InputSystem::instance().activeAxis(deviceArg(call));
  if (a == -1) return 0;
  // Splits the packed value: the low 24 bits come first, then bits 24 to 27. 0x2000005 becomes {5,
  // 2}.
  const int32_t pair[2] = {a & 0xFFFFFF, (a >> 24) & 0xF};
  return newIntArray(*call->machine, pair);
}

uint32_t inputAxisName(CallInfo* call) {
  uint32_t device = 0, control = 0;
  call->getArgs(nullptr, &device, &control);
  std::string name;
  if (InputSystem::instance().axisName(int32_t(device), int32_t(control), name) != 0) return 0;
  return call->machine->newString(name.c_str());
}

uint32_t inputAxisType(CallInfo* call) {
  uint32_t device = 0, control = 0;
  call->getArgs(nullptr, &device, &control);
  return uint32_t(InputSystem::instance().axisType(int32_t(device), int32_t(control)));
}

uint32_t inputCreateHotkey(CallInfo* call) {
  HotkeyTable::instance().create(objectArg(call));
  return 0;
}

uint32_t inputDeleteHotkey(CallInfo* call) {
  HotkeyTable::instance().remove(objectArg(call));
  return 0;
}

uint32_t inputCheckHotkeys(CallInfo* call) {
  // Without a controller nothing is checked, not even the hotkeys that watch keys.
  if (Controller* c = controllerOf(call, objectArg(call))) HotkeyTable::instance().check(*c);
  return 0;
}

uint32_t inputFlushHotkeys(CallInfo* call) {
  call->getArgs(nullptr);
  HotkeyTable::instance().flush();
  return 0;
}

// The last index whose word the last typed keys spell, or -1; null words never match.
uint32_t gameLogicKismajomCheck(CallInfo* call) {
  Ref words = objectArg(call);
  if (!words) return uint32_t(-1);
  JavaMachine& machine = *call->machine;
  int32_t length = int32_t(vm_get_native_ptr(words, vm_array_length_slot));
  // Runs backwards, so the last of several matching words wins.
  for (int32_t i = length - 1; i >= 0; --i) {
    const StringEntry* word = machine.stringOf(vm_get_array_element(words, i));
    if (!word || !gTypedKeys.spells(word->text)) continue;
    // Wipes the newest entry, index 15 at position 0, so that one typing of a word counts once. An
    // empty word does not depend on the ring and matches again.
    gTypedKeys.entries[(gTypedKeys.position + TypedKeys::kSize - 1) % TypedKeys::kSize] = 0;
    return uint32_t(i);
  }
  return uint32_t(-1);
}

constexpr const char* kInput = "java.io.Input";

constexpr NativeRow kInputNatives[] = {
    {kInput, "native_init", "()V", inputInit},
    {kInput, "native_destroy", "()V", inputDestroy},
    {kInput, "lastKey", "()I", inputLastKey},
    {kInput, "getAxis", "(II)F", inputGetAxis},
    {kInput, "getDeviceName", "(I)Ljava.lang.String;", inputDeviceName},
    {kInput, "getDeviceType", "(I)I", inputDeviceType},
    {kInput, "getDevices", "()I", inputDevices},
    {kInput, "mapAxis", "(Ljava.util.resource.GameRef;IIIFFFF)V", inputMapAxis},
    {kInput, "activeAxis", "(I)[I", inputActiveAxis},
    {kInput, "axisName", "(II)Ljava.lang.String;", inputAxisName},
    {kInput, "axisType", "(II)I", inputAxisType},
    {kInput, "createHotkey", "(Ljava.io.Hotkey;)V", inputCreateHotkey},
    {kInput, "deleteHotkey", "(Ljava.io.Hotkey;)V", inputDeleteHotkey},
    {kInput, "checkHotkeys", "(Ljava.io.Controller;)V", inputCheckHotkeys},
    {kInput, "flushHotkeys", "()V", inputFlushHotkeys},
    {"java.game.GameLogic", "kismajomCheck", "([Ljava.lang.String;)I", gameLogicKismajomCheck},
};

}  // namespace

void vm_register_input(JavaMachine& machine) { registerRows(machine, kInputNatives); }

}  // namespace script
