#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The force-feedback and joystick options of the configuration, after conversion,
// with the values that stand until the first copy.
struct InputSettings {
  int32_t forceFeedback = 1;
  int32_t ffbStrength = 7000;
  int32_t ffbStrengthEffects = 5000;
  int32_t ffbOffsetDamper = 0;
  float ffbStrengthEmulated = 0.005f;
  float joyMaxChange = 50;
  float joyNearRange = 0.02f;
  float joyNearSmooth = 0.3f;
};

// The input devices. Until device input exists the devices are those added (tests add
// them), their controls hold the values set last and no key is down unless pressed.
class InputSystem {
public:
  static constexpr int kKeyCount = 256;
  // Device kinds.
  static constexpr int32_t kHeadTracker = 4;

  // A control's type bit: the control is a force-feedback actuator.
  static constexpr int32_t kForceActuator = 0x10;

  struct Control {
    std::string name;
    // Bit 0 digital, bit 1 analog, kForceActuator.
    int32_t type = 1;
    float value = 0;
  };
  struct Device {
    std::string name;
    int32_t type = 0;
    std::vector<Control> controls;
    // What activeAxis answers next (then -1).
    int32_t activeAxis = -1;
  };

  static InputSystem& instance();
  InputSettings& settings() { return settings_; }

  // Lists the devices and resets the control state: 0.
  int32_t initControls();
  // Releases the force-feedback effects of the devices.
  void shutdown() { ++shutdowns_; }
  int shutdowns() const { return shutdowns_; }
  // Reads the devices once per frame; dt is the frame's time step in seconds.
  void update(float dt);

  void addDevice(Device device) { devices_.push_back(std::move(device)); }
  // The device count becomes 0.
  void clearDevices() { devices_.clear(); }
  int32_t deviceCount() const { return int32_t(devices_.size()); }
  // Null outside 0 .. count-1.
  const Device* device(int32_t index) const;
  Device* device(int32_t index);
  const char* deviceName(int32_t index) const;
  // -1 outside 0 .. count-1.
  int32_t deviceType(int32_t index) const;
  // The current value of one control; 0 for an unknown device or control.
  float getAxis(int32_t device, int32_t control) const;
  // The one control that moved since the last call (low 24 bits) with its direction
  // code (bits 24 to 27), or -1.
  int32_t activeAxis(int32_t device);
  // 0 with the control's name in out, or -1 for an unknown device or control.
  int32_t axisName(int32_t device, int32_t control, std::string& out) const;
  // -1 for an unknown control, else its type bits.
  int32_t axisType(int32_t device, int32_t control) const;
  // Whether the device has a force-feedback actuator among its controls.
  bool hasActuator(int32_t device) const;

  // Whether the key of that scan code is down; false outside 0..255.
  bool isKeyDown(int scanCode) const;
  void setKeyDown(int scanCode, bool down);

private:
  const Control* control(int32_t device, int32_t control) const;

  InputSettings settings_;
  std::vector<Device> devices_;
  bool keys_[kKeyCount] = {};
  int shutdowns_ = 0;
};

// The head-tracker client.
class HeadTracker {
public:
  // Stops the tracker: 0.
  static int32_t shutdown();
  static int shutdowns();
};
