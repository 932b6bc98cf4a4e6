#pragma once
#include <string_view>

#include "host/win/win_types.h"

// Input from outside the program, as the desktop would deliver it: tests call these
// directly, a desktop backend turns its events into them. Input messages are posted
// to the window's queue (mouse messages to the window given, keys and text to the
// focus window); activation and resizing change the desktop at once and send their
// messages. Called on the thread of the windows concerned, whose queue gets them.
namespace host::win::inject {

enum class MouseButton { Left, Right };

// Client coordinates of the window; the cursor follows (inside its confinement).
// Sends WM_SETCURSOR, then posts WM_MOUSEMOVE with the MK_ flags of the buttons and
// of Shift and Ctrl.
void mouseMove(HWND window, int x, int y);
void mouseButton(HWND window, MouseButton button, bool down, int x, int y);

// A key press or release: WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/WM_SYSKEYUP for Alt, F10
// and keys pressed while Alt without Ctrl is down) with the repeat count 1, the scan
// code, the extended bit, Alt in bit 29 and the previous and new state in bits 30-31.
void key(uint8_t vk, bool down);
// Presses and releases a key, holding Shift around it when asked.
void typeKey(uint8_t vk, bool shift);
// One WM_CHAR per UTF-16 unit, as characters arrive without an input-method manager.
void text(std::u16string_view units);

// The program becomes the active application or stops being it: WM_ACTIVATEAPP to
// each of its top-level windows.
void activate(bool active);
// The user gives the window this client size (the frame is kept).
void resize(HWND window, int clientWidth, int clientHeight);
// The user asks the window to close: WM_CLOSE is posted.
void close(HWND window);

}  // namespace host::win::inject
