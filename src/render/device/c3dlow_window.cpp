/*
 * Creates the main window and turns its messages into the state the renderer and the game read.
 * WndProc is a plain callback, so it forwards to the one instance, whose windowMessage lets
 * services_ take a message before anything else acts on it. Size, show and activation messages
 * refresh clientRect, and mouse messages divide by it, so a handler that changes the size must
 * keep that rectangle current. What is not answered here ends in DefWindowProcA.
 */
#include <cstring>

#include "host/win/cursor.h"
#include "host/win/window.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"

// The main window, its procedure and the cursors.
using namespace host::win;

namespace {
constexpr uint32_t kWindowedExStyle = WS_EX_APPWINDOW | WS_EX_OVERLAPPEDWINDOW;
constexpr uint32_t kWindowedStyle = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr UINT kPaintLikeMessage = 0x464;
}  // namespace

void C3DLow::CreateWindowMain() {
  WNDCLASSA c;
  c.style = 0;
  c.lpfnWndProc = WndProc;
  c.hIcon = LoadIconA(0, kProgramIconId);
  c.hCursor = LoadCursorA(0, IDC_ARROW);
  c.hbrBackground = GetStockObject(BLACK_BRUSH);
  c.lpszMenuName = "";
  c.lpszClassName = windowClassName();
  RegisterClassA(&c);
  if (windowed) {
    // CreateWindowExA takes the outer size, so the frame eats into the client area until
    // fitClientArea enlarges the window.
    mainWindow_ = CreateWindowExA(kWindowedExStyle, windowClassName(), windowTitle(),
                                  kWindowedStyle, 5, 5, width, height);
    // A substring search: an argument such as -centerx centres the window too.
    fitClientArea(std::strstr(GetCommandLineA(), "-center") != nullptr);
  } else {
    mainWindow_ = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_TOPMOST, windowClassName(),
                                  windowTitle(), WS_POPUP | WS_VISIBLE, 0, 0, width, height);
  }
  ShowWindow(mainWindow_, SW_SHOWNORMAL);
  SetFocus(mainWindow_);
  if (!windowed) SetWindowLongA(mainWindow_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
}

// The window's outer size is chosen so that its client area is width x height;
// centred on the desktop or at (0, 0).
void C3DLow::fitClientArea(bool centre) {
  RECT client;
  GetClientRect(mainWindow_, &client);
  // The window was just made width wide outside, so the frame takes width - client.right, and
  // adding that to width gives this. With width 800 and a client 784 wide: 1600 - 784 = 816.
  int outerWidth = 2 * width - client.right;
  int outerHeight = 2 * height - client.bottom;
  int x = 0;
  int y = 0;
  if (centre) {
    RECT desktop;
    GetClientRect(GetDesktopWindow(), &desktop);
    x = (desktop.right - outerWidth) / 2;
    y = (desktop.bottom - outerHeight) / 2;
  }
  MoveWindow(mainWindow_, x, y, outerWidth, outerHeight, 1);
}

intptr_t C3DLow::WndProc(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return instance().windowMessage(window, message, wParam, lParam);
}

// Full screen the mode itself is the client area; windowed, a failed GetClientRect leaves the last
// rectangle in place.
void C3DLow::refreshClientRect(uintptr_t window) {
  if (!windowed) {
    clientRect = {0, 0, width, height};
    return;
  }
  RECT r;
  if (GetClientRect(window, &r)) clientRect = {r.left, r.top, r.right, r.bottom};
}

intptr_t C3DLow::windowMessage(uintptr_t window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  // A message taken here changes no state below and does not reach DefWindowProcA.
  if (services_->onWindowMessage(window, message, wParam, lParam)) return 1;
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      refreshClientRect(window);
      // A minimised window reports an empty client area, which must not go out as a video mode.
      if (clientRect.right - clientRect.left != 0 && clientRect.bottom - clientRect.top != 0) {
        services_->videoModeChanged(clientRect.right - clientRect.left,
                                    clientRect.bottom - clientRect.top, bitsPerPixel, windowed,
                                    multisample, 1);
      }
      break;
    // Named here to keep them out of the default branch, which hands messages to the IME.
    case WM_PAINT:
    case kPaintLikeMessage:
      break;
    case WM_SHOWWINDOW:
      refreshClientRect(window);
      break;
    case WM_ACTIVATEAPP:
      appActive = static_cast<int32_t>(wParam);
      refreshClientRect(window);
      break;
    case WM_SETCURSOR:
      SetCursor(systemCursor ? currentCursor : 0);
      // Answering 1 stops DefWindowProcA from putting the class arrow back.
      return 1;
    case WM_NCHITTEST:
      if (!windowed) return HTCLIENT;
      break;
    case WM_SYSCOMMAND:
      return systemCommand(window, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (appActive) mouseMessage(static_cast<uint32_t>(wParam), lParam);
      break;
    default:
      services_->onImeMessage(window, message, wParam, lParam);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Full screen, the user cannot size, move or iconify the window, nor open the system
// menu or let the screen saver or power-off start.
intptr_t C3DLow::systemCommand(uintptr_t window, uintptr_t wParam, intptr_t lParam) {
  // Windows uses the low four bits of wParam itself, so 0xF022 must still count as SC_MINIMIZE
  // (0xF020).
  switch (wParam & 0xFFF0) {
    case SC_SIZE:
    case SC_MOVE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
      if (!windowed) {
        clientRect = {0, 0, width, height};
        return 1;
      }
      refreshClientRect(window);
      break;
    // These three are dropped windowed as well, as this case does not look at `windowed`.
    case SC_KEYMENU:
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, WM_SYSCOMMAND, wParam, lParam);
}

// Coordinates are signed words (a drag past the left edge gives -1); the normalised
// position needs a client area to divide by (a minimised window has none).
void C3DLow::mouseMessage(uint32_t wParam, intptr_t lParam) {
  int x = GET_X_LPARAM(lParam);
  int y = GET_Y_LPARAM(lParam);
  int clientWidth = clientRect.right - clientRect.left;
  int clientHeight = clientRect.bottom - clientRect.top;
  if (clientWidth != 0 && clientHeight != 0) {
    // Maps 0..clientWidth to -1..1: x = 400 of 800 gives 0. Points outside the client area go
    // beyond that range.
    mouseX = static_cast<float>(x) / static_cast<float>(clientWidth) * 2.0f - 1.0f;
    mouseY = static_cast<float>(y) / static_cast<float>(clientHeight) * 2.0f - 1.0f;
  }
  mousePixelX = x;
  mousePixelY = y;
  // The low word takes the button flags of this message and the high word is kept: 0x30000 with
  // wParam 1 becomes 0x30001.
  mouseButtons = static_cast<int32_t>((static_cast<uint32_t>(mouseButtons) & 0xFFFF0000u) | wParam);
}

void C3DLow::SelectCursor(int index) {
  currentCursor = cursors[index >= 0 && index < kCursorCount ? index : 0];
  SetCursor(systemCursor ? currentCursor : 0);
}

void C3DLow::LockCursor() {
  POINT p;
  GetCursorPos(&p);
  // The right and bottom edges are exclusive, so this one-pixel rectangle pins the cursor where it
  // is.
  RECT r{p.x, p.y, p.x + 1, p.y + 1};
  ClipCursor(&r);
  cursorLocked = 1;
}

void C3DLow::UnlockCursor() {
  cursorLocked = 0;
  ClipCursor(nullptr);
}

// ShowCursor steps a display counter and returns its new value, so shows and hides have to
// balance.
int C3DLow::ShowSystemCursor() { return ShowCursor(1); }
int C3DLow::HideSystemCursor() { return ShowCursor(0); }
