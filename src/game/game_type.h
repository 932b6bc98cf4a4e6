#pragma once
#include <cstdint>

#include "resources/resource_node.h"

class GameObjectPart;
class Net_Node;
class Net_QEData;
class ReplayObject;
class ResourceDataFile;
class TypedArgs;

// Objects hear command texts in events of this kind; the value is the text's address.
constexpr uint32_t kCommandEvent = 0x10;
// The getInfo kind of an object's (or type's) category, and the category of vehicles.
constexpr int32_t kInfoCategory = 7;
constexpr int32_t kCategoryVehicle = 5;

// The per-object record that a native kind makes for each of its game objects; kinds
// extend it with their own fields.
struct GameTypeInstance {
  static constexpr uint32_t kRemote = 0x2;  // bound to a peer's network node

  virtual ~GameTypeInstance() = default;
  // The game object's node; cleared when the node dies.
  res::ResRef object;
  // Zero in the base record; a kind may keep its own state here.
  uint32_t userWord = 0;
  uint32_t instanceFlags = 0;
};

// The base of every kind of game object: one object per loaded game type, owned by its
// game-type node. The 31 operations keep this order (kinds override them in place);
// the base forwards `control`, `drive`, `animate`, events and info to the object's
// script methods, so that a type written in script needs no native code.
class GameType {
public:
  GameType() = default;
  // Remaining instances are reported, never freed by the type.
  virtual ~GameType();
  GameType(const GameType&) = delete;
  GameType& operator=(const GameType&) = delete;

  virtual void loadType();
  virtual void unloadType();
  // A new zeroed record linked to the object node; creationData may be null.
  virtual GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData);
  // 1 when the instance is gone; 0 refuses the object's unload.
  virtual int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg);
  virtual void detailValue(GameTypeInstance* instance, float value);
  // Picks the detail level for the value and writes its band; the base answers 0.
  virtual int32_t selectDetail(GameTypeInstance* instance, float* low, float* high, float value);
  virtual void setState(const res::ResRef& object, const TypedArgs* state);
  virtual void setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous);
  virtual void reservedA(intptr_t, intptr_t, intptr_t) {}
  virtual void reservedB(intptr_t, intptr_t, intptr_t) {}
  // The handle whose physics part gives a contact its parameters, or null.
  virtual const res::ResRef* collide(GameTypeInstance* instance);
  virtual void control(GameTypeInstance* instance, float dt);
  virtual void drive(GameTypeInstance* instance, float dt);
  virtual void animate(GameTypeInstance* instance, float dt);
  // kind is the event's mask (low 28 bits); 0 lets the event go on to the script.
  virtual int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                              intptr_t argument);
  virtual uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out);
  virtual void instanceCreated(GameTypeInstance* instance);
  virtual int32_t replaySave(ResourceDataFile* stream, ReplayObject* replay);
  virtual int32_t replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t length);
  virtual int32_t replayCreate(ReplayObject* replay);
  virtual int32_t replayRegister(GameTypeInstance* instance);
  virtual int32_t replayAttach(GameTypeInstance* instance, ReplayObject* replay);
  virtual int32_t replayDetach(GameTypeInstance* instance);
  virtual int32_t replayClear(GameTypeInstance* instance);
  virtual void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part);
  // A peer's create info received for the network node: 1 when the node then refers to
  // a game object.
  virtual int32_t netUseCreateInfo(Net_QEData* record, Net_Node* node);
  virtual void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* context);
  virtual void DelNet(const res::ResRef& object, GameObjectPart* part);
  virtual void netPack(const res::ResRef& object, GameObjectPart* part);
  virtual void netDestroy(const res::ResRef& object, GameObjectPart* part);

  // The game-type node that holds this type; its id names the type in messages.
  res::ResRef owner;
  int32_t instanceCount = 0;

private:
  res::ResourceId ownerId() const;
  void warnInstancesLeft(const char* operation) const;
};
