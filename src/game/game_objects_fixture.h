#pragma once
// Game types with kinds of the test's own and game objects on real nodes of an engine,
// with script objects of a machine bound to them: shared by the game's tests and the
// natives' harness.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "game/game_nodes.h"
#include "game/game_type.h"
#include "game/player_kind.h"
#include "input/controller.h"
#include "resources/resource_engine.h"
#include "script/java_class.h"
#include "script/java_machine.h"

namespace game::test {

// A kind that logs every event and info query it gets, and answers as told.
class RecorderKind : public GameType {
public:
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override {
    res::ResourceNode* from = sender ? sender->target() : nullptr;
    events.push_back({instance, from ? from->id() : 0, kind, argument});
    if (onEvent) onEvent();
    return eventAnswer;
  }
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override {
    infos.push_back({instance, kind, out});
    return infoAnswer;
  }

  struct Event {
    GameTypeInstance* instance;
    res::ResourceId sender;
    uint32_t kind;
    intptr_t argument;
  };
  struct Info {
    GameTypeInstance* instance;
    int32_t kind;
    void* out;
  };
  std::vector<Event> events;
  std::vector<Info> infos;
  int32_t eventAnswer = 1;
  uint32_t infoAnswer = 0;
  std::function<void()> onEvent;
};

// A kind whose objects answer info kind 27 with one controller, as players do.
class ControllerKind : public RecorderKind {
public:
  uint32_t getInfo(GameTypeInstance*, int32_t kind, void* out) override {
    if (kind != kInfoController) return 0;
    *static_cast<Controller**>(out) = &controller;
    return 1;
  }
  Controller controller;
};

// The fixture that uses it owns the engine and the machine; both are only used once
// its set-up has made them.
class GameObjects {
public:
  GameObjects(res::ResourceEngine& engine, std::unique_ptr<script::JavaMachine>& vm) : engine_(engine), vm_(vm) {}

  // A dynamic node of the type under the parent (the root when null), loaded.
  res::ResourceNode* addNode(uint32_t type, uint32_t flags = 0, res::ResourceNode* parent = nullptr) {
    res::NodeInfo info;
    info.type = type;
    info.id = engine_.allocId();
    info.flags = flags;
    res::ResourceNode* node = engine_.registerNode(0, info, nullptr, nullptr, parent ? parent : engine_.root());
    node->setLoaded(1);
    return node;
  }
  // A game type whose GameType is `kind` (owned by the node), or none.
  GameTypeNode* addType(GameType* kind, script::Class* scriptClass = nullptr) {
    auto* node = static_cast<GameTypeNode*>(addNode(res::RESTYPE_GAME));
    node->part().gameType = kind;
    node->part().scriptClass = scriptClass;
    if (kind) kind->owner.setNode(node);
    return node;
  }
  // A game object of the type under the parent (the root when null): its kind's
  // instance and, with a class, a script object of it bound to the node.
  GameInstanceNode* addObject(GameTypeNode* type, const char* scriptClass = nullptr, uint32_t eventMask = ~0u,
                              res::ResourceNode* parent = nullptr) {
    auto* node =
        static_cast<GameInstanceNode*>(addNode(res::INSTANCE_GAME, res::RIF_INSTANCE | res::RIF_OBJECT, parent));
    GameObjectPart& part = node->part();
    res::ResRef handle;
    handle.setNode(node);
    if (type) {
      part.typeRef.setNode(type);
      if (GameType* kind = type->part().gameType) part.instance = kind->createInstance(handle, nullptr);
    }
    if (scriptClass) {
      script::Ref object = vm_->findClass(scriptClass)->newInstance();
      handles_.push_back({object, std::make_unique<res::ResRef>()});
      handles_.back().second->setNode(node);
      vm_->setNative(object, script::kNativeResRef, handles_.back().second.get());
      vm_->addRoot(object);
      part.scriptObject = object;
    }
    part.eventMask = eventMask;
    return node;
  }
  // Gives the instance back to its kind and deletes the node.
  void destroyObject(GameInstanceNode* node) {
    GameObjectPart& part = node->part();
    if (part.instance) lockedGameType(part, 0)->destroyInstance(part.instance, 1);
    part.instance = nullptr;
    delete node;
  }
  // The handles are the fixture's own: a finalizer that frees its object's handle
  // finds none. Called before the machine ends.
  void releaseHandles() {
    for (auto& [object, handle] : handles_)
      if (vm_ && vm_->object(object) && vm_->getNative(object, script::kNativeResRef) == handle.get())
        vm_->setNative(object, script::kNativeResRef, nullptr);
  }

private:
  res::ResourceEngine& engine_;
  std::unique_ptr<script::JavaMachine>& vm_;
  std::vector<std::pair<script::Ref, std::unique_ptr<res::ResRef>>> handles_;
};

}  // namespace game::test
