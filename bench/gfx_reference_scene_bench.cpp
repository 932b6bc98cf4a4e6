// The reference scene through the gl backend at 1280 x 720: 400 lit meshes of 2,000
// triangles with two texture stages and fog, a sky quad, 2,000 alpha-blended
// particles through a streaming buffer and 200 text-like quads. Prints frames per
// second with the driver's default thread count and with LP_NUM_THREADS=1 (each in a
// process of its own, since the driver reads it at start), the submitting thread's
// processor time per frame until the frame is handed over (the device, the backend and
// the driver's vertex work on that thread), the processor time of the driver's other
// threads, and the device's own time over the null backend. Processor times hold
// better than frame rates on a shared machine. The pixels the meshes pass the depth
// test with are counted once, so a scene whose meshes are culled or hidden shows.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "gfx_bench_device.h"

#include "host/gfx/device.h"
#include "host/gfx/gl/gl_raster.h"
#include "host/gfx/query.h"
#include "host/gfx/system.h"

namespace {

using namespace host::gfx;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kMeshes = 400, kColumns = 50, kRows = 20;  // 2,000 triangles a mesh
constexpr int kParticles = 2000, kTexts = 200, kFrames = 30;

struct MeshVertex {
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
constexpr uint32_t kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

struct Scene {
  Device* device = nullptr;
  VertexBuffer* mesh = nullptr;
  IndexBuffer* meshIndices = nullptr;
  VertexBuffer* particles = nullptr;
  IndexBuffer* quadIndices = nullptr;
  Texture* textures[3] = {};
  Query* done = nullptr;
  Query* meshPixels = nullptr;
};

Device* makeDevice(System* system, const char* backend) {
  return makeBenchDevice(system, backend, kWidth, kHeight, true);
}

template <typename T>
void fill(auto* resource, size_t count, T (*make)(size_t)) {
  void* data = nullptr;
  resource->Lock(0, 0, &data, 0);
  for (size_t i = 0; i < count; ++i) static_cast<T*>(data)[i] = make(i);
  resource->Unlock();
}

// A gently curved grid of 50 x 20 quads, one unit across, facing the camera.
MeshVertex meshVertex(size_t i) {
  float x = float(i % (kColumns + 1)) / kColumns, y = float(i / (kColumns + 1)) / kRows;
  float z = 0.1f * std::sin(6.0f * x) * std::cos(4.0f * y);
  return {x - 0.5f, y - 0.5f, z, 0, 0, -1, x * 4, y * 4, x, y};
}

// Clockwise as the camera sees them, the front faces of the default cull mode.
uint16_t meshIndex(size_t i) {
  size_t quad = i / 6, corner = i % 6, x = quad % kColumns, y = quad / kColumns;
  const size_t dx[6] = {0, 0, 1, 0, 1, 1}, dy[6] = {0, 1, 0, 1, 1, 0};
  return uint16_t((y + dy[corner]) * (kColumns + 1) + x + dx[corner]);
}

uint16_t quadIndex(size_t i) {
  const uint16_t corner[6] = {0, 1, 2, 2, 1, 3};
  return uint16_t(i / 6 * 4 + corner[i % 6]);
}

Texture* makeTexture(Device* device, uint32_t seed) {
  Texture* t = nullptr;
  device->CreateTexture(256, 256, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
  LockedRect locked;
  t->LockRect(0, &locked, nullptr, 0);
  for (uint32_t y = 0; y < 256; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(locked.pBits) + y * uint32_t(locked.Pitch));
    for (uint32_t x = 0; x < 256; ++x) row[x] = 0x80000000u | ((x ^ y ^ seed) * 0x010203u & 0xFFFFFF);
  }
  t->UnlockRect(0);
  return t;
}

Scene makeScene(Device* d) {
  Scene s;
  s.device = d;
  const size_t vertices = (kColumns + 1) * (kRows + 1), indices = kColumns * kRows * 6;
  d->CreateVertexBuffer(uint32_t(vertices * sizeof(MeshVertex)), 0, kMeshFvf, D3DPOOL_MANAGED, &s.mesh);
  fill(s.mesh, vertices, meshVertex);
  d->CreateIndexBuffer(uint32_t(indices * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &s.meshIndices);
  fill(s.meshIndices, indices, meshIndex);
  d->CreateVertexBuffer(kParticles * 4 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                        kScreenFvf, D3DPOOL_DEFAULT, &s.particles);
  d->CreateIndexBuffer(kParticles * 6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &s.quadIndices);
  fill(s.quadIndices, size_t(kParticles) * 6, quadIndex);
  for (uint32_t i = 0; i < 3; ++i) s.textures[i] = makeTexture(d, i * 77);
  d->CreateQuery(D3DQUERYTYPE_EVENT, &s.done);
  d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &s.meshPixels);
  return s;
}

void setUpMeshes(Device* d) {
  Matrix projection;  // 90 degrees across, near 1, far 100
  projection.m[1][1] = float(kWidth) / kHeight;
  projection.m[2][2] = 100.0f / 99;
  projection.m[2][3] = 1;
  projection.m[3][2] = -100.0f / 99;
  projection.m[3][3] = 0;
  d->SetTransform(D3DTS_PROJECTION, &projection);
  Light sun;
  sun.Direction = {0.3f, -0.5f, 0.8f};
  d->SetLight(0, &sun);
  d->LightEnable(0, 1);
  Material m;
  m.Diffuse = m.Ambient = {1, 1, 1, 1};
  d->SetMaterial(&m);
  d->SetRenderState(D3DRS_LIGHTING, 1);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF303030u);
  d->SetRenderState(D3DRS_FOGENABLE, 1);
  d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF8090A0u);
  d->SetRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(5.0f));
  d->SetRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(40.0f));
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  for (uint32_t stage = 0; stage < 2; ++stage) {
    d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  }
}

void drawScreenPass(Device* d, bool blend) {
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetFVF(kScreenFvf);
}

ScreenVertex corner(float x, float y, float z, uint32_t colour, int c) {
  return {x + (c & 1) * 8.0f, y + (c >> 1) * 8.0f, z, 1, colour, float(c & 1), float(c >> 1)};
}

// The frame's submission ends at its event; the submitting thread's processor time
// until then.
struct FrameTimes {
  double submitted = 0;
};

uint32_t waitFor(Query* query) {
  // Polled with pauses: a spinning thread would take a core from the driver's.
  uint32_t value = 0;
  while (query->GetData(&value, sizeof value, D3DGETDATA_FLUSH) == S_FALSE) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return value;
}

void drawFrame(Scene& s, int frame, FrameTimes* times = nullptr, bool countMeshPixels = false) {
  Device* d = s.device;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1, 0);
  d->BeginScene();
  // The sky: a full-screen quad at the far plane.
  drawScreenPass(d, false);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetTexture(0, s.textures[2]);
  const float w = kWidth - 0.5f, h = kHeight - 0.5f;
  const ScreenVertex sky[4] = {{-0.5f, -0.5f, 1, 1, ~0u, 0, 0}, {w, -0.5f, 1, 1, ~0u, 1, 0},
                               {-0.5f, h, 1, 1, ~0u, 0, 1}, {w, h, 1, 1, ~0u, 1, 1}};
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, sky, sizeof(ScreenVertex));
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  setUpMeshes(d);
  d->SetTexture(0, s.textures[0]);
  d->SetTexture(1, s.textures[1]);
  d->SetFVF(kMeshFvf);
  d->SetStreamSource(0, s.mesh, 0, sizeof(MeshVertex));
  d->SetIndices(s.meshIndices);
  if (countMeshPixels) s.meshPixels->Issue(D3DISSUE_BEGIN);
  for (int i = 0; i < kMeshes; ++i) {
    Matrix world;
    world.m[3][0] = float(i % 20 - 10) * 1.2f;
    world.m[3][1] = float(i / 20 % 4) * 1.2f - 2.0f;
    world.m[3][2] = 4.0f + float(i / 80) * 6.0f + 0.01f * float(frame);
    d->SetTransform(worldMatrix(0), &world);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (kColumns + 1) * (kRows + 1), 0, kColumns * kRows * 2);
  }
  if (countMeshPixels) s.meshPixels->Issue(D3DISSUE_END);
  d->SetTexture(1, nullptr);
  // Particles, written into the streaming buffer each frame.
  drawScreenPass(d, true);
  void* data = nullptr;
  s.particles->Lock(0, 0, &data, D3DLOCK_DISCARD);
  auto* v = static_cast<ScreenVertex*>(data);
  for (int p = 0; p < kParticles; ++p) {
    float x = float((p * 37 + frame * 3) % 1270), y = float((p * 91) % 710);
    for (int c = 0; c < 4; ++c) v[p * 4 + c] = corner(x, y, 0.5f, 0x80FFC080u, c);
  }
  s.particles->Unlock();
  d->SetStreamSource(0, s.particles, 0, sizeof(ScreenVertex));
  d->SetIndices(s.quadIndices);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kParticles * 4, 0, kParticles * 2);
  // Text-like quads from memory.
  std::vector<ScreenVertex> text(kTexts * 6);
  for (int q = 0; q < kTexts; ++q) {
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int c = 0; c < 6; ++c) text[size_t(q * 6 + c)] = corner(float(20 + q * 6), 20, 0, ~0u, order[c]);
  }
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTexts * 2, text.data(), sizeof(ScreenVertex));
  d->EndScene();
  s.done->Issue(D3DISSUE_END);
  if (times) times->submitted = threadSeconds();
  waitFor(s.done);
}

void release(Scene& s) {
  Device* d = s.device;
  d->SetTexture(0, nullptr);
  d->SetTexture(1, nullptr);
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetIndices(nullptr);
  for (Unknown* u : {static_cast<Unknown*>(s.mesh), static_cast<Unknown*>(s.meshIndices),
                     static_cast<Unknown*>(s.particles), static_cast<Unknown*>(s.quadIndices),
                     static_cast<Unknown*>(s.textures[0]), static_cast<Unknown*>(s.textures[1]),
                     static_cast<Unknown*>(s.textures[2]), static_cast<Unknown*>(s.done),
                     static_cast<Unknown*>(s.meshPixels)}) {
    u->Release();
  }
  d->Release();
}

struct Timing {
  // Per frame, medians: wall time, the submitting thread until the frame is handed
  // over, the process's other threads.
  double wall = 0, submit = 0, others = 0;
};

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Timing measure(Scene& s) {
  drawFrame(s, 0);  // the first frame compiles the programs
  std::vector<double> walls, submits, others;
  for (int f = 1; f <= kFrames; ++f) {
    auto start = Clock::now();
    double thread = threadSeconds(), process = processSeconds();
    FrameTimes times;
    drawFrame(s, f, &times);
    double threadEnd = threadSeconds();
    submits.push_back(times.submitted - thread);
    others.push_back(processSeconds() - process - (threadEnd - thread));
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return {median(walls), median(submits), median(others)};
}

// One measurement in this process: the gl scene, then the null backend's.
int run(const char* label) {
  host::gfx::gl::installGlRaster();
  System* system = create();
  Device* device = system ? makeDevice(system, "gl") : nullptr;
  auto* raster = device ? dynamic_cast<host::gfx::gl::GlRaster*>(&device->raster()) : nullptr;
  if (!raster) {
    std::fprintf(stderr, "bench_gfx_reference_scene: no gl backend\n");
    return 1;
  }
  Scene gl = makeScene(device);
  Timing t = measure(gl);
  size_t programs = raster->programs().size();
  uint64_t compiled = raster->programs().compiled();
  drawFrame(gl, kFrames + 1, nullptr, true);
  bool steady = raster->programs().compiled() == compiled;
  uint32_t meshPixels = waitFor(gl.meshPixels);
  std::string renderer = raster->renderer();
  release(gl);
  Scene null = makeScene(makeDevice(system, "null"));
  Timing n = measure(null);
  release(null);
  system->Release();
  std::printf("%s (%s): %.1f frames per second (%.2f ms), submitting thread %.2f ms per frame "
              "(%.0f%%), driver threads %.2f ms, device alone %.2f ms (%.0f%%); %zu programs, "
              "%s after the first frame; meshes pass the depth test at %u pixels\n",
              label, renderer.c_str(), 1 / t.wall, t.wall * 1e3, t.submit * 1e3,
              100 * t.submit / t.wall, t.others * 1e3, n.submit * 1e3, 100 * n.submit / t.wall,
              programs, steady ? "none compiled" : "COMPILED AGAIN", meshPixels);
  return 0;
}

int spawn(char* self, const char* threads, const char* label) {
  pid_t child = fork();
  if (child == 0) {
    if (threads) setenv("LP_NUM_THREADS", threads, 1);
    char* argv[] = {self, const_cast<char*>("--run"), const_cast<char*>(label), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return run(argv[2]);
  std::printf("reference scene at %u x %u: %d meshes of %d triangles, sky, %d particles, %d "
              "text quads; median of %d frames (target >= 60 fps with the default threads, "
              "device and backend under a quarter of the frame)\n",
              kWidth, kHeight, kMeshes, kColumns * kRows * 2, kParticles, kTexts, kFrames);
  std::fflush(stdout);
  unsetenv("LP_NUM_THREADS");
  int failed = spawn(argv[0], nullptr, "default threads");
  failed |= spawn(argv[0], "1", "LP_NUM_THREADS=1");
  return failed;
}
