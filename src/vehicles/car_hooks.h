#pragma once
#include <cstdint>

#include "resources/resource_node.h"
#include "platform/math.h"

class car;
class NodePairLink;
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
// After the car moved to another ground: the replay registration and the remote
// puppet's bodies follow it.
void worldChanged(car& type, CarInstance& instance, const res::ResRef& newParent);
// A collision of a local car: the 36-byte message to the peers and the replay's hit
// record, when the car has those records.
void sendCollision(car& type, CarInstance& instance, const NodePairLink& contact);
void recordHit(car& type, CarInstance& instance, const NodePairLink& contact);
// 1 when the car plays a replay that holds its damage.
int32_t replayHoldsDamage(car& type, CarInstance& instance);
// 1 when the car's network node is remote (its owner reports its hits).
int32_t isRemote(car& type, CarInstance& instance);
// A wrecked car's sound.
void wreckSound(car& type, CarInstance& instance);

}  // namespace car_hooks
