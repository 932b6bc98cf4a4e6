// The natives of java.io.Controller, on the controller of the receiver's game object
// (info kind 27), and the game world's side of the input natives.
#include "game/game_packages.h"
#include "game/game_ref.h"
#include "game/player_kind.h"
#include "game/script_calls.h"
#include "input/controller.h"
#include "script/accessors.h"
#include "script/natives/bindings.h"
#include "script/natives/input_natives.h"

namespace {

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;

// Joins the script side's input natives to the game world. It keeps no state, so one instance
// serves all machines, and receiverController uses the same lookup as the hotkey code.
class GameInputHost final : public script::InputHost {
public:
  Controller* controllerOf(const res::ResRef& object) override {
    Controller* controller = nullptr;
    // The object writes its controller through the pointer argument, and that value counts only
    // when the answer is non-zero.
    return GameRef::getInfo(object, kInfoController, &controller) ? controller : nullptr;
  }
  void callHotkeyHandler(Ref handler, Ref hotkey) override {
    // The arguments are a tagged list that kVMArgEnd must close. The signature in the call has to
    // agree with it: one object and no result.
    callScriptMethod(handler, "handleHotkeyEvent", "(Ljava.io.Hotkey;)V", 0, kVMArgObject, hotkey, kVMArgEnd);
  }
};
GameInputHost gInputHost;

// The receiver's controller: null for an empty handle, a node that does not lock or an
// object without an instance or a controller.
Controller* receiverController(CallInfo* call, Ref self) {
  auto* handle = script::nativeOf<res::ResRef>(call, self, script::kNativeResRef);
  return handle ? gInputHost.controllerOf(*handle) : nullptr;
}

uint32_t addMapping(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0, device = 0, control = 0, from = 0, to = 0, outFrom = 0, outTo = 0;
  // The receiver comes first, then the arguments in declared order. Floats arrive as raw 32-bit
  // words, so vmBitsFloat reinterprets the bits: 0x3F800000 becomes 1.0, where a numeric cast
  // would give about a billion.
  call->getArgs(&self, &axis, &device, &control, &from, &to, &outFrom, &outTo);
  Controller* c = receiverController(call, self);
  // A receiver without a controller gets 0, the same answer a full mapping table gives, so a
  // script can't tell the two apart.
  if (!c) return 0;
  return uint32_t(c->addMapping(int32_t(axis), int32_t(device), int32_t(control), vmBitsFloat(from), vmBitsFloat(to),
                                vmBitsFloat(outFrom), vmBitsFloat(outTo)));
}

uint32_t remMapping(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0, device = 0, control = 0;
  call->getArgs(&self, &axis, &device, &control);
  // The script gets 0 whether or not a mapping was removed.
  if (Controller* c = receiverController(call, self)) c->remMapping(int32_t(axis), int32_t(device), int32_t(control));
  return 0;
}

uint32_t setAxisSmooth(CallInfo* call) {
  Ref self = 0;
  // The words keep the order of the Java arguments: v[0] becomes the near range and v[5] the
  // exponent.
  uint32_t axis = 0, v[6] = {};
  call->getArgs(&self, &axis, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  Controller* c = receiverController(call, self);
  if (!c) return 0;
  c->setAxisSmooth(int32_t(axis), {vmBitsFloat(v[0]), vmBitsFloat(v[1]), vmBitsFloat(v[2]), vmBitsFloat(v[3]),
                                   vmBitsFloat(v[4]), vmBitsFloat(v[5])});
  // 1 says that a controller was there, not that the axis was valid: axis 84 also answers 1.
  return 1;
}

uint32_t setAxisSpeed(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0, speed = 0;
  call->getArgs(&self, &axis, &speed);
  if (Controller* c = receiverController(call, self)) c->setAxisSpeed(int32_t(axis), vmBitsFloat(speed));
  return 0;
}

uint32_t clearAllMapping(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  if (Controller* c = receiverController(call, self)) c->clearAllMapping();
  return 0;
}

uint32_t getAxisValue(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0;
  call->getArgs(&self, &axis);
  Controller* c = receiverController(call, self);
  // A float result travels back as its bits in the 32-bit return word.
  return script::vmFloatBits(c ? c->getAxisValue(int32_t(axis)) : 0.0f);
}

uint32_t setAxisValue(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0, value = 0;
  call->getArgs(&self, &axis, &value);
  if (Controller* c = receiverController(call, self)) c->setAxisValue(int32_t(axis), vmBitsFloat(value));
  return 0;
}

// The stored third force word stays (-1).
uint32_t setAxisForce(CallInfo* call) {
  Ref self = 0;
  uint32_t axis = 0, force = 0, strength = 0;
  call->getArgs(&self, &axis, &force, &strength);
  if (Controller* c = receiverController(call, self))
    c->setAxisForce(int32_t(axis), vmBitsFloat(force), vmBitsFloat(strength), -1, 0);
  return 0;
}

constexpr const char* kController = "java.io.Controller";

// Each signature must match its function's getArgs call: "(IFFFFFF)I" stands for the axis and six
// floats, read after the receiver.
constexpr script::NativeRow kControllerNatives[] = {
    {kController, "addMapping", "(IIIFFFF)I", addMapping},
    {kController, "remMapping", "(III)I", remMapping},
    {kController, "setAxisSmooth", "(IFFFFFF)I", setAxisSmooth},
    {kController, "setAxisSpeed", "(IF)V", setAxisSpeed},
    {kController, "clearAllMapping", "()V", clearAllMapping},
    {kController, "getAxisValue", "(I)F", getAxisValue},
    {kController, "setAxisValue", "(IF)V", setAxisValue},
    {kController, "setAxisForce", "(IFF)V", setAxisForce},
};

}  // namespace

// Once per machine: a flag for the whole process would leave a later machine without
// the rows.
void vm_register_controller(script::JavaMachine& machine) {
  // The host is installed before the early return, so a repeated call puts it back without adding
  // rows.
  script::InputHost::install(&gInputHost);
  // The rows are registered together, so finding the first one stands for the whole table.
  if (machine.findNative(kController, "addMapping", "(IIIFFFF)I")) return;
  script::registerRows(machine, kControllerNatives);
}
