/*
 * Carries resources from a request to a built object, at once or over several frames. An
 * asynchronous one goes from waiting (loader full) to reading, then arrived, ready and finally
 * done, or to failed when its read brings no bytes. The loader thread touches only the step from
 * reading to arrived; startPendingLoads picks up arrivals on the main thread, and finishLoad then
 * steps the ready list through a shared cursor, current. Synchronous and in-memory requests skip
 * those lists and step in a loop inside the call.
 */
#include "render/scene/compatible_resource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/async_loader.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "render/scene/mesh_resource.h"
#include "render/scene/texture_resource.h"

namespace {

// Longer file names are cut to this length, and the cut name is the one that gets read.
constexpr size_t kMaxNameLength = 255;

// The loader state. The lock guards the reading and arrived lists and the flags, data
// and request id of the resources on them; the other lists are the main thread's.
struct LoadLists {
  std::mutex renderLoaderLock;
  IntrusiveList waiting;
  IntrusiveList reading;
  IntrusiveList arrived;
  IntrusiveList ready;
  IntrusiveList failed;
  IntrusiveList done;
  CompatibleResource* current = nullptr;
  bool textureNote = false;
  bool allUsableNote = true;
  CompatibleResource::Maker makers[kCompatibleKindCount] = {};
  bool logging = false;
  std::vector<ResourceRequest> log;
};

// Never destroyed: resources that static destructors free still find their lists.
LoadLists& lists() {
  static LoadLists* state = new LoadLists;
  return *state;
}

CompatibleResource* asResource(IntrusiveListNode* node) { return static_cast<CompatibleResource*>(node); }

bool isTexture(int kind) { return kind >= CRT_TEXTURE_DX && kind <= CRT_TEXTURE_DDSCUBE; }

void record(ResourceRequest::Op op, int kind, const char* file, bool async, uint32_t value, uint32_t ownerId,
            int32_t extra, int width, int height, const void* bytes = nullptr, uint32_t size = 0) {
  // Leaves before copying any strings or bytes, so requests cost almost nothing while logging is
  // off.
  if (!lists().logging) return;
  ResourceRequest r;
  r.op = op;
  r.kind = kind;
  r.file = file ? file : "";
  r.async = async;
  r.value = value;
  r.ownerId = ownerId;
  r.extra = extra;
  r.width = width;
  r.height = height;
  if (bytes) r.bytes.assign(static_cast<const char*>(bytes), size);
  lists().log.push_back(std::move(r));
}

}  // namespace

std::vector<ResourceRequest>& CompatibleResource::requestLog() { return lists().log; }

void CompatibleResource::logRequests(bool on) {
  lists().logging = on;
  lists().log.clear();
}

void CompatibleResource::logRequest(const ResourceRequest& request) {
  if (lists().logging) lists().log.push_back(request);
}

void CompatibleResource::setMaker(int kind, Maker maker) {
  if (kind >= 0 && kind < kCompatibleKindCount) lists().makers[kind] = maker;
}

size_t CompatibleResource::waitingCount() { return lists().waiting.count(); }

size_t CompatibleResource::readingCount() {
  // The loader thread moves resources from reading to arrived, so both counts are taken under one
  // lock to count a moving resource once.
  std::lock_guard<std::mutex> hold(lists().renderLoaderLock);
  return lists().reading.count() + lists().arrived.count();
}

size_t CompatibleResource::readyCount() { return lists().ready.count(); }

// The reading flag is the main thread's: the loader's callback never changes flags.
CompatibleResource::~CompatibleResource() {
  LoadLists& l = lists();
  // Must run before the lock is taken: a running callback needs that lock to finish, so waiting
  // for it while holding the lock would deadlock.
  if (flags_ & kReading) AsyncLoader::instance().cancelOwner(this);
  {
    std::lock_guard<std::mutex> hold(l.renderLoaderLock);
    // kReading stays set until readArrived runs, so a buffer delivered but not yet filed is still
    // recognised here and freed.
    unlink();
    if (flags_ & kReading) ownsData_ = true;  // a buffer that arrived is the loader's gift
    freeData();
  }
  if (l.current == this) l.current = nullptr;
}

void CompatibleResource::freeData() {
  // Owned bytes must come from the malloc family. A block lent by the caller of CreateFromMemory
  // is only forgotten.
  if (ownsData_) std::free(data_);
  data_ = nullptr;
  dataSize_ = 0;
  ownsData_ = false;
}

CompatibleResource* CompatibleResource::clone() { return nullptr; }

CompatibleResource* CompatibleResource::make(int kind, uint32_t value, uint32_t ownerId, int32_t extra, int width,
                                             int height) {
  CompatibleResource* resource = nullptr;
  if (kind >= CRT_TEXTURE_RENDERTARGET && kind <= CRT_TEXTURE_DDSCUBE) {
    resource = new TextureResource(kind);
  } else if (kind == CRT_MESH_SCX || kind == CRT_MESH_SCY) {
    resource = new MeshResource(kind);
  } else if (kind >= 0 && kind < kCompatibleKindCount && lists().makers[kind]) {
    // Kinds 7 and 8 have no built-in class, so creating them gives null until setMaker has
    // registered one.
    resource = lists().makers[kind](kind);
  }
  if (!resource) return nullptr;
  resource->value_ = value;
  resource->ownerId_ = ownerId;
  resource->extra_ = extra;
  if (kind == CRT_TEXTURE_RENDERTARGET) {
    resource->width_ = width;
    resource->height_ = height;
    // A render target has no bytes to wait for, so it enters the building state directly and is
    // complete when make returns.
    resource->flags_ |= kBuilding;
    resource->stepUntilFinished();
  }
  return resource;
}

void CompatibleResource::stepUntilFinished() {
  // The loop has no step limit: build must in the end clear kBuilding or set a finishing flag, or
  // this never returns.
  lists().current = this;
  while (!(flags_ & (kFinished | kFailed))) step();
  lists().current = nullptr;
}

// Kind 8 is stepped once: without its event it stays unfinished.
void CompatibleResource::stepOnce() {
  lists().current = this;
  step();
  lists().current = nullptr;
}

CompatibleResource* CompatibleResource::Create(int kind, int asynchronous, const char* file, uint32_t value,
                                               uint32_t ownerId, int32_t extra, int width, int height) {
  // Logged before anything can fail, so refused and unreadable requests appear in the log too.
  record(ResourceRequest::kCreate, kind, file, asynchronous != 0, value, ownerId, extra, width, height);
  CompatibleResource* resource = make(kind, value, ownerId, extra, width, height);
  if (!resource || kind == CRT_TEXTURE_RENDERTARGET) return resource;
  if (file) {
    resource->name_.assign(file, std::min(kMaxNameLength, std::strlen(file)));
    resource->flags_ |= kNamed;
  }
  if (kind == kEventKind) {
    resource->stepOnce();
    return resource;
  }
  if (asynchronous) {
    if (resource->queueRead()) return resource;
    RLError("CompatibleResource::Create failed : unexpected File.AsyncLoad error value \n");
    delete resource;
    return nullptr;
  }
  resource->flags_ |= kSynchronous;
  void* bytes = nullptr;
  int size = RLLoadFile(resource->name_.c_str(), &bytes);
  if (size <= 0 || !bytes) {
    // Covers an empty file that still came with a buffer; free accepts null.
    std::free(bytes);
    delete resource;
    return nullptr;
  }
  resource->data_ = static_cast<uint8_t*>(bytes);
  resource->dataSize_ = static_cast<uint32_t>(size);
  resource->ownsData_ = true;
  resource->flags_ |= kBuilding;
  // Returned unbuilt and on no list, so finishLoad will not step it.
  if (kind == CRT_SFX) return resource;
  resource->stepUntilFinished();
  resource->freeData();
  return resource;
}

CompatibleResource* CompatibleResource::CreateFromMemory(int kind, const void* bytes, uint32_t size, uint32_t value,
                                                         uint32_t ownerId, int32_t extra, int width, int height) {
  // Checked before record, so an empty request leaves no log entry.
  if (!bytes || size == 0) return nullptr;
  record(ResourceRequest::kCreateFromMemory, kind, nullptr, false, value, ownerId, extra, width, height, bytes, size);
  CompatibleResource* resource = make(kind, value, ownerId, extra, width, height);
  if (!resource || kind == CRT_TEXTURE_RENDERTARGET) return resource;
  if (kind == kEventKind) {
    resource->stepOnce();
    return resource;
  }
  // ownsData_ stays false, so the freeData below drops the pointer without freeing the caller's
  // block. The block has to stay valid only during this call.
  resource->data_ = static_cast<uint8_t*>(const_cast<void*>(bytes));
  resource->dataSize_ = size;
  resource->flags_ |= kSynchronous | kBuilding;
  resource->stepUntilFinished();
  resource->freeData();
  return resource;
}

bool CompatibleResource::queueRead() {
  LoadLists& l = lists();
  // Held across queueFile so that a very fast read cannot reach the arrived list before
  // requestId_, kReading and the reading list are set here.
  std::lock_guard<std::mutex> hold(l.renderLoaderLock);
  int id = AsyncLoader::instance().queueFile(name_.c_str(), nullptr, 0, onFileRead, this, 0);
  if (id >= 0) {
    requestId_ = id;
    flags_ = (flags_ & ~kWaiting) | kReading;
    l.reading.pushBack(this);
    return true;
  }
  if (id != kAsyncFull) return false;
  // A full loader table is no failure: startPendingLoads tries again on a later frame.
  flags_ |= kWaiting;
  l.waiting.pushBack(this);
  return true;
}

// Loader thread: the bytes (or the failure) wait on the arrived list for the main thread.
void CompatibleResource::onFileRead(void* owner, int status, void* buffer, int size) {
  auto* resource = static_cast<CompatibleResource*>(owner);
  LoadLists& l = lists();
  std::lock_guard<std::mutex> hold(l.renderLoaderLock);
  // Only the result is stored; flags_ is left alone because the main thread reads it without the
  // lock.
  resource->readStatus_ = status;
  resource->data_ = static_cast<uint8_t*>(buffer);
  resource->dataSize_ = size > 0 ? static_cast<uint32_t>(size) : 0;
  l.arrived.pushBack(resource);
}

// Main thread, under the lock: the arrived read becomes data to build, or a failure.
void CompatibleResource::readArrived() {
  requestId_ = -1;
  ownsData_ = true;
  flags_ &= ~kReading;
  // A read counts as good only with a non-negative status, a buffer and at least one byte.
  // Anything else is marked failed and finished without telling the owner.
  if (readStatus_ >= 0 && data_ && dataSize_ > 0) {
    flags_ |= kBuilding;
    lists().ready.pushBack(this);
    return;
  }
  freeData();
  flags_ |= kFailed | kFinished;
  lists().failed.pushBack(this);
}

void CompatibleResource::setOwner(CompatibleResource* resource, ResourceOwner* owner) {
  if (resource) resource->owner_ = owner;
}

int CompatibleResource::startPendingLoads() {
  LoadLists& l = lists();
  {
    std::lock_guard<std::mutex> hold(l.renderLoaderLock);
    while (IntrusiveListNode* first = l.arrived.first()) asResource(first)->readArrived();
  }
  // The lock is released by now because queueRead takes it again, and a std::mutex must not be
  // locked twice by one thread. The break matters: a full table puts the resource back on this
  // same list, so the loop would otherwise go on trying.
  while (IntrusiveListNode* first = l.waiting.first()) {
    CompatibleResource* r = asResource(first);
    r->unlink();
    r->queueRead();
    if (r->flags_ & kWaiting) break;
  }
  l.current = l.ready.first() ? asResource(l.ready.first()) : nullptr;
  l.textureNote = false;
  l.allUsableNote = true;
  return l.current != nullptr;
}

int CompatibleResource::finishLoad() {
  LoadLists& l = lists();
  CompatibleResource* r = l.current;
  if (!r) return 0;
  // Fetched before the step, which unlinks r and may file it on another list.
  IntrusiveListNode* after = l.ready.next(r);
  CompatibleResource* next = after ? asResource(after) : nullptr;
  if (!l.textureNote && isTexture(r->kind_)) l.textureNote = true;
  // Tested before the step, so it reflects what earlier steps left in the flags.
  if (!(r->flags_ & kUsable)) l.allUsableNote = false;
  r->step();
  ++r->stepCount_;
  // r is read again after its step, so the owner must not delete the resource from within
  // resourceUsable.
  if ((r->flags_ & kFinished) && r->data_) r->freeData();
  l.current = next;
  if (next) return 1;
  if (l.allUsableNote) {
    l.textureNote = false;
    return 0;
  }
  // At the end of the list, another pass starts only if this one met a texture and some resource
  // not yet usable. With a mesh and a texture that both finish, the second call finds the ready
  // list empty and returns 0.
  if (!l.textureNote) return 0;
  l.current = l.ready.first() ? asResource(l.ready.first()) : nullptr;
  l.textureNote = false;
  l.allUsableNote = true;
  return l.current != nullptr;
}

// Whatever the budget left unfinished stays on the ready list, and finishLoad answers 0 until
// startPendingLoads sets the cursor again.
void CompatibleResource::endFrameLoads() { lists().current = nullptr; }

void CompatibleResource::step() {
  takeOffList();
  if (flags_ & kFailed) {
    lists().failed.pushBack(this);
    return;
  }
  if (flags_ & kBuilding) build();
  // build may need several steps. A resource taken from the ready list goes back to its place; one
  // stepped directly stays unlinked and is stepped again by its caller.
  if (flags_ & kBuilding) {
    if (takenFromReady_) rejoinReady();
    return;
  }
  // Set before the owner is told, so finished() is already true inside resourceUsable.
  flags_ = (flags_ | kReady) & ~kUsable;
  if (owner_) owner_->resourceUsable(this);
  lists().done.pushBack(this);
}

// Only resources of the ready list are stepped while linked.
void CompatibleResource::takeOffList() {
  takenFromReady_ = linked();
  // The neighbour has to be read before unlink, which loses the position.
  IntrusiveListNode* before = takenFromReady_ ? lists().ready.previous(this) : nullptr;
  readyBefore_ = before ? asResource(before) : nullptr;
  unlink();
}

void CompatibleResource::rejoinReady() {
  // Keeps the order across steps: in A, B, C, an unfinished B returns after A. Had A already left
  // the list, B would have had no predecessor and would return to the front.
  IntrusiveList& ready = lists().ready;
  if (!takenFromReady_)
    ready.pushBack(this);
  else if (readyBefore_)
    ready.insertAfter(readyBefore_, this);
  else
    ready.pushFront(this);
  takenFromReady_ = false;
  readyBefore_ = nullptr;
}
