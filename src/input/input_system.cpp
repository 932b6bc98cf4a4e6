#include "input/input_system.h"

InputSystem& InputSystem::instance() {
  static InputSystem input;
  return input;
}

void InputSystem::update(float) {}

bool InputSystem::isKeyDown(int scanCode) const {
  return scanCode >= 0 && scanCode < kKeyCount && keys_[scanCode];
}

void InputSystem::setKeyDown(int scanCode, bool down) {
  if (scanCode >= 0 && scanCode < kKeyCount) keys_[scanCode] = down;
}
