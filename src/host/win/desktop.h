#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/win/backend.h"
#include "host/win/keyboard.h"
#include "host/win/win_types.h"

// The virtual desktop: a screen of a fixed size holding the program's window
// classes and windows, the focus, the active state, the cursor and the keyboard
// state. One instance, reached through Desktop::current(); tests reset it.
//
// Rules it keeps:
// - a handle is never given out twice in a run, so a stale handle finds nothing;
// - every geometry change goes through reshape, which sends WM_SIZE when the
//   client size changed, and tells the backend when the window is the mirrored one;
// - a window procedure may destroy windows or make new ones while it runs, so
//   callers look a window up again after every message they send.
namespace host::win {

// How far the client area sits inside the outer rectangle.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
// From the style's caption, sizing frame, dialog frame or border, and client edge.
FrameInsets frameInsets(uint32_t style, uint32_t exStyle);

enum class ShowState { Normal, Minimized, Maximized };

struct WindowClass {
  std::string name;
  WNDCLASSA fields;
  ATOM atom = 0;
};

struct Window {
  HWND handle = 0;
  WNDPROC proc = nullptr;
  std::string className;
  std::string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  RECT outer;          // screen coordinates
  FrameInsets frame;   // as of the last frame calculation
  ShowState show = ShowState::Normal;
  RECT restore;        // the outer rectangle before minimising or maximising
  uint32_t thread = 0;

  bool visible() const { return style & WS_VISIBLE; }
  bool topLevel() const { return !(style & WS_CHILD); }
  int clientWidth() const;
  int clientHeight() const;
  RECT clientOnScreen() const;
};

class Desktop {
public:
  static constexpr int kDefaultWidth = 1920;
  static constexpr int kDefaultHeight = 1080;

  static Desktop& current();

  // Forgets every class, window and state without sending messages, and sets the
  // screen size. The backend stays.
  void reset(int width = kDefaultWidth, int height = kDefaultHeight);
  int width() const { return width_; }
  int height() const { return height_; }
  HWND desktopWindow() const { return desktopWindow_; }

  HWND newHandle() { return nextHandle_++; }
  std::vector<WindowClass>& classes() { return classes_; }
  const WindowClass* findClass(const char* name) const;
  // Live windows only.
  Window* find(HWND handle);
  Window& add(std::unique_ptr<Window> window);
  void remove(HWND handle);
  std::vector<HWND> topLevelWindows(uint32_t thread) const;

  // Calls the window's procedure; 0 for a dead window.
  LRESULT send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
  // Sets the outer rectangle and the show state; with recalculate (a size change or
  // a frame change) the frame follows the style first. Sends WM_SIZE when the client
  // size changed.
  void reshape(HWND handle, const RECT& outer, ShowState show, bool recalculate);
  // The program becomes active or inactive: WM_ACTIVATEAPP to each top-level window
  // of the calling thread.
  void setActive(bool active);
  // The mirrored window changed in some other way (visibility, title).
  void changed(const Window& window);

  HWND focus = 0;
  bool appActive = false;

  struct Cursor {
    POINT position;
    std::optional<RECT> clip;
    HCURSOR shape = 0;
    int showCount = 0;
    WPARAM buttons = 0;  // MK_LBUTTON, MK_RBUTTON
  } cursor;
  void cursorChanged();
  KeyboardState keys;

  void setBackend(std::unique_ptr<WindowBackend> backend);
  WindowBackend* backend() { return backend_.get(); }
  HWND mirrored() const { return mirrored_; }
  // Offers a new window to the backend.
  void offer(const Window& window);

  // The log of window calls, while enabled (tests): one line per call that changes
  // the desktop, "Name args".
  void enableLog(bool on) { logging_ = on; }
  const std::vector<std::string>& calls() const { return calls_; }
  void clearLog() { calls_.clear(); }
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
  Desktop();
  static void pollBackend();

  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  HWND nextHandle_ = 0x10000;
  HWND desktopWindow_ = 0;
  std::vector<WindowClass> classes_;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows_;
  std::unique_ptr<WindowBackend> backend_;
  HWND mirrored_ = 0;
  bool logging_ = false;
  std::vector<std::string> calls_;
};

// A debug line of the window layer (the debug output, no channel).
void debugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host::win
