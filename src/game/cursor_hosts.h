#pragma once
#include <cstdint>

#include "platform/math.h"
#include "resources/resource_node.h"

// What the main window's device does for the cursor kind: the window's mouse and the
// system cursor. The built-in body only keeps what it is told and answers it back (a
// window that reports its mouse installs its own), so tests set and read it directly.
class MouseHost {
public:
  static constexpr uint32_t kLeftButton = 0x1;
  static constexpr uint32_t kRightButton = 0x2;
  static constexpr int32_t kShapeCount = 10;

  virtual ~MouseHost() = default;
  // Normalised to -1..1 on both axes.
  virtual void mousePosition(float& outX, float& outY) { outX = x, outY = y; }
  virtual uint32_t mouseButtons() { return buttons; }
  // Shapes outside 0..9 select 0.
  virtual void setMouseCursor(int32_t n) { shape = n >= 0 && n < kShapeCount ? n : 0; }
  virtual void showMouseCursor() { shown = true; }
  virtual void hideMouseCursor() { shown = false; }
  // Confines the system mouse to its current point, and frees it.
  virtual void lockMouseCursor() { locked = true; }
  virtual void unlockMouseCursor() { locked = false; }
  // The engine-wide flag that the system cursor is in use.
  virtual bool useSystemCursor() { return systemCursor; }
  virtual void setUseSystemCursor(bool on) { systemCursor = on; }

  // Null puts the built-in body back.
  static void install(MouseHost* host);
  static MouseHost& current();

  float x = 0, y = 0;
  uint32_t buttons = 0;
  int32_t shape = 0;
  bool shown = true;
  bool locked = false;
  bool systemCursor = false;
};

// The result of a pick through the scene: the ray (origin to far end) and, on a hit,
// its parameter there, the point, the object, its picked part (the render instance on
// the body hit), the body and the hit surface's material.
struct CursorPick {
  Vec3 farEnd{0, 0, 0};
  Vec3 origin{0, 0, 0};
  float t = 0;
  Vec3 hitPoint{0, 0, 0};
  res::ResRef object;
  res::ResRef part;
  res::ResRef body;
  int32_t material = 0;
};

// What the scene renderer does for the cursor kind. The built-in body picks through the
// render engine's viewports (pickScreenPoint) and draws no lines.
class ScenePickHost {
public:
  virtual ~ScenePickHost() = default;
  // A ray from the active camera through the screen point (-1..1 on both axes) into
  // the record; non-zero when something was hit.
  virtual int32_t pickScreenPoint(float x, float y, CursorPick& pick);
  // Queues a 3D debug line for drawing.
  virtual void addDebugLine3D(const Vec3&, const Vec3&, uint32_t) {}

  // Null puts the built-in body back.
  static void install(ScenePickHost* host);
  static ScenePickHost& current();
};
