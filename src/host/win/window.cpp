/*
 * Carries out the window calls on the current Desktop, which holds the classes, the windows, the
 * focus and the activation state. A call that changes a window logs itself, finds the Window by
 * its handle, alters it and lets the desktop reshape it or send its messages. Those messages run
 * the window procedure inside the call, and the procedure may destroy the window, so a Window
 * pointer must be looked up again after a send or reshape. Posted messages wait in the thread's
 * queue until DispatchMessageA hands them to the procedure. What the procedure passes on reaches
 * DefWindowProcA, which turns close and system commands back into calls made here.
 */
#include "host/win/window.h"

#include "host/os/thread.h"
#include "host/win/cursor.h"
#include "host/win/desktop.h"

namespace host::win {
namespace {

// Handles of the resources the program loads; far above the window handles.
constexpr uintptr_t kIconHandle = 0x7F000000 + kProgramIconId;
// The stock object's number is added to this: BLACK_BRUSH becomes 0x7F100004, clear of the icon's
// 0x7F00006B.
constexpr uintptr_t kStockBrushBase = 0x7F100000;

Desktop& desktop() { return Desktop::current(); }

// The window, when it exists; logs the call either way.
Window* logged(const char* call, HWND handle) {
  desktop().log("%s %#lx", call, static_cast<unsigned long>(handle));
  return desktop().find(handle);
}

// A window that just became visible; the first one shown activates the program.
void announceShown(HWND handle, bool activate) {
  desktop().send(handle, WM_SHOWWINDOW, 1, 0);
  // The procedure may have destroyed the window during WM_SHOWWINDOW, hence the new lookup. While
  // the program is active, showing a further window does not activate it again.
  if (activate && !desktop().appActive && desktop().find(handle)) desktop().setActive(true);
}

void setShowState(Window& window, ShowState state) {
  if (window.show == state) return;
  // Saved only on leaving Normal. A window that is maximized and then minimized keeps its normal
  // rectangle here, so restoring it does not bring back the maximized one.
  if (window.show == ShowState::Normal) window.restore = window.outer;
  RECT target = window.restore;
  if (state == ShowState::Maximized) {
    // The frame's sides hang off the screen; the caption stays on it.
    FrameInsets f = frameInsets(window.style, window.exStyle);
    // The top is moved up by the bottom inset, not the top one, which would hide the caption. With
    // sides and bottom of 4 and a top of 23 on a 1920 by 1080 screen, the outer rectangle is {-4,
    // -4, 1924, 1084} and the client area runs from y 19 to 1080 over the full width.
    target = {-f.left, -f.bottom, desktop().width() + f.right, desktop().height() + f.bottom};
  }
  desktop().reshape(window.handle, target, state, true);
}

LRESULT hitTest(Window& window, POINT p) {
  const RECT& o = window.outer;
  if (p.x < o.left || p.x >= o.right || p.y < o.top || p.y >= o.bottom) return HTNOWHERE;
  RECT c = window.clientOnScreen();
  if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) return HTCLIENT;
  // The left inset serves as the thickness of the edge above the caption. For a window at (100,
  // 100) with insets of 4 at the left and 23 at the top, the caption covers y 104 to 122; y 100 to
  // 103 is border.
  bool inCaption = (window.style & WS_CAPTION) == WS_CAPTION && p.y < c.top &&
                   p.y >= o.top + window.frame.left && p.x >= c.left && p.x < c.right;
  return inCaption ? HTCAPTION : HTBORDER;
}

LRESULT systemCommand(HWND handle, WPARAM command) {
  // The mask drops the system's four bits, so 0xF012 is handled as SC_MOVE. SC_CLOSE only sends
  // WM_CLOSE, which leaves the window's own procedure the choice of what to do.
  switch (command & 0xFFF0) {
    case SC_CLOSE:
      desktop().send(handle, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(handle, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(handle, SW_SHOWMAXIMIZED);
      break;
    case SC_RESTORE:
      ShowWindow(handle, SW_RESTORE);
      break;
    default:
      // Moving and sizing by the user, the key menu, the screen saver and monitor power
      // have nothing to do on the virtual desktop.
      break;
  }
  return 0;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  desktop().log("RegisterClassA %s", windowClass->lpszClassName);
  if (desktop().findClass(windowClass->lpszClassName)) return 0;
  std::vector<WindowClass>& classes = desktop().classes();
  // The count is read before the class is added, so atoms run 0xC000, 0xC001 and so on, and none
  // is the 0 that reports failure.
  WindowClass c{windowClass->lpszClassName, *windowClass, static_cast<ATOM>(0xC000 + classes.size())};
  c.fields.lpszClassName = nullptr;  // the caller's text need not outlive the call
  c.fields.lpszMenuName = nullptr;
  classes.push_back(c);
  return c.atom;
}

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int x, int y, int width, int height) {
  Desktop& d = desktop();
  d.log("CreateWindowExA %#x %s %#x %d %d %d %d", exStyle, className ? className : "(null)", style,
        x, y, width, height);
  const WindowClass* c = className ? d.findClass(className) : nullptr;
  if (!c) return 0;
  // A top-level window that is not a popup always has a caption.
  if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  auto window = std::make_unique<Window>();
  window->handle = d.newHandle();
  window->proc = c->fields.lpfnWndProc;
  window->className = c->name;
  window->title = title ? title : "";
  window->style = style;
  window->exStyle = exStyle;
  window->outer = {x, y, x + width, y + height};
  window->restore = window->outer;
  window->frame = frameInsets(style, exStyle);
  window->thread = host::os::currentThreadId();
  // The window must be on the desktop before WM_CREATE goes out, because send and any call the
  // procedure makes find it by handle.
  HWND handle = d.add(std::move(window)).handle;
  d.offer(*d.find(handle));
  if (d.send(handle, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // Looked up again after each message: the procedure may have destroyed the window, and then the
  // remaining messages are skipped and the caller gets 0.
  Window* w = d.find(handle);
  if (w) d.send(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientWidth(), w->clientHeight()));
  w = d.find(handle);
  if (w && w->visible()) announceShown(handle, true);
  return d.find(handle) ? handle : 0;
}

BOOL DestroyWindow(HWND window) {
  if (!logged("DestroyWindow", window)) return 0;
  // Sent while the handle is still valid, so the procedure can query the window one last time;
  // removal has to come second.
  desktop().send(window, WM_DESTROY, 0, 0);
  desktop().remove(window);
  return 1;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  desktop().log("MoveWindow %#lx %d %d %d %d", static_cast<unsigned long>(window), x, y, width,
                height);
  Window* w = desktop().find(window);
  if (!w) return 0;
  // Passing the present show state keeps a maximized or minimized window in that state. The last
  // argument has the frame worked out anew.
  desktop().reshape(window, {x, y, x + width, y + height}, w->show, true);
  return 1;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  desktop().log("SetWindowPos %#lx %ld %d %d %d %d %#x", static_cast<unsigned long>(window),
                static_cast<long>(insertAfter), x, y, width, height, flags);
  Window* w = desktop().find(window);
  if (!w) return 0;
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
  }
  RECT r = w->outer;
  // The right side is evaluated from the old r before the assignment, so the size survives the
  // move: {10, 20, 310, 220} moved to (0, 0) becomes {0, 0, 300, 200}. The size step below then
  // starts from the new corner.
  if (!(flags & SWP_NOMOVE)) r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
  if (!(flags & SWP_NOSIZE)) r = {r.left, r.top, r.left + width, r.top + height};
  // A move alone leaves the frame as it is, so a style set by SetWindowLongA stays pending through
  // it.
  bool recalculate = !(flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED);
  desktop().reshape(window, r, w->show, recalculate);
  return 1;
}

intptr_t SetWindowLongA(HWND window, int index, intptr_t value) {
  desktop().log("SetWindowLongA %#lx %d %#lx", static_cast<unsigned long>(window), index,
                static_cast<unsigned long>(value));
  Window* w = desktop().find(window);
  if (!w || index != GWL_STYLE) return 0;
  // An earlier style of 0 gives the same answer as a failed call.
  uint32_t previous = w->style;
  w->style = static_cast<uint32_t>(value);
  desktop().changed(*w);
  return previous;
}

intptr_t GetWindowLongA(HWND window, int index) {
  Window* w = desktop().find(window);
  return w && index == GWL_STYLE ? w->style : 0;
}

BOOL ShowWindow(HWND window, int command) {
  desktop().log("ShowWindow %#lx %d", static_cast<unsigned long>(window), command);
  Window* w = desktop().find(window);
  if (!w) return 0;
  bool wasVisible = w->visible();
  if (command == SW_HIDE) {
    if (!wasVisible) return 0;
    w->style &= ~WS_VISIBLE;
    desktop().changed(*w);
    desktop().send(window, WM_SHOWWINDOW, 0, 0);
    return 1;
  }
  // The state changes before the window becomes visible, so a hidden window shown maximized has
  // its new size by the time WM_SHOWWINDOW arrives. SW_SHOW matches none of these lines.
  if (command == SW_MINIMIZE) setShowState(*w, ShowState::Minimized);
  if (command == SW_SHOWMAXIMIZED) setShowState(*w, ShowState::Maximized);
  if (command == SW_SHOWNORMAL || command == SW_RESTORE) setShowState(*w, ShowState::Normal);
  w = desktop().find(window);
  if (w && !wasVisible) {
    w->style |= WS_VISIBLE;
    desktop().changed(*w);
    // Showing a window minimized does not activate the program.
    announceShown(window, command != SW_MINIMIZE);
  }
  return wasVisible;
}

HWND SetFocus(HWND window) {
  desktop().log("SetFocus %#lx", static_cast<unsigned long>(window));
  // 0 is accepted and clears the focus; a dead handle leaves the focus where it was.
  if (window && !desktop().find(window)) return 0;
  HWND previous = desktop().focus;
  desktop().focus = window;
  return previous;
}

HWND GetFocus() { return desktop().focus; }

BOOL GetClientRect(HWND window, RECT* rect) {
  if (window == desktop().desktopWindow()) {
    *rect = {0, 0, desktop().width(), desktop().height()};
    return 1;
  }
  Window* w = desktop().find(window);
  if (!w) return 0;
  *rect = {0, 0, w->clientWidth(), w->clientHeight()};
  return 1;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  Window* w = desktop().find(window);
  // GetClientRect answers for the desktop window, whose two rectangles are the same, and gives 0
  // for a dead handle.
  if (!w) return GetClientRect(window, rect);
  *rect = w->outer;
  return 1;
}

BOOL IsWindow(HWND window) {
  return window == desktop().desktopWindow() || desktop().find(window) != nullptr;
}

HWND GetDesktopWindow() { return desktop().desktopWindow(); }

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = desktop().find(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      return systemCommand(window, wParam);
    case WM_NCHITTEST:
      return hitTest(*w, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
      const WindowClass* c = desktop().findClass(w->className.c_str());
      // The low word holds the hit-test answer. Over the frame, or for a class without a cursor, 0
      // tells the caller that no cursor was set.
      if (LOWORD(lParam) != HTCLIENT || !c || !c->fields.hCursor) return 0;
      SetCursor(c->fields.hCursor);
      return 1;
    }
    default:
      return 0;
  }
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return desktop().send(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = desktop().find(window);
  // Window 0 is allowed and queues a message that belongs to no window; DispatchMessageA later
  // ignores it.
  if (window && (!w || w->thread != host::os::currentThreadId())) {
    debugLine("PostMessageW: message %#x refused: window %#lx is gone or not this thread's\n",
              message, static_cast<unsigned long>(window));
    return 0;
  }
  host::os::postMessage({window, message, wParam, lParam});
  return 1;
}

void PostQuitMessage(int exitCode) {
  desktop().log("PostQuitMessage %d", exitCode);
  host::os::postQuitMessage(exitCode);
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message || !message->window) return 0;
  // The window may have gone while the message waited. Handles are not reused, so a late message
  // cannot reach a newer window.
  Window* w = desktop().find(message->window);
  if (!w) {
    debugLine("DispatchMessageA: message %#x dropped: window %#lx is gone\n", message->id,
              static_cast<unsigned long>(message->window));
    return 0;
  }
  return w->proc(message->window, message->id, message->wParam, message->lParam);
}

HICON LoadIconA(HINSTANCE, uintptr_t id) { return id == kProgramIconId ? kIconHandle : 0; }

HBRUSH GetStockObject(int object) { return object == BLACK_BRUSH ? kStockBrushBase + object : 0; }

}  // namespace host::win
