#pragma once
#include <cstdint>

#include "resources/resource_node.h"
#include "script/pools.h"

class Net_Node;
class TypedArgs;

// What script natives and the network layer do with a game object through a script's
// handle h (the ResRef behind a java.util.resource.GameRef). The forwarding calls lock
// h's node and its game-type node (flags 0xA0000000) and hand the call to the object's
// GameType; when a step fails they do nothing and answer 0. Operations that take an
// instance get the object's GameTypeInstance, so without one they do nothing either.
namespace GameRef {

void setState(const res::ResRef& h, const TypedArgs* state);
int32_t command(const res::ResRef& h, const res::ResRef* sender, uint32_t kind, intptr_t argument);
uint32_t getInfo(const res::ResRef& h, int32_t kind, void* out);
void netMakeCreateInfo(const res::ResRef& h);
void AddNet(const res::ResRef& h, Net_Node* context);
// 0, or the lock's negative code when h's node does not lock.
int32_t DelNet(const res::ResRef& h);
void netPack(const res::ResRef& h);

// A timer of h's object: at fireTime (simulation seconds) the object gets the event of
// the mask's low 28 bits with the id; bit 31 of the mask makes it one-shot. 0 for an
// empty handle, else 1.
int32_t addTimer(const res::ResRef& h, float fireTime, uint32_t mask, int32_t id, const char* methodName = nullptr);
// Forwards the events of `mask` that reach the object to the listener (see
// NotificationRecord); a record of the same listener and mask is replaced. 0 when the
// object's node does not lock or is no game object, else 1.
int32_t addNotification(const res::ResRef& listener, const res::ResRef& object, uint32_t mask, uint32_t message,
                        const char* data, const char* methodName);
// Set or clear bits of a game object's eventMask; any other node is warned about.
void setEventMask(const res::ResRef& h, uint32_t bits);
void clearEventMask(const res::ResRef& h, uint32_t bits);
// The object's script object; for an object without one, a java.util.resource.GameRef
// made on first use. 0 for a node that is no game object.
script::Ref getScriptObject(const res::ResRef& h);
// Destroys h's target: a render instance first turns invisible, then the object goes
// to the game world for deferred destruction. 0 for an empty handle, else 1. Until
// the game world destroys objects, the target only turns invisible.
int32_t destroy(const res::ResRef& h);

}  // namespace GameRef
