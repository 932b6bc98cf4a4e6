/*
 * Carries a node's data from a load request to a finished load, either queued or at once. A queued
 * load takes a request record, starts a read through the node's pack and waits in loadQueue_;
 * processLoadQueue later walks that queue, restarts reads the loader refused and hands finished
 * data to the node. startedReads_ holds the started subset in the same order, so a walk facing a
 * full loader can skip the rest. The two walk cursors are members because loading a node may free
 * other requests in mid-walk, and freeRequest then moves them on.
 */
#include <memory>

#include "platform/async_loader.h"
#include "resources/resource_engine.h"
#include "resources/texture_node.h"

namespace res {

// A failed read is marked done as well, so the walk still retires it. Between the two stores a
// request is neither busy nor done, and the walk leaves it for a later call unless its node is
// already loaded.
void readDone(void* owner, int status, void* data, int) {
  auto* request = static_cast<LoadRequest*>(owner);
  request->data = static_cast<uint8_t*>(data);
  request->busy.store(0, std::memory_order_release);
  request->set(REQ_DONE | (status != kAsyncDone ? REQ_FAILED : 0));
}

// Heap records are made only when the free list is empty. They return to that list like pool
// records, while heapRequests_ keeps owning them.
LoadRequest* ResourceEngine::takeRequest() {
  if (IntrusiveListNode* first = freeRequests_.first()) {
    first->unlink();
    return static_cast<LoadRequest*>(first);
  }
  heapRequests_.push_back(std::make_unique<LoadRequest>());
  LoadRequest* request = heapRequests_.back().get();
  request->flags.store(REQ_FROM_HEAP, std::memory_order_relaxed);
  return request;
}

// The data belong to the node when it kept them or they lie in a block; else freed.
// Without a node (a failed or abandoned read) only borrowed data are kept.
void ResourceEngine::disposeData(LoadRequest* request, const ResourceNode* node) {
  if (!request->has(REQ_BORROWED) && !(node && (node->state() & NODE_DATA_KEPT))) freeNodeData(request->data);
  request->data = nullptr;
}

// Back to the front of the free list; the caller has dealt with the data.
void ResourceEngine::freeRequest(LoadRequest* request) {
  // A node still pointing here would reach a record that soon serves another node.
  if (ResourceNode* node = request->node.target()) node->request_ = nullptr;
  // Both cursors step past the request while it is still linked; afterwards its neighbours are
  // those of the free list.
  if (walkNext_ == request) walkNext_ = static_cast<LoadRequest*>(loadQueue_.next(request));
  if (walkStarted_ == request) walkStarted_ = nextStarted(request);
  request->started.unlink();
  request->node.release();
  request->length = 0;
  request->data = nullptr;
  freeRequests_.pushFront(request);
  --pendingLoads_;
  request->clear(REQ_DONE | REQ_RESTART | REQ_BORROWED | REQ_IN_USE);
}

// A read that may still run is cancelled first: the loader never writes into a
// request after it was reused.
void ResourceEngine::releaseRequest(LoadRequest* request) {
  // A request marked for restart has no read running, so there is nothing to cancel.
  if (!request->has(REQ_DONE | REQ_RESTART)) AsyncLoader::instance().cancelOwner(request);
  disposeData(request, nullptr);
  freeRequest(request);
}

void ResourceEngine::clearRequests() {
  while (IntrusiveListNode* first = loadQueue_.first()) {
    auto* request = static_cast<LoadRequest*>(first);
    if (ResourceNode* node = request->node.target()) {
      node->flagWord() &= ~RIF_IN_LOAD_QUEUE;
      unloadOrderChanged(node);
    }
    releaseRequest(request);
  }
  // Each record leaves the free list as it is deleted.
  heapRequests_.clear();
  // Without the pool loadNode queues nothing more, so no request is made after this point.
  requestPool_.reset();
  pendingLoads_ = 0;
}

// A loaded node is left alone even with force; force only lets a node through that is already
// queued.
void ResourceEngine::loadIfIdle(ResourceNode* node, int force) {
  if (!node || node->loaded() || (!force && (node->flags() & RIF_IN_LOAD_QUEUE))) return;
  loadNode(node, LOCK_WAIT);
}

void touchTrackedNode(ResourceNode* node, uint32_t arg) {
  ResourceEngine* engine = ResourceEngine::current();
  if (engine && node && (node->flags() & RIF_UNREPRODUCABLE)) engine->requestUpdate(node, arg);
}

// With wait 0 a pack node's read is queued and the call returns before the data arrive. Otherwise,
// and for dynamic nodes in either case, the node is loaded before the return if its data can be
// had.
void ResourceEngine::loadNode(ResourceNode* node, int wait) {
  if (node->dataLength() == 0) {
    node->setLoaded(1);
    node->detail = 1.0f;
    return;
  }
  bool dynamic = isDynamicId(node->id());
  ResourcePack* source = dynamic ? nullptr : pack(idSlot(node->id()));
  if (wait == 0 && !dynamic) {
    if (node->flagWord() & RIF_IN_LOAD_QUEUE) return;
    if (node->type() == RESOURCE_TEXTURE) {
      auto* texture = dynamic_cast<TextureNode*>(node);
      if (texture && texture->textureSettled()) return;
    }
    if (node->type() == RESOURCE_MESH && node->detail == 1.0f) return;
    if (!source || node->loaded() || !requestPool_) return;
    LoadRequest* request = takeRequest();
    request->node.setNode(node);
    request->priority = static_cast<int32_t>(typeLoadPriority(node->type()) * 256);
    // Ownership by the heap outlives each use; other bits go, among them REQ_FAILED, which
    // freeRequest leaves set.
    request->flags.store((request->flags.load(std::memory_order_relaxed) & REQ_FROM_HEAP) | REQ_IN_USE,
                         std::memory_order_relaxed);
    request->data = nullptr;
    request->length = node->dataLength();
    // Set before the read starts, because the callback may run on the loader thread before
    // startRead returns and its 0 must not be overwritten.
    request->busy.store(1, std::memory_order_relaxed);
    request->pack = source;
    request->inBlock = source->findBlock(node) != nullptr;
    node->request_ = request;
    // A bit left from an earlier load would make disposeData keep the new data.
    node->state() &= ~NODE_DATA_KEPT;
    bool started = source->startRead(node, request) == 0;
    if (!started) {
      // The request is queued all the same, and processLoadQueue tries the read again.
      request->set(REQ_RESTART);
      request->busy.store(0, std::memory_order_release);
    }
    node->flagWord() |= RIF_IN_LOAD_QUEUE;
    // Started reads from a block go ahead of the others, in both lists alike.
    bool atFront = request->inBlock && started;
    if (atFront)
      loadQueue_.pushFront(request);
    else
      loadQueue_.pushBack(request);
    if (started) readStarted(request, atFront ? StartedAt::front : StartedAt::back);
    ++pendingLoads_;
    return;
  }
  if (node->flagWord() & RIF_IN_LOAD_QUEUE) {
    LoadRequest* request = node->request_;
    // Finished data are used here. If the read is still running or has failed, the request stays
    // queued and the node is read synchronously below; the walk then finds the node loaded and
    // releases the request.
    if (request && !request->isBusy() && request->has(REQ_DONE) && !request->has(REQ_FAILED) && request->data) {
      // LOCK_READ_AGAIN drops the finished data and falls through to a fresh read.
      bool again = (wait & LOCK_READ_AGAIN) != 0;
      if (!again) node->load(request->data, request->length, 1);
      node->flagWord() &= ~RIF_IN_LOAD_QUEUE;
      unloadOrderChanged(node);
      disposeData(request, node);
      freeRequest(request);
      if (!again) return;
    }
  }
  if (dynamic) {
    if (node->dataBlock()) node->load(node->dataBlock(), node->dataLength(), 1);
    return;
  }
  ++syncLoads_;
  if (node->loaded()) return;
  ResourcePack* p = packOf(node->id());
  if (!p) return;
  node->state() &= ~NODE_DATA_KEPT;
  uint8_t* data = p->readNodeData(node);
  if (!data) return;
  // Freed also when a fatal end that a test or fuzz hook throws leaves load.
  struct Release {
    ResourceNode* node;
    uint8_t* data;
    ~Release() {
      // Tested after load has run, since load decides whether the node keeps the data.
      if (!(node->state() & (NODE_DATA_KEPT | NODE_NO_PACK_DATA))) freeNodeData(data);
    }
  } release{node, data};
  node->load(data, node->dataLength(), 1);
}

void ResourceEngine::readAgain(LoadRequest* request, ResourceNode* node, bool* loaderFull) {
  if (*loaderFull) return;
  // Cleared before the start, or releaseRequest would take a running read for one with nothing to
  // cancel.
  request->clear(REQ_RESTART);
  request->busy.store(1, std::memory_order_relaxed);
  node->state() &= ~NODE_DATA_KEPT;
  int started = request->pack->startRead(node, request);
  if (started != 0) {
    // Every slot of the loader is taken: the rest of this walk waits for the next.
    if (started == kAsyncFull) *loaderFull = true;
    request->set(REQ_RESTART);
    request->busy.store(0, std::memory_order_release);
  } else {
    readStarted(request, StartedAt::walk);
  }
}

// Linked at its place in queue order: a walk starts reads only at its own position,
// just before the first started read after it; a read started meanwhile at the back is
// ahead of the walk.
void ResourceEngine::readStarted(LoadRequest* request, StartedAt at) {
  if (at == StartedAt::front) {
    startedReads_.pushFront(&request->started);
  } else if (at == StartedAt::walk && walkStarted_) {
    // With A waiting, B started and C waiting, the walk at A has B as walkStarted_ and links A
    // before it. At C no started read is left ahead, so C goes to the back.
    startedReads_.insertBefore(&walkStarted_->started, &request->started);
  } else {
    startedReads_.pushBack(&request->started);
    // A read queued during the walk becomes the next started one when none was ahead; otherwise a
    // walk with a full loader would miss it.
    if (at == StartedAt::back && walking_ && !walkStarted_) walkStarted_ = request;
  }
}

// The request must still be linked in startedReads_; null means it was the last.
LoadRequest* ResourceEngine::nextStarted(LoadRequest* request) const {
  IntrusiveListNode* next = startedReads_.next(&request->started);
  return next ? static_cast<StartedLink*>(next)->request : nullptr;
}

void ResourceEngine::completeRequest(LoadRequest* request, ResourceNode* node, uint32_t* completed) {
  ++*completed;
  touch(node);
  if (node->type() == RESOURCE_TEXTURE) ++textureCompletions_;
  // The node may have been loaded synchronously while its request waited.
  if (!node->loaded()) {
    bool failed = request->has(REQ_FAILED);
    node->load(failed ? nullptr : request->data, failed ? 0 : request->length, 0);
  }
  node->flagWord() &= ~RIF_IN_LOAD_QUEUE;
  unloadOrderChanged(node);
  disposeData(request, node);
  // Cancels a read still running for a node loaded by other means. The data pointer is null by
  // now, so data the node kept are not freed.
  releaseRequest(request);
}

// Completes at most loadRate requests per call; released and restarted ones do not count towards
// that limit.
int ResourceEngine::processLoadQueue() {
  textureCompletions_ = 0;
  if (pendingLoads_ > pendingPeak_) pendingPeak_ = pendingLoads_;
  if (loadQueue_.empty() && pendingLoads_ != 0) pendingLoads_ = 0;
  uint32_t completed = 0;
  bool loaderFull = false;
  walkNext_ = static_cast<LoadRequest*>(loadQueue_.first());
  IntrusiveListNode* firstStarted = startedReads_.first();
  walkStarted_ = firstStarted ? static_cast<StartedLink*>(firstStarted)->request : nullptr;
  walking_ = true;
  while (completed < settings_.loadRate) {
    // Once the loader is full, the reads that cannot start yet are passed over: only
    // started ones can complete.
    if (loaderFull) walkNext_ = walkStarted_;
    if (!walkNext_) break;
    LoadRequest* request = walkNext_;
    // Both cursors pass the request before it is handled, because handling may free it.
    if (request == walkStarted_) walkStarted_ = nextStarted(request);
    walkNext_ = static_cast<LoadRequest*>(loadQueue_.next(request));
    ResourceNode* node = request->node.target();
    if (!node) {
      releaseRequest(request);
      continue;
    }
    bool busy = request->isBusy();
    uint32_t flags = request->flags.load(std::memory_order_acquire);
    if (!busy && (flags & REQ_DONE) && (flags & REQ_FAILED)) disposeData(request, nullptr);
    if (!busy && !(flags & REQ_DONE) && (flags & REQ_RESTART)) readAgain(request, node, &loaderFull);
    if (node->loaded() || request->has(REQ_DONE)) completeRequest(request, node, &completed);
  }
  walking_ = false;
  walkNext_ = nullptr;
  walkStarted_ = nullptr;
  if (pendingLoads_ > pendingPeak_) pendingPeak_ = pendingLoads_;
  // A running sum over the last kLoadRing calls: with a sum of 10, an oldest slot of 3 and 5
  // completed now, it becomes 12. loadActive_ drops to 0 only when all those slots are 0.
  ringSum_ = ringSum_ - ring_[ringAt_] + completed;
  ring_[ringAt_] = completed;
  ringAt_ = (ringAt_ + 1) % kLoadRing;
  loadActive_ = ringSum_ != 0;
  if (textureCompletions_ > texturePeak_) texturePeak_ = textureCompletions_;
  return 0;
}

// Gives up only a request at rest, either done or waiting for a restart. A running read is left to
// the walk.
void ResourceEngine::cancelLoad(ResourceNode* node) {
  LoadRequest* request = node->request_;
  if (!request) return;
  uint32_t flags = request->flags.load(std::memory_order_acquire);
  if (request->isBusy() || !(flags & (REQ_DONE | REQ_RESTART))) return;
  disposeData(request, (flags & REQ_FAILED) ? nullptr : node);
  node->flagWord() &= ~RIF_IN_LOAD_QUEUE;
  freeRequest(request);
  unloadOrderChanged(node);
}

// Ring and sum are filled to agree, as if each recent call had completed loadRate requests, so
// loading counts as active until calls without completions have replaced the slots.
void ResourceEngine::resetLoadStats() {
  for (uint32_t& slot : ring_) slot = settings_.loadRate;
  ringSum_ = kLoadRing * settings_.loadRate;
  pendingPeak_ = 1;
  loadActive_ = 1;
}

}  // namespace res
