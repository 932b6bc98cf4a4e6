/*
 * Keeps the state of every axis in parallel arrays indexed by axis, beside a slot table that ties
 * device controls to axes. Setters drop an invalid axis silently. Adding and removing a mapping
 * keep the slot, the axis's own count and the total in step. The InputSystem singleton is
 * consulted only when a mapping is added or a force device is looked up.
 */
#include "input/controller.h"

#include <algorithm>
#include <cmath>

#include "input/input_system.h"

void Controller::resetAxes(bool analog) {
  values_.fill(0.0f);
  forces_.fill(Force{});
  speeds_.fill(0.0f);
  smoothing_.fill(Smoothing{});
  analog_.fill(analog);
  axisMappings_.fill(0);
  mappings_.fill(Mapping{});
  mappingCount_ = 0;
}

void Controller::init() { resetAxes(false); }

void Controller::shutdown() { init(); }

void Controller::clearAllMapping() { resetAxes(true); }

void Controller::setAxisValue(int axis, float value) {
  if (validAxis(axis)) values_[axis] = value;
}

void Controller::setAxisForce(int axis, float target, float strength, float damping, float constant) {
  if (!validAxis(axis)) return;
  target = std::clamp(target, -1.0f, 1.0f);
  const float exponent = smoothing_[axis].exponent;
  // An exponent above 1 strengthens small targets and keeps the sign and the ends: with exponent
  // 2, 0.5 becomes 1 - 0.5 x 0.5 = 0.75 and -0.5 becomes -0.75.
  if (exponent > 1) target = std::copysign(1 - std::pow(1 - std::abs(target), exponent), target);
  Force& f = forces_[axis];
  // The braces are evaluated before the assignment, so the old damping is still readable.
  f = {target, strength, damping < 0 ? f.damping : damping, constant};
}

int32_t Controller::forceDevice(int axis) const {
  if (!validAxis(axis)) return -1;
  const InputSystem& input = InputSystem::instance();
  for (const Mapping& m : mappings_) {
    if (m.axis != axis) continue;
    const int32_t type = input.axisType(m.device, m.control);
    if (type < 0 || !(type & InputSystem::kForceActuator)) continue;
    // A control with both low bits set (3) counts as digital here.
    if (((type & 3) == 2) == analog_[axis]) return m.device;
  }
  return -1;
}

void Controller::setAxisSpeed(int axis, float speed) {
  if (validAxis(axis)) speeds_[axis] = speed;
}

void Controller::setAxisSmooth(int axis, const Smoothing& smoothing) {
  if (validAxis(axis)) smoothing_[axis] = smoothing;
}

int32_t Controller::addMapping(int axis, int32_t device, int32_t control, float inputFrom, float inputTo,
                               float outputFrom, float outputTo) {
  if (device < 0 || control < 0) return -1;
  if (axis <= 0 || axis >= kAxisCount) return 0;
  for (int slot = 0; slot < kMappingCount; ++slot) {
    Mapping& m = mappings_[size_t(slot)];
    if (m.axis) continue;
    const InputSystem& input = InputSystem::instance();
    m = {axis, device, control, input.getAxis(device, control), inputFrom, inputTo, outputFrom, outputTo};
    // Tested before the increment, so only the axis's first mapping sets its kind. Low bits of 0
    // or 3, and an unknown control (-1 & 3 is 3), leave the kind alone.
    if (axisMappings_[axis]++ == 0) {
      int32_t kind = input.axisType(device, control) & 3;
      if (kind == 2 || kind == 1) analog_[axis] = kind == 2;
    }
    ++mappingCount_;
    return slot + 1;
  }
  return 0;
}

int32_t Controller::remMapping(int axis, int32_t device, int32_t control) {
  if (axis <= 0 || axis >= kAxisCount) return mappingCount_;
  for (Mapping& m : mappings_) {
    if (m.axis != axis || m.device != device || m.control != control) continue;
    // Later slots do not move up, so slot numbers handed out earlier stay valid.
    m = Mapping{};
    --axisMappings_[axis];
    return --mappingCount_;
  }
  return mappingCount_;
}
