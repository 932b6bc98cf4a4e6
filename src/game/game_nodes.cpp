#include "game/game_nodes.h"

#include <typeinfo>

#include "game/game_type.h"
#include "script/java_machine.h"

namespace {

constexpr const char* kGameRefClass = "java.util.resource.GameRef";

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
  dropMadeScriptObject();
  scriptObject = 0;
  eventMask = 0;
  minDetail = 0.0f;
  maxDetail = 1.0f;
}

void GameObjectPart::release() {
  links.release();
  params.reset();
  dropMadeScriptObject();
}

script::Ref GameObjectPart::madeScriptObject(res::ResourceNode* node) {
  script::JavaMachine* machine = script::JavaMachine::current();
  script::Class* cls = machine ? machine->findClass(kGameRefClass, true) : nullptr;
  if (!cls) return 0;
  script::Ref object = cls->newInstance();
  if (!object) return 0;
  scriptHandle_ = std::make_unique<res::ResRef>();
  scriptHandle_->setNode(node);
  machine->setNative(object, script::kNativeResRef, scriptHandle_.get());
  machine->addRoot(object);
  scriptObject = object;
  return object;
}

void GameObjectPart::dropMadeScriptObject() {
  if (!scriptHandle_) return;
  if (script::JavaMachine* machine = script::JavaMachine::current()) {
    script::Instance* object = machine->object(scriptObject);
    if (object && object->native.tag == script::kNativeResRef && object->native.pointer == scriptHandle_.get()) {
      machine->setNative(scriptObject, script::kNativeResRef, nullptr);
      machine->removeRoot(scriptObject);
    }
  }
  scriptHandle_.reset();
  scriptObject = 0;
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
