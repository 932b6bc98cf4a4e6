/*
 * Creates, configures and finishes the vehicle type object attached to a game-type node. Beginning
 * puts a fresh object there; configuring and ending reach it through a helper that locks the node
 * and checks the object's class, and they do nothing when that fails.
 */
#include "vehicles/type_construction.h"

#include "game/game_nodes.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_type.h"

namespace {

constexpr uint32_t kLockFlags = 0xA0000000;

part* lockedType(res::ResourceNode* node) {
  GameTypePart* typePart = gameTypePart(node);
  if (!typePart || node->lock(kLockFlags, 0) < 0) return nullptr;
  // The cast gives null for a game type that is no vehicle.
  return dynamic_cast<part*>(typePart->gameType);
}

}  // namespace

part* beginNativeType(res::ResourceNode* node, bool isCar) {
  GameTypePart* typePart = gameTypePart(node);
  if (!typePart) return nullptr;
  part* type = isCar ? new car : new part;
  // Pointers to the earlier type are dead from here on.
  delete typePart->gameType;
  typePart->gameType = type;
  type->owner.setNode(node);
  if (isCar) {
    fillCommandNames(carCommandNames(), kCarCommandNameList);
    static_cast<car*>(type)->setDefaults();
  } else {
    type->setDefaults();
  }
  return type;
}

void configureNativeType(res::ResourceNode* node, const char* line) {
  part* type = line ? lockedType(node) : nullptr;
  if (type) type->configureType(line);
}

void endNativeType(res::ResourceNode* node) {
  if (part* type = lockedType(node)) type->finishLoad();
}
