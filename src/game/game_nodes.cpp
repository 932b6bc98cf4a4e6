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

void GameObjectPart::release() {
  links.release();
  params.reset();
}

void installGameNodes(res::ResourceEngine& engine) {
  engine.setNodeFactory(res::INSTANCE_GAME, makeGameInstanceNode);
  engine.setNodeFactory(res::RESTYPE_GAME, makeGameTypeNode);
}

GameObjectPart* gameObjectPart(res::ResourceNode* node) {
  // The classes are final: comparing the dynamic type is a dynamic_cast without the
  // walk, on the passes' every call.
  if (!node || node->type() != res::INSTANCE_GAME || typeid(*node) != typeid(GameInstanceNode)) return nullptr;
  return &static_cast<GameInstanceNode*>(node)->part();
}

GameTypePart* gameTypePart(res::ResourceNode* node) {
  if (!node || node->type() != res::RESTYPE_GAME || typeid(*node) != typeid(GameTypeNode)) return nullptr;
  return &static_cast<GameTypeNode*>(node)->part();
}

GameType* lockedGameType(GameObjectPart& object, uint32_t flags) {
  res::ResourceNode* typeNode = object.typeRef.target();
  if (!typeNode || typeNode->lock(flags) < 0) return nullptr;
  GameTypePart* type = gameTypePart(typeNode);
  return type ? type->gameType : nullptr;
}
