/*
 * Drives the window procedure with messages and checks the window, the client rectangle, the mouse
 * and cursor state and the calls to the services that result. Each test first calls create, which
 * makes the device and its window. After that, send calls the procedure directly, so its effects
 * can be checked on the next line, while inject acts as the desktop would. RecordingServices takes
 * the place of the device's services where a test needs to see what was handed on.
 */
#include "host/win/cursor.h"
#include "host/win/inject.h"
#include "platform/pump.h"
#include "render/device/c3dlow_fixture.h"

namespace c3dlow::test {
namespace {

using namespace host::win;

// Services that record what the window procedure hands them; the GUI takes the
// messages listed in `consumed`.
struct RecordingServices : DeviceServices {
  struct ModeChange {
    int width, height, bits, windowed, multisample, keepWindow;
  };
  void videoModeChanged(int w, int h, int bits, int win, int ms, int keep) override {
    modeChanges.push_back({w, h, bits, win, ms, keep});
    // The base version still runs after the recording, so the device reacts to the change as usual
    // and a test can check the reset it asks for.
    DeviceServices::videoModeChanged(w, h, bits, win, ms, keep);
  }
  intptr_t onWindowMessage(uintptr_t, uint32_t message, uintptr_t, intptr_t) override {
    return message == consumed;
  }
  void onImeMessage(uintptr_t, uint32_t message, uintptr_t, intptr_t) override {
    imeMessages.push_back(message);
  }
  // At 0 no message sent by these tests matches, so all of them go on to the window procedure's
  // own cases.
  UINT consumed = 0;
  std::vector<ModeChange> modeChanges;
  std::vector<UINT> imeMessages;
};

class C3DLowWindowTest : public C3DLowTest {
protected:
  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
    return SendMessageW(low->mainWindow(), message, wParam, lParam);
  }
  RECT outer() {
    RECT r;
    EXPECT_TRUE(GetWindowRect(low->mainWindow(), &r));
    return r;
  }
};

TEST_F(C3DLowWindowTest, WindowedClientIsTheModeAtTheCornerOrCentred) {
  struct Case {
    const char* commandLine;
    bool centred;
  } cases[] = {{"crvn", false}, {"crvn -window -center", true}, {"crvn -centerx", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    Desktop::current().reset();
    // Has to come before create, since the window looks for -center while it is being made.
    setCommandLine(c.commandLine);
    create(800, 600, 32, 1);
    EXPECT_EQ(client(), (RECT{0, 0, 800, 600}));
    RECT o = outer();
    int w = o.right - o.left;
    int h = o.bottom - o.top;
    // An outer width above 800 shows that the frame was added around the client area and not taken
    // out of it.
    EXPECT_GT(w, 800);
    if (c.centred) {
      EXPECT_EQ(o.left, (Desktop::kDefaultWidth - w) / 2);
      EXPECT_EQ(o.top, (Desktop::kDefaultHeight - h) / 2);
    } else {
      EXPECT_EQ(o.left, 0);
      EXPECT_EQ(o.top, 0);
    }
    // The bits are WS_SYSMENU (0x80000), WS_MINIMIZEBOX (0x20000) and WS_MAXIMIZEBOX (0x10000).
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(low->mainWindow(), GWL_STYLE)) & 0xB0000u,
              0xB0000u);
    EXPECT_TRUE(Desktop::current().find(low->mainWindow())->visible());
    EXPECT_EQ(GetFocus(), low->mainWindow());
    EXPECT_EQ(low->appActive, 1);
  }
}

TEST_F(C3DLowWindowTest, FullScreenIsATopmostPopupOverTheMode) {
  create(1024, 768, 32, 0);
  EXPECT_EQ(outer(), (RECT{0, 0, 1024, 768}));
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(low->mainWindow(), GWL_STYLE)),
            WS_POPUP | WS_VISIBLE);
  EXPECT_TRUE(Desktop::current().find(low->mainWindow())->exStyle & WS_EX_TOPMOST);
  EXPECT_EQ(send(WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);
}

TEST_F(C3DLowWindowTest, FullScreenSwallowsSystemCommands) {
  create(1024, 768, 32, 0);
  // The last case sets one of the four low bits Windows keeps for itself; it must be answered like
  // plain SC_MINIMIZE.
  struct Case {
    WPARAM command;
    LRESULT answer;
  } cases[] = {{SC_KEYMENU, 0},  {SC_SCREENSAVE, 0}, {SC_MONITORPOWER, 0}, {SC_SIZE, 1},
               {SC_MOVE, 1},     {SC_MINIMIZE, 1},   {SC_MAXIMIZE, 1},     {SC_MINIMIZE | 2, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(send(WM_SYSCOMMAND, c.command), c.answer) << std::hex << c.command;
    // The answer alone could hide a command that was carried out as well, so the rectangle and
    // show state are checked after every command.
    EXPECT_EQ(outer(), (RECT{0, 0, 1024, 768}));
    EXPECT_EQ(Desktop::current().find(low->mainWindow())->show, ShowState::Normal);
  }
  EXPECT_EQ(low->clientRect.right, 1024);
  EXPECT_EQ(low->clientRect.bottom, 768);
}

TEST_F(C3DLowWindowTest, WindowedSystemCommandsReachTheWindow) {
  create(800, 600, 32, 1);
  EXPECT_EQ(send(WM_SYSCOMMAND, SC_KEYMENU), 0);
  send(WM_SYSCOMMAND, SC_MINIMIZE);
  EXPECT_EQ(Desktop::current().find(low->mainWindow())->show, ShowState::Minimized);
  // Minimising empties the client area, and the device's rectangle follows it.
  EXPECT_EQ(low->clientRect.right, 0);
  // Over the caption the desktop answers, not the layer.
  ShowWindow(low->mainWindow(), SW_RESTORE);
  RECT o = outer();
  // WM_NCHITTEST carries screen coordinates, hence the offsets from the outer rectangle.
  EXPECT_EQ(send(WM_NCHITTEST, 0, MAKELPARAM(o.left + 40, o.top + 8)), HTCAPTION);
}

TEST_F(C3DLowWindowTest, MousePositionsAreSignedAndNormalisedByTheClientArea) {
  create(800, 600, 32, 1);
  // Seeds the high word, which the mouse messages must leave alone.
  low->mouseButtons = 0x30000;
  struct Case {
    int x, y;
    float mouseX, mouseY;
  } cases[] = {
      {0, 0, -1.0f, -1.0f},
      {799, 599, 799.0f / 800 * 2 - 1, 599.0f / 600 * 2 - 1},
      {-1, 5, -1.0f / 800 * 2 - 1, 5.0f / 600 * 2 - 1},
      {803, -2, 803.0f / 800 * 2 - 1, -2.0f / 600 * 2 - 1},
  };
  for (const Case& c : cases) {
    // MAKELPARAM keeps 16 bits of each coordinate, so -1 travels as 0xFFFF and has to come back as
    // -1.
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    EXPECT_FLOAT_EQ(low->mouseX, c.mouseX) << c.x;
    EXPECT_FLOAT_EQ(low->mouseY, c.mouseY) << c.y;
    EXPECT_EQ(low->mousePixelX, c.x);
    EXPECT_EQ(low->mousePixelY, c.y);
  }
  EXPECT_EQ(low->mouseButtons, 0x30001);
  send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(400, 300));
  EXPECT_EQ(low->mouseButtons, 0x30002);
  // 400 / 800 * 2 - 1 = 0, and 300 / 600 * 2 - 1 = 0 for the other axis.
  EXPECT_FLOAT_EQ(low->mouseX, 0.0f);

  // A minimised window has no client area to divide by.
  ShowWindow(low->mainWindow(), SW_MINIMIZE);
  send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
  // The zeros are those of the message at (400, 300): with an empty client area the normalised
  // position is left as it was.
  EXPECT_FLOAT_EQ(low->mouseX, 0.0f);
  EXPECT_FLOAT_EQ(low->mouseY, 0.0f);
}

TEST_F(C3DLowWindowTest, MouseMessagesWhileInactiveChangeNothing) {
  create(800, 600, 32, 1);
  inject::activate(false);
  EXPECT_EQ(low->appActive, 0);
  send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
  EXPECT_EQ(low->mousePixelX, 0);
  EXPECT_EQ(low->mouseButtons, 0);
  EXPECT_FLOAT_EQ(low->mouseX, 0.0f);
  inject::activate(true);
  // Through the queue, as the desktop delivers it.
  inject::mouseMove(low->mainWindow(), 10, 20);
  RLPumpMessages();
  EXPECT_EQ(low->mousePixelX, 10);
  EXPECT_EQ(low->mousePixelY, 20);
}

TEST_F(C3DLowWindowTest, CursorTableAndTheSetCursorMessage) {
  create(800, 600, 32, 1);
  // Both 12 and -1 lie outside the table and fall back to its first entry.
  low->SelectCursor(12);
  EXPECT_EQ(low->currentCursor, low->cursors[0]);
  low->SelectCursor(-1);
  EXPECT_EQ(low->currentCursor, low->cursors[0]);
  // Without the system cursor the game draws its own and Windows shows none.
  low->SelectCursor(3);
  EXPECT_EQ(low->currentCursor, low->cursors[3]);
  EXPECT_EQ(GetCursor(), 0u);
  low->systemCursor = 1;
  // Setting systemCursor shows nothing by itself; the next WM_SETCURSOR applies it.
  EXPECT_EQ(send(WM_SETCURSOR, low->mainWindow(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(GetCursor(), low->cursors[3]);
  low->systemCursor = 0;
  send(WM_SETCURSOR, low->mainWindow(), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), 0u);

  SetCursorPos(300, 200);
  low->LockCursor();
  EXPECT_EQ(low->cursorLocked, 1);
  RECT clip;
  GetClipCursor(&clip);
  EXPECT_EQ(clip, (RECT{300, 200, 301, 201}));
  low->UnlockCursor();
  EXPECT_EQ(low->cursorLocked, 0);
  GetClipCursor(&clip);
  // Releasing the clip gives the whole desktop back.
  EXPECT_EQ(clip, (RECT{0, 0, Desktop::kDefaultWidth, Desktop::kDefaultHeight}));
  int shown = low->ShowSystemCursor();
  EXPECT_EQ(low->HideSystemCursor(), shown - 1);
}

TEST_F(C3DLowWindowTest, TheGuiSeesEveryMessageFirstAndTheImeWhatIsLeft) {
  create(800, 600, 32, 1);
  RecordingServices services;
  low->setServices(&services);
  services.consumed = WM_SYSCOMMAND;
  // The window's own handling would answer SC_KEYMENU with 0, so the 1 shows that the services
  // came first.
  EXPECT_EQ(send(WM_SYSCOMMAND, SC_KEYMENU), 1);
  send(WM_KEYDOWN, 'A');
  send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  send(WM_CHAR, 'a');
  // The mouse move has a case of its own, and the system command was consumed, so neither is in
  // the list.
  EXPECT_EQ(services.imeMessages, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));

  // A new client size goes to the renderer with the keep-window flag.
  inject::resize(low->mainWindow(), 640, 400);
  ASSERT_EQ(services.modeChanges.size(), 1u);
  const auto& change = services.modeChanges[0];
  EXPECT_EQ(change.width, 640);
  EXPECT_EQ(change.height, 400);
  EXPECT_EQ(change.bits, 32);
  EXPECT_EQ(change.windowed, 1);
  EXPECT_EQ(change.keepWindow, 1);
  // With the keep-window flag the new size asks for a reset without a pending mode change.
  EXPECT_EQ(low->resetPending, 1);
  EXPECT_EQ(low->modeChangePending, 0);
  // The recorder lives on this test's stack, so the device must let go of it before the test
  // returns.
  low->setServices(nullptr);
}

TEST_F(C3DLowWindowTest, DestroyingTheWindowPostsTheQuitMessage) {
  create(800, 600, 32, 1);
  // Empties the queue first, so that the quit seen below can come from DestroyWindow alone.
  drain();
  DestroyWindow(low->mainWindow());
  EXPECT_TRUE(drain());
}

}  // namespace
}  // namespace c3dlow::test
