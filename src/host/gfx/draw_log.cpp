#include "host/gfx/draw_log.h"

namespace host::gfx {

void DrawLog::add(DrawRecord record) {
  if (draws_.size() == kCapacity) {
    draws_.pop_front();
    ++dropped_;
  }
  draws_.push_back(std::move(record));
}

void DrawLog::nextFrame() {
  draws_.clear();
  dropped_ = 0;
  ++frame_;
}

}  // namespace host::gfx
