#pragma once
#include <cstdint>

#include "game/object_links.h"
#include "physics/physics_world.h"
#include "resources/resource_node.h"
#include "resources/resource_types.h"

// Constants and small helpers that several of the game's sources share. Sources include
// this header, headers never do: its names stay out of the libraries that include the
// game's headers.

// Event kinds besides the commands (kCommandEvent, game_type.h).
constexpr uint32_t kCollisionEvent = 0x1;
constexpr uint32_t kPairValueEvent = 0x4;
constexpr uint32_t kTouchEvent = 0x20;
constexpr uint32_t kTimerEvent = 0x80;
constexpr uint32_t kNetEvent = 0x8000;
// The kind bits of an event mask; the bits above are flags.
constexpr uint32_t kEventBits = NotificationRecord::kEventBits;

// Info kinds that several kinds answer: the object that one stands for in its pairs,
// and whether the object animates.
constexpr int32_t kInfoRelatedObject = 24;
constexpr int32_t kInfoAnimate = 28;

// The lock of a game object that runs no pending update.
constexpr uint32_t kObjectLock = res::LOCK_DEFAULT | res::LOCK_NO_UPDATE;
// The resource type of viewport handles, and the node of the texts' font in frontend.rpk.
constexpr uint32_t kViewportType = res::RESTYPE_MAX;
constexpr uint32_t kFontNode = 35;

inline res::ResourceId idOf(const res::ResRef& handle) { return handle.target() ? handle.target()->id() : 0; }

// The answer of an info kind that fills a handle: `out` (a ResRef, or null) takes the
// node, and the answer is its id.
inline uint32_t bindOut(const res::ResRef& from, void* out) {
  if (out) static_cast<res::ResRef*>(out)->setNode(from.target());
  return from.target() ? from.target()->id() : 0;
}

// A handle of the caller's own, for a node that the calls made meanwhile may drop from
// where it was found.
struct Held : res::ResRef {
  explicit Held(const res::ResRef& from) : Held(from.target()) {}
  explicit Held(res::ResourceNode* node) { setNode(node); }
};

// The physics clock.
inline float now() { return PhysicsWorld::instance().simulationTime(); }
