#pragma once
#include <array>
#include <cstdint>

// A player's game controller: 84 virtual axes that the input devices fill and the
// player's objects read, with a force output and a speed per axis. Until device input
// exists the axes hold what was set last (tests set them).
class Controller {
public:
  static constexpr int kAxisCount = 84;

  // The force-feedback output of one axis: the two values and the two further words.
  struct Force {
    float a = 0, b = 0;
    int32_t c = 0, d = 0;
  };

  // Construction of a player's controller: every axis at rest.
  void init();
  void shutdown();
  static bool validAxis(int axis) { return axis >= 0 && axis < kAxisCount; }

  // 0 outside 0..83.
  float getAxisValue(int axis) const { return validAxis(axis) ? values_[axis] : 0.0f; }
  // Where the axis's value lives while the controller does; null outside 0..83.
  const float* axisValueAddress(int axis) const { return validAxis(axis) ? &values_[axis] : nullptr; }
  // The devices' input; nothing outside 0..83.
  void setAxisValue(int axis, float value);
  void setAxisForce(int axis, float a, float b, int32_t c, int32_t d);
  void setAxisSpeed(int axis, float speed);
  Force axisForce(int axis) const { return validAxis(axis) ? forces_[axis] : Force{}; }
  float axisSpeed(int axis) const { return validAxis(axis) ? speeds_[axis] : 0.0f; }

private:
  std::array<float, kAxisCount> values_{};
  std::array<Force, kAxisCount> forces_{};
  std::array<float, kAxisCount> speeds_{};
};
