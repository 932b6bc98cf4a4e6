#pragma once
#include <atomic>
#include <cstdint>

#include "platform/intrusive_list.h"
#include "resources/resource_node.h"

namespace res {

class ResourcePack;

// Request flag bits.
constexpr uint32_t REQ_DONE = 0x1;
constexpr uint32_t REQ_FAILED = 0x4;
constexpr uint32_t REQ_RESTART = 0x8;  // the read could not be started: start it again
constexpr uint32_t REQ_BORROWED = 0x10;  // the data lie in a preloaded block: never freed
constexpr uint32_t REQ_FROM_HEAP = 0x40000000;
constexpr uint32_t REQ_IN_USE = 0x80000000;

struct LoadRequest;

// A request's link in the engine's list of started reads, kept in load-queue order.
struct StartedLink : IntrusiveListNode {
  explicit StartedLink(LoadRequest* request) : request(request) {}
  LoadRequest* const request;
};

// One asynchronous read of a node's data, in the engine's load queue.
//
// Hand-over rule between the loader thread and the main thread: the loader thread
// writes only `data`, then `busy` (0) and last `flags` (done, and failed), each store
// a release; the main thread reads `flags` and `busy` with acquire before it looks at
// `data`. A request whose read was started is never reused before its callback ran or
// the loader's requests owned by it were cancelled.
struct LoadRequest : IntrusiveListNode {
  int32_t priority = 0;
  ResRef node;
  std::atomic<uint32_t> flags{0};
  std::atomic<uint32_t> busy{0};
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ResourcePack* pack = nullptr;
  uint32_t inBlock = 0;
  StartedLink started{this};  // linked while its read is started and it is queued

  bool has(uint32_t bits) const { return (flags.load(std::memory_order_acquire) & bits) != 0; }
  bool isBusy() const { return busy.load(std::memory_order_acquire) != 0; }
  void set(uint32_t bits) { flags.fetch_or(bits, std::memory_order_acq_rel); }
  void clear(uint32_t bits) { flags.fetch_and(~bits, std::memory_order_acq_rel); }
};

// The read-completion callback given to the file loader (loader thread): stores the
// data, clears `busy`, then sets done (and failed when the status is not 0).
void readDone(void* request, int status, void* data, int length);

}  // namespace res
