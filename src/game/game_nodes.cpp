/*
 * Clears and frees the parts of game-type and game-object nodes, and registers both node classes
 * with the engine. reset() returns a part to its defaults, release() frees what it owns, and
 * parentChanged() passes a move on to the kind.
 */
#include "game/game_nodes.h"

#include <typeinfo>

#include "game/game_type.h"
#include "script/java_machine.h"

namespace {

res::ResourceNode* makeGameTypeNode(const res::NodeInfo& info, const BoundingVolume*, res::ResourceNode*) {
  return new GameTypeNode(info);
}

res::ResourceNode* makeGameInstanceNode(const res::NodeInfo& info, const BoundingVolume* bounds,
                                        res::ResourceNode* worldRoot) {
  return new GameInstanceNode(info, bounds, worldRoot);
}

}  // namespace

void GameTypePart::reset() {
  // Only forgets the pointer: a GameType still held has to go through release() first, or it
  // leaks.
  gameType = nullptr;
  scriptClass = nullptr;
  description.reset();
  lodAmp = 1.0f;
  lodBias = 0.0f;
}

void GameTypePart::release() {
  delete gameType;
  gameType = nullptr;
  scriptClass = nullptr;
  description.reset();
}

void GameObjectPart::reset() {
  partFlags = 0;
  worldInstance.release();
  typeRef.release();
  params.reset();
  instance = nullptr;
  scriptObject = 0;
  eventMask = 0;
  minDetail = 0.0f;
  maxDetail = 1.0f;
}

void GameObjectPart::parentChanged(const res::ResRef& newParent, const res::ResRef& previous) {
  res::ResourceNode* typeNode = typeRef.target();
  // Without an instance, a type node or a successful lock, the kind is not told of the move.
  if (!instance || !typeNode || typeNode->lock(res::LOCK_DEFAULT | res::LOCK_NO_UPDATE, res::LOCK_WAIT) < 0) return;
  if (GameTypePart* type = gameTypePart(typeNode); type && type->gameType)
    type->gameType->setParent(instance, newParent, previous);
}

void GameObjectPart::release() {
  links.release();
  params.reset();
  netLink.detach();
}

void installGameNodes(res::ResourceEngine& engine) {
  engine.setNodeFactory(res::INSTANCE_GAME, makeGameInstanceNode);
  engine.setNodeFactory(res::RESTYPE_GAME, makeGameTypeNode);
}

