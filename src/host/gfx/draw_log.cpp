/*
 * Hands out draw records from a vector that grows to its capacity and then works as a ring, and
 * empties it each frame without freeing slots.
 */
#include "host/gfx/draw_log.h"

namespace host::gfx {

DrawRecord& DrawLog::add() {
  DrawRecords& d = draws_;
  if (d.count_ == kCapacity) {
    ++dropped_;
    DrawRecord& oldest = d.slots_[d.first_];
    d.first_ = (d.first_ + 1) % kCapacity;
    return oldest;
  }
  if (d.count_ == d.slots_.size()) d.slots_.emplace_back();
  return d.slots_[d.count_++];
}

void DrawLog::nextFrame() {
  draws_.first_ = 0;
  draws_.count_ = 0;
  dropped_ = 0;
  ++frame_;
}

}  // namespace host::gfx
