/*
 * Unregisters a dying slot definition's handle, frees its lists, and starts both torque curves
 * from one default.
 */
#include "vehicles/vehicle_records.h"

#include "vehicles/part_slots.h"


SlotDef::~SlotDef() {
  slotDefHandles().remove(handle);
  attach.release();
  compatible.release();
}

namespace {
const TorqueCurve kDefaultTorque{{{200, 0}, {1500, 0.8f}, {4000, 1}, {5000, 0.8f}, {7000, 0}}};
}

CarParams::CarParams() : torque(kDefaultTorque), nitroTorque(kDefaultTorque) {}
