#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "game/pair_records.h"
#include "game/timer_order.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"
#include "script/natives/system_natives.h"

class GameObjectPart;
class MetaServerBridge;
class NotificationRecord;
class ObjectLink;
class ScriptMethod;
class TimerRecord;
namespace host::os {
class TestClock;
}
namespace script {
class Class;
class JavaMachine;
}

// The frame number: incremented once per frame, the last-use stamp shared by the
// resource engine and the renderer.
extern uint32_t FrameCounter;
// Non-zero ends the main loop (the quit message, or a script's exit).
extern int32_t QuitRequested;

// An active camera view: the object it shows and its world pose.
struct CameraView {
  res::ResRef object;
  res::ResourceId regionId = 0;
  Vec3 position{0, 0, 0};
  Vec3 velocity{0, 0, 0};
  Mat34 orientation = Mat34::identity();
};

// The last 64 values of a per-frame time and their held maximum. A value at least the
// held maximum becomes it at once; overwriting the held slot with less rescans.
struct TimeRing {
  static constexpr int kSize = 64;
  float ring[kSize] = {};
  float max = 0;
  int32_t maxIndex = 0;
  void add(uint32_t frame, float value);
};

// The frame statistics that the scripts read (seconds).
struct FrameStats {
  float frameTime = 0;      // the whole previous frame; tick's clock
  float lastFrameWork = 0;  // the previous frame up to its statistics; the input step
  float avgFrameWork = 0;   // before resource completion
  float avgFrameTime = 0;   // after resource completion
  TimeRing frames;
  float avgRenderTime = 0;
  TimeRing renders;
};

// The one game world: start-up of the scripts, the main loop, the per-object passes,
// timers, deferred deletion and the delivery of events to game objects.
//
// A frame, in this order: input; simulation (tick, or tickFixed in video capture);
// 10 ms of script threads; the network game; the animate pass; deletions; the resource
// engine's per-frame work; the deformation job; camera views and the listener; the
// sound zone and sound update; frame saving; rendering unless skipped; the vblank
// signal; the lobby pump; FrameCounter; work timing; resource completion within its
// budget; frame timing (and the capture pacing); the frame-time ring; the message
// pump; the file loader's poll; the frame time.
//
// Objects die only inside flushDeletions (after every physics sub-step and once per
// frame): destroyObject queues them, so an object destroyed during a pass runs on
// until then. Dead links are dropped by the walk that meets them.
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
class GameWorld : public WorldControl {
public:
  static constexpr int kMaxEventDepth = 32;
  // The stepping clock: when set (milliseconds), the engine clock advances by exactly
  // that much at the end of every frame and stands still otherwise.
  static constexpr const char* kStepClockVariable = "CRVN_STEP_CLOCK_MS";

  GameWorld();
  ~GameWorld() override;
  static GameWorld& instance();

  // Start-up: the standing references into "system.rpk", the script machine with the
  // engine and game packages, java.util.Config's "init" and the copy of its options,
  // the lobby bridge. Answers 1.
  int init();
  // Runs "startup", then frames until QuitRequested is set.
  void run();
  // One frame of the main loop.
  void frame();
  // Flushes deletions, shuts the script machine down and deletes it, and the root game
  // object.
  void shutdownScripts();
  // Deletes the lobby bridge and the world's lists; the objects themselves are not
  // touched.
  void shutdown();

  // Simulation by the frame clock; answers the physics steps taken.
  int tick();
  void tickFixed(int32_t steps);
  // A negative, NaN or infinite scale is ignored.
  void setTimeWarp(float scale);

  void addObject(const res::ResRef& object);
  // Kind 8 control, 9 drive, 28 animate; null for other kinds.
  ObjectLink* registerCallback(const res::ResRef& object, int32_t kind);
  int32_t unregisterCallback(const res::ResRef& object, int32_t kind);
  // Queues the object for deletion (a static id's to be unloaded, a dynamic one's to be
  // deleted too): 1, or 0 for an empty handle.
  int32_t destroyObject(const res::ResRef& object);
  // Queues the object to be unloaded at the next flush (the node stays).
  void queueUnload(const res::ResRef& object);
  void flushDeletions();
  // Appends a new timer to `timers`.
  void addTimer(TimerRecord* timer);
  void runTimers();
  void controlPass(float dt);
  void drivePass(float dt, const res::ResRef* region);
  void animatePass(float dt);
  // One object's operation outside the passes.
  void controlObject(float dt, const res::ResRef& object);
  void driveObject(float dt, const res::ResRef& object, const res::ResRef* region);
  void animateObject(float dt, const res::ResRef& object);
  // Moves the cursor, depth first through the world tree below root, to the next game
  // object whose bounds are not outside the volume, at most 51 steps a call; answers
  // the steps taken, -1 (cursor cleared) when the walk is back at root, 0 when there is
  // nothing below root. RIF_OBJECT nodes and game objects outside the volume are not
  // descended into.
  int32_t findNextOverlapping(res::ResRef& cursor, const res::ResRef& root, const BoundingVolume& volume);

  // Queues a mesh deformation of the render instance: the first queued job of the same
  // instance whose sphere overlaps the impact's and whose direction lies within 45
  // degrees of it absorbs it, else it is a job of its own. runPendingDeformation runs
  // the first job, once a frame. A job whose instance died does nothing.
  void queueDeformation(const res::ResRef& instance, const Vec3& impact, float radius, const Vec3& direction,
                        int32_t mode, int32_t tintColours);
  void runPendingDeformation();

  // The active camera views (at most 2).
  void activateView(const res::ResRef& object);
  void deactivateView(const res::ResRef& object);
  int cameraViewCount() const override { return cameraViewCount_; }
  const CameraView& cameraView(int i) const { return cameraViews_[i]; }
  uint32_t viewWorldRoot(int i) const override { return cameraViews_[i].regionId; }
  Vec3 viewPosition(int i) const override { return cameraViews_[i].position; }
  // The frame's view step: drops views whose object is gone and takes the others' pose.
  void updateViews();
  void renderFrameTimed();
  // The reverb zone's event for the sound system: the event sound of "sound.rpk" node
  // 26, kept loaded once found.
  void updateSoundZone();

  // WorldControl, for the System natives.
  void requestQuit() override;
  float timeScale() const override { return timeScale_; }
  void timeWarp(float scale) override;
  void setLoadPriority(bool high) override { loadFactor_ = high ? 0.9f : 0.1f; }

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

  script::JavaMachine* machine() const { return machine_.get(); }
  script::Class* configClass() const { return configClass_; }
  const FrameStats& stats() const { return stats_; }
  FrameStats& stats() { return stats_; }
  float timeDebt() const { return timeDebt_; }
  // Physics steps taken since init.
  int32_t physicsSteps() const { return physicsSteps_; }
  float loadFactor() const { return loadFactor_; }
  int32_t partialSubStep() const { return partialSubStep_; }
  int32_t renderSkip() const { return renderSkip_; }
  float captureInterval() const { return captureInterval_; }
  int32_t fixedStepsPerFrame() const { return fixedStepsPerFrame_; }
  const res::ResRef& worldRoot() const { return worldRoot_; }
  const res::ResRef& gameTypeRoot() const { return gameTypeRoot_; }
  // The node under which cameras make their camera nodes.
  const res::ResRef& cameraRoot() const { return cameraRoot_; }
  PairRecordTable& pairRecords() { return pairRecords_; }

  IntrusiveList controlList;
  IntrusiveList driveList;
  IntrusiveList animateList;
  IntrusiveList deleteQueue;
  IntrusiveList deleteQueueDynamic;
  // Pending timers (TimerRecord), in the order they were added, and by fire time.
  IntrusiveList timers;
  TimerOrder timerOrder;
  // Entry counts (statistics only).
  int32_t controlCount = 0;
  int32_t driveCount = 0;
  int32_t animateCount = 0;
  int32_t deleteCount = 0;
  int32_t deleteDynamicCount = 0;
  int32_t timerCount = 0;
  // Notification records removed while events may be in delivery.
  IntrusiveList deadNotifications;
  // DeformationJobs, in the order they were queued, and their count.
  IntrusiveList deformationQueue;
  int32_t deformationCount = 0;

private:
  uint32_t nodeInfo(res::ResourceNode* node, int32_t kind, void* out);
  void deliverToObject(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                       const char* methodName, GameObjectPart* object);
  void notifyListeners(const res::ResRef& target, const res::ResRef* sender, uint32_t mask, intptr_t argument,
                       GameObjectPart* object);
  // The script text of a pair event; false when the event is to be ignored.
  bool pairEventText(const res::ResRef& source, uint32_t kind, intptr_t argument, char* text, int size);

  // One pass over a list of object links; dead links are dropped. The handle gets each
  // object with the walk, which keeps it across its operation.
  template <typename Handle>
  void walkObjects(IntrusiveList& list, int32_t& count, Handle handle);
  ObjectLink* appendLink(IntrusiveList& list, int32_t& count, const res::ResRef& object);
  // One flush pass; answers whether it removed anything.
  bool flushPass();
  // The timers added while runTimers fired the due ones, as far as a walk of the list
  // reaches them.
  void runAddedTimers(float now, uint64_t firstAdded);
  void deliverTimer(TimerRecord& timer);
  // After its event: a one-shot timer goes, another one waits for its next period.
  void rescheduleTimer(TimerRecord* timer);
  void queueDeletion(const res::ResRef& object, bool dynamic);
  // One object's operation, with the pass's script method; the holder (a pass's walk
  // or a handle) tells whether the object outlived it.
  template <typename Holder>
  void controlObject(float dt, res::ResourceNode* node, const Holder& holder, ScriptMethod& control);
  template <typename Holder>
  void driveObject(float dt, res::ResourceNode* node, const Holder& holder, const res::ResRef* region,
                   ScriptMethod& drive);
  template <typename Holder>
  void animateObject(float dt, res::ResourceNode* node, const Holder& holder, ScriptMethod& animate);
  void flushPackQueue(bool& removed);
  void flushDynamicQueue(bool& removed);
  void updateListener();
  void saveFrame();
  void renderUnlessSkipped();
  void completeResources();
  void installSteppingClock();

  std::unique_ptr<script::JavaMachine> machine_;
  script::Class* configClass_ = nullptr;
  std::unique_ptr<MetaServerBridge> bridge_;
  float clockBase_ = 0;
  float timeScale_ = 0;
  float animateClock_ = 0;
  res::ResRef gameTypeRoot_;
  res::ResRef soundRoot_;
  res::ResRef cameraHold_;
  res::ResRef cameraRoot_;
  res::ResRef renderObjectHold_;
  res::ResRef lightHold_;
  CameraView cameraViews_[2];
  int cameraViewCount_ = 0;
  res::ResRef worldRoot_;
  res::ResRef soundZone_;
  FrameStats stats_;
  float controlTime_ = 0;
  float timeDebt_ = 0;
  int32_t partialSubStep_ = 0;
  float captureInterval_ = 0;
  int32_t fixedStepsPerFrame_ = 0;
  int32_t captureOn_ = 0;
  bool captureKeyLatch_ = false;
  int32_t captureFrameNumber_ = 0;
  int32_t renderSkip_ = 0;
  float loadFactor_ = 0.1f;
  std::unique_ptr<host::os::TestClock> steppingClock_;
  double stepClockMs_ = 0;
  int32_t physicsSteps_ = 0;
  PairRecordTable pairRecords_;
  // The queued deletion of each object in deleteQueue or deleteQueueDynamic.
  std::unordered_map<const res::ResourceNode*, ObjectLink*> queuedDeletions_;
  int eventDepth_ = 0;
  bool depthWarned_ = false;
};
