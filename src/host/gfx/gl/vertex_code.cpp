/*
 * Builds the GLSL text of the vertex shader that a ProgramKey describes, by joining strings in
 * vertexCode. The key's shape mask decides which inputs are declared, and the other helpers write
 * only the statements the key calls for. The pieces share shader locals by name: cameraSpace
 * declares eye, eyeNormal and toViewer, which lighting, depth fog, generated coordinates and
 * blended positions then read, so it has to come first in main.
 */
#include <cstring>

#include "host/gfx/constants.h"
#include "host/gfx/gl/program_code.h"
#include "host/gfx/gl/programs.h"
#include "host/gfx/gl/vertex_layout.h"

// The fixed-function vertex stage: blending, lighting with directional lights,
// vertex fog and texture coordinates, in Direct3D's camera space (looking along +z).
namespace host::gfx::gl {
namespace {

// The mask is laid out as VertexLayout::shape() makes it: bit n for an input at location n, bit 31
// for pre-transformed vertices.
uint32_t shapeOf(const ProgramKey& key) {
  uint32_t shape = 0;
  std::memcpy(&shape, key.vertexShape.data(), sizeof shape);
  return shape;
}

bool has(const ProgramKey& key, Location location) {
  return (shapeOf(key) & (1u << location)) != 0;
}

std::string inputs(const ProgramKey& key) {
  // The numbers written out here have to agree with the Location enum, which the vertex attributes
  // are bound by.
  std::string c = "layout(location = 0) in vec4 position;\n";
  if (has(key, kNormal)) c += "layout(location = 1) in vec3 normal;\n";
  if (has(key, kDiffuse)) c += "layout(location = 2) in vec4 diffuse;\n";
  if (has(key, kSpecular)) c += "layout(location = 3) in vec4 specular;\n";
  if (has(key, kPointSize)) c += "layout(location = 4) in float pointSize;\n";
  if (has(key, kBlendWeight)) {
    c += "layout(location = " + std::to_string(kBlendWeight) + ") in float blendWeight;\n";
  }
  for (uint32_t t = 0; t < 8; ++t) {
    if (has(key, Location(kTexCoord0 + t))) {
      c += "layout(location = " + std::to_string(kTexCoord0 + t) + ") in vec4 tex" +
           std::to_string(t) + ";\n";
    }
  }
  return c;
}

// The camera-space position and normal, blended between the two world matrices
// by the first weight when blending.
std::string cameraSpace(const ProgramKey& key) {
  // A vertex without a normal gets a zero one: N.L is then 0 and lights add only their ambient
  // part.
  std::string n = has(key, kNormal) ? "normal" : "vec3(0.0)";
  std::string c;
  if (key.blend) {
    // GLSL's mix(a, b, w) is a(1 - w) + bw, so matrix 1 goes first: a weight of 0.25 takes a
    // quarter of matrix 0 and three quarters of matrix 1.
    c += "  vec4 p4 = vec4(position.xyz, 1.0);\n"
         "  vec3 eye = mix((draw.worldView[1] * p4).xyz, (draw.worldView[0] * p4).xyz,"
         " blendWeight);\n"
         "  vec3 eyeNormal = mix(mat3(draw.normalMatrix[1]) * " + n +
         ", mat3(draw.normalMatrix[0]) * " + n + ", blendWeight);\n";
  } else {
    c += "  vec3 eye = (draw.worldView[0] * vec4(position.xyz, 1.0)).xyz;\n"
         "  vec3 eyeNormal = mat3(draw.normalMatrix[0]) * " + n + ";\n";
  }
  if (key.normalizeNormals) {
    // The guard keeps a zero normal from being divided by its zero length.
    c += "  if (dot(eyeNormal, eyeNormal) > 0.0) eyeNormal = normalize(eyeNormal);\n";
  }
  // The direction from the vertex to the viewer.
  c += key.localViewer ? "  vec3 toViewer = -normalize(eye);\n"
                       : "  vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
  return c;
}

std::string colourSource(const ProgramKey& key, int which) {
  // COLOR1 and COLOR2 name the vertex input itself, so the key may ask for them only when its
  // shape has that input; otherwise the shader would name something undeclared.
  switch (key.colorSources[size_t(which)]) {
    case D3DMCS_COLOR1: return "diffuse";
    case D3DMCS_COLOR2: return "specular";
  }
  return "draw.material[" + std::to_string(which) + "]";
}

std::string lighting(const ProgramKey& key) {
  std::string c = "  vec4 cd = " + colourSource(key, 0) + ", ca = " + colourSource(key, 1) +
                  ", cs = " + colourSource(key, 2) + ", ce = " + colourSource(key, 3) + ";\n";
  // The sum starts from the global ambient, so the ambient material colour scales it together with
  // the lights' own ambient.
  c += "  vec3 ambientSum = draw.ambient.rgb, diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
  for (int i = 0; i < 8; ++i) {
    // The loop runs here, not in the shader: each enabled light gets its own block, whose braces
    // let nl, h and nh be declared again.
    if (!(key.lights & (1u << i))) continue;
    std::string l = "draw.lights[" + std::to_string(i) + "]";
    c += "  {\n    float nl = max(dot(eyeNormal, " + l + ".direction.xyz), 0.0);\n";
    c += "    ambientSum += " + l + ".ambient.rgb;\n";
    c += "    diffuseSum += " + l + ".diffuse.rgb * nl;\n";
    if (key.specularAdd) {
      // A power of 0 gives a factor of 1 without calling pow, whose result GLSL leaves undefined
      // for pow(0, 0).
      c += "    vec3 h = normalize(" + l + ".direction.xyz + toViewer);\n"
           "    float nh = max(dot(eyeNormal, h), 0.0);\n"
           "    if (nl > 0.0) specularSum += " + l + ".specular.rgb * (draw.power.x > 0.0 ?"
           " pow(nh, draw.power.x) : 1.0);\n";
    }
    c += "  }\n";
  }
  // Alpha comes from the diffuse and specular sources alone; lights do not change it.
  c += "  vDiffuse = vec4(clamp(ce.rgb + ca.rgb * ambientSum + cd.rgb * diffuseSum, 0.0, 1.0),"
       " cd.a);\n"
       "  vSpecular = vec4(clamp(cs.rgb * specularSum, 0.0, 1.0), cs.a);\n";
  return c;
}

std::string unlit(const ProgramKey& key) {
  std::string c = has(key, kDiffuse) ? "  vDiffuse = diffuse;\n" : "  vDiffuse = vec4(1.0);\n";
  c += has(key, kSpecular) ? "  vSpecular = specular;\n" : "  vSpecular = vec4(0.0);\n";
  return c;
}

std::string fog(const ProgramKey& key) {
  switch (key.fog) {
    case Fog::None: return "";
    // This reads no camera-space value, so it also works for pre-transformed vertices. The depth
    // modes below need eye.
    case Fog::SpecularAlpha: return "  vFog = specular.a;\n";
    default: break;
  }
  // The distance is the camera-space depth, taken as its size so that right-handed
  // views fog as left-handed ones do.
  std::string c = "  float depth = abs(eye.z);\n";
  switch (key.fog) {
    case Fog::Exp: return c + "  vFog = exp(-draw.fog.z * depth);\n";
    case Fog::Exp2: return c + "  vFog = exp(-(draw.fog.z * depth) * (draw.fog.z * depth));\n";
    default: break;
  }
  // The factor is 1 at fog.x and 0 at fog.y: with 2.5 and 3.5, a depth of 3 gives (3.5 - 3) / 1 =
  // 0.5. Equal ends would divide by zero and give 1 instead.
  return c + "  vFog = draw.fog.y == draw.fog.x ? 1.0 : (draw.fog.y - depth) /"
             " (draw.fog.y - draw.fog.x);\n";
}

// An input coordinate as the texture transform sees it: the first missing
// component 1, the others 0.
std::string padded(const ProgramKey& key, uint32_t set) {
  if (!has(key, Location(kTexCoord0 + set))) return "vec4(0.0, 0.0, 0.0, 1.0)";
  std::string t = "tex" + std::to_string(set);
  // Two components (u, v) become (u, v, 1, 0), so a 2D transform takes its translation from the
  // entries that multiply the third component, not the fourth.
  switch (key.texCoordSizes[set]) {
    case 1: return "vec4(" + t + ".x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(" + t + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + t + ".xyz, 1.0)";
  }
  return t;
}

std::string generated(const ProgramKey& key, const ProgramKey::Stage& s) {
  // The key keeps the generation mode shifted down by 16 bits, hence the shifted cases. Other
  // values fall through to the vertex's own set.
  switch (s.texGen) {
    case D3DTSS_TCI_CAMERASPACENORMAL >> 16: return "vec4(eyeNormal, 1.0)";
    case D3DTSS_TCI_CAMERASPACEPOSITION >> 16: return "vec4(eye, 1.0)";
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
      return "vec4(reflect(-toViewer, eyeNormal), 1.0)";
    case D3DTSS_TCI_SPHEREMAP >> 16: return "sphereMap(reflect(-toViewer, eyeNormal))";
  }
  return padded(key, s.texCoord);
}

// Stages that sample, and the coordinate sets a pixel shader reads.
bool emitsCoordinate(const ProgramKey& key, uint32_t i) {
  if (key.shaderCoordinates & (1u << i)) return true;
  // The first stage with colorOp 0 ends the chain: if stage 2 has it, stage 3 emits nothing even
  // with a sampler, unless a pixel shader reads it.
  for (uint32_t j = 0; j <= i; ++j) {
    if (key.stages[j].colorOp == 0) return false;
  }
  return key.stages[i].sampler != Sampler::None;
}

std::string coordinates(const ProgramKey& key) {
  std::string c;
  for (uint32_t i = 0; i < 8; ++i) {
    const ProgramKey::Stage& s = key.stages[i];
    if (!emitsCoordinate(key, i)) continue;
    std::string n = std::to_string(i), v = generated(key, s);
    if (s.transform & 7) v = "draw.textureMatrix[" + n + "] * " + v;
    int size = key.coordinateSize(i);
    // Keeps the first size letters, so size 2 appends .xy. The parentheses make the swizzle apply
    // to the whole product rather than to its last operand.
    if (size < 4) v = "(" + v + ")." + std::string("xyzw", size_t(size));
    c += "  vStage" + n + " = " + v + ";\n";
  }
  return c;
}

std::string outputs(const ProgramKey& key) {
  std::string c = "out vec4 vDiffuse;\nout vec4 vSpecular;\n";
  if (key.fog != Fog::None) c += "out float vFog;\n";
  for (uint32_t i = 0; i < 8; ++i) {
    // The same test and size as in coordinates(), so that each declared vStage is also written,
    // with a matching type.
    if (emitsCoordinate(key, i)) {
      c += "out " + vectorType(key.coordinateSize(i)) + " vStage" + std::to_string(i) + ";\n";
    }
  }
  return c;
}

// A reflection straight back at the viewer, (0, 0, -1), gives m = 4 and the map's centre (0.5,
// 0.5). Only (0, 0, 1) makes m zero, hence the special case.
constexpr const char* kSphereMap =
    "vec4 sphereMap(vec3 r) {\n"
    "  float m = 2.0 * length(vec3(r.xy, r.z - 1.0));\n"
    "  return m == 0.0 ? vec4(0.5, 0.5, 0.0, 1.0) : vec4(r.x / m + 0.5, -r.y / m + 0.5, 0.0,"
    " 1.0);\n"
    "}\n";

// Pre-transformed vertices are rebuilt in clip space with w = 1 / rhw so that
// attributes stay perspective-correct.
std::string position(const ProgramKey& key) {
  if (shapeOf(key) & (1u << 31)) {
    // Adding pixel, half a pixel in clip units, moves Direct3D's pixel centres onto GL's: on a
    // viewport 4 wide at 0, x = -0.5 gives -0.25 - 1 + 0.25 = -1 and x = 3.5 gives 1. Depth goes
    // from 0..1 to -1..1, and the factor w is undone by GL's divide.
    return "  vec2 pixel = 1.0 / draw.viewport.zw;\n"
           "  float w = position.w == 0.0 ? 1.0 : 1.0 / position.w;\n"
           "  vec2 ndc = (position.xy - draw.viewport.xy) * 2.0 * pixel - 1.0 + pixel;\n"
           "  float z = position.z + draw.params.x;\n"
           "  gl_Position = vec4(ndc * w, (2.0 * z - 1.0) * w, w);\n";
  }
  // The combined matrix holds a single world matrix, so a blended vertex is projected from eye
  // instead.
  return key.blend ? "  gl_Position = clipFromDirect3D(draw.projection * vec4(eye, 1.0));\n"
                   : "  gl_Position = clipFromDirect3D(draw.worldViewProjection * vec4(position.xyz, 1.0));\n";
}

}  // namespace

std::string Programs::vertexCode(const ProgramKey& key) {
  bool pretransformed = shapeOf(key) & (1u << 31);
  // GLSL wants the version directive ahead of all other code.
  std::string c = "#version 330 core\n";
  c += kUniformBlock;
  c += inputs(key) + outputs(key);
  c += kSphereMap;
  c += kClipFromDirect3D;
  c += "void main() {\n";
  // Without this call eye, eyeNormal and toViewer do not exist, so a pre-transformed key must not
  // ask for lighting, depth fog or camera-space coordinates.
  if (!pretransformed) c += cameraSpace(key);
  c += key.lighting ? lighting(key) : unlit(key);
  c += fog(key) + coordinates(key) + position(key);
  c += has(key, kPointSize) ? "  gl_PointSize = clamp(pointSize, 1.0, 64.0);\n"
                            : "  gl_PointSize = clamp(draw.params.y, 1.0, 64.0);\n";
  c += "}\n";
  return c;
}

}  // namespace host::gfx::gl
