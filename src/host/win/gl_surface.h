#pragma once

// What the graphics layer draws into when a desktop window is open: the window's
// OpenGL 3.3 core context. Without one (headless runs) it keeps its own context.
namespace host::win {

class GlSurface {
public:
  virtual ~GlSurface() = default;
  // Makes the window's context current on the calling thread; false when refused.
  virtual bool makeCurrent() = 0;
  virtual void swap() = 0;
  // The drawable's size in pixels (a high-density screen may give more than the
  // client size).
  virtual void drawableSize(int& width, int& height) = 0;
};

// The open window's surface, or nullptr.
GlSurface* glSurface();

}  // namespace host::win
