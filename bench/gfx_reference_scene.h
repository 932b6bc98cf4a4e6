#pragma once
// The reference scene at 1280 x 720, drawn through a device: 400 lit meshes of 2,000
// triangles with two texture stages and fog, a sky quad, 2,000 alpha-blended
// particles through a streaming buffer and 200 text-like quads. A frame may be drawn
// for a band of rows only (the scissor test), leaving out the meshes whose screen
// bounds miss the band.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "gfx_bench_device.h"

#include "host/gfx/device.h"
#include "host/gfx/query.h"

namespace refscene {

using namespace host::gfx;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kMeshes = 400, kColumns = 50, kRows = 20;  // 2,000 triangles a mesh
constexpr int kParticles = 2000, kTexts = 200;
constexpr float kNear = 1, kFar = 100;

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

// The rows a frame draws: all of them, or a band through the scissor test, with the
// meshes outside it left out when culling.
struct Band {
  int32_t top = 0, bottom = int32_t(kHeight);
  bool cullMeshes = false;
};

template <typename T>
void fill(auto* resource, size_t count, T (*make)(size_t)) {
  void* data = nullptr;
  resource->Lock(0, 0, &data, 0);
  for (size_t i = 0; i < count; ++i) static_cast<T*>(data)[i] = make(i);
  resource->Unlock();
}

// A gently curved grid of 50 x 20 quads, one unit across, facing the camera.
inline float meshDepth(float x, float y) { return 0.1f * std::sin(6.0f * x) * std::cos(4.0f * y); }

inline MeshVertex meshVertex(size_t i) {
  float x = float(i % (kColumns + 1)) / kColumns, y = float(i / (kColumns + 1)) / kRows;
  return {x - 0.5f, y - 0.5f, meshDepth(x, y), 0, 0, -1, x * 4, y * 4, x, y};
}

// Clockwise as the camera sees them, the front faces of the default cull mode.
inline uint16_t meshIndex(size_t i) {
  size_t quad = i / 6, corner = i % 6, x = quad % kColumns, y = quad / kColumns;
  const size_t dx[6] = {0, 0, 1, 0, 1, 1}, dy[6] = {0, 1, 0, 1, 1, 0};
  return uint16_t((y + dy[corner]) * (kColumns + 1) + x + dx[corner]);
}

inline uint16_t quadIndex(size_t i) {
  const uint16_t corner[6] = {0, 1, 2, 2, 1, 3};
  return uint16_t(i / 6 * 4 + corner[i % 6]);
}

inline Texture* makeTexture(Device* device, uint32_t seed) {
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

inline Device* makeDevice(System* system, const char* backend) {
  return makeBenchDevice(system, backend, kWidth, kHeight, true);
}

inline Scene makeScene(Device* d) {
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

// 90 degrees across, near 1, far 100.
inline Matrix projection() {
  Matrix p;
  p.m[1][1] = float(kWidth) / kHeight;
  p.m[2][2] = kFar / (kFar - kNear);
  p.m[2][3] = 1;
  p.m[3][2] = -kFar * kNear / (kFar - kNear);
  p.m[3][3] = 0;
  return p;
}

// Mesh i's place in a frame: 20 across, 4 high, 5 deep, drifting away.
inline Matrix meshWorld(int i, int frame) {
  Matrix world;
  world.m[3][0] = float(i % 20 - 10) * 1.2f;
  world.m[3][1] = float(i / 20 % 4) * 1.2f - 2.0f;
  world.m[3][2] = 4.0f + float(i / 80) * 6.0f + 0.01f * float(frame);
  return world;
}

// Mesh i's screen bounds in a frame, from its box's corners (the box lies in front of
// the camera, so they bound its projection), a pixel wider for the rasteriser's
// rounding.
struct MeshBounds {
  bool onScreen;  // across
  float firstRow, lastRow;
};

inline MeshBounds meshBounds(int i, int frame) {
  const Matrix world = meshWorld(i, frame), p = projection();
  float left = 1, right = -1, high = -1, low = 1;
  for (int c = 0; c < 8; ++c) {
    float x = world.m[3][0] + ((c & 1) ? 0.5f : -0.5f), y = world.m[3][1] + ((c & 2) ? 0.5f : -0.5f);
    float z = world.m[3][2] + ((c & 4) ? 0.1f : -0.1f);
    left = std::min(left, x * p.m[0][0] / z);
    right = std::max(right, x * p.m[0][0] / z);
    low = std::min(low, y * p.m[1][1] / z);
    high = std::max(high, y * p.m[1][1] / z);
  }
  return {right >= -1 && left <= 1, (1 - high) * 0.5f * kHeight - 1, (1 - low) * 0.5f * kHeight + 1};
}

// Whether mesh i's screen bounds meet the rows [top, bottom).
inline bool meshMeets(int i, int frame, int32_t top, int32_t bottom) {
  MeshBounds b = meshBounds(i, frame);
  return b.onScreen && b.lastRow >= float(top) && b.firstRow < float(bottom);
}

inline void setUpMeshes(Device* d) {
  Matrix p = projection();
  d->SetTransform(D3DTS_PROJECTION, &p);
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

inline void drawScreenPass(Device* d, bool blend) {
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetFVF(kScreenFvf);
}

inline ScreenVertex corner(float x, float y, float z, uint32_t colour, int c) {
  return {x + (c & 1) * 8.0f, y + (c >> 1) * 8.0f, z, 1, colour, float(c & 1), float(c >> 1)};
}

inline uint32_t waitFor(Query* query) {
  // Polled with pauses: a spinning thread would take a core from the driver's.
  uint32_t value = 0;
  while (query->GetData(&value, sizeof value, D3DGETDATA_FLUSH) == S_FALSE) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return value;
}

// Submits a frame up to EndScene.
inline void submitFrame(Scene& s, int frame, const Band& band = {}, bool countMeshPixels = false) {
  Device* d = s.device;
  bool whole = band.top == 0 && band.bottom == int32_t(kHeight);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, !whole);
  if (!whole) {
    const Rect rows{0, band.top, int32_t(kWidth), band.bottom};
    d->SetScissorRect(&rows);
  }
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
    if (band.cullMeshes && !meshMeets(i, frame, band.top, band.bottom)) continue;
    Matrix world = meshWorld(i, frame);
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
}

inline void release(Scene& s) {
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

// Runs this program again as "--run ARGS..." with LP_NUM_THREADS set to `threads`
// (unset when null), since the driver reads it once at start; answers its exit status.
inline int runAgain(char* self, const char* threads, std::initializer_list<const char*> args) {
  pid_t child = fork();
  if (child == 0) {
    if (threads)
      setenv("LP_NUM_THREADS", threads, 1);
    else
      unsetenv("LP_NUM_THREADS");
    std::vector<char*> argv = {self, const_cast<char*>("--run")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace refscene
