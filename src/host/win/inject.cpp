/*
 * Turns outside input into changes of the desktop state and messages for its windows. Mouse and
 * key calls update the buttons, cursor or key state first and post afterwards, so flags in a
 * message describe the moment of injection and not the moment it is pumped. Activation and
 * resizing skip the queue and go straight to the Desktop, which sends their messages.
 */
#include "host/win/inject.h"

#include "host/win/cursor.h"
#include "host/win/desktop.h"
#include "host/win/keyboard.h"
#include "host/win/window.h"

namespace host::win::inject {
namespace {

Desktop& desktop() { return Desktop::current(); }

WPARAM mouseFlags() {
  WPARAM flags = desktop().cursor.buttons;
  // Reads the state that key() writes at once, so Shift counts even while its own message is still
  // queued.
  if (desktop().keys.isDown(VK_SHIFT, true)) flags |= MK_SHIFT;
  if (desktop().keys.isDown(VK_CONTROL, true)) flags |= MK_CONTROL;
  return flags;
}

// Moves the cursor over the window's client point and posts the mouse message with
// the point the cursor reached.
void mouseMessage(HWND window, UINT message, int x, int y) {
  Window* w = desktop().find(window);
  if (!w) return;
  // Copied before the send below: the procedure may destroy the window, after which w must not be
  // used.
  RECT client = w->clientOnScreen();
  SetCursorPos(client.left + x, client.top + y);
  // Read back because a confinement may have held the cursor. With the client at (100, 50) and the
  // cursor held at (130, 90), the message carries (30, 40) whatever point was asked for.
  POINT at = desktop().cursor.position;
  desktop().send(window, WM_SETCURSOR, window, MAKELPARAM(static_cast<int>(HTCLIENT), message));
  host::os::postMessage({window, message, mouseFlags(), MAKELPARAM(at.x - client.left, at.y - client.top)});
}

// Alt (without Ctrl), and F10, turn key messages into system key messages.
bool isSystemKey(uint8_t vk) {
  // When Alt is released its state is already up here, so the test for VK_MENU itself is what
  // keeps that release a system key.
  bool alt = desktop().keys.isDown(VK_MENU, true);
  return vk == VK_MENU || vk == VK_F10 || (alt && !desktop().keys.isDown(VK_CONTROL, true));
}

}  // namespace

void mouseMove(HWND window, int x, int y) { mouseMessage(window, WM_MOUSEMOVE, x, y); }

void mouseButton(HWND window, MouseButton button, bool down, int x, int y) {
  WPARAM flag = button == MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
  // Updated before the message is built: a press carries its own MK_ flag, a release does not.
  desktop().cursor.buttons = down ? desktop().cursor.buttons | flag : desktop().cursor.buttons & ~flag;
  UINT message = button == MouseButton::Left ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                             : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
  mouseMessage(window, message, x, y);
}

void key(uint8_t vk, bool down) {
  uint8_t generic = genericKey(vk);
  // Must be read before press() overwrites it; it becomes bit 30. Releasing A, scan code 0x1E,
  // gives 0xC01E0001.
  bool wasDown = desktop().keys.isDown(vk, true);
  desktop().keys.press(vk, down, true);
  // The key state above changes even when no window has the focus to hear of it.
  if (!desktop().focus) return;
  bool system = isSystemKey(generic);
  KeyFacts facts = keyFacts(vk);
  uint32_t lParam = 1u | uint32_t(facts.scanCode) << 16 | (facts.extended ? 1u << 24 : 0u) |
                    (system && desktop().keys.isDown(VK_MENU, true) ? 1u << 29 : 0u) |
                    (wasDown ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
  UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // wParam carries the generic key, while the scan code and extended bit come from the sided one
  // and tell left from right.
  host::os::postMessage({desktop().focus, message, generic, static_cast<LPARAM>(lParam)});
}

void typeKey(uint8_t vk, bool shift) {
  if (shift) key(VK_SHIFT, true);
  key(vk, true);
  key(vk, false);
  if (shift) key(VK_SHIFT, false);
}

void text(std::u16string_view units) {
  if (!desktop().focus) return;
  for (char16_t unit : units) host::os::postMessage({desktop().focus, WM_CHAR, unit, 1});
}

void activate(bool active) { desktop().setActive(active); }

void resize(HWND window, int clientWidth, int clientHeight) {
  Window* w = desktop().find(window);
  if (!w) return;
  FrameInsets f = w->frame;
  RECT outer = {w->outer.left, w->outer.top, w->outer.left + f.left + clientWidth + f.right,
                w->outer.top + f.top + clientHeight + f.bottom};
  // The frame is not recalculated, so the client gets exactly the size asked for: frame 4, 23, 4,
  // 4 around 640x480 makes an outer size of 648x507.
  desktop().reshape(window, outer, ShowState::Normal, false);
}

void close(HWND window) {
  if (desktop().find(window)) host::os::postMessage({window, WM_CLOSE, 0, 0});
}

}  // namespace host::win::inject
