// The gl backend's cost per draw: 20,000 draws of a 100-triangle mesh per frame with a
// state change between draws (texture, blend preset, world transform, stage
// operation), (a) through the device and (b) as the plain GL calls the same draws
// need (the same programs, made beforehand, and the same buffers), on one context.
// Also the null backend's cost per draw (validation and the draw log).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx_bench_device.h"

#include "host/gfx/device.h"
#include "host/gfx/gl/gl.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/gl/programs.h"
#include "host/gfx/system.h"

namespace {

using namespace host::gfx;
using Clock = std::chrono::steady_clock;

// A multiple of 8, the length of changeState's cycle, so a frame ends on the second value of the
// texture, blend and stage settings. The next frame starts on the first values, and those changes
// stay real ones across frames.
constexpr int kDraws = 20000;
constexpr int kTriangles = 100;
constexpr int kFrames = 3;

// 24 bytes in the order kFvf declares: position, colour at offset 12, texture coordinates at 16.
// makePlain repeats these offsets as plain numbers, so a change here must be made there too.
struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Holds the references makeScene obtains; release gives them back, the device last.
struct Scene {
  Device* device = nullptr;
  VertexBuffer* vertices = nullptr;
  IndexBuffer* indices = nullptr;
  Texture* textures[2] = {};
  Surface* target = nullptr;
};

Device* makeDevice(System* system, const char* backend) {
  return makeBenchDevice(system, backend, 256, 256, false);
}

// Small triangles spread over the target, so that the raster work stays small beside
// the cost of issuing each draw.
Scene makeScene(Device* device) {
  Scene s;
  s.device = device;
  device->CreateVertexBuffer(kTriangles * 3 * sizeof(Vertex), 0, kFvf, D3DPOOL_MANAGED,
                             &s.vertices);
  device->CreateIndexBuffer(kTriangles * 3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &s.indices);
  void* data = nullptr;
  s.vertices->Lock(0, 0, &data, 0);
  auto* v = static_cast<Vertex*>(data);
  for (int t = 0; t < kTriangles; ++t) {
    // Ten columns and ten rows, 0.18 apart: t = 37 gives x = -0.9 + 7 * 0.18 = 0.36 and y = -0.9 +
    // 3 * 0.18 = -0.36. No view or projection is set, so these are already clip coordinates. The
    // farthest corner, 0.74, stays on the target even with worldOf's largest shift of 0.06.
    float x = -0.9f + 0.18f * float(t % 10), y = -0.9f + 0.18f * float(t / 10);
    v[t * 3 + 0] = {x, y, 0.5f, 0xFFFFFFFF, 0, 0};
    v[t * 3 + 1] = {x + 0.02f, y, 0.5f, 0xFFFFFFFF, 1, 0};
    v[t * 3 + 2] = {x, y + 0.02f, 0.5f, 0xFFFFFFFF, 0, 1};
  }
  s.vertices->Unlock();
  s.indices->Lock(0, 0, &data, 0);
  for (int i = 0; i < kTriangles * 3; ++i) static_cast<uint16_t*>(data)[i] = uint16_t(i);
  s.indices->Unlock();
  for (int i = 0; i < 2; ++i) {
    device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s.textures[i]);
    LockedRect locked;
    s.textures[i]->LockRect(0, &locked, nullptr, 0);
    // One fill for the whole texture, which counts on rows lying 64 bytes apart without padding.
    std::memset(locked.pBits, i ? 0x80 : 0xFF, 16 * 16 * 4);
    s.textures[i]->UnlockRect(0);
  }
  device->CreateRenderTarget(256, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s.target);
  device->SetRenderTarget(0, s.target);
  device->SetFVF(kFvf);
  device->SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
  device->SetIndices(s.indices);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The blend factors are set once; changeState only switches blending on and off.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  return s;
}

// A translation in the fourth row, as Direct3D's row vectors need. It is asked for at draws 2, 6,
// 10 and so on; steps of 4 change both remainders, so each matrix differs from the one before.
// Draw 6 gives 0.06 and 0.01.
Matrix worldOf(int draw) {
  Matrix m;
  m.m[3][0] = float(draw % 7) * 0.01f;
  m.m[3][1] = float(draw % 5) * 0.01f;
  return m;
}

// Which of the four states changes before a draw.
void changeState(Scene& s, int draw) {
  Device* d = s.device;
  // The remainder picks the state and the parity of draw / 4 its value, so each state is touched
  // every fourth draw. Draw 13, for example, has remainder 1 and quotient 3, which turns blending
  // on.
  switch (draw % 4) {
    case 0: d->SetTexture(0, s.textures[(draw / 4) % 2]); break;
    case 1: d->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw / 4) % 2); break;
    case 2: {
      Matrix m = worldOf(draw);
      d->SetTransform(D3DTS_WORLD, &m);
      break;
    }
    case 3:
      d->SetTextureStageState(0, D3DTSS_COLOROP,
                              (draw / 4) % 2 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
      break;
  }
}

// One frame through the device; the gl backend's work is waited for.
double frameSeconds(Scene& s) {
  auto start = Clock::now();
  s.device->BeginScene();
  for (int i = 0; i < kDraws; ++i) {
    changeState(s, i);
    s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kTriangles * 3, 0, kTriangles);
  }
  s.device->EndScene();
  // GL calls may return before their work is done, so the wait belongs inside the timed span.
  // Other backends skip it.
  if (dynamic_cast<host::gfx::gl::GlRaster*>(&s.device->raster())) glFinish();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.device->Present(nullptr, nullptr, nullptr, nullptr);  // empties the draw log
  return seconds;
}

// The device's GL objects, driven directly.
struct PlainGl {
  GLuint programs[2] = {};  // MODULATE, SELECTARG1
  GLuint textures[2] = {};
  GLuint vertexArray = 0, uniforms = 0, framebuffer = 0;
};

GLuint currentProgram() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return GLuint(program);
}

// Needs the device's context current, and leaves its own vertex array, uniform buffer and
// framebuffer bound for plainFrameSeconds. Programs, textures and mesh buffers are the device's
// own, so the scene must outlive the result.
PlainGl makePlain(Scene& s, host::gfx::gl::GlRaster& raster) {
  PlainGl p;
  // One draw with each stage operation makes the two programs.
  for (int op = 0; op < 2; ++op) {
    s.device->SetTexture(0, s.textures[0]);
    s.device->SetTextureStageState(0, D3DTSS_COLOROP, op ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    s.device->BeginScene();
    s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kTriangles * 3, 0, kTriangles);
    s.device->EndScene();
    // Relies on the draw leaving its program bound. The second one stays current and serves the
    // first plain draws, until plainFrameSeconds reaches its first glUseProgram at i = 3.
    p.programs[op] = currentProgram();
  }
  for (int i = 0; i < 2; ++i) p.textures[i] = raster.mirrors().texture(*s.textures[i]);
  glGenVertexArrays(1, &p.vertexArray);
  // Bound before the buffers, because a vertex array records the element buffer and attribute
  // pointers set while it is bound.
  glBindVertexArray(p.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, raster.mirrors().buffer(*s.vertices));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, raster.mirrors().buffer(*s.indices));
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  // The colour is a 0xAARRGGBB word, stored as B, G, R, A in little-endian memory; GL_BGRA puts
  // the channels back in order and requires normalisation.
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(12));
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
  for (GLuint l : {0u, 2u, 5u}) glEnableVertexAttribArray(l);
  glGenBuffers(1, &p.uniforms);
  // This also binds the general GL_UNIFORM_BUFFER target, which glBufferData below and
  // glBufferSubData in each frame write through.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, p.uniforms);
  host::gfx::gl::DrawUniforms u{};
  std::memcpy(u.worldViewProjection, Matrix{}.m, sizeof u.worldViewProjection);
  u.viewport[2] = u.viewport[3] = 256;
  u.params[1] = 1;
  glBufferData(GL_UNIFORM_BUFFER, sizeof u, &u, GL_STREAM_DRAW);
  glGenFramebuffers(1, &p.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  auto place = raster.mirrors().place(*s.target);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, place.texture, 0);
  glViewport(0, 0, 256, 256);
  glActiveTexture(GL_TEXTURE0);
  return p;
}

double plainFrameSeconds(PlainGl& p) {
  auto start = Clock::now();
  for (int i = 0; i < kDraws; ++i) {
    switch (i % 4) {
      case 0: glBindTexture(GL_TEXTURE_2D, p.textures[(i / 4) % 2]); break;
      case 1: (i / 4) % 2 ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
      case 2: {
        Matrix m = worldOf(i);
        // Offset 0 takes worldViewProjection to be the first member of DrawUniforms. The world
        // matrix alone can stand for the product, as view and projection are left unset.
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof m.m, m.m);
        break;
      }
      case 3: glUseProgram(p.programs[(i / 4) % 2]); break;
    }
    glDrawElements(GL_TRIANGLES, kTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
  }
  glFinish();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The minimum drops one-off costs, such as programs made in the first frame, and disturbance from
// other work.
double best(double (*frame)(Scene&), Scene& s) {
  double fastest = 1e9;
  for (int f = 0; f < kFrames; ++f) fastest = std::min(fastest, frame(s));
  return fastest;
}

void release(Scene& s) {
  // Unbinds the scene's objects from the device before their references go. Slot 0 gets the back
  // buffer, since Direct3D 9 does not accept a null first render target.
  s.device->SetRenderTarget(0, s.device->backBuffer());
  s.device->SetTexture(0, nullptr);
  s.device->SetStreamSource(0, nullptr, 0, 0);
  s.device->SetIndices(nullptr);
  for (Unknown* u : {static_cast<Unknown*>(s.vertices), static_cast<Unknown*>(s.indices),
                     static_cast<Unknown*>(s.textures[0]), static_cast<Unknown*>(s.textures[1]),
                     static_cast<Unknown*>(s.target)}) {
    u->Release();
  }
  s.device->Release();
}

}  // namespace

int main() {
  host::gfx::gl::installGlRaster();
  System* system = create();
  Device* glDevice = system ? makeDevice(system, "gl") : nullptr;
  // The cast also turns away a device that came up with some other raster.
  auto* raster = glDevice ? dynamic_cast<host::gfx::gl::GlRaster*>(&glDevice->raster()) : nullptr;
  if (!raster) {
    std::fprintf(stderr, "bench_gfx_gl_overhead: no gl backend\n");
    return 1;
  }
  // Copied now because it is printed after the device has been released.
  std::string renderer = raster->renderer();
  Scene gl = makeScene(glDevice);
  // Device frames run before makePlain, which changes GL bindings without the device's knowledge.
  double device = best(frameSeconds, gl);
  PlainGl plain = makePlain(gl, *raster);
  double direct = 1e9;
  for (int f = 0; f < kFrames; ++f) direct = std::min(direct, plainFrameSeconds(plain));
  // Only after the plain frames, which draw from this scene's textures and buffers.
  release(gl);

  Scene null = makeScene(makeDevice(system, "null"));
  double nullDevice = best(frameSeconds, null);
  release(null);
  system->Release();

  // Seconds per frame to microseconds per draw: a frame of 0.02 s gives 1 us.
  double perDraw = device / kDraws * 1e6, plainPerDraw = direct / kDraws * 1e6;
  std::printf("renderer: %s; %d draws of %d triangles per frame, best of %d frames\n",
              renderer.c_str(), kDraws, kTriangles, kFrames);
  std::printf("gl device: %.2f us per draw (one state change each)\n", perDraw);
  std::printf("plain GL:  %.2f us per draw (one state change each)\n", plainPerDraw);
  std::printf("ratio:     %.2f (target <= 1.5)\n", perDraw / plainPerDraw);
  std::printf("null device: %.3f us per draw (validation and draw log; target <= 0.5)\n",
              nullDevice / kDraws * 1e6);
  return 0;
}
