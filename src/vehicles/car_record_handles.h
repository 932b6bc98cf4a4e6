#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "game/checked_handles.h"
#include "resources/resource_node.h"
#include "script/java_class.h"

struct CarInstance;
struct WheelState;
struct SfxTable;
struct Differential;

// The records of a car that script objects point into (a wheel, a sound table, a
// differential) by a checked handle of one table per record type: the handle names the
// car object and the record's number, never an address, so one kept after its car went
// finds nothing. Asking twice for the same record gives the same handle.
template <class Record>
class CarRecordHandles {
public:
  // The record of that number of a live car; null for a number it has none of.
  using Resolve = Record* (*)(CarInstance& car, int32_t index);
  explicit CarRecordHandles(Resolve resolve) : resolve_(resolve) {}

  uint32_t bind(CarInstance& car, int32_t index);
  Record* find(uint32_t handle) const;

private:
  struct Binding {
    res::ResourceId object = 0;
    const CarInstance* car = nullptr;
    int32_t index = 0;
    uint32_t handle = 0;
  };
  // The car when the binding's object still holds it.
  CarInstance* liveCar(const Binding& binding) const;
  // Drops the bindings of cars that went, once their number doubled since the last sweep.
  void sweep();

  Resolve resolve_;
  CheckedHandles<Binding> handles_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  size_t sweepAt_ = 64;
};

CarRecordHandles<WheelState>& wheelHandles();
CarRecordHandles<SfxTable>& sfxTableHandles();
CarRecordHandles<Differential>& differentialHandles();

// The native box tags of the three script classes (the box holds the handle).
inline constexpr uint32_t kNativeWheelRef = 0x180;
inline constexpr uint32_t kNativeSfxTable = 0x181;
inline constexpr uint32_t kNativeCarDifferential = 0x182;

// A new script object of the class bound to the handle; null for handle 0 or no class.
script::Ref newRecordObject(script::CallInfo* call, const char* className, uint32_t tag, uint32_t handle);
// The handle in a receiver's box (0 for none).
uint32_t recordHandleOf(script::CallInfo* call, script::Ref self, uint32_t tag);
