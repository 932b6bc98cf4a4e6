#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The table effects of the force-feedback devices. Cars request them every step; a
// request counts as a change only when a value moves beyond the slot's tolerance, and
// an effect not requested since the last commit stops. Until device output exists the
// commits go to a bounded log that tools and tests read.
class ForceFeedback {
public:
  static constexpr int32_t kMaxDevices = 16;
  static constexpr int32_t kTableEffects = 12;  // effect n in slot n + 3
  static constexpr int32_t kLogCapacity = 256;

  struct Effect {
    int32_t device = 0, number = 0;
    float offset = 0, secondOffset = 0, magnitude = 0, frequency = 0;
    bool stop = false;
  };

  static ForceFeedback& instance();

  // Effect numbers outside 0..11, devices without an actuator or out of range, and force
  // feedback switched off are ignored.
  void setEffect(int32_t device, int32_t number, float offset, float secondOffset, float magnitude, float frequency);
  // Once per frame (the input update): changed effects start or update, effects not
  // requested since the last commit stop; both are logged.
  void commit();

  int32_t logCount() const { return logCount_; }
  // Entries beyond the capacity are counted, not kept.
  int32_t droppedCount() const { return dropped_; }
  const Effect& logEntry(int32_t i) const { return log_[size_t(i)]; }
  void clearLog() { logCount_ = dropped_ = 0; }
  // Every slot idle and the log empty.
  void reset();

private:
  enum State : uint8_t { kIdle, kUnchanged, kChanged };
  struct Slot {
    State state = kIdle;
    bool playing = false;
    float params[4] = {};
  };
  void append(const Effect& e);

  std::array<std::array<Slot, kTableEffects>, kMaxDevices> slots_{};
  std::array<Effect, kLogCapacity> log_{};
  int32_t logCount_ = 0, dropped_ = 0;
};
