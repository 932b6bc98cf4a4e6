// Shader assembly and GLSL translation time per shader (median), and a fill of
// 1280 x 720 with a ten-instruction ps_2_0 shader drawn through the device against
// the same shader written in GLSL and drawn with plain GL calls on the same context:
// frames per second and their ratio (target <= 1.2x). Each frame ends with glFinish.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gfx_bench_device.h"

#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/gl/shader_translation.h"
#include "host/gfx/shader_code.h"
#include "host/gfxu/shader_calls.h"

namespace {

using namespace host::gfx;
using Clock = std::chrono::steady_clock;

// Runs two separate measurements. timeSources works on the CPU alone and sends each source through
// the assembler, the reader and the GLSL translator. After that main creates a device on the GL
// raster, deviceFill draws a full-target quad through it, and plainFill draws the same quad with
// direct GL calls on the context the device left current. Both fills take their constants from
// kConstants and are timed by framesPerSecond. plainFill leaves its GL state behind, so it has to
// run after the last draw through the device.
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kFrames = 40, kRounds = 200;

// deviceFill loads {0.25, 0, 0, 0} into c0, so the second coordinate set is the first moved by a
// quarter of the texture: u = 0.5 gives 0.75 in oT1.
const char* const kVertex =
    "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oT0, v1\nadd oT1, v1, c0\n";
// Ten instructions follow the declarations, from the first texld to the final mov. plainFill
// carries the same arithmetic written by hand in GLSL, so a change here needs its counterpart
// there or the ratio compares different work.
const char* const kPixel =
    "ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\n"
    "texld r0, t0, s0\ntexld r1, t1, s1\nmad r2, r0, c0, c1\nmul r3, r1, c2\n"
    "lrp r4, c3.x, r2, r3\ncmp r5, r4, r4, c1\nadd r5, r5, c0\nmax r5, r5, c1\n"
    "mul_sat r5, r5, c2\nmov oC0, r5\n";

// The sources timed: the fill pair and small shaders of every version.
const char* const kSources[] = {
    kVertex,
    kPixel,
    "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\nm4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n",
    "vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nadd oT0, v1, c0\nadd oT1, v1, c1\n"
    "add oT2, v1, c2\nadd oT3, v1, c3\n",
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, t1\n+mov_sat r0.a, t0_bx2\nlrp r0.rgb, v0, r0, c0\n",
    "ps_1_4\ntexcrd r0.rgb, t0\nadd r0.rgb, r0, c0\nphase\ntexld r0, r0\ncnd r0, r0, c1, c2\n",
};

struct Figures {
  double assemble = 0, translate = 0;  // microseconds per shader
};

// Pools the samples of all sources: 200 rounds of 6 sources give 1,200 samples per stage. Each
// figure is therefore the median over the whole mix, not the time of one particular shader.
Figures timeSources() {
  std::vector<double> assemble, translate;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* source : kSources) {
      std::string text = source;
      auto start = Clock::now();
      host::gfxu::Buffer* code = nullptr;
      host::gfxu::AssembleShader(text.data(), uint32_t(text.size()), nullptr, nullptr, 0, &code, nullptr);
      // One clock reading ends the assembly span and starts the translation span. The latter
      // includes readShader, which turns the assembled words into the form translateShader takes;
      // releasing the buffer falls outside both.
      auto assembled = Clock::now();
      shader::ShaderCode read;
      shader::Fault fault;
      shader::readShader(code->words(), read, fault);
      gl::ShaderTranslation t = gl::translateShader(read, 8.0f);
      auto translated = Clock::now();
      code->Release();
      assemble.push_back(std::chrono::duration<double, std::micro>(assembled - start).count());
      translate.push_back(std::chrono::duration<double, std::micro>(translated - assembled).count());
    }
  }
  return {bench::median(assemble), bench::median(translate)};
}

// Fills a single-level texture from a linear congruential generator, so that a given seed produces
// the same texels on each run. plainFill repeats the formula for its own uploads.
Texture* noiseTexture(Device* device, uint32_t seed) {
  Texture* t = nullptr;
  device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
  LockedRect locked;
  t->LockRect(0, &locked, nullptr, 0);
  auto* p = static_cast<uint32_t*>(locked.pBits);
  // Each step wraps modulo 2^32 and is stored as the texel: seed 1 gives 1664525 + 1013904223 =
  // 1015568748 first. The texels are written as one unbroken run, which relies on rows of exactly
  // 256 * 4 = 1024 bytes.
  for (uint32_t i = 0; i < 256 * 256; ++i) p[i] = (seed = seed * 1664525u + 1013904223u);
  t->UnlockRect(0);
  return t;
}

// Five floats, 20 bytes: a position and one coordinate pair. The FVF code in deviceFill and the
// attribute offsets 0 and 12 in plainFill both describe this layout and must change with it.
struct Vertex {
  float x, y, z, u, v;
};
constexpr Vertex kQuad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
// The rows are the pixel constants c0 to c3. Row 3 serves twice: its x is the lrp weight in the
// pixel shader, and the whole row is the vertex shader's coordinate offset.
const float kConstants[4][4] = {{0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.2f, 0.3f, 0}, {0.9f, 0.8f, 0.7f, 1}, {0.25f, 0, 0, 0}};

// Calls the frame function and returns the reciprocal of the median frame time, so a few slow
// frames hardly move the result: a median of 0.004 s gives 250 frames per second.
template <typename Frame>
double framesPerSecond(Frame frame) {
  // Three untimed frames take the first-use costs, and the glFinish after them keeps their
  // leftover work out of the first sample.
  for (int i = 0; i < 3; ++i) frame();
  glFinish();
  std::vector<double> times;
  for (int i = 0; i < kFrames; ++i) {
    auto start = Clock::now();
    frame();
    // GL calls may return before the drawing is done; waiting inside the timed span makes the
    // sample cover the rendering and not just its submission.
    glFinish();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return 1.0 / bench::median(times);
}

double deviceFill(Device* device, Texture* a, Texture* b) {
  auto assemble = [](const char* source) {
    host::gfxu::Buffer* code = nullptr;
    host::gfxu::AssembleShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, 0, &code, nullptr);
    return code;
  };
  host::gfxu::Buffer* vc = assemble(kVertex);
  host::gfxu::Buffer* pc = assemble(kPixel);
  VertexShader* vs = nullptr;
  PixelShader* ps = nullptr;
  device->CreateVertexShader(vc->words(), &vs);
  device->CreatePixelShader(pc->words(), &ps);
  vc->Release();
  pc->Release();
  Surface* target = nullptr;
  device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target);
  device->SetRenderTarget(0, target);
  // Without a depth surface no depth test can reject pixels, which matches the disabled
  // GL_DEPTH_TEST in plainFill.
  device->SetDepthStencilSurface(nullptr);
  Viewport view{0, 0, kWidth, kHeight, 0, 1};
  device->SetViewport(&view);
  device->SetTexture(0, a);
  device->SetTexture(1, b);
  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  device->SetVertexShaderConstantF(0, kConstants[3], 1);
  // Uploads all four rows in one call, which works because kConstants is one contiguous block of
  // 16 floats.
  device->SetPixelShaderConstantF(0, kConstants[0], 4);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  double fps = framesPerSecond([&] {
    device->BeginScene();
    // The vertices are handed over from client memory on each frame, so the device's figure
    // includes that transfer, while plainFill draws from a static buffer filled once.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
    device->EndScene();
  });
  // Shaders, textures and target are unbound before the releases below, so that the device is not
  // left with them as its current state.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  device->SetRenderTarget(0, device->backBuffer());
  vs->Release();
  ps->Release();
  target->Release();
  return fps;
}

GLuint compile(GLenum type, const char* code) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &code, nullptr);
  glCompileShader(s);
  return s;
}

double plainFill() {
  // Direct3D clip space has z from 0 to 1 and GL from -1 to 1, hence 2z - 1: the quad's 0.5
  // becomes 0.
  const char* vertex =
      "#version 330 core\nlayout(location = 0) in vec3 p;\nlayout(location = 1) in vec2 uv;\n"
      "uniform vec4 offset;\nout vec2 t0;\nout vec2 t1;\n"
      "void main() { t0 = uv; t1 = uv + offset.xy; gl_Position = vec4(p.xy, 2.0 * p.z - 1.0, 1.0); }\n";
  // Follows kPixel step by step. lrp takes its weight first, so c3.x = 0.25 gives 0.25 * r2 + 0.75
  // * r3, written as mix(r3, r2, 0.25). cmp becomes a mix with a boolean vector, which picks r4 in
  // the components where it is at least 0 and c[1] elsewhere.
  const char* fragment =
      "#version 330 core\nuniform sampler2D s0;\nuniform sampler2D s1;\nuniform vec4 c[4];\n"
      "in vec2 t0;\nin vec2 t1;\nout vec4 colour;\n"
      "void main() {\n"
      "  vec4 r0 = texture(s0, t0), r1 = texture(s1, t1);\n"
      "  vec4 r2 = r0 * c[0] + c[1], r3 = r1 * c[2];\n"
      "  vec4 r4 = mix(r3, r2, c[3].x);\n"
      "  vec4 r5 = mix(c[1], r4, greaterThanEqual(r4, vec4(0.0)));\n"
      "  r5 = max(r5 + c[0], c[1]);\n"
      "  colour = clamp(r5 * c[2], 0.0, 1.0);\n"
      "}\n";
  GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
  glLinkProgram(program);
  // glUniform calls write to the program in use, so this has to come before them.
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "s0"), 0);
  glUniform1i(glGetUniformLocation(program, "s1"), 1);
  glUniform4fv(glGetUniformLocation(program, "c"), 4, kConstants[0]);
  glUniform4fv(glGetUniformLocation(program, "offset"), 1, kConstants[3]);
  GLuint textures[2], framebuffer, colour, array, buffer;
  glGenTextures(2, textures);
  std::vector<uint32_t> texels(256 * 256);
  for (int t = 0; t < 2; ++t) {
    // Seeds 1 and 2 are the ones main passes to noiseTexture, so the uploaded texels are the same
    // values.
    uint32_t seed = uint32_t(t + 1);
    for (uint32_t& p : texels) p = (seed = seed * 1664525u + 1013904223u);
    glActiveTexture(GL_TEXTURE0 + t);
    glBindTexture(GL_TEXTURE_2D, textures[t]);
    // GL_BGRA with unsigned bytes reads a little-endian 32-bit ARGB value in its memory order,
    // blue first.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);  // the device's default filters
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A bound sampler object overrides the texture's own filter settings; unbinding it keeps one
    // left by the device from replacing the GL_NEAREST set above.
    glBindSampler(GLuint(t), 0);
  }
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glViewport(0, 0, kWidth, kHeight);
  // The context is shared with the device, so state that could reject or blend pixels is switched
  // off explicitly and not assumed to be at its default.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
  // No clear is needed between frames: the quad spans the viewport and blending is off, so each
  // frame overwrites every pixel.
  return framesPerSecond([&] { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); });
}

}  // namespace

int main() {
  Figures f = timeSources();
  std::printf("shader sources: %zu, median per shader: assembly %.1f us, translation %.1f us\n",
              std::size(kSources), f.assemble, f.translate);
  host::gfx::gl::installGlRaster();
  System* system = create();
  Device* device = system ? makeBenchDevice(system, "gl", 64, 64, false) : nullptr;
  // Checks the raster actually in use, since plainFill calls GL directly and depends on the
  // context that a GL raster provides.
  if (!device || !dynamic_cast<gl::GlRaster*>(&device->raster())) {
    std::fprintf(stderr, "bench_shader_translation: no gl backend\n");
    return 1;
  }
  Texture* a = noiseTexture(device, 1);
  Texture* b = noiseTexture(device, 2);
  double through = deviceFill(device, a, b);
  double plain = plainFill();
  // The ratio is plain over device, so above 1 the device is slower: 120 plain against 100 through
  // the device prints 1.20x, right at the target.
  std::printf("fill %u x %u, ten-instruction ps_2_0: device %.1f frames/s, plain GL %.1f frames/s, "
              "ratio %.2fx (target <= 1.2x)\n",
              kWidth, kHeight, through, plain, plain / through);
  a->Release();
  b->Release();
  device->Release();
  system->Release();
  return 0;
}
