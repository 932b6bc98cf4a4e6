#pragma once
#include "host/gfx/gl/programs.h"

namespace host::gfx::gl {

// The uniform blocks of a draw's state.
void fillUniforms(const DeviceState& state, DrawUniforms& uniforms);
void fillPixelUniforms(const DeviceState& state, PixelUniforms& uniforms);

// An A8R8G8B8 colour as red, green, blue and alpha in 0..1.
inline void colourOf(uint32_t argb, float out[4]) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

}  // namespace host::gfx::gl
