/*
 * Checks the window calls against a fresh virtual desktop of 1920 by 1080, mostly through the
 * messages that the fixture's recording procedure logs. A typical test creates a window, clears
 * the log so that the creation messages do not count, makes one call and then compares the logged
 * messages and the rectangles. Expected frame sizes come from frameInsets or from the window
 * itself, so the tests hold no fixed border widths. Tests about closing also run the pump, which
 * reports the quit message that the procedure posts on WM_DESTROY.
 */
#include "host/win/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "host/win/inject.h"
#include "host/win/win_test_support.h"
#include "testsupport/test_support.h"

namespace host::win {
namespace {

using test::DesktopTest;
using ::testing::ElementsAre;

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

class WindowTest : public DesktopTest {
protected:
  // The device layer's windowed main window: made at (5, 5), then resized so that
  // its client area is the size wanted and placed at (0, 0) or centred.
  HWND openWindowed(int w, int h) {
    // Neither WS_POPUP nor WS_CHILD is given, so creation adds a caption, and without WS_VISIBLE
    // the window stays hidden until it has its final size.
    HWND window = create(WS_EX_APPWINDOW | WS_EX_OVERLAPPEDWINDOW,
                         WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 5, 5, w, h);
    RECT c = client(window);
    // The size wanted plus what the frame took: if an outer width of 800 leaves a client width of
    // 792, this gives 2 * 800 - 792 = 808.
    int outerWidth = 2 * w - width(c);
    int outerHeight = 2 * h - height(c);
    int x = 0, y = 0;
    if (strstr(GetCommandLineA(), "-center")) {
      RECT screen;
      GetClientRect(GetDesktopWindow(), &screen);
      x = (width(screen) - outerWidth) / 2;
      y = (height(screen) - outerHeight) / 2;
    }
    MoveWindow(window, x, y, outerWidth, outerHeight, 1);
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(window);
    return window;
  }
};

TEST_F(WindowTest, WindowedClientIsExactlyTheSizeWanted) {
  setCommandLine("CRVN");
  HWND window = openWindowed(800, 600);
  EXPECT_EQ(client(window), (RECT{0, 0, 800, 600}));
  RECT o = outer(window);
  EXPECT_EQ(o.left, 0);
  EXPECT_EQ(o.top, 0);
  EXPECT_GT(width(o), 800);
  EXPECT_GT(height(o), 600);
  EXPECT_EQ(GetFocus(), window);
}

TEST_F(WindowTest, CenterOnTheCommandLineCentresTheOuterRectangle) {
  setCommandLine("CRVN -window -center");
  HWND window = openWindowed(800, 600);
  RECT o = outer(window);
  EXPECT_EQ(o.left, (1920 - width(o)) / 2);
  EXPECT_EQ(o.top, (1080 - height(o)) / 2);
  EXPECT_EQ(client(window), (RECT{0, 0, 800, 600}));
}

TEST_F(WindowTest, FullScreenPopupHasNoFrame) {
  // A popup without border bits has no insets, so the client area fills the outer rectangle.
  HWND window = create(WS_EX_APPWINDOW | WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768);
  EXPECT_EQ(client(window), (RECT{0, 0, 1024, 768}));
  EXPECT_EQ(outer(window), (RECT{0, 0, 1024, 768}));
}

TEST_F(WindowTest, NewStyleTakesEffectWhenTheFrameChanges) {
  HWND window = create(WS_EX_APPWINDOW | WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768);
  // The new style holds both WS_CAPTION bits and keeps WS_POPUP and WS_VISIBLE. The answer is the
  // style it replaces.
  EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, 0x90CB0000), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(client(window), (RECT{0, 0, 1024, 768})) << "not before the frame change";
  log().clear();
  // The zeros are ignored because of SWP_NOSIZE and SWP_NOMOVE. The outer rectangle stays, the new
  // frame is cut out of the client area, and that change of client size is what sends WM_SIZE.
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_FRAMECHANGED);
  FrameInsets f = frameInsets(0x90CB0000, 0);
  EXPECT_GT(f.top, f.bottom) << "a caption";
  RECT c = client(window);
  EXPECT_EQ(width(c), 1024 - f.left - f.right);
  EXPECT_EQ(height(c), 768 - f.top - f.bottom);
  EXPECT_EQ(outer(window), (RECT{0, 0, 1024, 768}));
  ASSERT_EQ(seen(WM_SIZE).size(), 1u);
  EXPECT_EQ(seen(WM_SIZE)[0].lParam, MAKELPARAM(width(c), height(c)));
  EXPECT_EQ(Desktop::current().find(window)->exStyle & WS_EX_TOPMOST, 0u);
}

TEST_F(WindowTest, CreationSendsCreateSizeShowAndActivates) {
  HWND window = create(0, WS_POPUP | WS_VISIBLE, 10, 20, 300, 200);
  ASSERT_NE(window, 0u);
  // The order is part of the contract: WM_SIZE comes before the window is announced, and
  // activation comes last because this is the first window shown.
  EXPECT_THAT(ids(), ElementsAre(WM_CREATE, WM_SIZE, WM_SHOWWINDOW, WM_ACTIVATEAPP));
  EXPECT_EQ(seen(WM_SIZE)[0].lParam, MAKELPARAM(300, 200));
  EXPECT_EQ(seen(WM_SHOWWINDOW)[0].wParam, 1u);
  EXPECT_EQ(seen(WM_ACTIVATEAPP)[0].wParam, 1u);

  log().clear();
  create(0, WS_POPUP, 0, 0, 50, 50);
  EXPECT_THAT(ids(), ElementsAre(WM_CREATE, WM_SIZE)) << "hidden: no show, already active";
}

TEST_F(WindowTest, SizeAndVisibilityMessagesArriveDuringTheCall) {
  HWND window = create(0, WS_POPUP, 0, 0, 640, 480);
  log().clear();
  MoveWindow(window, 0, 0, 800, 600, 1);
  ASSERT_EQ(seen(WM_SIZE).size(), 1u);
  EXPECT_EQ(seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
  EXPECT_EQ(seen(WM_SIZE)[0].lParam, MAKELPARAM(800, 600));
  // The size is the same as before, so the count of WM_SIZE must stay at 1 although the frame is
  // worked out again.
  MoveWindow(window, 30, 40, 800, 600, 1);
  EXPECT_EQ(seen(WM_SIZE).size(), 1u) << "a move alone changes no size";

  EXPECT_EQ(ShowWindow(window, SW_SHOW), 0);
  EXPECT_EQ(ShowWindow(window, SW_HIDE), 1);
  ASSERT_EQ(seen(WM_SHOWWINDOW).size(), 2u);
  // Entry 0 is the show, entry 1 the hide, whose wParam is 0.
  EXPECT_EQ(seen(WM_SHOWWINDOW)[1].wParam, 0u);
  EXPECT_EQ(ShowWindow(window, SW_HIDE), 0);
  EXPECT_EQ(seen(WM_SHOWWINDOW).size(), 2u) << "hiding a hidden window sends nothing";
}

TEST_F(WindowTest, DestroyingTheMainWindowEndsThePump) {
  HWND window = create(0, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(ids().back(), WM_DESTROY);
  EXPECT_FALSE(IsWindow(window));
  // DestroyWindow itself posts no quit; the recording procedure does so on WM_DESTROY, and the
  // pump finds it.
  EXPECT_TRUE(pump());
}

TEST_F(WindowTest, CloseRequestDestroysThroughTheDefaultProcedure) {
  HWND window = create(0, WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  inject::close(window);
  // The recording procedure passes WM_CLOSE on to DefWindowProcA, which destroys the window; the
  // WM_DESTROY this sends then posts the quit.
  EXPECT_TRUE(pump());
  EXPECT_THAT(seen(WM_CLOSE), ::testing::SizeIs(1));
  EXPECT_THAT(seen(WM_DESTROY), ::testing::SizeIs(1));
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, MessageToADestroyedWindowIsDroppedWithADebugLine) {
  crvn::test::MessageCapture capture;
  HWND first = create(0, WS_POPUP, 0, 0, 64, 64);
  // Queued while the window lives and dispatched after it is gone. The second window is there to
  // show that the message does not reach it instead.
  ASSERT_TRUE(PostMessageW(first, WM_PAINT, 0, 0));
  DestroyWindow(first);
  HWND second = create(0, WS_POPUP, 0, 0, 64, 64);
  EXPECT_NE(second, first) << "handles are not given out again";
  log().clear();
  EXPECT_TRUE(pump()) << "the quit of the destroy";
  EXPECT_TRUE(log().empty());
  ASSERT_EQ(capture.channelTexts.size(), 1u);
  EXPECT_THAT(capture.channelTexts[0].text, ::testing::HasSubstr("dropped"));
  // Comes after the count of debug lines, since a refused post writes one of its own.
  EXPECT_FALSE(PostMessageW(first, WM_PAINT, 0, 0));
}

TEST_F(WindowTest, SystemCommandDefaults) {
  HWND window = create(0, WS_SYSMENU | WS_VISIBLE, 100, 100, 400, 300);
  RECT before = client(window);
  log().clear();
  // DefWindowProcA is called directly, so WM_SYSCOMMAND itself is not logged and the log shows
  // only what the default handling sends.
  for (WPARAM command : {SC_KEYMENU, SC_SCREENSAVE, SC_MONITORPOWER, SC_SIZE, SC_MOVE}) {
    EXPECT_EQ(DefWindowProcA(window, WM_SYSCOMMAND, command, 0), 0);
  }
  EXPECT_TRUE(log().empty());

  DefWindowProcA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_EQ(seen(WM_SIZE).size(), 1u);
  EXPECT_EQ(seen(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
  EXPECT_EQ(seen(WM_SIZE)[0].lParam, 0);
  EXPECT_EQ(client(window), (RECT{0, 0, 0, 0}));

  // Goes back to the rectangle saved when the window was minimized.
  DefWindowProcA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(client(window), before);

  DefWindowProcA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(seen(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
  FrameInsets f = Desktop::current().find(window)->frame;
  // The maximized frame starts f.bottom above the screen, so only f.top - f.bottom of it takes
  // height from the client area: insets of 23 and 4 leave 1080 - 19 = 1061.
  EXPECT_EQ(client(window), (RECT{0, 0, 1920, 1080 - (f.top - f.bottom)})) << "all but the caption";

  DefWindowProcA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, HitTestFindsClientCaptionAndOutside) {
  HWND window = create(0, WS_SYSMENU | WS_VISIBLE, 100, 100, 400, 300);
  RECT c = Desktop::current().find(window)->clientOnScreen();
  auto hit = [&](int x, int y) { return DefWindowProcA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  EXPECT_EQ(hit(c.left, c.top), HTCLIENT);
  // right and bottom are exclusive, so this is the last pixel inside.
  EXPECT_EQ(hit(c.right - 1, c.bottom - 1), HTCLIENT);
  EXPECT_EQ(hit(c.left + 10, c.top - 5), HTCAPTION);
  // The outer rectangle is {100, 100, 500, 400}: this point is in its first column and last row,
  // and x 99 below is just outside.
  EXPECT_EQ(hit(100, 399), HTBORDER);
  EXPECT_EQ(hit(99, 150), HTNOWHERE);
  EXPECT_EQ(hit(-5, -5), HTNOWHERE) << "signed words";
}

TEST_F(WindowTest, ClassesAndTheCallLog) {
  WNDCLASSA c;
  c.lpfnWndProc = DefWindowProcA;
  c.hIcon = LoadIconA(0, kProgramIconId);
  c.hbrBackground = GetStockObject(BLACK_BRUSH);
  c.lpszClassName = "testwindow";
  EXPECT_EQ(RegisterClassA(&c), 0) << "class names ignore case";
  c.lpszClassName = "HALVORN";
  EXPECT_NE(RegisterClassA(&c), 0);
  EXPECT_NE(c.hIcon, 0u);
  EXPECT_NE(c.hbrBackground, 0u);
  c.lpfnWndProc = nullptr;
  c.lpszClassName = "Other";
  EXPECT_EQ(RegisterClassA(&c), 0);
  EXPECT_EQ(CreateWindowExA(0, "Missing", "", WS_POPUP, 0, 0, 1, 1), 0u);

  // Switched on only here, so the registrations above do not appear in the list compared below.
  Desktop::current().enableLog(true);
  HWND window = CreateWindowExA(0, "halvorn", "title", WS_POPUP, 1, 2, 3, 4);
  ASSERT_NE(window, 0u);
  ShowWindow(window, SW_SHOW);
  // The class name is logged as the caller wrote it, not as it was registered, and %#x prints zero
  // as a bare 0.
  EXPECT_THAT(Desktop::current().calls(),
              ElementsAre("CreateWindowExA 0 halvorn 0x80000000 1 2 3 4",
                          "ShowWindow 0x" + (std::stringstream() << std::hex << window).str() + " 5"));
}

TEST_F(WindowTest, DesktopSizeAndCommandLine) {
  Desktop::current().reset(800, 600);
  EXPECT_EQ(client(GetDesktopWindow()), (RECT{0, 0, 800, 600}));
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
  setCommandLine(nullptr);
  EXPECT_THAT(GetCommandLineA(), ::testing::HasSubstr("crvn_host_win_tests"));
  setCommandLine("x -center");
  EXPECT_STREQ(GetCommandLineA(), "x -center");
}

TEST_F(WindowTest, ActivationGoesToEveryTopLevelWindow) {
  HWND a = create(0, WS_POPUP, 0, 0, 10, 10);
  HWND b = create(0, WS_POPUP, 0, 0, 10, 10);
  log().clear();
  // Both windows are hidden, so visibility plays no part; the messages are expected in order of
  // creation.
  inject::activate(false);
  EXPECT_FALSE(Desktop::current().appActive);
  ASSERT_EQ(seen(WM_ACTIVATEAPP).size(), 2u);
  EXPECT_EQ(seen(WM_ACTIVATEAPP)[0].window, a);
  EXPECT_EQ(seen(WM_ACTIVATEAPP)[1].window, b);
  EXPECT_EQ(seen(WM_ACTIVATEAPP)[1].wParam, 0u);
}

TEST_F(WindowTest, UserResizeKeepsTheFrame) {
  HWND window = create(0, WS_SYSMENU | WS_VISIBLE, 0, 0, 400, 300);
  log().clear();
  // The size given is that of the client area; the outer rectangle grows by the frame.
  inject::resize(window, 1000, 700);
  EXPECT_EQ(client(window), (RECT{0, 0, 1000, 700}));
  ASSERT_EQ(seen(WM_SIZE).size(), 1u);
  EXPECT_EQ(seen(WM_SIZE)[0].lParam, MAKELPARAM(1000, 700));
}

}  // namespace
}  // namespace host::win
