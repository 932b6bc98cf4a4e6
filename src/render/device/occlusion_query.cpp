#include "render/device/occlusion_query.h"

#include "host/gfx/device.h"
#include "host/gfx/query.h"
#include "render/device/c3dlow_local.h"
#include "render/device/debug_text.h"

// Occlusion queries and the pool of their device queries.
namespace {

// Frames a result is trusted before the next measurement, for a visible and for a
// hidden object; the toggle adds one on every other result.
constexpr int32_t kVisibleWait = 10;
constexpr int32_t kHiddenWait = 3;
// Frames an object not asked in the previous frame waits before it is measured.
constexpr int32_t kUnaskedWait = 10;

}  // namespace

QueryHolder::~QueryHolder() {
  Unlink();
  ReleaseQuery();
}

void QueryHolder::Unlink() {
  previous->next = next;
  next->previous = previous;
  next = previous = this;
}

void QueryHolder::LinkFirst(QueryHolder& sentinel) {
  previous = &sentinel;
  next = sentinel.next;
  sentinel.next->previous = this;
  sentinel.next = this;
}

void QueryHolder::ReleaseQuery() {
  if (query) query->Release();
  query = nullptr;
}

C3DLowOcclusionQuery::C3DLowOcclusionQuery(C3DLow& low, int retest) : retest(retest), low_(low) {
  C3DLowOcclusionQuery*& first = low_.local().occlusionQueries;
  next = first;
  first = this;
}

C3DLowOcclusionQuery::~C3DLowOcclusionQuery() {
  C3DLowOcclusionQuery** link = &low_.local().occlusionQueries;
  while (*link && *link != this) link = &(*link)->next;
  if (*link) {
    *link = next;
  } else {
    debugText("Error in C3DLowOcclusionQuery::~C3DLowOcclusionQuery(): query not found in list.");
  }
  if (holder) returnHolder();
}

int C3DLowOcclusionQuery::Begin() {
  if (holder || wait > 0) return 0;
  holder = low_.AcquireQueryHolder();
  if (holder) {
    issued = 1;
    holder->remade = false;
    holder->query->Issue(host::gfx::D3DISSUE_BEGIN);
  } else {
    pixels = kVisiblePixels;
  }
  if (retest) pixels = kVisiblePixels;
  return 1;
}

void C3DLowOcclusionQuery::End() {
  if (!issued) return;
  issued = 0;
  if (holder && holder->query) holder->query->Issue(host::gfx::D3DISSUE_END);
}

void C3DLowOcclusionQuery::Poll() {
  if (!holder) return;
  // A Reset took the measurement: the object counts as visible and is measured anew.
  if (!holder->query || holder->remade) {
    pixels = kVisiblePixels;
    wait = 0;
    issued = 0;
    returnHolder();
    return;
  }
  uint32_t count = 0;
  if (holder->query->GetData(&count, sizeof count, 0) != host::gfx::D3D_OK) return;
  pixels = count;
  if (retest) {
    int32_t alternate = static_cast<int32_t>(++low_.queryToggle & 1);
    wait = (pixels >= kVisiblePixels ? kVisibleWait : kHiddenWait) + alternate;
  } else {
    wait = 0;
  }
  returnHolder();
}

int C3DLowOcclusionQuery::IsVisible() {
  uint32_t frame = low_.occlusionFrame;
  if (stamp < frame && wait > 0) --wait;
  Poll();
  if (stamp + 1 < frame) {
    wait = kUnaskedWait;
    pixels = kVisiblePixels;
  }
  stamp = frame;
  if (!holder && wait <= 0) return 1;
  return pixels >= kVisiblePixels;
}

// A holder without a query cannot serve again: it is freed, not kept.
void C3DLowOcclusionQuery::returnHolder() {
  if (holder->query) {
    low_.ReleaseQueryHolder(holder);
  } else {
    delete holder;
  }
  holder = nullptr;
}

C3DLowOcclusionQuery* C3DLow::CreateOcclusionQuery(int retest) {
  return new C3DLowOcclusionQuery(*this, retest);
}

QueryHolder* C3DLow::AcquireQueryHolder() {
  Local& l = *local_;
  if (!l.device) return nullptr;
  QueryHolder* holder = l.holdersFree.next;
  if (holder != &l.holdersFree) {
    holder->Unlink();
  } else {
    holder = new QueryHolder;
    if (gfx::failed(l.device->CreateQuery(gfx::D3DQUERYTYPE_OCCLUSION, &holder->query))) {
      delete holder;
      return nullptr;
    }
  }
  holder->LinkFirst(l.holdersInUse);
  return holder;
}

void C3DLow::ReleaseQueryHolder(QueryHolder* holder) {
  holder->Unlink();
  holder->LinkFirst(local_->holdersFree);
}

// Live queries keep the device from a Reset.
void C3DLow::ReleaseQueriesBeforeReset() {
  step(__func__);
  Local& l = *local_;
  for (QueryHolder* h = l.holdersInUse.next; h != &l.holdersInUse; h = h->next) h->ReleaseQuery();
  while (!l.holdersFree.empty()) delete l.holdersFree.next;
}

void C3DLow::RecreateQueries() {
  step(__func__);
  Local& l = *local_;
  for (QueryHolder* h = l.holdersInUse.next; h != &l.holdersInUse; h = h->next) {
    if (!h->query) l.device->CreateQuery(gfx::D3DQUERYTYPE_OCCLUSION, &h->query);
    h->remade = true;
  }
}

void C3DLow::ShutdownQueries() {
  Local& l = *local_;
  if (l.occlusionQueries) debugText("EffectsShutdown: query objects still allocated");
  while (l.occlusionQueries) delete l.occlusionQueries;
  while (!l.holdersInUse.empty()) delete l.holdersInUse.next;
  while (!l.holdersFree.empty()) delete l.holdersFree.next;
}
