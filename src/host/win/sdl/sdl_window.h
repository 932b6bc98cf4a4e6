#pragma once
#include <SDL2/SDL_scancode.h>

#include <memory>

#include "host/win/backend.h"

namespace host::win {

// The SDL2 window with an OpenGL 3.3 core context that mirrors the desktop's first
// top-level window; SDL's events become that window's input. Chosen at first use of
// the desktop by CRVN_WINDOW=sdl. Without a video driver the window stays virtual.
std::unique_ptr<WindowBackend> makeSdlWindowBackend();

// The virtual key of an SDL scan code, 0 for keys the layout does not have.
uint8_t virtualKeyOf(SDL_Scancode scanCode);

}  // namespace host::win
