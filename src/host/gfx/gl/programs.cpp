#include "host/gfx/gl/programs.h"

#include <cstring>

#include "host/gfx/device_state.h"
#include "host/gfx/gl/vertex_layout.h"
#include "platform/messages.h"

namespace host::gfx::gl {
namespace {

constexpr const char* kUniformBlock =
    "layout(std140) uniform Draw {\n"
    "  mat4 worldViewProjection;\n"
    "  vec4 viewport;\n"
    "  vec4 params;\n"
    "  vec4 textureFactor;\n"
    "} draw;\n";

// The comparison an alpha test or depth function keeps, by D3DCMP number.
constexpr const char* kKeep[] = {nullptr, "false", "<", "==", "<=", ">", "!=", ">=", "true"};

bool has(const ProgramKey& key, Location location) {
  return (key.vertexShape & (1u << location)) != 0;
}

bool usesTexCoord(const ProgramKey& key, uint32_t set) {
  for (const ProgramKey::Stage& s : key.stages) {
    if (s.colorOp == D3DTOP_DISABLE) break;
    if (s.sampler != Sampler::None && s.texCoord == set) return true;
  }
  return false;
}

std::string argument(uint8_t a, uint32_t stage) {
  std::string base;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TEXTURE: base = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: base = "draw.textureFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    default: base = "vec4(0.0)";
  }
  if (a & 0x20) base += ".aaaa";  // ALPHAREPLICATE
  if (a & 0x10) base = "(1.0 - " + base + ")";  // COMPLEMENT
  return base;
}

std::string operation(uint8_t op, uint8_t arg1, uint8_t arg2, uint32_t stage) {
  switch (op) {
    case D3DTOP_DISABLE: return "current";
    case D3DTOP_SELECTARG1: return argument(arg1, stage);
    case D3DTOP_SELECTARG2: return argument(arg2, stage);
  }
  // MODULATE; the other operations belong to the full combiner.
  return argument(arg1, stage) + " * " + argument(arg2, stage);
}

std::string sample(const ProgramKey::Stage& s, uint32_t stage) {
  std::string n = std::to_string(stage), tc = "vTex" + std::to_string(s.texCoord);
  switch (s.sampler) {
    case Sampler::None: return "vec4(1.0)";
    case Sampler::Flat: return "texture(s" + n + ", " + tc + ".xy)";
    case Sampler::Cube: return "texture(s" + n + ", " + tc + ".xyz)";
    case Sampler::Depth: return "vec4(textureProj(s" + n + ", " + tc + "))";
  }
  return "vec4(1.0)";
}

const char* samplerType(Sampler s) {
  switch (s) {
    case Sampler::Cube: return "samplerCube";
    case Sampler::Depth: return "sampler2DShadow";
    default: return "sampler2D";
  }
}

GLuint compile(GLenum type, const std::string& code) {
  GLuint shader = glCreateShader(type);
  const char* text = code.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    RLWarning("gl: generated %s code does not compile: %s\n",
              type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
  }
  return shader;
}

GLuint link(const ProgramKey& key) {
  GLuint vertex = compile(GL_VERTEX_SHADER, Programs::vertexCode(key));
  GLuint fragment = compile(GL_FRAGMENT_SHADER, Programs::fragmentCode(key));
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    RLWarning("gl: generated program does not link: %s\n", log);
    glDeleteProgram(program);
    return 0;
  }
  glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Draw"), 0);
  glUseProgram(program);
  for (int s = 0; s < 8; ++s) {
    GLint location = glGetUniformLocation(program, ("s" + std::to_string(s)).c_str());
    if (location >= 0) glUniform1i(location, s);
  }
  return program;
}

}  // namespace

ProgramKey ProgramKey::of(const DeviceState& state, const VertexLayout& layout,
                          const std::array<Sampler, 8>& samplers) {
  ProgramKey key;
  key.vertexShape = layout.shape();
  for (const VertexLayout::Attribute& a : layout.attributes) {
    if (a.location >= kTexCoord0) key.texCoordSizes[a.location - kTexCoord0] = uint8_t(a.size);
  }
  for (uint32_t i = 0; i < kStageCount; ++i) {
    const auto& s = state.states.stage[i];
    Stage& k = key.stages[i];
    k.colorOp = static_cast<uint8_t>(s[D3DTSS_COLOROP]);
    if (k.colorOp == D3DTOP_DISABLE) break;
    k.colorArg1 = static_cast<uint8_t>(s[D3DTSS_COLORARG1]);
    k.colorArg2 = static_cast<uint8_t>(s[D3DTSS_COLORARG2]);
    k.alphaOp = static_cast<uint8_t>(s[D3DTSS_ALPHAOP]);
    k.alphaArg1 = static_cast<uint8_t>(s[D3DTSS_ALPHAARG1]);
    k.alphaArg2 = static_cast<uint8_t>(s[D3DTSS_ALPHAARG2]);
    k.texCoord = static_cast<uint8_t>(s[D3DTSS_TEXCOORDINDEX] & 7);
    k.sampler = samplers[i];
  }
  const auto& r = state.states.render;
  if (r[D3DRS_ALPHATESTENABLE] && r[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS &&
      r[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && r[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS) {
    key.alphaFunc = static_cast<uint8_t>(r[D3DRS_ALPHAFUNC]);
  }
  return key;
}

size_t ProgramKeyHash::operator()(const ProgramKey& key) const {
  // FNV-1a over the key's fields.
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&](uint32_t v) { h = (h ^ v) * 0x100000001B3ull; };
  mix(key.vertexShape);
  for (uint8_t s : key.texCoordSizes) mix(s);
  for (const ProgramKey::Stage& s : key.stages) {
    mix(s.colorOp | s.colorArg1 << 8 | s.colorArg2 << 16 | uint32_t(s.alphaOp) << 24);
    mix(s.alphaArg1 | s.alphaArg2 << 8 | s.texCoord << 16 | uint32_t(s.sampler) << 24);
  }
  mix(key.alphaFunc);
  return static_cast<size_t>(h);
}

Programs::~Programs() {
  for (auto& [key, program] : cache_) glDeleteProgram(program);
}

GLuint Programs::get(const ProgramKey& key) {
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;
  GLuint program = link(key);
  cache_.emplace(key, program);
  return program;
}

// Direct3D's conventions, applied here so that no copy ever flips rows: y is
// flipped in clip space (memory row 0 is the top everywhere), pixel centres lie at
// integer coordinates, depth runs over [0, 1], and pre-transformed vertices are
// rebuilt in clip space with w = 1 / rhw so that attributes stay perspective-correct.
std::string Programs::vertexCode(const ProgramKey& key) {
  std::string c = "#version 330 core\n";
  c += kUniformBlock;
  c += "layout(location = 0) in vec4 position;\n";
  if (has(key, kDiffuse)) c += "layout(location = 2) in vec4 diffuse;\n";
  if (has(key, kSpecular)) c += "layout(location = 3) in vec4 specular;\n";
  if (has(key, kPointSize)) c += "layout(location = 4) in float pointSize;\n";
  c += "out vec4 vDiffuse;\nout vec4 vSpecular;\n";
  std::string body;
  for (uint32_t t = 0; t < 8; ++t) {
    if (!usesTexCoord(key, t)) continue;
    std::string n = std::to_string(t);
    c += "out vec4 vTex" + n + ";\n";
    if (has(key, Location(kTexCoord0 + t))) {
      c += "layout(location = " + std::to_string(kTexCoord0 + t) + ") in vec4 tex" + n + ";\n";
      body += "  vTex" + n + " = tex" + n + ";\n";
    } else {
      body += "  vTex" + n + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
  }
  c += "void main() {\n";
  c += body;
  c += has(key, kDiffuse) ? "  vDiffuse = diffuse;\n" : "  vDiffuse = vec4(1.0);\n";
  c += has(key, kSpecular) ? "  vSpecular = specular;\n" : "  vSpecular = vec4(0.0);\n";
  c += "  vec2 pixel = 1.0 / draw.viewport.zw;\n";
  if (key.vertexShape & (1u << 31)) {
    c += "  float w = position.w == 0.0 ? 1.0 : 1.0 / position.w;\n"
         "  vec2 ndc = (position.xy - draw.viewport.xy) * 2.0 * pixel - 1.0 + pixel;\n"
         "  float z = position.z + draw.params.x;\n"
         "  gl_Position = vec4(ndc * w, (2.0 * z - 1.0) * w, w);\n";
  } else {
    c += "  vec4 p = draw.worldViewProjection * vec4(position.xyz, 1.0);\n"
         "  p.z += draw.params.x * p.w;\n"
         "  gl_Position = vec4(p.x + p.w * pixel.x, -p.y + p.w * pixel.y, 2.0 * p.z - p.w,"
         " p.w);\n";
  }
  c += has(key, kPointSize) ? "  gl_PointSize = clamp(pointSize, 1.0, 64.0);\n"
                            : "  gl_PointSize = clamp(draw.params.y, 1.0, 64.0);\n";
  c += "}\n";
  return c;
}

std::string Programs::fragmentCode(const ProgramKey& key) {
  std::string c = "#version 330 core\n";
  c += kUniformBlock;
  c += "in vec4 vDiffuse;\nin vec4 vSpecular;\n";
  for (uint32_t t = 0; t < 8; ++t) {
    if (usesTexCoord(key, t)) c += "in vec4 vTex" + std::to_string(t) + ";\n";
  }
  std::string body = "  vec4 current = vDiffuse;\n";
  for (uint32_t i = 0; i < 8; ++i) {
    const ProgramKey::Stage& s = key.stages[i];
    if (s.colorOp == D3DTOP_DISABLE || s.colorOp == 0) break;
    std::string n = std::to_string(i);
    if (s.sampler != Sampler::None) {
      c += std::string("uniform ") + samplerType(s.sampler) + " s" + n + ";\n";
    }
    body += "  vec4 t" + n + " = " + sample(s, i) + ";\n";
    body += "  current = vec4((" + operation(s.colorOp, s.colorArg1, s.colorArg2, i) +
            ").rgb, (" + operation(s.alphaOp, s.alphaArg1, s.alphaArg2, i) + ").a);\n";
  }
  if (key.alphaFunc) {
    // ALPHAREF's low 8 bits against the alpha quantised to 8 bits.
    body += "  float alpha8 = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    body += std::string("  if (!(") +
            (key.alphaFunc == D3DCMP_NEVER ? "false"
                                           : std::string("alpha8 ") + kKeep[key.alphaFunc] +
                                                 " draw.params.z") +
            ")) discard;\n";
  }
  c += "out vec4 colour;\nvoid main() {\n" + body + "  colour = current;\n}\n";
  return c;
}

}  // namespace host::gfx::gl
