/*
 * Collects effect requests in one slot per device and effect number, and turns the slots into log
 * entries at each commit. A request marks its slot changed or unchanged; commit then sets every
 * slot back to idle, so an effect has to be requested again before the next commit to keep
 * playing.
 */
#include "input/force_feedback.h"

#include <algorithm>
#include <cmath>

#include "input/input_system.h"

namespace {

constexpr float kLowestFrequency = 0.01f;
constexpr float kLowestMagnitude = 0.01f;
constexpr float kNoticedMagnitude = 0.05f;
constexpr float kTolerance = 0.01f;

}  // namespace

ForceFeedback& ForceFeedback::instance() {
  static ForceFeedback feedback;
  return feedback;
}

void ForceFeedback::setEffect(int32_t device, int32_t number, float offset, float secondOffset, float magnitude,
                              float frequency) {
  InputSystem& input = InputSystem::instance();
  if (number < 0 || number >= kTableEffects || device < 0 || device >= kMaxDevices || !input.hasActuator(device) ||
      !input.settings().forceFeedback)
    return;
  if (frequency < kLowestFrequency) {
    // The magnitude shrinks in proportion to the frequency: 0.005 gives a factor of 0.5, and at
    // 0.01 the factor would be 1, so there is no jump at the limit.
    magnitude *= frequency * 100;
    frequency = kLowestFrequency;
  }
  // The slot's state is left alone, so a playing effect without another request stops at the next
  // commit.
  if (magnitude < kLowestMagnitude) return;
  Slot& slot = slots_[size_t(device)][size_t(number)];
  const float largest = std::max(magnitude, slot.params[2]);
  if (largest < kNoticedMagnitude) return;
  const float tolerance = kTolerance / largest;
  const float values[4] = {offset, secondOffset, magnitude, frequency};
  bool within = true;
  for (int i = 0; i < 4; ++i) within = within && std::abs(values[i] - slot.params[i]) <= tolerance;
  // A stopped effect fails this test even with equal values, so it starts again.
  if (within && ((slot.state == kIdle && slot.playing) || slot.state == kUnchanged)) {
    // The stored values are not updated, so slow drift adds up until it passes the tolerance.
    slot.state = kUnchanged;
    return;
  }
  slot.state = kChanged;
  std::copy(values, values + 4, slot.params);
}

void ForceFeedback::commit() {
  for (int32_t d = 0; d < kMaxDevices; ++d) {
    for (int32_t n = 0; n < kTableEffects; ++n) {
      Slot& slot = slots_[size_t(d)][size_t(n)];
      if (slot.state == kChanged) {
        slot.playing = true;
        append({d, n, slot.params[0], slot.params[1], slot.params[2], slot.params[3], false});
      } else if (slot.state == kIdle && slot.playing) {
        slot.playing = false;
        append({d, n, 0, 0, 0, 0, true});
      }
      slot.state = kIdle;
    }
  }
}

void ForceFeedback::append(const Effect& e) {
  if (logCount_ < kLogCapacity) {
    log_[size_t(logCount_++)] = e;
  } else {
    ++dropped_;
  }
}

void ForceFeedback::reset() {
  slots_ = {};
  clearLog();
}
