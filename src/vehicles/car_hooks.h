#pragma once
#include <cstdint>

#include "platform/math.h"

class car;
struct CarInstance;

// The entry points that the car's commands and repair call into the driver figure, the
// wheel visuals, the decals and paint, and the network and replay records. They do
// their work once those pieces are built; until then each does nothing.
namespace car_hooks {

// The wheels' steering angles from `steering`: car::applySteering.
void applySteering(car& type, CarInstance& instance);
void seatFigureSetup(car& type, CarInstance& instance, int32_t seat);
void figureRemove(car& type, CarInstance& instance, int32_t seat);
void figureViewSwitch(car& type, CarInstance& instance, float value);
void figureRestore(car& type, CarInstance& instance);
void refreshWheelVisuals(car& type, CarInstance& instance, float factor);
void releaseWheelEffects(car& type, CarInstance& instance, int32_t wheel);
void placeLinkedElement(car& type, CarInstance& instance, int32_t wheel);
// "decal" with its values; "paint" with its values once the paint check passes.
void decal(car& type, CarInstance& instance, const char* text);
void paint(car& type, CarInstance& instance, const char* text);
// After a repair: the 1-byte event to the peers, the replay's repair record.
void sendRepairEvent(car& type, CarInstance& instance);
void recordRepair(car& type, CarInstance& instance);
// A hit for the replay: the contact's impulse, point and normal in the car body's
// frame (the normal negated when the car was the pair's second node).
void recordHit(car& type, CarInstance& instance, float impulse, const Vec3& point, const Vec3& normal);

}  // namespace car_hooks
