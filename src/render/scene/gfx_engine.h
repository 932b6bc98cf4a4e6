#pragma once

// The render engine. It holds a display device only after the scripts opened the
// display; until the renderer exists it never does.
class GfxEngine {
public:
  static GfxEngine& instance();
  bool hasDevice() const { return false; }
  // Frees the render engine's subsystems and releases the display device.
  void shutdown() {}
};
