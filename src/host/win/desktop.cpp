/*
 * Keeps the virtual desktop's windows and state and links them to an optional backend. Windows
 * live in a map by handle, and the window calls look them up there before acting. A geometry
 * change updates the window, then the backend if that window is mirrored, and last the window
 * procedure through WM_SIZE. In the other direction the thread layer's message source calls
 * pollBackend, which lets the backend turn desktop events into input. The free functions at the
 * end reach the same state through Desktop::current().
 */
#include "host/win/desktop.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/debug_output.h"
#include "host/os/thread.h"
#include "host/win/window.h"
#ifdef CRVN_WITH_SDL2
#include "host/win/sdl/sdl_window.h"
#endif

namespace host::win {
namespace {

// Frame thicknesses of the desktop's look, in pixels.
struct FrameSizes {
  int caption;
  int sizingFrame;
  int dialogFrame;
  int border;
  int clientEdge;
};
constexpr FrameSizes kFrame{19, 4, 3, 1, 2};

// Folds ASCII letters only; other bytes must match exactly. The length is compared first, so the
// loop can index both strings. b must not be null.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

MirroredWindow mirrorOf(const Window& window) {
  MirroredWindow state;
  state.title = window.title;
  state.client = window.clientOnScreen();
  // A minimised window keeps its WS_VISIBLE bit, so the show state has to be looked at too.
  state.visible = window.visible() && window.show != ShowState::Minimized;
  FrameInsets f = window.frame;
  // Decided by style and frame alone; the window's size is not compared with the screen's.
  state.fullScreen = (window.style & WS_POPUP) && f.left == 0 && f.top == 0 && f.right == 0 &&
                     f.bottom == 0;
  state.resizable = window.style & (WS_THICKFRAME | WS_MAXIMIZEBOX);
  return state;
}

void translateHook(const MSG& message) { TranslateMessage(&message); }
void dispatchHook(const MSG& message) { DispatchMessageA(&message); }

}  // namespace

// The first matching frame wins: sizing, then dialog, then border. With WS_CAPTION and
// WS_THICKFRAME the side is 4 and the top 4 + 19 = 23; a client edge adds 2 on each side.
FrameInsets frameInsets(uint32_t style, uint32_t exStyle) {
  int side = 0;
  if (style & WS_THICKFRAME) {
    side = kFrame.sizingFrame;
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    side = kFrame.dialogFrame;
  } else if (style & WS_BORDER) {
    side = kFrame.border;
  }
  if (exStyle & WS_EX_CLIENTEDGE) side += kFrame.clientEdge;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain
  // non-zero test would give a bordered window a caption.
  int caption = (style & WS_CAPTION) == WS_CAPTION ? kFrame.caption : 0;
  return {side, side + caption, side, side};
}

// An outer rectangle narrower than its frame gives 0, not a negative width.
int Window::clientWidth() const {
  if (show == ShowState::Minimized) return 0;
  return std::max(0, outer.right - outer.left - frame.left - frame.right);
}

int Window::clientHeight() const {
  if (show == ShowState::Minimized) return 0;
  return std::max(0, outer.bottom - outer.top - frame.top - frame.bottom);
}

// For a minimised window this is an empty rectangle at the client corner, since both sizes are 0.
RECT Window::clientOnScreen() const {
  int x = outer.left + frame.left;
  int y = outer.top + frame.top;
  return {x, y, x + clientWidth(), y + clientHeight()};
}

Desktop::Desktop() {
  host::os::setMessageHooks(translateHook, dispatchHook);
  // Only a number: no Window is stored under it, so find answers nullptr for the desktop window.
  desktopWindow_ = newHandle();
#ifdef CRVN_WITH_SDL2
  const char* choice = getenv("CRVN_WINDOW");
  // Called on this object because current() is still constructing its static instance here.
  if (choice && strcmp(choice, "sdl") == 0) setBackend(makeSdlWindowBackend());
#endif
}

Desktop& Desktop::current() {
  static Desktop desktop;
  return desktop;
}

void Desktop::reset(int width, int height) {
  // The mirrored window goes through remove so that the backend hears of its end; the others are
  // dropped silently. The handle counter is left alone, which keeps handles from earlier runs
  // stale.
  if (mirrored_) remove(mirrored_);
  windows_.clear();
  classes_.clear();
  width_ = width;
  height_ = height;
  desktopWindow_ = newHandle();
  focus = 0;
  appActive = false;
  cursor = Cursor{};
  keys.clear();
  logging_ = false;
  calls_.clear();
}

const WindowClass* Desktop::findClass(const char* name) const {
  for (const WindowClass& c : classes_) {
    if (equalsIgnoringCase(c.name, name)) return &c;
  }
  return nullptr;
}

// The pointer stays good while other windows come and go, because the map owns each window through
// a unique_ptr; it dies when this window is removed.
Window* Desktop::find(HWND handle) {
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window& Desktop::add(std::unique_ptr<Window> window) {
  Window& w = *window;
  windows_.emplace(w.handle, std::move(window));
  return w;
}

void Desktop::remove(HWND handle) {
  if (focus == handle) focus = 0;
  if (mirrored_ == handle) {
    // Cleared before the backend is told, so a call back into the desktop finds no mirrored
    // window. A non-zero mirrored_ implies a backend: offer checks for one and setBackend clears
    // the handle.
    mirrored_ = 0;
    backend_->destroyed();
  }
  windows_.erase(handle);
}

std::vector<HWND> Desktop::topLevelWindows(uint32_t thread) const {
  std::vector<HWND> result;
  for (const auto& [handle, window] : windows_) {
    if (window->topLevel() && window->thread == thread) result.push_back(handle);
  }
  // The map has no order of its own; handles are given out in rising order, so sorting puts the
  // oldest window first.
  std::sort(result.begin(), result.end());
  return result;
}

LRESULT Desktop::send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = find(handle);
  if (!window) return 0;
  WNDPROC proc = window->proc;  // the window may be gone once the procedure returns
  return proc(handle, message, wParam, lParam);
}

void Desktop::reshape(HWND handle, const RECT& outer, ShowState show, bool recalculate) {
  Window* window = find(handle);
  if (!window) return;
  // The old size is taken before any field changes, as it depends on the show state too.
  // Minimising a 640x480 client makes it 0x0, so WM_SIZE goes out with SIZE_MINIMIZED.
  int oldWidth = window->clientWidth();
  int oldHeight = window->clientHeight();
  window->outer = outer;
  window->show = show;
  if (recalculate) window->frame = frameInsets(window->style, window->exStyle);
  changed(*window);
  int width = window->clientWidth();
  int height = window->clientHeight();
  // A pure move ends here, and so does a change of show state that leaves the client size as it
  // was.
  if (width == oldWidth && height == oldHeight) return;
  WPARAM kind = window->show == ShowState::Minimized   ? SIZE_MINIMIZED
                : window->show == ShowState::Maximized ? SIZE_MAXIMIZED
                                                       : SIZE_RESTORED;
  send(handle, WM_SIZE, kind, MAKELPARAM(width, height));
}

void Desktop::setActive(bool active) {
  appActive = active;
  // The list is a copy, so a procedure may destroy windows during the loop: send answers 0 for a
  // handle that is gone. Windows made meanwhile get no message.
  for (HWND handle : topLevelWindows(host::os::currentThreadId())) send(handle, WM_ACTIVATEAPP, active, 0);
}

void Desktop::changed(const Window& window) {
  if (backend_ && mirrored_ == window.handle) backend_->update(window.handle, mirrorOf(window));
}

// A shape of 0 hides the cursor whatever the count, so a fresh desktop reports it hidden until
// SetCursor is called.
void Desktop::cursorChanged() {
  if (backend_) backend_->cursorChanged(cursor.shape != 0 && cursor.showCount >= 0, cursor.clip.has_value());
}

// With mirrored_ cleared, the next top-level window offered is the one the new backend shows.
// Passing nullptr also takes the message source out, so polling stops.
void Desktop::setBackend(std::unique_ptr<WindowBackend> backend) {
  mirrored_ = 0;
  backend_ = std::move(backend);
  host::os::setMessageSource(backend_ ? pollBackend : nullptr);
}

void Desktop::offer(const Window& window) {
  if (!backend_ || mirrored_ || !window.topLevel()) return;
  // Must be set before changed(), which ignores any window but the mirrored one. The cursor state
  // follows because it may have been set before this window existed.
  mirrored_ = window.handle;
  changed(window);
  cursorChanged();
}

void Desktop::pollBackend() {
  Desktop& desktop = current();
  Window* window = desktop.find(desktop.mirrored_);
  // Only the mirrored window's own thread polls, since injected input is posted to the queue of
  // the calling thread. Without a mirrored window the lookup of 0 finds nothing.
  if (window && window->thread == host::os::currentThreadId()) desktop.backend_->poll();
}

void Desktop::log(const char* format, ...) {
  if (!logging_) return;
  // A longer line is cut to 511 characters.
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  calls_.emplace_back(line);
}

void debugLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  host::os::debugOutputSend("", line);
}

void setWindowBackend(std::unique_ptr<WindowBackend> backend) {
  Desktop::current().setBackend(std::move(backend));
}

std::vector<DisplayMode> desktopDisplayModes() {
  WindowBackend* backend = Desktop::current().backend();
  return backend ? backend->displayModes() : std::vector<DisplayMode>{};
}

GlSurface* glSurface() {
  Desktop& desktop = Desktop::current();
  // A backend without a mirrored window has nothing to draw into, so that case counts as headless
  // too.
  return desktop.backend() && desktop.mirrored() ? desktop.backend()->surface() : nullptr;
}

}  // namespace host::win
