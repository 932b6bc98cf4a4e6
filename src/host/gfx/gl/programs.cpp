#include "host/gfx/gl/programs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gfx/constants.h"
#include "platform/messages.h"

namespace host::gfx::gl {
namespace {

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

Programs::Programs() {
  const char* dump = std::getenv("CRVN_GL_DUMP_PROGRAMS");
  dump_ = dump && std::strcmp(dump, "1") == 0;
}

Programs::~Programs() {
  for (auto& [key, program] : cache_) glDeleteProgram(program);
}

GLuint Programs::get(const ProgramKey& key) {
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;
  if (dump_) {
    // A debugging aid asked for by name: straight to the console.
    std::fprintf(stderr, "gl program %zu: %s\n%s%s", cache_.size(), key.describe().c_str(),
                 vertexCode(key).c_str(), fragmentCode(key).c_str());
  }
  GLuint program = link(key);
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
  if (!uncovered_.insert(text).second) return;
  RLWarning("gl: %s is not drawn by the fixed-function code; the stage is drawn disabled\n",
            text);
}

}  // namespace host::gfx::gl
