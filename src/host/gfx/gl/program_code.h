#pragma once
#include <cstdint>
#include <string>

// The uniform blocks of the generated code; their layouts are DrawUniforms' and
// PixelUniforms'. The fragment code reads only its own, so that a draw that changes
// only vertex uniforms leaves the fragment state as it was.
namespace host::gfx::gl {

inline constexpr const char* kUniformBlock =
    "struct Light {\n"
    "  vec4 direction;\n"
    "  vec4 diffuse;\n"
    "  vec4 specular;\n"
    "  vec4 ambient;\n"
    "};\n"
    "layout(std140) uniform Draw {\n"
    "  mat4 worldViewProjection;\n"
    "  mat4 worldView[2];\n"
    "  mat4 normalMatrix[2];\n"
    "  mat4 projection;\n"
    "  mat4 textureMatrix[8];\n"
    "  vec4 viewport;\n"
    "  vec4 params;\n"
    "  vec4 fog;\n"
    "  vec4 ambient;\n"
    "  vec4 material[4];\n"
    "  vec4 power;\n"
    "  Light lights[8];\n"
    "} draw;\n";

inline constexpr const char* kPixelBlock =
    "layout(std140) uniform Pixel {\n"
    "  vec4 textureFactor;\n"
    "  vec4 fogColor;\n"
    "  vec4 alphaRef;\n"
    "} pixel;\n";

// Direct3D's conventions, applied to every clip-space position so that no copy ever
// flips rows: y is flipped (memory row 0 is the top everywhere), pixel centres lie
// at integer coordinates, depth runs over [0, 1], and the depth bias is added.
inline constexpr const char* kClipFromDirect3D =
    "vec4 clipFromDirect3D(vec4 p) {\n"
    "  vec2 pixel = 1.0 / draw.viewport.zw;\n"
    "  p.z += draw.params.x * p.w;\n"
    "  return vec4(p.x + p.w * pixel.x, -p.y + p.w * pixel.y, 2.0 * p.z - p.w, p.w);\n"
    "}\n";

// Direct3D's arithmetic where GLSL's differs, for translated shaders.
inline constexpr const char* kShaderHelpers =
    "#define INF uintBitsToFloat(0x7F800000u)\n"
    "float d3dRcp(float x) { return x == 0.0 ? INF : 1.0 / x; }\n"
    "float d3dRsq(float x) { x = abs(x); return x == 0.0 ? INF : 1.0 / sqrt(x); }\n"
    "float d3dLog(float x) { x = abs(x); return x == 0.0 ? -INF : log2(x); }\n"
    "float d3dPow(float x, float y) {\n"
    "  x = abs(x);\n"
    "  if (x == 0.0) return y == 0.0 ? 1.0 : y > 0.0 ? 0.0 : INF;\n"
    "  return exp2(y * log2(x));\n"
    "}\n"
    "vec4 d3dLit(vec4 s) {\n"
    "  float p = clamp(s.w, -127.9961, 127.9961);\n"
    "  return vec4(1.0, max(s.x, 0.0), s.x > 0.0 && s.y > 0.0 ? d3dPow(s.y, p) : 0.0, 1.0);\n"
    "}\n"
    "vec4 d3dExpp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }\n"
    "vec4 d3dLogp(float x) {\n"
    "  x = abs(x);\n"
    "  if (x == 0.0) return vec4(-INF, 1.0, -INF, 1.0);\n"
    "  float e = floor(log2(x));\n"
    "  return vec4(e, x / exp2(e), log2(x), 1.0);\n"
    "}\n";

// GLSL's type of a float vector of 1 to 4 components.
inline std::string vectorType(int size) {
  return size == 1 ? "float" : "vec" + std::to_string(size);
}

// The alpha test of a D3DCMP function against ALPHAREF, on `current`.
std::string alphaTestCode(uint8_t func);

}  // namespace host::gfx::gl
