/*
 * Implements the cursor calls on the cursor state kept in the current Desktop. The setters write
 * that state, and changes of shape, show count or confinement are passed on through
 * Desktop::cursorChanged. Positions go through SetCursorPos, which applies the confinement, so
 * ClipCursor calls it as well.
 */
#include "host/win/cursor.h"

#include <algorithm>

#include "host/win/desktop.h"

namespace host::win {
namespace {

// Cursor handles: their resource id above a base far from window handles.
constexpr uintptr_t kCursorHandleBase = 0x7E000000;

Desktop::Cursor& cursor() { return Desktop::current().cursor; }

RECT screen() { return {0, 0, Desktop::current().width(), Desktop::current().height()}; }

}  // namespace

HCURSOR LoadCursorA(HINSTANCE, uintptr_t id) {
  bool known = id == IDC_ARROW ||
               std::find(kProgramCursorIds.begin(), kProgramCursorIds.end(), id) != kProgramCursorIds.end();
  // Id 116 gives 0x7E000074; an unknown id gives 0, which SetCursor would take as no cursor.
  return known ? kCursorHandleBase + id : 0;
}

HCURSOR SetCursor(HCURSOR shape) {
  Desktop::current().log("SetCursor %#lx", static_cast<unsigned long>(shape));
  HCURSOR previous = cursor().shape;
  // Setting the same shape again is logged but not passed on to the backend.
  if (previous != shape) {
    cursor().shape = shape;
    Desktop::current().cursorChanged();
  }
  return previous;
}

HCURSOR GetCursor() { return cursor().shape; }

int ShowCursor(BOOL show) {
  Desktop::current().log("ShowCursor %d", show);
  // The count is not bounded: after two hides it is -2, and two shows are needed before the cursor
  // is seen again.
  cursor().showCount += show ? 1 : -1;
  Desktop::current().cursorChanged();
  return cursor().showCount;
}

BOOL ClipCursor(const RECT* rect) {
  if (rect) {
    Desktop::current().log("ClipCursor %d %d %d %d", rect->left, rect->top, rect->right, rect->bottom);
    cursor().clip = *rect;
  } else {
    Desktop::current().log("ClipCursor none");
    cursor().clip.reset();
  }
  // Setting the present position again pulls the cursor into a new rectangle at once; with no
  // rectangle it changes nothing.
  SetCursorPos(cursor().position.x, cursor().position.y);
  Desktop::current().cursorChanged();
  return 1;
}

BOOL GetClipCursor(RECT* rect) {
  *rect = cursor().clip.value_or(screen());
  return 1;
}

BOOL GetCursorPos(POINT* point) {
  *point = cursor().position;
  return 1;
}

BOOL SetCursorPos(int x, int y) {
  cursor().position = {x, y};
  // Right and bottom are exclusive, so a clip from 130 to 131 allows only 130. The inner max keeps
  // the upper bound from falling below the lower one, which std::clamp requires.
  if (const std::optional<RECT>& c = cursor().clip) {
    // An empty confinement holds the cursor at its top-left corner.
    cursor().position = {std::clamp(x, c->left, std::max(c->left, c->right - 1)),
                         std::clamp(y, c->top, std::max(c->top, c->bottom - 1))};
  }
  return 1;
}

}  // namespace host::win
