#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/intrusive_list.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class GameType;
struct GameTypeInstance;
namespace script {
class Class;
}

// The type parts of game-type nodes (type 8) and game-object nodes (type 1). Their
// loading and unloading, the per-frame update and the node pool belong to the game-type
// loader; here they are the records that events, info and script calls work on.

class GameTypePart : public res::TypePart {
public:
  static constexpr uint32_t kNodeType = res::RESTYPE_GAME;
  explicit GameTypePart(res::ResourceNode* owner) : TypePart(owner, kNodeType) {}
  ~GameTypePart() override { release(); }
  void reset() override;
  // Deletes the GameType, forgets the class, frees the description.
  void release() override;

  GameType* gameType = nullptr;
  script::Class* scriptClass = nullptr;
  std::unique_ptr<std::string> description;
  // The detail scale and bias given to the game objects of the type.
  float lodAmp = 1.0f;
  float lodBias = 0.0f;
};

class GameObjectPart : public res::TypePart {
public:
  // partFlags bit: the node always accepts update requests.
  static constexpr uint32_t kAlwaysUpdate = 0x4000;

  static constexpr uint32_t kNodeType = res::INSTANCE_GAME;
  explicit GameObjectPart(res::ResourceNode* owner) : TypePart(owner, kNodeType) {}
  ~GameObjectPart() override { release(); }
  void reset() override;
  // Deletes every record of `links` and frees `params`.
  void release() override;

  uint32_t partFlags = 0;
  // The game object whose map this object belongs to.
  res::ResRef worldInstance;
  // The object's game-type node.
  res::ResRef typeRef;
  std::unique_ptr<std::string> params;
  // Made by the native kind, null for objects whose type is script only.
  GameTypeInstance* instance = nullptr;
  script::Ref scriptObject = 0;
  // Records that other code attaches to the object, its NotificationRecords among them.
  IntrusiveList links;
  // The event kinds that the object's own type and script receive.
  uint32_t eventMask = 0;
  // The band of detail values in which the instance's detail level stays valid.
  float minDetail = 0.0f;
  float maxDetail = 1.0f;

};

class GameTypeNode final : public res::ResourceNode {
public:
  explicit GameTypeNode(const res::NodeInfo& info) : ResourceNode(info), part_(this) {}
  // Runs the game-type loader over the data when not loaded (game_type_loader.h).
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  // Deletes the GameType, forgets the class and the description; answers 0. Game
  // types are unloaded only when asked (type 8 has no cache class).
  int unload(uint32_t arg) override;
  res::TypePart* typePart() override { return &part_; }
  GameTypePart& part() { return part_; }

private:
  GameTypePart part_;
};

class GameInstanceNode final : public res::BoundedNode {
public:
  GameInstanceNode(const res::NodeInfo& info, const BoundingVolume* bounds, res::ResourceNode* worldRoot)
      : BoundedNode(info, bounds, worldRoot), part_(this) {}
  res::TypePart* typePart() override { return &part_; }
  GameObjectPart& part() { return part_; }

private:
  GameObjectPart part_;
};

// Installs the two node classes in the engine's node-factory table.
void installGameNodes(res::ResourceEngine& engine);

// The type part of a node of that type, null for any other node (or none).
GameObjectPart* gameObjectPart(res::ResourceNode* node);
GameTypePart* gameTypePart(res::ResourceNode* node);
// The GameType of an object's type node, locked with `flags`; null when there is none
// or the node does not lock.
GameType* lockedGameType(GameObjectPart& object, uint32_t flags);
