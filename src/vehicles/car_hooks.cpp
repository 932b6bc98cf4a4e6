#include "vehicles/car_hooks.h"

#include "game/game_nodes.h"
#include "net/net_game.h"
#include "net/net_node.h"
#include "vehicles/car_net_state.h"
#include "vehicles/car_type.h"
#include "vehicles/vehicle_instances.h"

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
void sendRepairEvent(car&, CarInstance& instance) {
  GameObjectPart* part = gameObjectPart(instance.object.target());
  Net_Node* node = part ? part->netLink.node : nullptr;
  // A remote car's repair is its owner's to announce.
  if (!node || node->owner || !NetGame::instance().getRoot()) return;
  const uint8_t message[kCarRepairMessageSize] = {kCarMessageRepair};
  NetGame::instance().sendEvent(*node, message, kCarRepairMessageSize, 0, ~0u);
}
void recordRepair(car&, CarInstance&) {}
void worldChanged(car&, CarInstance&, const res::ResRef&) {}
void sendCollision(car&, CarInstance&, const NodePairLink&) {}
void recordHit(car&, CarInstance&, const NodePairLink&) {}
int32_t replayHoldsDamage(car&, CarInstance&) { return 0; }
int32_t isRemote(car&, CarInstance&) { return 0; }
void wreckSound(car&, CarInstance&) {}

}  // namespace car_hooks
