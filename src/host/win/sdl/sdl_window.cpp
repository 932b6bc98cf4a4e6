/*
 * Mirrors one desktop window in a real SDL window with an OpenGL context, and feeds SDL's events
 * back as input. State flows out through update, which opens the window the first time and
 * afterwards applies what changed; input flows in through poll, which hands each event to the
 * inject functions. The real window and its context last until close, while SDL's video, once
 * started, is kept. If video or the window can't be had, the calls still work and no surface is
 * offered.
 */
#include "host/win/sdl/sdl_window.h"

#include <SDL2/SDL.h>

#include <string>

#include "host/win/desktop.h"
#include "host/win/inject.h"

namespace host::win {
namespace {

// Backend and drawing surface in one object. A context exists only together with a window, since
// open makes it last and close clears both, so the surface calls can use the two pointers
// unchecked once surface() has returned non-null.
class SdlWindowBackend final : public WindowBackend, public GlSurface {
public:
  ~SdlWindowBackend() override { close(); }

  void update(HWND window, const MirroredWindow& state) override;
  void destroyed() override { close(); }
  void cursorChanged(bool visible, bool confined) override;
  void poll() override;
  GlSurface* surface() override { return context_ ? this : nullptr; }
  // Makes TranslateMessage post no characters of its own; they come from SDL_TEXTINPUT instead.
  bool providesText() const override { return true; }
  std::vector<DisplayMode> displayModes() override;

  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void swap() override { SDL_GL_SwapWindow(window_); }
  void drawableSize(int& width, int& height) override { SDL_GL_GetDrawableSize(window_, &width, &height); }

private:
  void open(const MirroredWindow& state);
  void apply(const MirroredWindow& state);
  void close();
  void handle(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);

  // 0 while nothing is mirrored, which also stops poll from handling events.
  HWND mirrored_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  // The state last passed to update. apply compares against it, so it is replaced only after apply
  // has run.
  MirroredWindow applied_;
  bool cursorVisible_ = true;
  bool cursorConfined_ = false;
};

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// If no window could be made, window_ stays null and the next update tries again. A window that
// opened without a context is kept, and the context is not retried.
void SdlWindowBackend::update(HWND window, const MirroredWindow& state) {
  mirrored_ = window;
  if (!window_) {
    open(state);
  } else {
    apply(state);
  }
  applied_ = state;
}

// SDL's video comes up once and stays, with the OpenGL library held: unloading the
// driver at a window's end would leave its allocations to an unknown module, which
// the leak checker then reports. Ctrl-C and SIGTERM stay the message queue's (they
// post the quit message).
bool startVideo() {
  // The static runs its initializer once and remembers a failure as well, so video is not tried
  // again in this process. The hint has to be set before SDL starts. A missing OpenGL library is
  // only logged, which still lets the display modes be listed.
  static const bool up = [] {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (SDL_GL_LoadLibrary(nullptr) != 0) debugLine("SDL window: no OpenGL library (%s)\n", SDL_GetError());
    return true;
  }();
  return up;
}

std::vector<DisplayMode> SdlWindowBackend::displayModes() {
  std::vector<DisplayMode> modes;
  if (!startVideo()) return modes;
  // Asks the first display only. An error gives a negative count, and the loop then does not run.
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    // A display that knows no size (the offscreen driver's) offers nothing.
    if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) {
      modes.push_back({m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate});
    }
  }
  return modes;
}

void SdlWindowBackend::open(const MirroredWindow& state) {
  if (!startVideo()) {
    debugLine("SDL window: no video (%s); the window stays virtual\n", SDL_GetError());
    return;
  }
  // These attributes must be set before the window is created, because the window's pixel format
  // is chosen from them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  uint32_t flags = SDL_WINDOW_OPENGL | (state.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN) |
                   (state.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) |
                   (state.resizable ? SDL_WINDOW_RESIZABLE : 0);
  // SDL's size excludes the frame, so the client rectangle is passed rather than the outer one.
  window_ = SDL_CreateWindow(state.title.c_str(), state.client.left, state.client.top,
                             width(state.client), height(state.client), flags);
  if (!window_) {
    debugLine("SDL window: SDL_CreateWindow failed (%s)\n", SDL_GetError());
    return;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) debugLine("SDL window: no OpenGL 3.3 core context (%s)\n", SDL_GetError());
  // SDL sends text events only while text input is on, and with this backend they are the source
  // of typed characters.
  SDL_StartTextInput();
  // Cursor changes made before the window existed were only remembered; this applies them.
  cursorChanged(cursorVisible_, cursorConfined_);
}

// Full screen is switched before position and size, so a window leaving it can take its client
// size in the same call. While full screen, both are left alone because the window covers the
// display.
void SdlWindowBackend::apply(const MirroredWindow& state) {
  if (state.title != applied_.title) SDL_SetWindowTitle(window_, state.title.c_str());
  if (state.fullScreen != applied_.fullScreen) {
    SDL_SetWindowFullscreen(window_, state.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  if (state.resizable != applied_.resizable) SDL_SetWindowResizable(window_, state.resizable ? SDL_TRUE : SDL_FALSE);
  if (!state.fullScreen) {
    // Only the desktop's own moves move the real window: one the user moved stays.
    if (state.client.left != applied_.client.left || state.client.top != applied_.client.top) {
      SDL_SetWindowPosition(window_, state.client.left, state.client.top);
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // Compares with the real window's size, not the last applied one. After a user drags it to 500
    // by 350 and that size comes back through update, the sizes already match and SDL is not asked
    // to resize again.
    if (w != width(state.client) || h != height(state.client)) {
      SDL_SetWindowSize(window_, width(state.client), height(state.client));
    }
  }
  if (state.visible != applied_.visible) {
    if (state.visible) {
      SDL_ShowWindow(window_);
    } else {
      SDL_HideWindow(window_);
    }
  }
}

// May run more than once, from destroyed and again from the destructor, because the pointers are
// cleared. The context goes before the window it was made for.
void SdlWindowBackend::close() {
  mirrored_ = 0;
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  context_ = nullptr;
  window_ = nullptr;
}

void SdlWindowBackend::cursorChanged(bool visible, bool confined) {
  cursorVisible_ = visible;
  cursorConfined_ = confined;
  if (!window_) return;
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  SDL_SetWindowGrab(window_, confined ? SDL_TRUE : SDL_FALSE);
}

void SdlWindowBackend::poll() {
  // The events waiting now only, at most a batch: the queue is asked again when the
  // messages they made are done.
  SDL_PumpEvents();
  SDL_Event batch[64];
  int n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  // Handling an event can end the mirrored window, hence the test on each round. The events left
  // in the batch were already removed from SDL's queue and are dropped. An error count of -1 skips
  // the loop.
  for (int i = 0; i < n && mirrored_; ++i) handle(batch[i]);
}

void SdlWindowBackend::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      inject::mouseMove(mirrored_, event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const SDL_MouseButtonEvent& b = event.button;
      if (b.button != SDL_BUTTON_LEFT && b.button != SDL_BUTTON_RIGHT) break;
      inject::mouseButton(mirrored_,
                          b.button == SDL_BUTTON_LEFT ? inject::MouseButton::Left : inject::MouseButton::Right,
                          event.type == SDL_MOUSEBUTTONDOWN, b.x, b.y);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Keys without a virtual key give 0 and are dropped. SDL's repeated key-downs pass through
      // as further presses.
      if (uint8_t vk = virtualKeyOf(event.key.keysym.scancode)) inject::key(vk, event.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT: {
      const char* text = event.text.text;
      // The length includes the terminator, so the converted text ends in the two zero bytes the
      // loop below stops at. Text that can't be converted gives null and is dropped.
      char* units = SDL_iconv_string("UTF-16LE", "UTF-8", text, SDL_strlen(text) + 1);
      if (!units) break;
      std::u16string wide;
      for (const char* p = units; p[0] || p[1]; p += 2) {
        // Joins the low byte first. The unsigned casts matter where char is signed: 0xE9 would
        // otherwise extend into the high byte instead of giving 0x00E9.
        wide += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
      }
      SDL_free(units);
      inject::text(wide);
      break;
    }
    case SDL_WINDOWEVENT:
      handleWindowEvent(event.window);
      break;
    default:
      break;
  }
}

void SdlWindowBackend::handleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The size SDL reports in full screen is the display's, so it is not passed on as a resize
      // of the mirrored window.
      if (!applied_.fullScreen) inject::resize(mirrored_, event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      bool active = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      // A focus event that agrees with the current state is ignored, so activation is injected
      // only on a change.
      if (active != Desktop::current().appActive) inject::activate(active);
      break;
    }
    // Only asks the mirrored window to close. The SDL window stays until destroyed is called, so a
    // program that declines keeps it.
    case SDL_WINDOWEVENT_CLOSE:
      inject::close(mirrored_);
      break;
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<WindowBackend> makeSdlWindowBackend() { return std::make_unique<SdlWindowBackend>(); }

}  // namespace host::win
