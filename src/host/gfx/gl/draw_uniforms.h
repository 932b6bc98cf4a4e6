#pragma once
#include "host/gfx/gl/programs.h"

namespace host::gfx::gl {

// The uniform block of a draw's state.
void fillUniforms(const DeviceState& state, DrawUniforms& uniforms);

}  // namespace host::gfx::gl
