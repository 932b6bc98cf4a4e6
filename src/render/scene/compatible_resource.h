#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/intrusive_list.h"

// The renderer's file-built resources: meshes, textures and (made by the resource
// engine, see setMaker) the sound kinds.
//
// Loading. A file resource is read at once (synchronous) or by the file loader thread.
// The loader's callback only hands the bytes over, under renderLoaderLock, to a list
// that startPendingLoads files into the ready list on the main thread; everything
// else (the lists, the steps, the owner) is the main thread's. So the main thread
// never holds the lock while it waits for the loader, and a resource destroyed while
// its read is queued or running cancels the read first (AsyncLoader::cancelOwner
// returns once no callback for it runs) and then leaves the lists under the lock: its
// data never arrive afterwards.
//
// The frame loop's completion, once per frame:
//   if (CompatibleResource::startPendingLoads())
//     while (budget lasts && CompatibleResource::finishLoad()) {}
//   CompatibleResource::endFrameLoads();
//
// Until the renderer exists, building a mesh or texture counts its bytes into
// scene::vertexMemory / scene::textureMemory and makes it finished and ready in one
// step; while tests ask for it (logRequests), every request is recorded.

enum CompatibleKind : int {
  CRT_TEXTURE_RENDERTARGET = 0,
  CRT_TEXTURE_DX = 1,
  CRT_TEXTURE_PTX = 2,
  CRT_TEXTURE_DDS = 3,
  CRT_TEXTURE_DDSCUBE = 4,
  CRT_MESH_SCX = 5,
  CRT_MESH_SCY = 6,
  CRT_SFX = 7,
};
// The event sound kind, built without a file.
constexpr int kEventKind = 8;
constexpr int kCompatibleKindCount = 9;

class CompatibleResource;

// The node that owns a resource: told when a resource completed on the frame loop's
// pass becomes usable (the node's detail becomes 1).
class ResourceOwner {
public:
  virtual void resourceUsable(CompatibleResource* resource) = 0;

protected:
  ~ResourceOwner() = default;
};

// One recorded request.
struct ResourceRequest {
  enum Op { kCreate, kCreateFromMemory, kCopyWithBones };
  Op op = kCreate;
  int kind = 0;
  std::string file;
  std::string bytes;  // the block of a request from memory
  bool async = false;
  uint32_t ownerId = 0;
  uint32_t value = 0;
  int32_t extra = 0;  // the slot of a CRT_MESH_SCX mesh
  int width = 0;
  int height = 0;
  std::vector<int> bones;  // the bone indexes of a mesh copy
};

class CompatibleResource : public IntrusiveListNode {
public:
  // Flag bits.
  static constexpr uint32_t kReading = 0x1;   // a loader read is queued or running
  static constexpr uint32_t kBuilding = 0x2;  // the bytes are in memory, steps remain
  static constexpr uint32_t kFinished = 0x4;  // no more steps (built or failed)
  static constexpr uint32_t kReady = 0x8;     // filed on the done list
  static constexpr uint32_t kUsable = 0x10;   // the step that made it usable; cleared when filed
  static constexpr uint32_t kNamed = 0x20;
  static constexpr uint32_t kWaiting = 0x40;  // no free loader slot yet
  static constexpr uint32_t kSynchronous = 0x20000000;
  static constexpr uint32_t kClone = 0x40000000;
  static constexpr uint32_t kFailed = 0x80000000;

  using Maker = CompatibleResource* (*)(int kind);

  // The four operations, in this order.
  ~CompatibleResource() override;
  // One load step of the resource being completed.
  virtual void step();
  // A copy made by the resource itself; null when it makes none.
  virtual CompatibleResource* clone();
  // Turns the bytes into the object; answers 1.
  virtual int build() = 0;

  // A resource of the kind, or null (an unknown kind, a file that cannot be read at
  // once, a read the loader refuses). Kind 0 is a render target of width x height,
  // built at once; kind 8 is built at once without a file; the others read the file,
  // asynchronously when `asynchronous` is non-zero. A synchronous CRT_SFX resource
  // keeps its bytes with kBuilding set: its owner builds it.
  static CompatibleResource* Create(int kind, int asynchronous, const char* file, uint32_t value, uint32_t ownerId,
                                    int32_t extra = 0, int width = 0, int height = 0);
  // As Create from the caller's block (not kept), built at once; null without a block
  // or for an empty one.
  static CompatibleResource* CreateFromMemory(int kind, const void* bytes, uint32_t size, uint32_t value,
                                              uint32_t ownerId, int32_t extra = 0, int width = 0, int height = 0);
  static void setOwner(CompatibleResource* resource, ResourceOwner* owner);

  // 1 when read resources wait to be completed.
  static int startPendingLoads();
  // Completes one step; 1 while more are wanted.
  static int finishLoad();
  static void endFrameLoads();
  static size_t waitingCount();
  static size_t readingCount();
  static size_t readyCount();

  // The class of kinds 7 and 8 comes from the subsystem that owns it.
  static void setMaker(int kind, Maker maker);
  // Starts (or stops) recording the requests, with an empty log.
  static void logRequests(bool on);
  static std::vector<ResourceRequest>& requestLog();
  static void logRequest(const ResourceRequest& request);

  int kind() const { return kind_; }
  uint32_t flags() const { return flags_; }
  bool finished() const { return (flags_ & (kFailed | kReady)) == kReady; }
  bool failed() const { return (flags_ & kFailed) != 0; }
  const std::string& name() const { return name_; }
  uint32_t ownerId() const { return ownerId_; }
  uint32_t value() const { return value_; }
  int32_t extra() const { return extra_; }
  ResourceOwner* owner() const { return owner_; }
  uint64_t memorySize() const { return memorySize_; }
  int stepCount() const { return stepCount_; }
  int loadTime() const { return loadTime_; }
  const uint8_t* data() const { return data_; }
  uint32_t dataSize() const { return dataSize_; }
  // Forgets the bytes (freeing them when the resource owns them).
  void freeData();

protected:
  explicit CompatibleResource(int kind) : kind_(kind) {}
  // kBuilding cleared, kFinished and kUsable set.
  void markBuilt() { flags_ = (flags_ & ~kBuilding) | kFinished | kUsable; }
  // Building cleared, finished and ready set: for the kinds that have no done list.
  void markFinishedAndReady() { flags_ = (flags_ & ~kBuilding) | kFinished | kReady; }
  // Off the list it waits in, remembering its place when that is the ready list.
  void takeOffList();
  // Back on the ready list: at the remembered place, else at its end.
  void rejoinReady();
  void setLoadTime(int hundredths) { loadTime_ = hundredths; }
  // Steps (as the resource being completed) until finished or failed.
  void stepUntilFinished();

  uint32_t flags_ = 0;
  uint64_t memorySize_ = 0;
  int width_ = 0;
  int height_ = 0;

private:
  static CompatibleResource* make(int kind, uint32_t value, uint32_t ownerId, int32_t extra, int width, int height);
  static void onFileRead(void* owner, int status, void* buffer, int size);
  void readArrived();
  // Queues the read; false when the loader refused it for another reason than a full table.
  bool queueRead();
  void stepOnce();

  int kind_;
  std::string name_;
  ResourceOwner* owner_ = nullptr;
  int requestId_ = -1;
  uint32_t value_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t dataSize_ = 0;
  bool ownsData_ = false;
  uint32_t ownerId_ = 0;
  int32_t extra_ = 0;
  int stepCount_ = 0;
  int loadTime_ = 0;
  int readStatus_ = 0;
  // Where takeOffList took it from the ready list: after this one (or first).
  bool takenFromReady_ = false;
  CompatibleResource* readyBefore_ = nullptr;
};
