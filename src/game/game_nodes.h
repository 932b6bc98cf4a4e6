#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "game/game_object_chunks.h"
#include "net/net_node.h"
#include "physics/ode_ext.h"
#include "platform/intrusive_list.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class GameType;
struct GameTypeInstance;
namespace script {
class Class;
}

// The type parts of game-type nodes (type 8) and game-object nodes (type 1), the records
// that events, info and script calls work on, and the two node classes. Game types load
// through the game-type loader (game_type_loader.h); game objects read their map data
// (game_object_data.h) and make their instance through their type (game_instance.cpp).
//
// A game object's script object is held by the engine alone: it is a root of the
// collector from when it is made (or given) until the object unloads.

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

// A game object's collision mesh as read, and the static shape made from it.
struct CollisionMesh {
  uint32_t triangleCount = 0;
  CollisionArrays arrays;
  ode_ext::MeshRef meshData;
  ode_ext::GeomRef shape;
};

class GameObjectPart : public res::TypePart {
public:
  // partFlags bit: the node always accepts update requests.
  static constexpr uint32_t kAlwaysUpdate = 0x4000;

  static constexpr uint32_t kNodeType = res::INSTANCE_GAME;
  explicit GameObjectPart(res::ResourceNode* owner) : TypePart(owner, kNodeType) {}
  ~GameObjectPart() override { release(); }
  void reset() override;
  // Deletes every record of `links`, frees `params` and detaches the network link.
  void release() override;
  void parentChanged(const res::ResRef& newParent, const res::ResRef& previous) override;

  uint32_t partFlags = 0;
  // The game object whose map this object belongs to.
  res::ResRef worldInstance;
  // The object's game-type node.
  res::ResRef typeRef;
  std::unique_ptr<std::string> params;
  // Made by the native kind, null for objects whose type is script only.
  GameTypeInstance* instance = nullptr;
  script::Ref scriptObject = 0;
  // The handle put in the script object's native box at construction: the engine's to free.
  res::ResRef* constructedHandle = nullptr;
  // Records that other code attaches to the object, its NotificationRecords among them.
  IntrusiveList links;
  // The event kinds that the object's own type and script receive.
  uint32_t eventMask = 0;
  // The band of detail values in which the instance's detail level stays valid.
  float minDetail = 0.0f;
  float maxDetail = 1.0f;
  // The preloaded range of the pack file of its "SUBT" chunk (cleared when it goes).
  res::PackBlock* subtree = nullptr;
  CollisionMesh collision;
  PolygonBlock polygons;
  // The object's network node; none while it is not networked.
  NetLink netLink;

  // Counted once among the loaded game objects (the budget of type 1) while loaded.
  void countLoaded(res::ResourceEngine& engine);
  void uncountLoaded(res::ResourceEngine& engine);

private:
  bool counted_ = false;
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

// Loading reads the map data, then makes the instance through the type: the kind's
// createInstance and, for a script class, its constructor on a "THRD-CREATE" thread.
// Unloading (bit 0 of arg forces) refuses for run-time objects (RIF_UPDATEABLE) and
// objects with a collision mesh unless forced, and when a child game object or the
// kind refuses; it deletes the children of the object's own pack and the dynamic ones
// (run-time children only when forced or asked by a parent), keeping other packs'.
class GameInstanceNode final : public res::BoundedNode {
public:
  GameInstanceNode(const res::NodeInfo& info, const BoundingVolume* bounds, res::ResourceNode* worldRoot)
      : BoundedNode(info, bounds, worldRoot), part_(this) {}
  // Unloads with force first.
  ~GameInstanceNode() override;
  // Nodes come from the node pool, aligned to a cache line.
  static void* operator new(size_t size);

  // RIF_INSTANTUPDATE or a non-zero arg updates at once (0); else 1 only while the
  // detail lies outside the instance's band or partFlags asks for every update.
  int wantsUpdate(uint32_t arg) override;
  // level x detailScale + detailBias, not clamped; the highest of a frame wins.
  void requestDetail(float level) override;
  int unload(uint32_t arg) override;
  void load(const uint8_t* data, uint32_t length, int synchronous) override;
  // Once a frame: the kind's detail value, and its level choice when the requested
  // detail leaves the band.
  int update(std::vector<res::ResourceNode*>* followUps) override;
  res::TypePart* typePart() override { return &part_; }
  GameObjectPart& part() { return part_; }

  // The type's detail settings, then the kind's instance (with the creation data) and
  // the script class's object.
  void construct(GameTypePart& type, const char* creationData);
  // addObject, and the kind's instanceCreated.
  void enterWorld(GameTypePart& type);
  // The given script object becomes the object's (and a root), unless it is dying.
  void keepScriptObject(script::Ref object);

private:
  bool unloadChildObjects(uint32_t arg);
  // False when the kind refuses to let its instance go.
  bool releaseInstance(uint32_t arg);
  // Out of the collector's roots.
  void releaseScriptObject();
  void deleteChildren(uint32_t arg);

  GameObjectPart part_;
};

// A new object of the class bound to the node (a new handle in its native box, a root
// of the collector), constructed with "<init>" "()" on a "THRD-CREATE" thread of
// priority 10; a constructor that waits goes on with the scheduler.
script::Ref constructScriptObject(script::Class& cls, res::ResourceNode* node);

// Installs the two node classes in the engine's node-factory table.
void installGameNodes(res::ResourceEngine& engine);

// The type part of a node of that type, null for any other node (or none). The classes
// are final: comparing the dynamic type is a dynamic_cast without the walk. Inline, as
// the passes ask for every object.
inline GameObjectPart* gameObjectPart(res::ResourceNode* node) {
  if (!node || node->type() != res::INSTANCE_GAME || typeid(*node) != typeid(GameInstanceNode)) return nullptr;
  return &static_cast<GameInstanceNode*>(node)->part();
}
// The instance of a game object when it is of the kind T, null for any other object.
template <class T>
T* instanceOf(res::ResourceNode* object) {
  GameObjectPart* part = gameObjectPart(object);
  return part ? dynamic_cast<T*>(part->instance) : nullptr;
}
inline GameTypePart* gameTypePart(res::ResourceNode* node) {
  if (!node || node->type() != res::RESTYPE_GAME || typeid(*node) != typeid(GameTypeNode)) return nullptr;
  return &static_cast<GameTypeNode*>(node)->part();
}
// The GameType of an object's type node, locked with `flags`; null when there is none
// or the node does not lock.
inline GameType* lockedGameType(GameObjectPart& object, uint32_t flags) {
  res::ResourceNode* typeNode = object.typeRef.target();
  if (!typeNode || typeNode->lock(flags) < 0) return nullptr;
  GameTypePart* type = gameTypePart(typeNode);
  return type ? type->gameType : nullptr;
}
