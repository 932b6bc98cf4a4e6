/*
 * Turns state keys into linked GL programs and keeps them in two caches, one for fixed-function
 * keys and one for programs with a translated shader. On a miss, a get builds the text of both
 * sides and passes it to link, which compiles it and sets the block and sampler bindings. A failed
 * link is cached as 0 too, so a bad key is logged once and not built again on each draw. The GL
 * context must be current wherever programs are made or deleted, the destructor included.
 */
#include "host/gfx/gl/programs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gfx/constants.h"
#include "host/gfx/gl/program_code.h"
#include "host/gfx/gl/shader_translation.h"
#include "platform/messages.h"

namespace host::gfx::gl {
namespace {

// Returns the shader object even when compilation fails: the link then fails too, so link's result
// is the one to check.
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

GLuint link(const std::string& vertexCode, const std::string& fragmentCode) {
  GLuint vertex = compile(GL_VERTEX_SHADER, vertexCode);
  GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentCode);
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Attached shaders are only marked for deletion here; GL frees them together with the program.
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
  // A name's position is its binding point. A block the linker dropped has no index and is
  // skipped.
  const char* const blocks[] = {"Draw", "Pixel"};
  for (GLuint point = 0; point < 2; ++point) {
    GLuint index = glGetUniformBlockIndex(program, blocks[point]);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, point);
  }
  // glUniform1i writes to the program in use, so this must come first. The new program stays
  // current on return, while a cache hit binds nothing.
  glUseProgram(program);
  for (int s = 0; s < 8; ++s) {
    const char name[] = {'s', char('0' + s), 0};
    GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform1i(location, s);
  }
  return program;
}

}  // namespace

Programs::Programs() {
  const char* dump = std::getenv("CRVN_GL_DUMP_PROGRAMS");
  dump_ = dump && std::strcmp(dump, "1") == 0;
}

Programs::~Programs() {
  for (auto& [key, program] : cache_) glDeleteProgram(program);
  for (auto& [key, program] : shaderCache_) glDeleteProgram(program.program);
}

size_t ShaderProgramKeyHash::operator()(const ShaderProgramKey& key) const {
  size_t h = ProgramKeyHash()(key.fixed);
  // Order counts in this mix, so swapping the vertex and pixel serials normally changes the hash.
  auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  mix(key.vertex);
  mix(key.pixel);
  for (Sampler s : key.samplers) mix(uint64_t(s));
  mix(key.fog);
  mix(key.alphaFunc);
  return h;
}

std::string Programs::shaderFragmentCode(const ShaderTranslation& ps, const ShaderProgramKey& key) {
  std::string c = "#version 330 core\n";
  c += kPixelBlock;
  c += kShaderHelpers;
  c += "uniform vec4 pc[32];\nin vec4 vDiffuse;\nin vec4 vSpecular;\n";
  if (key.fog) c += "in float vFog;\n";
  for (int i = 0; i < 8; ++i) {
    if (ps.coordinates & (1u << i)) c += "in vec4 vStage" + std::to_string(i) + ";\n";
  }
  for (int i = 0; i < 16; ++i) {
    if (!(ps.samplers & (1u << i))) continue;
    std::string n = std::to_string(i), s = "s" + n;
    // The key holds kinds for eight samplers only; later ones are plain 2D unless the shader's own
    // cube mask, which overrides the key, says otherwise.
    Sampler kind = i < 8 ? key.samplers[size_t(i)] : Sampler::None;
    if (ps.cube & (1u << i)) kind = Sampler::Cube;
    std::string type = "sampler2D", lookup = "texture(" + s + ", c.xy", close = ")";
    if (kind == Sampler::Cube) {
      type = "samplerCube";
      lookup = "texture(" + s + ", c.xyz";
    } else if (kind == Sampler::Depth) {
      // Compared with the coordinate's z, as fixed-function sampling does.
      type = "sampler2DShadow";
      // A shadow lookup yields one float, spread here over four channels, hence the second bracket
      // in the closing text.
      lookup = "vec4(texture(" + s + ", c.xyz";
      close = "))";
    }
    c += "uniform " + type + " " + s + ";\n";
    c += "vec4 sample" + n + "(vec4 c) { return " + lookup + close + "; }\n";
    // The bias goes inside the lookup's brackets: depth sampler 1 returns vec4(texture(s1, c.xyz,
    // b)).
    c += "vec4 sample" + n + "b(vec4 c, float b) { return " + lookup + ", b" + close + "; }\n";
  }
  c += "out vec4 colour;\nvoid main() {\n" + ps.code;
  // A factor of 1 keeps the colour and 0 gives pure fog; alpha is untouched, so the alpha test
  // sees the shader's own value.
  if (key.fog) c += "  current.rgb = mix(pixel.fogColor.rgb, current.rgb, clamp(vFog, 0.0, 1.0));\n";
  if (key.alphaFunc) c += alphaTestCode(key.alphaFunc);
  return c + "  colour = current;\n}\n";
}

const ShaderProgram& Programs::get(const ShaderProgramKey& key, const ShaderTranslation* vs,
                                   const ShaderTranslation* ps) {
  auto found = shaderCache_.find(key);
  // A hit ignores vs and ps, so a serial must always stand for the same code. The reference
  // survives later insertions, but not a forget of its entry.
  if (found != shaderCache_.end()) return found->second;
  std::string vertex = vs ? vs->code : vertexCode(key.fixed);
  std::string fragment = ps ? shaderFragmentCode(*ps, key) : fragmentCode(key.fixed);
  if (dump_) {
    std::fprintf(stderr, "gl shader program %zu: vertex %u pixel %u\n%s%s", shaderCache_.size(),
                 key.vertex, key.pixel, vertex.c_str(), fragment.c_str());
  }
  ShaderProgram p;
  p.program = link(vertex, fragment);
  ++compiled_;
  if (p.program) {
    p.vertexConstants = glGetUniformLocation(p.program, "vc");
    p.pixelConstants = glGetUniformLocation(p.program, "pc");
  }
  return shaderCache_.emplace(key, p).first->second;
}

// Matches either side, so vertex and pixel shaders must not share serials. Passing 0 would drop
// each program with a fixed-function side.
void Programs::forget(uint32_t serial) {
  for (auto i = shaderCache_.begin(); i != shaderCache_.end();) {
    if (i->first.vertex == serial || i->first.pixel == serial) {
      glDeleteProgram(i->second.program);
      i = shaderCache_.erase(i);
    } else {
      ++i;
    }
  }
}

GLuint Programs::get(const ProgramKey& key) {
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;
  if (dump_) {
    // A debugging aid asked for by name: straight to the console.
    std::fprintf(stderr, "gl program %zu: %s\n%s%s", cache_.size(), key.describe().c_str(),
                 vertexCode(key).c_str(), fragmentCode(key).c_str());
  }
  GLuint program = link(vertexCode(key), fragmentCode(key));
  ++compiled_;
  cache_.emplace(key, program);
  return program;
}

void Programs::noteUncovered(const ProgramKey::Uncovered& u) {
  if (u.stage < 0) return;
  char text[160];
  const auto& s = u.state;
  std::snprintf(text, sizeof text,
                "stage %d colour %u (%x %x %x) alpha %u (%x %x %x) result %x", u.stage, s[0],
                s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
  // The text itself is the duplicate check. At its longest it stays under 130 characters, so
  // truncation cannot merge two combinations.
  if (!uncovered_.insert(text).second) return;
  RLWarning("gl: %s is not drawn by the fixed-function code; the stage is drawn disabled\n",
            text);
}

}  // namespace host::gfx::gl
