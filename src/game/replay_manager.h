#pragma once
#include <cstdint>

#include "game/replay_object.h"
#include "platform/intrusive_list.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class GameType;
class ResourceDataFile;
struct GameTypeInstance;

// The replay: recorded objects with their frames and records, played back along the
// simulation clock by re-creating the objects, also as ghosts beside a live race. At
// most one exists (the one that java.game.Replay made last); the game world runs its
// step after every animate pass. The owner's script hears "addObject" and "remObject"
// whenever an object joins or leaves the replay scene. While the manager walks its
// objects (and so while that script runs) an object removed is only marked, and
// deleted when the outermost walk ends; the natives refuse to delete the manager.
//
// Content is never trusted: a replay object whose type does not lock is warned about
// and stopped, a file that does not fit stops loading with a warning and keeps the
// objects read in full before, and a save that cannot write an object answers 0.
class ReplayManager {
public:
  static constexpr uint32_t kVersion = 0x10100;
  static constexpr uint32_t kOldVersion = 0x10000;
  enum State : int32_t { kIdle = 0, kRecording = 1, kPlaying = 2, kGhost = 3, kClosing = 4 };
  static constexpr int32_t kSeeking = 0x100;
  static constexpr int32_t kRegisterInfo = 75;  // GameWorld info: a kind records itself
  static constexpr int32_t kCategoryInfo = 7;   // game-type info: 5 for a car type
  static constexpr uint32_t kCarCategory = 5;

  // A car type's replay loader (the car kind's): reads a recorded car's data into the
  // replay object; false when the data does not fit. Until the car kind sets it, car
  // objects stop a load like any unknown category.
  using CarReplayLoader = bool (*)(ResourceDataFile& stream, ReplayObject& replay, int32_t length);
  static inline CarReplayLoader carReplayLoader = nullptr;

  explicit ReplayManager(const res::ResRef& owner);
  // Closes (state 4, clear) and lets go of the owner and the root.
  ~ReplayManager();
  ReplayManager(const ReplayManager&) = delete;
  ReplayManager& operator=(const ReplayManager&) = delete;

  // The manager that the natives and the game world use, or null.
  static ReplayManager* current() { return current_; }
  static void setCurrent(ReplayManager* manager) { current_ = manager; }

  void record(const res::ResRef& root);
  void play(const res::ResRef& root);
  void ghost(const res::ResRef& root);
  void stop();
  void reset();
  void clear();
  // The per-frame step at simulation time `now`.
  void step(float now);
  // To replay time x (|position - x| below 0.001 changes nothing).
  void seek(float x);
  void showObject(ReplayObject& replay, float t, bool force);

  // A new replay object of a kind (taken over): mode 1, its span at the position, the
  // next id. Answers the id.
  int32_t addObject(ReplayObject* replay);
  // The bindings of the natives; ids name replay objects (0 and -1 answers as there).
  ReplayObject* findObject(int32_t id) const;
  ReplayObject* objectAt(int32_t index) const;
  ReplayObject* findByInstance(const res::ResRef& object) const;
  int32_t setInst(int32_t id, const res::ResRef& object);
  int32_t stopObject(const res::ResRef& object);
  int32_t playObject(int32_t id);
  int32_t removeObject(int32_t id);

  // The replay file; each answers 1 or 0.
  int32_t save(ResourceDataFile& file);
  int32_t load(ResourceDataFile& file);

  int32_t mode() const { return state & 0xFF; }
  // Whether a walk over the objects runs (a script it called may be running now).
  bool busy() const { return walks_ > 0; }

  res::ResRef owner;
  uint32_t version = kVersion;
  float startTime = 0;
  float endTime = 0;
  float position = 0;
  float length = 0;
  res::ResRef root;
  IntrusiveList objects;
  int32_t state = kIdle;
  int32_t nextId = 1;
  // While a script saves or loads the replay: its java.io.File, which the kinds hand
  // their scripts' own data to (versions above kOldVersion); 0 otherwise.
  script::Ref scriptFile = 0;

private:
  // One walk over the objects, for as long as it lives.
  class Walk {
  public:
    explicit Walk(ReplayManager& manager);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

  private:
    ReplayManager& manager_;
  };
  // What dropInstance tells the object's type to clear.
  enum Clearing { kClearNever, kClearDestroyed, kClearAlways };

  void recordBelow(res::ResourceNode* node);
  // "addObject" or "remObject" with the object's script object to the owner's script.
  void tellOwner(const char* method, const res::ResRef& object);
  // The object leaves the scene: detached from its type, cleared as `clearing` says,
  // destroyed unless recording and let go.
  void dropInstance(ReplayObject& replay, bool tell, Clearing clearing);
  // Deletes the objects marked removed, then fits the span to the rest.
  void sweepRemoved();
  ReplayObject* firstRemoved() const;
  // The object after `after` (the first for null) that is not marked removed.
  ReplayObject* nextObject(const ReplayObject* after) const;
  void rewindAll();
  void recomputeSpan();
  bool saveObject(ResourceDataFile& file, ReplayObject& replay);
  // One chunk; false ends the reading (`result` says how).
  bool loadChunk(ResourceDataFile& file, int32_t& result);
  bool loadObject(ResourceDataFile& file, uint32_t length);

  int32_t walks_ = 0;
  static inline ReplayManager* current_ = nullptr;
};

// The kind of the replay object's game type (locked), or null.
GameType* replayType(ReplayObject& replay);
// The game-type instance of a live game object, or null.
GameTypeInstance* replayInstance(const res::ResRef& object);
