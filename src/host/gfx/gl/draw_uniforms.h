#pragma once
#include "host/gfx/gl/programs.h"

namespace host::gfx::gl {

// The uniform blocks of a draw's state.
void fillUniforms(const DeviceState& state, DrawUniforms& uniforms);
void fillPixelUniforms(const DeviceState& state, PixelUniforms& uniforms);

}  // namespace host::gfx::gl
