#pragma once
// The uniform block of the generated code; its layout is DrawUniforms'.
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
    "  vec4 textureFactor;\n"
    "  vec4 fogColor;\n"
    "  vec4 fog;\n"
    "  vec4 ambient;\n"
    "  vec4 material[4];\n"
    "  vec4 power;\n"
    "  Light lights[8];\n"
    "} draw;\n";

}  // namespace host::gfx::gl
