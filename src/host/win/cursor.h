#pragma once
#include <array>

#include "host/win/win_types.h"

// The mouse cursor of the virtual desktop: its shape, its show count, its position
// on the screen and the rectangle it is confined to.
namespace host::win {

// The program's own cursors (its resources) by id; 122 is not one of them.
constexpr std::array<uintptr_t, 10> kProgramCursorIds = {116, 117, 118, 119, 120,
                                                         121, 123, 124, 125, 126};

// A program cursor by id, or the system arrow (IDC_ARROW); 0 for any other id.
// The program has one module, so the instance is not looked at.
HCURSOR LoadCursorA(HINSTANCE instance, uintptr_t id);
// Answers the previous shape; 0 shows no cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Raises or lowers the show count and answers it; the cursor shows while it is >= 0.
int ShowCursor(BOOL show);
// Confines the cursor to the rectangle (right and bottom outside it), or frees it.
BOOL ClipCursor(const RECT* rect);
// The confining rectangle, or the whole screen when the cursor is free.
BOOL GetClipCursor(RECT* rect);
BOOL GetCursorPos(POINT* point);
// Moves the cursor in screen coordinates, kept inside the confining rectangle. The
// screen's own edges do not stop it: a second screen may lie beyond them.
BOOL SetCursorPos(int x, int y);

}  // namespace host::win
