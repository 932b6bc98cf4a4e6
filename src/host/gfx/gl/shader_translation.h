#pragma once
#include <cstdint>
#include <string>

#include "host/gfx/shader_code.h"

namespace host::gfx::gl {

// A shader's GLSL, made once when the device takes the shader. A vertex shader's is a
// whole vertex stage; a pixel shader's is completed per draw by its sampler types,
// the fog blend and the alpha test (Programs::shaderFragmentCode).
//
// The stages meet through the fixed-function code's names: vDiffuse (v0, oD0),
// vSpecular (v1, oD1), vFog (oFog) and vStage0..7 (t0..t7, oT0..oT7). Constants are
// the uniform arrays vc[256] and pc[32]; Direct3D's arithmetic is kept where GLSL's
// differs (rcp and rsq of 0, log of 0 and of negatives, pow of negative bases, the
// comparisons as 0 or 1), an index outside the constants reads 0, and ps_1_x results
// are clamped to the adapter's PixelShader1xMaxValue after every instruction.
struct ShaderTranslation {
  bool vertex = false;
  uint32_t serial = 0;  // names the shader in program keys, never reused
  std::string code;     // vertex: the whole stage; pixel: declarations and main's body
  uint16_t samplers = 0;     // sampler numbers (ps_1_x: stages) read
  uint16_t cube = 0;         // samplers declared dcl_cube
  uint8_t coordinates = 0;   // texture-coordinate sets a pixel shader reads
};

ShaderTranslation translateShader(const shader::ShaderCode& code, float pixelMaxValue);

}  // namespace host::gfx::gl
