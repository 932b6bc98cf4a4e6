#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/win/gl_surface.h"
#include "host/win/win_types.h"

// A real window on the desktop the program runs on. The virtual desktop stays the
// source of truth: the backend mirrors one window of it (the first top-level window
// made while it is installed) and feeds the user's input back through the injection
// calls (inject.h).
namespace host::win {

struct MirroredWindow {
  std::string title;
  RECT client;  // screen coordinates
  bool visible = false;
  bool fullScreen = false;  // a popup without a frame
  bool resizable = false;
};

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;
};

class WindowBackend {
public:
  virtual ~WindowBackend() = default;
  // The mirrored window was made or changed.
  virtual void update(HWND window, const MirroredWindow& state) = 0;
  virtual void destroyed() = 0;
  virtual void cursorChanged(bool visible, bool confined) = 0;
  // Turns waiting desktop events into input; called on the window's thread.
  virtual void poll() = 0;
  virtual GlSurface* surface() = 0;
  // True when the desktop delivers text itself (its own layout and input method);
  // key messages then make no characters.
  virtual bool providesText() const = 0;
  // The modes of the desktop's first display, best first.
  virtual std::vector<DisplayMode> displayModes() = 0;
};

// Installs a backend (nullptr: headless again). A window mirrored by the old one
// is not taken over.
void setWindowBackend(std::unique_ptr<WindowBackend> backend);

// The real display's modes, for the graphics layer's mode list; empty without a
// backend (the graphics layer then keeps its adapter profile's modes).
std::vector<DisplayMode> desktopDisplayModes();

}  // namespace host::win
