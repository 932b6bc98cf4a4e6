#include "vehicles/car_hooks.h"

#include "vehicles/car_replay.h"
#include "vehicles/car_type.h"

namespace car_hooks {

void applySteering(car& type, CarInstance& instance) { type.applySteering(instance); }
void seatFigureSetup(car&, CarInstance&, int32_t) {}
void figureRemove(car&, CarInstance&, int32_t) {}
void figureViewSwitch(car&, CarInstance&, float) {}
void figureRestore(car&, CarInstance&) {}
void refreshWheelVisuals(car&, CarInstance&, float) {}
void releaseWheelEffects(car&, CarInstance&, int32_t) {}
void placeLinkedElement(car&, CarInstance&, int32_t) {}
void decal(car&, CarInstance&, const char*) {}
void paint(car&, CarInstance&, const char*) {}
void sendRepairEvent(car&, CarInstance&) {}
void recordRepair(car&, CarInstance& instance) { car_replay::recordRepair(instance); }
void recordHit(car&, CarInstance& instance, float impulse, const Vec3& point, const Vec3& normal) {
  car_replay::recordHit(instance, impulse, point, normal);
}

}  // namespace car_hooks
