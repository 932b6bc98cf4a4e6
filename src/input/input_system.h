#pragma once

// The input devices. Until device input exists no key is ever down; tests press keys
// by scan code.
class InputSystem {
public:
  static constexpr int kKeyCount = 256;
  static InputSystem& instance();
  // Reads the devices once per frame; dt is the frame's time step in seconds.
  void update(float dt);
  // Whether the key of that scan code is down; false outside 0..255.
  bool isKeyDown(int scanCode) const;
  void setKeyDown(int scanCode, bool down);

private:
  bool keys_[kKeyCount] = {};
};
