#pragma once
#include <cstdint>

#include "game/pair_records.h"
#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

class GameObjectPart;
class NotificationRecord;

// The frame number: incremented once per frame, the last-use stamp shared by the
// resource engine and the renderer.
extern uint32_t FrameCounter;
// Non-zero ends the main loop (the quit message, or a script's exit).
extern int32_t QuitRequested;

// The one game world: start-up of the scripts, the main loop, and the delivery of
// events to game objects. Until game objects, scripts and the renderer exist, a frame
// turns through what does exist: the resource engine's per-frame work (load completion
// and budgets), the frame counter, the message pump and the file loader's poll.
//
// Events (game_events.cpp). An event is named by a mask with one bit set; only its low
// 28 bits travel, bits 28 to 31 are control bits of timers and notification records.
// An object gets an event when its eventMask shares a bit with it: first its native
// type (handleEvent), then, when that answers 0 or there is none, its script; its
// listeners get the event whatever its eventMask says. Delivery is safe against
// scripts that destroy objects or change notifications meanwhile: the target is held
// by a handle of the delivery's own, lists are walked with LinkWalk, and a notification
// record removed during a delivery is not freed but moved to deadNotifications (freed
// with the deferred deletions). Deliveries nest at most kMaxEventDepth deep, so that
// notification chains that loop end.
class GameWorld {
public:
  static constexpr int kMaxEventDepth = 32;

  static GameWorld& instance();

  // Start-up: the time scale, the standing references into "system.rpk" (which reads
  // that pack), the engine clock and the game clock. Answers 1.
  int init();
  // Runs frames until QuitRequested is set.
  void run();
  // One frame of the main loop.
  void frame();
  // Tears down the script machine (after a flush of deferred deletions) and the
  // root game object.
  void shutdownScripts();
  // Deletes the world's object lists; the objects themselves are not touched.
  void shutdown();

  // Delivers an event (sender may be null, methodName replaces the script method's
  // name); answers 1. sendEvent is the same under the name senders use.
  int32_t deliverEvent(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                       const char* methodName = nullptr);
  int32_t sendEvent(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                    const char* methodName = nullptr) {
    return deliverEvent(target, sender, mask, argument, methodName);
  }
  // Turns an event into the call of the object's script method.
  void formatEvent(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                   GameObjectPart* object, const char* methodName);
  // Item `kind` of a game object (its type or script answers) or of a game type; 0 for
  // no target, a node that does not lock, or any other node (out unchanged).
  uint32_t getInfo(const res::ResRef& object, int32_t kind, void* out);
  // The same for a game-object node flagged RIF_OBJECT; 0 for any other node.
  uint32_t getNodeInfo(res::ResourceNode* node, int32_t kind, void* out);
  // Takes a notification record out of its object's list for good: it waits on
  // deadNotifications, so that a delivery walking the list never meets freed memory.
  void retireNotification(NotificationRecord* record);

  float timeScale() const { return timeScale_; }
  const res::ResRef& worldRoot() const { return worldRoot_; }
  const res::ResRef& gameTypeRoot() const { return gameTypeRoot_; }
  PairRecordTable& pairRecords() { return pairRecords_; }

  // Pending timers (TimerRecord) and their count.
  IntrusiveList timers;
  int32_t timerCount = 0;
  // Notification records removed while events may be in delivery.
  IntrusiveList deadNotifications;

private:
  void deliverToObject(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                       const char* methodName, GameObjectPart* object);
  void notifyListeners(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                       GameObjectPart* object);
  // The script text of a pair event; false when the event is to be ignored.
  bool pairEventText(const res::ResRef& source, uint32_t kind, intptr_t argument, char* text, int size);

  float timeScale_ = 1.0f;
  res::ResRef gameTypeRoot_;
  res::ResRef worldRoot_;
  PairRecordTable pairRecords_;
  int eventDepth_ = 0;
  bool depthWarned_ = false;
};
