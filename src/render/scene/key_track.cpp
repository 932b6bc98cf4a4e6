/*
 * Stores a track's text and, when sampled, writes the time and the joint weights into the buffer,
 * but no pose.
 */
#include "render/scene/key_track.h"

#include "render/scene/skeleton.h"

void KeyTrack::load(const char* text, int length) {
  if (text && length > 0)
    text_.assign(text, static_cast<size_t>(length));
  else
    text_.clear();
}

void KeyTrack::interpolate(PoseBuffer& buffer, const TrackMapping& mapping, float weight, float time) const {
  buffer.sampleTime = time;
  for (int joint : mapping.joints) {
    // Indices outside the buffer are skipped; joints not in the mapping keep their old weight.
    if (joint >= 0 && joint < static_cast<int>(buffer.entries.size())) buffer.entries[joint].weight = weight;
  }
}
