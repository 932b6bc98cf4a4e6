#pragma once

// The render engine. It holds a display device only after the scripts opened the
// display; until the renderer exists it never does.
class GfxEngine {
public:
  static GfxEngine& instance();
  bool hasDevice() const { return false; }
  // Frees the render engine's subsystems and releases the display device.
  void shutdown() {}
  // Draws the frame; nothing is drawn while there is no device.
  void renderFrame() { ++framesRendered_; }
  // Saves the last frame as a picture file; without a device the names are only kept.
  void printScreen(const char* fileName);
  int framesRendered() const { return framesRendered_; }
  const char* lastScreenshot() const { return lastScreenshot_; }

private:
  int framesRendered_ = 0;
  char lastScreenshot_[260] = {};
};
