/*
 * Tests the SDL backend against a real SDL window and context, and the scan code mapping by
 * itself. The fixture installs the backend, creates a visible window for it to mirror and empties
 * the message log. The tests then push made-up SDL events, run the pump and check which messages
 * the window procedure saw, or compare the SDL drawable with the desktop window's client area.
 */
#include "host/win/sdl/sdl_window.h"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/win/gl_surface.h"
#include "host/win/keyboard.h"
#include "host/win/win_test_support.h"

namespace host::win {
namespace {

using ::testing::Contains;
using ::testing::Field;

// Runs on SDL's offscreen driver unless another is chosen; skipped without video.
class SdlWindowTest : public test::DesktopTest {
protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already set in the environment. This has to precede the
    // first window, because the backend starts video once per process.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    DesktopTest::SetUp();
    // Installed before the window is created, so that the window gets mirrored.
    setWindowBackend(makeSdlWindowBackend());
    window = create(0, WS_SYSMENU | WS_VISIBLE, 0, 0, 320, 240);
    SetFocus(window);
    // Drops what creation and focus logged, so the tests can count exact messages.
    log().clear();
    if (!glSurface()) GTEST_SKIP() << "no SDL video driver with OpenGL 3.3: " << SDL_GetError();
  }

  void TearDown() override {
    // The base teardown runs while the SDL backend is still installed; the backend is removed
    // after it.
    DesktopTest::TearDown();
    setWindowBackend(nullptr);
  }

  // SDL copies the event, so a local one is enough. A failed assertion here returns from this
  // helper only, not from the test that called it.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  static void pushWindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    event.window.data1 = data1;
    event.window.data2 = data2;
    push(event);
  }

  HWND window = 0;
};

TEST_F(SdlWindowTest, ContextClearsAndSwaps) {
  GlSurface* surface = glSurface();
  ASSERT_TRUE(surface->makeCurrent());
  using ClearColor = void (*)(float, float, float, float);
  using Clear = void (*)(unsigned);
  using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
  // OpenGL functions are fetched through SDL, which needs the context made current above.
  auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
  auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
  ASSERT_TRUE(clearColor && clear && readPixels);
  int major = 0, minor = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  // Version 3.3 counts as 3 * 10 + 3 = 33; a driver may give a newer context than the one asked
  // for.
  EXPECT_GE(major * 10 + minor, 33);
  clearColor(0.2f, 0.4f, 0.6f, 1.0f);
  clear(0x4000);  // the colour buffer
  uint8_t pixel[4] = {};
  // Read before the swap, since the back buffer's content is undefined afterwards. The expected
  // bytes are the clear colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153, with 1
  // allowed for rounding.
  readPixels(1, 1, 1, 1, 0x1908, 0x1401, pixel);  // RGBA, unsigned bytes
  EXPECT_NEAR(pixel[0], 51, 1);
  EXPECT_NEAR(pixel[1], 102, 1);
  EXPECT_NEAR(pixel[2], 153, 1);
  surface->swap();
  int w = 0, h = 0;
  surface->drawableSize(w, h);
  EXPECT_EQ((RECT{0, 0, w, h}), client(window));
}

TEST_F(SdlWindowTest, EventsReachTheWindowProcedure) {
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_LEFT;
  button.button.x = 12;
  button.button.y = 34;
  push(button);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_G;
  push(key);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // The two UTF-8 bytes of U+00E9, so the text must pass through the UTF-16 conversion to arrive
  // as the single unit 0xE9.
  SDL_strlcpy(text.text.text, "\xC3\xA9", sizeof text.text.text);
  push(text);
  pump();
  ASSERT_EQ(seen(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(seen(WM_LBUTTONDOWN)[0].lParam, MAKELPARAM(12, 34));
  EXPECT_EQ(seen(WM_LBUTTONDOWN)[0].wParam, MK_LBUTTON);
  ASSERT_EQ(seen(WM_KEYDOWN).size(), 1u);
  EXPECT_EQ(seen(WM_KEYDOWN)[0].wParam, unsigned('G'));
  // A second WM_CHAR would mean that TranslateMessage had also made a character from the G key.
  ASSERT_EQ(seen(WM_CHAR).size(), 1u) << "characters come from the text, not the key";
  EXPECT_EQ(seen(WM_CHAR)[0].wParam, 0xE9u);
}

TEST_F(SdlWindowTest, ClosingTheWindowEndsThePump) {
  pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(pump());
  EXPECT_THAT(log(), Contains(Field(&test::Seen::id, WM_DESTROY)));
  // The surface is gone because the backend deleted its context when the window was destroyed.
  EXPECT_EQ(glSurface(), nullptr);
}

TEST_F(SdlWindowTest, DesktopResizeMirrorsAndUserResizeComesBack) {
  MoveWindow(window, 0, 0, 400, 300, 1);
  int w = 0, h = 0;
  glSurface()->drawableSize(w, h);
  EXPECT_EQ((RECT{0, 0, w, h}), client(window));
  EXPECT_LT(w, 400) << "the client inside the frame";
  // The event carries a client size, so the client area becomes exactly 500 by 350, whereas the
  // 400 by 300 given to MoveWindow includes the frame.
  pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 500, 350);
  pump();
  RECT c = client(window);
  EXPECT_EQ(c, (RECT{0, 0, 500, 350}));
}

TEST_F(SdlWindowTest, FocusChangesActivateTheProgram) {
  // Needed for the count below: a focus loss while already inactive would be ignored, leaving one
  // activation instead of two.
  ASSERT_TRUE(Desktop::current().appActive);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  pump();
  auto activations = seen(WM_ACTIVATEAPP);
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].wParam, 0u);
  EXPECT_EQ(activations[1].wParam, 1u);
}

TEST_F(SdlWindowTest, DisplayModesComeFromTheDisplay) {
  // The list may be empty, as with a display that reports no size; the loop then checks nothing
  // and only the surface is tested.
  for (const DisplayMode& m : desktopDisplayModes()) {
    EXPECT_GT(m.width, 0);
    EXPECT_GT(m.height, 0);
    EXPECT_GT(m.bitsPerPixel, 0);
  }
  EXPECT_NE(glSurface(), nullptr) << "the open window's video stays up";
}

// Needs neither video nor a window. Takes the ends of the computed ranges, the digit zero, two
// table entries and one key the layout lacks.
TEST(SdlKeysTest, ScanCodesToVirtualKeys) {
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_A), 'A');
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_0), '0');
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_9), '9');
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_F12), VK_F1 + 11);
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_KP_9), VK_NUMPAD0 + 9);
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_RSHIFT), VK_RSHIFT);
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_SLASH), VK_OEM_2);
  EXPECT_EQ(virtualKeyOf(SDL_SCANCODE_MUTE), 0);
}

}  // namespace
}  // namespace host::win
