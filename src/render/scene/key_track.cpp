#include "render/scene/key_track.h"

void KeyTrack::load(const char* text, int length) {
  if (text && length > 0)
    text_.assign(text, static_cast<size_t>(length));
  else
    text_.clear();
}
