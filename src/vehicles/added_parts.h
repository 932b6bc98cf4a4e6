/*
 * Walks a part's added-parts list and hands visit the type and instance of each entry that
 * resolves to both, skipping the others.
 */
#pragma once
#include "game/game_nodes.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

// The parts of the instance's added-parts list with their types.
template <typename Visit>
void forEachAddedPart(PartInstance& p, Visit visit) {
  // The next link is read after visit returns, so visit must leave the current entry in the list.
  for (IntrusiveListNode* at = p.addedParts.first(); at; at = p.addedParts.next(at)) {
    GameObjectPart* added = gameObjectPart(static_cast<AddedPart*>(at)->object.target());
    auto* type = added ? dynamic_cast<part*>(lockedGameType(*added, res::LOCK_DEFAULT)) : nullptr;
    auto* instance = added ? dynamic_cast<PartInstance*>(added->instance) : nullptr;
    if (type && instance) visit(*type, *instance);
  }
}
