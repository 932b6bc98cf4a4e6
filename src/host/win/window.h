#pragma once
#include "host/win/win_types.h"

// Window classes, windows and their messages on the virtual desktop (desktop.h).
// Windows belong to the thread that made them; every call here is made on that
// thread. Size, visibility and activation changes send their messages to the
// window procedure before the call returns.
namespace host::win {

// 0 when the class text or the procedure is missing or the class exists already.
ATOM RegisterClassA(const WNDCLASSA* windowClass);

// Sends WM_CREATE (an answer of -1 destroys the window again and gives 0), WM_SIZE
// and, for a visible window, WM_SHOWWINDOW. A top-level window that is not a popup
// gets a caption. 0 for an unknown class.
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                     int x, int y, int width, int height);
// Sends WM_DESTROY; the handle is dead afterwards (messages to it are dropped).
BOOL DestroyWindow(HWND window);

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Honours HWND_TOPMOST/HWND_NOTOPMOST and SWP_NOSIZE, SWP_NOMOVE, SWP_NOZORDER;
// SWP_FRAMECHANGED recomputes the frame from the present style.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// GWL_STYLE only; the frame follows at the next SWP_FRAMECHANGED or size change.
// Answers the previous style (0 for another index or an unknown window).
intptr_t SetWindowLongA(HWND window, int index, intptr_t value);
intptr_t GetWindowLongA(HWND window, int index);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
// Answers the window that had the focus.
HWND SetFocus(HWND window);
HWND GetFocus();

BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL IsWindow(HWND window);
// The desktop itself: its client rectangle is the screen.
HWND GetDesktopWindow();

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once; 0 for a dead window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues for the window's thread, which must be the caller; 0 when refused.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Makes the character messages of key messages (the keyboard layout, keyboard.h).
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window; a message to a dead window is
// dropped with a debug line.
LRESULT DispatchMessageA(const MSG* message);

// The program's icon (kProgramIconId) and the stock objects the window class uses.
HICON LoadIconA(HINSTANCE instance, uintptr_t id);
HBRUSH GetStockObject(int object);

// The program's own command line as it was started: its name and arguments joined
// by blanks (quoted where they hold blanks).
const char* GetCommandLineA();
// Replaces it (tests); nullptr returns to the program's own.
void setCommandLine(const char* line);

}  // namespace host::win
