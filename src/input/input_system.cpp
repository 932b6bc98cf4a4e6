/*
 * Answers queries about devices and their controls by index, and keeps a table of key states.
 * Lookups go through device() and control(), which give null for a bad index; the getters built on
 * them turn that into their own answer of 0, -1, false or null. The per-frame update passes on to
 * ForceFeedback's commit.
 */
#include "input/input_system.h"

#include "input/force_feedback.h"

namespace {
int gHeadTrackerShutdowns = 0;
}

InputSystem& InputSystem::instance() {
  static InputSystem input;
  return input;
}

// Only the control values are zeroed; the devices, pending active axes and key states stay.
int32_t InputSystem::initControls() {
  for (Device& d : devices_)
    for (Control& c : d.controls) c.value = 0;
  return 0;
}

// A second call without new requests in between would stop the effects the first one kept playing.
void InputSystem::update(float) { ForceFeedback::instance().commit(); }

// The pointer leads into the device vector and is good only until a device is added or the list is
// cleared.
const InputSystem::Device* InputSystem::device(int32_t index) const {
  return index >= 0 && index < deviceCount() ? &devices_[size_t(index)] : nullptr;
}

InputSystem::Device* InputSystem::device(int32_t index) {
  return index >= 0 && index < deviceCount() ? &devices_[size_t(index)] : nullptr;
}

const char* InputSystem::deviceName(int32_t index) const {
  const Device* d = device(index);
  return d ? d->name.c_str() : nullptr;
}

int32_t InputSystem::deviceType(int32_t index) const {
  const Device* d = device(index);
  return d ? d->type : -1;
}

const InputSystem::Control* InputSystem::control(int32_t deviceIndex, int32_t index) const {
  const Device* d = device(deviceIndex);
  if (!d || index < 0 || size_t(index) >= d->controls.size()) return nullptr;
  return &d->controls[size_t(index)];
}

float InputSystem::getAxis(int32_t deviceIndex, int32_t index) const {
  const Control* c = control(deviceIndex, index);
  return c ? c->value : 0.0f;
}

int32_t InputSystem::activeAxis(int32_t index) {
  Device* d = device(index);
  if (!d) return -1;
  int32_t answer = d->activeAxis;
  // Reading uses the answer up. A later -1 may thus mean nothing new as well as an unknown device.
  d->activeAxis = -1;
  return answer;
}

int32_t InputSystem::axisName(int32_t deviceIndex, int32_t index, std::string& out) const {
  const Control* c = control(deviceIndex, index);
  if (!c) return -1;
  // Written only on success, so the caller's string keeps its content when -1 is returned.
  out = c->name;
  return 0;
}

int32_t InputSystem::axisType(int32_t deviceIndex, int32_t index) const {
  const Control* c = control(deviceIndex, index);
  // -1 has every bit set, so a caller testing for the actuator bit must rule out a negative answer
  // first, as Controller::forceDevice does.
  return c ? c->type : -1;
}

bool InputSystem::hasActuator(int32_t index) const {
  const Device* d = device(index);
  if (!d) return false;
  for (const Control& c : d->controls)
    if (c.type & kForceActuator) return true;
  return false;
}

bool InputSystem::isKeyDown(int scanCode) const {
  return scanCode >= 0 && scanCode < kKeyCount && keys_[scanCode];
}

void InputSystem::setKeyDown(int scanCode, bool down) {
  if (scanCode >= 0 && scanCode < kKeyCount) keys_[scanCode] = down;
}

int32_t HeadTracker::shutdown() {
  ++gHeadTrackerShutdowns;
  return 0;
}

int HeadTracker::shutdowns() { return gHeadTrackerShutdowns; }
