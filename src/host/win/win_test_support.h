#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "host/win/cursor.h"
#include "host/win/desktop.h"
#include "host/win/window.h"
#include "platform/pump.h"

namespace host::win::test {

// One message as a window procedure saw it.
struct Seen {
  HWND window;
  UINT id;
  WPARAM wParam;
  LPARAM lParam;
};

// A fresh desktop with the class "TestWindow", whose procedure records every
// message, posts the quit message on WM_DESTROY as the engine's does and leaves the
// rest to DefWindowProcA.
class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    Desktop::current().reset();
    drain();
    log().clear();
    WNDCLASSA c;
    c.lpfnWndProc = recordingProc;
    c.hCursor = LoadCursorA(0, IDC_ARROW);
    c.lpszClassName = "TestWindow";
    ASSERT_NE(RegisterClassA(&c), 0);
  }

  void TearDown() override {
    Desktop::current().reset();
    drain();
    setCommandLine(nullptr);
  }

  static HWND create(uint32_t exStyle, uint32_t style, int x, int y, int width, int height) {
    return CreateWindowExA(exStyle, "TestWindow", "test", style, x, y, width, height);
  }

  // Removes, translates and dispatches waiting messages; true when the quit
  // message came.
  static bool pump() { return RLPumpMessages() != 0; }

  static std::vector<Seen>& log() {
    static std::vector<Seen> seen;
    return seen;
  }

  // The messages seen with this id, in order.
  static std::vector<Seen> seen(UINT id) {
    std::vector<Seen> result;
    for (const Seen& s : log()) {
      if (s.id == id) result.push_back(s);
    }
    return result;
  }

  static std::vector<UINT> ids() {
    std::vector<UINT> result;
    for (const Seen& s : log()) result.push_back(s.id);
    return result;
  }

  static RECT client(HWND window) {
    RECT r;
    EXPECT_TRUE(GetClientRect(window, &r));
    return r;
  }

  static RECT outer(HWND window) {
    RECT r;
    EXPECT_TRUE(GetWindowRect(window, &r));
    return r;
  }

private:
  static LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    log().push_back({window, message, wParam, lParam});
    if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  static void drain() {
    MSG message;
    while (host::os::takeMessage(message)) {
    }
  }
};

}  // namespace host::win::test
