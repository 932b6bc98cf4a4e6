#pragma once
#include <cstdint>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"
#include "script/pools.h"

class ReplayManager;

// A timed record of a recorded object; the kinds derive theirs from it.
struct ReplayRecord : IntrusiveListNode {
  float time = 0;  // seconds of replay time
};
// A frame: a record that places the object at its time.
struct ReplayFrame : ReplayRecord {};

// One recorded object of the replay: its frames and records, its span in replay time
// and the live object that is recorded or played. Deleting it deletes its frames and
// records and lets go of the script object that made its object.
class ReplayObject : public IntrusiveListNode {
public:
  static constexpr int32_t kStopped = 0;
  static constexpr int32_t kRecording = 1;
  static constexpr int32_t kPlaying = 2;
  static constexpr int32_t kKeepAfterEnd = 0x1;  // flags: a ghost stays after its span
  static constexpr float kBeforeStart = -0.001f;

  ReplayObject() = default;
  ~ReplayObject() override;
  ReplayObject(const ReplayObject&) = delete;
  ReplayObject& operator=(const ReplayObject&) = delete;

  // Appends a frame (taken over): it becomes the current one, and the object's end,
  // and the replay's length, grow to its time.
  void addFrame(ReplayFrame* frame);
  // Appends a record (taken over); it becomes the current one.
  void appendRecord(ReplayRecord* record);
  // Current frame and record back to the first ones.
  void rewind();
  // The script object that "replay_create" answered: a root of the collector until the
  // replay object goes (a dying one is not kept; one rooted already stays as it was).
  void keepScriptObject(script::Ref object);

  res::ResRef object;
  res::ResRef typeRef;
  int32_t mode = kRecording;
  int32_t flags = 0;
  int32_t id = 0;
  // The version of the kind's data, as read or to be written.
  uint32_t dataVersion = 0;
  float time = 0;
  float startTime = 0;
  float endTime = 0;
  int32_t frameCount = 0;
  IntrusiveList frames;
  ReplayFrame* currentFrame = nullptr;
  int32_t recordCount = 0;
  IntrusiveList records;
  ReplayRecord* currentRecord = nullptr;
  // The object's script-side type, whose "replay_create" makes it for playback.
  script::Ref scriptType = 0;
  // Set by ReplayManager::addObject.
  ReplayManager* manager = nullptr;
  // Removed while the manager walked its objects: deleted when the walk ends.
  bool removed = false;

private:
  void releaseScriptObject();
  script::Ref keptScript_ = 0;
};
