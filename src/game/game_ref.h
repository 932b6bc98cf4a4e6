#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class Net_Node;
class TypedArgs;
namespace script {
struct CallInfo;
class JavaMachine;
}

// What script natives and the network layer do with a game object through a script's
// handle h (the ResRef behind a java.util.resource.GameRef). The forwarding calls lock
// h's node and its game-type node (flags 0xA0000000) and hand the call to the object's
// GameType; when a step fails they do nothing and answer 0. Operations that take an
// instance get the object's GameTypeInstance, so without one they do nothing either.
namespace GameRef {

// The object's type sets its state from the list; 0 when the node or its type node
// does not lock, else 1.
int32_t sendState(const res::ResRef& h, const TypedArgs* state);
// Whether a render instance carries a particle system or a trail.
bool carriesEffect(res::ResourceNode* renderInstance);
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
// The first notification of the listener with exactly that mask on the object's list
// leaves it: it waits on the world's removed records until the next deletion flush, as
// a delivery may be walking the list. 1 when one was found.
int32_t removeNotification(const res::ResRef& object, const res::ResRef& listener, uint32_t mask);
// The first timer of h's object with that mask and id, or every timer of the object,
// loses its object; the timer pass drops it. removeTimer answers 1 when it found one,
// removeAllTimers 0.
int32_t removeTimer(const res::ResRef& h, uint32_t mask, int32_t id);
int32_t removeAllTimers(const res::ResRef& h);
// Yaw, pitch and roll of the body of the object's physics instance (info kind 1): 1,
// or 0 with out untouched when the object has none.
int32_t getOri(const res::ResRef& h, Vec3& out);
// Destroys, at the next deletion flush, the run-time render instances with an effect
// below a pack's world-tree root object, through the pack's game objects that are no
// leaves; answers how many. 0 for any other node and for run-time objects.
int32_t cleanOut(res::ResourceNode* node);
// Set or clear bits of a game object's eventMask and answer the new mask; 0 for an
// empty handle or an object that does not lock. Any other node is warned about (the
// program goes on) and answers 0.
uint32_t setEventMask(const res::ResRef& h, uint32_t bits);
uint32_t clearEventMask(const res::ResRef& h, uint32_t bits);
// The script object of h's game object when its box is set; null when it is cleared,
// for an empty handle, a node that does not lock or is no game object. An object
// without one gets a new java.util.resource.GameRef holding a new heap handle to its
// node at every call: nothing keeps it, the script object owns the handle.
script::Ref getScriptObject(script::JavaMachine& machine, const res::ResRef& h);
// The script object that stands for a heap handle's node: a game object's own (the
// handle is then deleted), else a new object of the node type's handle class that
// takes the handle over (GameRef for types 1 and 8, RenderRef for 3, SfxRef for 6,
// RenderType for 14, ResourceRef for others and for none). Null, the handle deleted,
// when the class cannot be found.
script::Ref wrapForScript(script::CallInfo* call, res::ResRef* heapHandle);
// Position (info kind 2) into out; when the kind answers 0, the centre of the node's
// bounds and 1. 0 for an empty handle.
uint32_t getPos(const res::ResRef& h, Vec3& out);
// Linear velocity (info kind 3) into out and &out; null with out zeroed when the kind
// answers nothing, null for an empty handle.
Vec3* getVelocity(const res::ResRef& h, Vec3& out);
// Destroys h's target: a render instance first turns invisible, then the object goes
// to the game world for deferred destruction (GameWorld::destroyObject's answer). 0
// for an empty handle.
int32_t destroy(const res::ResRef& h);
// The camera's look, move and zoom commands (events 0x10, in that order; "0x%x" is the
// target's id, 0 without one): "look 0x%x %f,%f,%f %f,%f,%f %f" with the look point, the
// vector 0, -0.3, -1 and the look value; "move 0x%x %f,%f,%f %f" with the move point and
// time, or "move 0x%x %f,%f,%f %f %f,%f,%f" with the direction too; "zoom %f" for a
// zoom above 0. Nothing for an empty camera handle.
void sendCameraCommands(const res::ResRef& camera, const res::ResRef& target, const Vec3* lookPoint,
                        const Vec3* movePoint, float moveTime, const Vec3* moveDirection, float zoom,
                        float lookValue);
// A game object is queued for the next deletion flush (unloaded there, the node
// stays); any other node is unloaded at once with `level`. Nothing for an empty handle.
void unload(const res::ResRef& h, uint32_t level);

}  // namespace GameRef
