#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// A player's game controller: 84 virtual axes that the input devices fill through a
// table of 168 mappings and the player's objects read, with a force output and a speed
// per axis. Until the per-frame update exists the axes hold what was set last (tests
// set them); the mappings and smoothing values are only kept.
class Controller {
public:
  static constexpr int kAxisCount = 84;
  static constexpr int kMappingCount = 168;

  // The force-feedback output of one axis: a centring force towards the target.
  struct Force {
    float target = 0, strength = 0, damping = 0, constant = 0;
  };
  // The digital smoothing values of an axis and its response exponent.
  struct Smoothing {
    float nearRange = 0.1f, nearRateFull = 1, nearRateZero = 1, farRateFull = 1, farRateZero = 1, exponent = 1;
  };
  // A slot whose axis is 0 is free.
  struct Mapping {
    int32_t axis = 0, device = 0, control = 0;
    float last = 0, inputFrom = 0, inputTo = 0, outputFrom = 0, outputTo = 0;
  };

  // Construction of a player's controller: every axis at rest, digital, unmapped.
  void init();
  void shutdown();
  static bool validAxis(int axis) { return axis >= 0 && axis < kAxisCount; }

  // 0 outside 0..83.
  float getAxisValue(int axis) const { return validAxis(axis) ? values_[axis] : 0.0f; }
  // Where the axis's value lives while the controller does; null outside 0..83.
  const float* axisValueAddress(int axis) const { return validAxis(axis) ? &values_[axis] : nullptr; }
  // The devices' input; nothing outside 0..83.
  void setAxisValue(int axis, float value);
  // The target is clamped to -1..1 and shaped by the axis's response exponent; a
  // negative damping keeps the stored one.
  void setAxisForce(int axis, float target, float strength, float damping, float constant);
  void setAxisSpeed(int axis, float speed);
  void setAxisSmooth(int axis, const Smoothing& smoothing);
  Force axisForce(int axis) const { return validAxis(axis) ? forces_[axis] : Force{}; }
  float axisSpeed(int axis) const { return validAxis(axis) ? speeds_[axis] : 0.0f; }
  Smoothing axisSmooth(int axis) const { return validAxis(axis) ? smoothing_[axis] : Smoothing{}; }
  bool isAxisAnalog(int axis) const { return validAxis(axis) && analog_[axis]; }
  float getAxisExponent(int axis) const { return axisSmooth(axis).exponent; }
  // The device of the axis's first mapping onto a force-feedback actuator of the axis's
  // kind (analog or digital); -1 when none.
  int32_t forceDevice(int axis) const;

  // The 1-based slot of the new mapping; -1 for a negative device or control; 0 when
  // all slots are used or for an axis outside 1..83 (axis 0 would mark its slot free
  // under a live mapping). The first mapping of an axis takes the control's kind.
  int32_t addMapping(int axis, int32_t device, int32_t control, float inputFrom, float inputTo, float outputFrom,
                     float outputTo);
  // Frees the first slot with those three values: the remaining mapping count.
  int32_t remMapping(int axis, int32_t device, int32_t control);
  // Every slot free and every axis at its defaults, analog.
  void clearAllMapping();
  int32_t mappingCount() const { return mappingCount_; }
  const Mapping& mapping(int slot) const { return mappings_[size_t(slot)]; }

private:
  void resetAxes(bool analog);

  std::array<float, kAxisCount> values_{};
  std::array<Force, kAxisCount> forces_{};
  std::array<float, kAxisCount> speeds_{};
  std::array<Smoothing, kAxisCount> smoothing_{};
  std::array<bool, kAxisCount> analog_{};
  std::array<int32_t, kAxisCount> axisMappings_{};
  std::array<Mapping, kMappingCount> mappings_{};
  int32_t mappingCount_ = 0;
};
