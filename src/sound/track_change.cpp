/*
 * Passes the latest track name from the thread that tells it to the one that takes it, with a
 * mutex around the name and an atomic flag for news.
 */
#include "sound/track_change.h"

#include <atomic>
#include <mutex>

namespace sound {

namespace {

std::mutex gNameLock;
std::optional<std::string> gName;
std::atomic<bool> gPending{false};

}  // namespace

void notifyTrackChange(const char* name) {
  {
    std::lock_guard<std::mutex> hold(gNameLock);
    if (name) gName = name;
    else gName.reset();
  }
  gPending.store(true, std::memory_order_release);
}

bool takeTrackChange(std::optional<std::string>& name) {
  // The flag is cleared before the name is read: a name told in between raises it again, so no
  // change is lost.
  if (!gPending.exchange(false, std::memory_order_acq_rel)) return false;
  std::lock_guard<std::mutex> hold(gNameLock);
  name = gName;
  return true;
}

}  // namespace sound
