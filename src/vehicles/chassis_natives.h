#pragma once
#include <cstdint>

#include "script/java_class.h"

class car;
struct CarInstance;
namespace script {
class JavaMachine;
}
namespace res {
class ResourceNode;
}

// What the natives of the car's script classes share: the car behind a receiver, the
// classes they answer with and their groups of rows (registered by InitChassisNatives
// in this order).

// Registers the rows of all five classes once per machine; the game package runs it
// after the part natives.
void InitChassisNatives(script::JavaMachine& machine);

inline constexpr const char* kChassisClass = "java.game.parts.Chassis";
inline constexpr const char* kVehicleClass = "java.game.parts.Vehicle";
inline constexpr const char* kWheelRefClass = "java.game.parts.WheelRef";
inline constexpr const char* kSfxTableClass = "java.game.parts.SfxTable";
inline constexpr const char* kCarDifferentialClass = "java.game.parts.CarDifferential";

// How the natives lock the car's node: waiting for its load, or (the sound handles, the
// mileage and the buck entries) without the update bit.
inline constexpr uint32_t kCarLock = 0xA0000000;
inline constexpr uint32_t kCarLightLock = 0x80000000;
inline constexpr uint32_t kCarTypeLock = 0x20000000;

// engine speed (rad/s) to RPM.
inline constexpr float kRadToRpm = 9.549296f;

// The car of a receiver whose native box holds the handle of a car object: null for an
// empty box, an empty handle, a node that does not lock or an object of another kind.
CarInstance* receiverCar(script::CallInfo* call, script::Ref self, uint32_t lockFlags = kCarLock, int wait = 1);
// The car type of a car object, its type node locked; null without one.
car* carTypeOf(const CarInstance& instance);
// A new object of the class without a constructor run; null when there is no class.
script::Ref newObjectOf(script::JavaMachine& machine, const char* className);

void registerChassisTypeRows(script::JavaMachine& machine);
void registerChassisQueryRows(script::JavaMachine& machine);
void registerChassisWheelRows(script::JavaMachine& machine);
void registerChassisSetterRows(script::JavaMachine& machine);
void registerChassisActionRows(script::JavaMachine& machine);
void registerWheelRefRows(script::JavaMachine& machine);
void registerSfxTableRows(script::JavaMachine& machine);
void registerCarDifferentialRows(script::JavaMachine& machine);

struct WheelState;
// The wheel's link takes its mount from the wheel's position, carried onto the car's
// root, and the orientation copy.
void remountWheel(CarInstance& car, WheelState& wheel);

// A script array's length; -1 for null or a non-array.
int32_t scriptArrayLength(script::CallInfo* call, script::Ref array);
