#pragma once
#include <cstdint>

#include "platform/math.h"

// What the java.lang.System natives ask of the game world. The world installs itself
// at start-up; the natives' library cannot link the world's.
class WorldControl {
public:
  virtual ~WorldControl() = default;
  // Ends the main loop after this frame.
  virtual void requestQuit() = 0;
  virtual float timeScale() const = 0;
  // The new scale (GameWorld::setTimeWarp), then the frame-time debt is cleared.
  virtual void timeWarp(float scale) = 0;
  // The resource completion budget's factor: 0.9 when on, else 0.1.
  virtual void setLoadPriority(bool high) = 0;
  // The active camera views (sound effects play in the worlds they show): the id of
  // a view's world-tree root and its camera position.
  virtual int cameraViewCount() const = 0;
  virtual uint32_t viewWorldRoot(int view) const = 0;
  virtual Vec3 viewPosition(int view) const = 0;
};

// Null removes the world; the natives then do nothing.
void setWorldControl(WorldControl* world);
const WorldControl* worldControl();

// The device's render textures still to be made, which System.isLoading counts in
// back-blit mode (on from the start; nothing turns it off yet). Start-up installs it
// with the device; null counts none.
void setPendingRenderTextures(int32_t (*count)());
