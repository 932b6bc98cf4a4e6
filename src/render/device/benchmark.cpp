/*
 * Measures the graphics device with six timed drawing tests and gathers figures about the machine.
 * Benchmark leaves the caller's scene, runs the tests in turn on an off-screen target, then sends
 * the layer's own transforms again and resumes the scene. Each test prepares its meshes, textures
 * and states, hands a draw function to the shared timer and puts back the stage operations it
 * changed, since the next test uses the same device. Meshes live until the whole run ends;
 * textures and shaders only as long as their test.
 */
#include "render/device/benchmark.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfxu/matrix.h"
#include "host/gfxu/mesh.h"
#include "host/os/clock.h"
#include "host/os/memory.h"
#include "render/device/c3dlow_local.h"
#include "render/device/cpu_info.h"
#include "render/device/shader_library.h"

namespace gfxu = host::gfxu;

// The script sees positions, not names, so the order is part of the contract: four machine
// figures, then the six scores in the order the tests run. As floats, integers above 2^24 are
// rounded.
std::array<float, 10> BenchmarkScriptArray(const BenchmarkResult& r) {
  return {float(r.cpuClockMHz),   float(r.totalMemoryMiB), float(r.availableMemoryMiB),
          float(r.availableTextureMemory), r.mixedScene, r.highPolygon,
          r.vertexShader,         r.twoTextureFill,        r.pixelShader11,
          r.pixelShader20};
}

namespace {

// The target, its system-memory copy and the test textures share this edge length.
constexpr uint32_t kTargetSize = 512;
// An instant backend takes no time at all: its score stays finite.
constexpr double kMinSeconds = 1e-6;

// One run of the six tests into an off-screen target, with what the tests share.
class BenchmarkRun {
public:
  // Dereferences the device, so the caller must have checked that there is one.
  explicit BenchmarkRun(C3DLow& low) : low_(low), d_(*low.local().device) {}
  // Also runs after a failed open, when just one of the two surfaces may exist.
  ~BenchmarkRun() {
    for (gfxu::Mesh* m : meshes_) m->Release();
    if (target_) target_->Release();
    if (copy_) copy_->Release();
  }
  bool open();
  void clear(uint32_t colour) { d_.Clear(0, nullptr, gfx::D3DCLEAR_TARGET, colour, 1, 0); }
  float mixedScene();
  float highPolygon();
  float vertexShader();
  float twoTextureFill();
  float shaderFill(uint32_t version, const char* name, uint32_t stages);

private:
  template <class DrawFrame>
  float timed(int frames, DrawFrame drawFrame);
  // Takes over the caller's reference, which the destructor releases. A failed creation passes
  // through as null, so the draw loops test for it.
  gfxu::Mesh* keep(gfxu::Mesh* m) {
    if (m) meshes_.push_back(m);
    return m;
  }
  gfxu::Mesh* torus(float inner, float outer, uint32_t sides, uint32_t rings) {
    gfxu::Mesh* m = nullptr;
    gfxu::CreateTorus(&d_, inner, outer, sides, rings, &m, nullptr);
    return keep(m);
  }
  gfxu::Mesh* fillQuad();
  // The high-polygon view: from (0, 0, -100) at the origin.
  void torusView(Mat44& view, Mat44& projection);
  void send(uint32_t type, const Mat44& m) {
    // Reinterprets the layer's matrix bit for bit, which compiles only while both types have the
    // same size.
    gfx::Matrix g = std::bit_cast<gfx::Matrix>(m);
    d_.SetTransform(type, &g);
  }
  void bindTextures(gfx::Texture* const* textures, uint32_t stages);
  void unbindTextures(uint32_t stages);

  C3DLow& low_;
  gfx::Device& d_;
  gfx::Surface* target_ = nullptr;
  gfx::Surface* copy_ = nullptr;
  std::vector<gfxu::Mesh*> meshes_;
};

// 512 x 512 managed textures, released with the object.
class TestTextures {
public:
  // The count must not exceed the 8 slots. A texture that could not be created leaves its slot
  // null, and the destructor skips it.
  TestTextures(gfx::Device& d, int count) {
    for (int i = 0; i < count; ++i) {
      gfx::Texture* t = nullptr;
      d.CreateTexture(kTargetSize, kTargetSize, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &t);
      textures_[i] = t;
    }
  }
  ~TestTextures() {
    for (gfx::Texture* t : textures_) {
      if (t) t->Release();
    }
  }
  gfx::Texture* const* get() const { return textures_; }

private:
  gfx::Texture* textures_[8] = {};
};

bool BenchmarkRun::open() {
  // Size and format equal the target's; the timer passes both surfaces to FlushGpu.
  d_.CreateOffscreenPlainSurface(kTargetSize, kTargetSize, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &copy_);
  d_.CreateRenderTarget(kTargetSize, kTargetSize, gfx::D3DFMT_A8R8G8B8, gfx::D3DMULTISAMPLE_NONE, 0, 0, &target_);
  if (!copy_ || !target_) return false;
  d_.SetRenderTarget(0, target_);
  // With no depth surface there is no depth test, so overlapping triangles and repeated quads are
  // filled each time.
  d_.SetDepthStencilSurface(nullptr);
  clear(0);
  clear(0);
  return true;
}

// The score is 100 divided by the seconds taken by all frames together: half a second gives 200,
// two seconds give 50. A scene that cannot begin ends the test with 0.
template <class DrawFrame>
float BenchmarkRun::timed(int frames, DrawFrame drawFrame) {
  host::os::Clock& clock = host::os::currentClock();
  // Done before the clock is read, so that work queued by the setup or an earlier test is not
  // charged to this one.
  low_.FlushGpu(target_, copy_);
  int64_t start = clock.counter();
  for (int f = 0; f < frames; ++f) {
    if (gfx::failed(d_.BeginScene())) return 0;
    drawFrame();
    d_.EndScene();
  }
  // Drawing calls only queue work, so the flush comes before the clock is read again and its wait
  // counts as part of the time.
  low_.FlushGpu(target_, copy_);
  double seconds = double(clock.counter() - start) / double(clock.frequency());
  // The floor of a microsecond limits the score to 100 million and avoids a division by zero.
  return float(100.0 / std::max(seconds, kMinSeconds));
}

float BenchmarkRun::mixedScene() {
  gfxu::Mesh* shapes[3] = {torus(1, 10, 8, 8), nullptr, nullptr};
  gfxu::CreateSphere(&d_, 1, 8, 8, &shapes[1], nullptr);
  gfxu::CreateTeapot(&d_, &shapes[2], nullptr);
  // Registered only after both creations; the torus was already kept by its helper.
  keep(shapes[1]);
  keep(shapes[2]);
  TestTextures textures(d_, 3);
  // A reference, so the test advances the layer's own generator rather than a copy.
  DeviceRandom& random = low_.random;
  float score = timed(25, [&] {
    for (int i = 0; i < 2000; ++i) {
      // Texture, colour operation and shape are chosen anew for each of the 2000 draws, so the
      // score covers the cost of state changes as well as drawing.
      d_.SetTexture(0, textures.get()[random.next() % 3]);
      bool even = random.next() % 2 == 0;
      d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, even ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_SELECTARG2);
      if (gfxu::Mesh* m = shapes[random.next() % 3]) m->DrawSubset(0);
    }
  });
  // Unbound before the textures object releases its references at the end of the function.
  d_.SetTexture(0, nullptr);
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  return score;
}

// Hands the matrices back as well as sending them, because the vertex shader test also uploads
// them as constants. It leaves both stage 0 operations on SELECTARG2, so its callers set them to
// MODULATE after timing.
void BenchmarkRun::torusView(Mat44& view, Mat44& projection) {
  view = gfxu::MatrixLookAtLH({0, 0, -100}, {0, 0, 0}, {0, 1, 0});
  projection = gfxu::MatrixPerspectiveFovLH(1.5f, 1, 0.1f, 1000);
  send(gfx::worldMatrix(0), gfxu::MatrixIdentity());
  send(gfx::D3DTS_VIEW, view);
  send(gfx::D3DTS_PROJECTION, projection);
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG2);
  d_.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
  d_.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0xFF808080);
}

float BenchmarkRun::highPolygon() {
  gfxu::Mesh* mesh = torus(1, 5, 128, 128);
  Mat44 view, projection;
  torusView(view, projection);
  // 25 frames of 50 draws, 1250 in all, of one dense mesh with no state change between them.
  float score = timed(25, [&] {
    for (int i = 0; i < 50 && mesh; ++i) mesh->DrawSubset(0);
  });
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d_.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  return score;
}

float BenchmarkRun::vertexShader() {
  // 0 stands for a test the device cannot run, as it does below for a shader that could not be
  // created.
  if (low_.local().caps.VertexShaderVersion < gfx::vertexShaderVersion(1, 1)) return 0;
  gfx::VertexShader* shader = CreateVertexShaderByName("Benchmarkvs11.vsh", nullptr, nullptr);
  if (!shader) return 0;
  gfxu::Mesh* mesh = torus(1, 5, 128, 128);
  Mat44 view, projection;
  torusView(view, projection);
  d_.SetVertexShader(shader);
  const float zero[4] = {};
  float score = timed(25, [&] {
    for (int i = 0; i < 50 && mesh; ++i) {
      // Registers 0 to 3 take the view, 4 to 7 the projection and 8 the zero vector. They are sent
      // before each draw, so the upload is part of the measured time.
      d_.SetVertexShaderConstantF(0, &view.m[0][0], 4);
      d_.SetVertexShaderConstantF(4, &projection.m[0][0], 4);
      d_.SetVertexShaderConstantF(8, zero, 1);
      mesh->DrawSubset(0);
    }
  });
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d_.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  // The device must let go of the shader before the reference is released.
  d_.SetVertexShader(nullptr);
  ReleaseVertexShader(shader);
  return score;
}

// Builds two triangles from -1 to 1 on both axes. With the three transforms set to identity below,
// they cover the whole target, so one draw fills 512 * 512 pixels.
gfxu::Mesh* BenchmarkRun::fillQuad() {
  gfxu::Mesh* quad = nullptr;
  if (gfx::failed(gfxu::CreateMeshFVF(2, 4, gfxu::D3DXMESH_MANAGED, gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX4,
                                      &d_, &quad))) {
    return nullptr;
  }
  keep(quad);
  // Must match the vertex format given to the mesh: three position floats and four pairs of
  // texture coordinates, 44 bytes.
  struct Vertex {
    float x, y, z, uv[4][2];
  };
  // The four coordinate sets run to 2, 0.5, 4 and 0.25, so the stages sample their textures at
  // different densities.
  const Vertex vertices[4] = {
      {-1, -1, 0.5f, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {-1, 1, 0.5f, {{0, 2}, {0, 0.5f}, {0, 4}, {0, 0.25f}}},
      {1, 1, 0.5f, {{2, 2}, {0.5f, 0.5f}, {4, 4}, {0.25f, 0.25f}}},
      {1, -1, 0.5f, {{2, 0}, {0.5f, 0}, {4, 0}, {0.25f, 0}}},
  };
  // Both triangles share the diagonal from vertex 0 to vertex 2 and wind the same way round.
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  void* data = nullptr;
  if (gfx::succeeded(quad->LockVertexBuffer(0, &data))) {
    std::memcpy(data, vertices, sizeof vertices);
    quad->UnlockVertexBuffer();
  }
  if (gfx::succeeded(quad->LockIndexBuffer(0, &data))) {
    std::memcpy(data, indices, sizeof indices);
    quad->UnlockIndexBuffer();
  }
  for (uint32_t t : {uint32_t{gfx::D3DTS_VIEW}, uint32_t{gfx::D3DTS_PROJECTION}, gfx::worldMatrix(0)}) {
    send(t, gfxu::MatrixIdentity());
  }
  return quad;
}

// The array must hold at least as many entries as stages. The blend begun at the end stays open
// until unbindTextures, which needs the same stage count.
void BenchmarkRun::bindTextures(gfx::Texture* const* textures, uint32_t stages) {
  for (uint32_t s = 0; s < stages; ++s) {
    d_.SetTexture(s, textures[s]);
    for (uint32_t state : {gfx::D3DSAMP_MAGFILTER, gfx::D3DSAMP_MINFILTER, gfx::D3DSAMP_MIPFILTER}) {
      d_.SetSamplerState(s, state, gfx::D3DTEXF_LINEAR);
    }
    d_.SetSamplerState(s, gfx::D3DSAMP_MAXANISOTROPY, 1);
  }
  low_.BeginBlend(2, 0, 0);
}

void BenchmarkRun::unbindTextures(uint32_t stages) {
  low_.EndBlend();
  for (uint32_t s = 0; s < stages; ++s) {
    low_.SetSamplerFilter(s, 1, 1);
    // Comes before the caller's textures are released, so no stage refers to them any more.
    d_.SetTexture(s, nullptr);
  }
}

float BenchmarkRun::twoTextureFill() {
  gfxu::Mesh* quad = fillQuad();
  TestTextures textures(d_, 2);
  // Stage 0 passes its first argument on and stage 1 multiplies with it, so both textures are read
  // for each pixel.
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
  d_.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG2);
  d_.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d_.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, 0xFF808080);
  bindTextures(textures.get(), 2);
  // 10 frames of 40 full quads are 400 fills, about 105 million pixels.
  float score = timed(10, [&] {
    for (int i = 0; i < 40 && quad; ++i) quad->DrawSubset(0);
  });
  unbindTextures(2);
  d_.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
  d_.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_MODULATE);
  // Switched off again, or later drawing with a single texture would still run the second stage.
  d_.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
  return score;
}

// At most 8 stages, the number of slots in TestTextures. The version is checked first, so an
// unsupported shader is not even created and scores 0.
float BenchmarkRun::shaderFill(uint32_t version, const char* name, uint32_t stages) {
  if (low_.local().caps.PixelShaderVersion < version) return 0;
  gfx::PixelShader* shader = CreatePixelShaderByName(name, nullptr, nullptr);
  if (!shader) return 0;
  gfxu::Mesh* quad = fillQuad();
  TestTextures textures(d_, int(stages));
  bindTextures(textures.get(), stages);
  d_.SetPixelShader(shader);
  float score = timed(10, [&] {
    for (int i = 0; i < 40 && quad; ++i) quad->DrawSubset(0);
  });
  unbindTextures(stages);
  d_.SetPixelShader(nullptr);
  ReleasePixelShader(shader);
  return score;
}

}  // namespace

// Without a device it answers 0 and leaves the result untouched. Otherwise it answers what
// BeginScene returns when it reopens the caller's scene, or 0 if there was none.
int32_t C3DLow::Benchmark(BenchmarkResult& result, int insideScene) {
  Local& l = *local_;
  if (!l.device) return 0;
  gfx::Device& d = *l.device;
  // Scenes do not nest, and the timer begins its own for each frame.
  if (insideScene) d.EndScene();
  EffectResources& e = l.effects;
  if (e.gpuQuery) e.gpuQuery->Release();
  e.gpuQuery = nullptr;
  // May leave the query null, which is why the release at the end tests it.
  d.CreateQuery(gfx::D3DQUERYTYPE_EVENT, &e.gpuQuery);
  result.availableTextureMemory = availableTextureMemory;
  {
    // The inner block releases the run's meshes and surfaces before the layer's state is set up
    // again below.
    BenchmarkRun run(*this);
    // If the surfaces cannot be created, the six scores keep the values the caller passed in.
    if (run.open()) {
      result.mixedScene = run.mixedScene();
      run.clear(0);
      result.highPolygon = run.highPolygon();
      run.clear(0);
      result.vertexShader = run.vertexShader();
      run.clear(0x00FF0000);
      // The pause lies outside the timed part, so it does not lower a score.
      host::os::sleepMs(10);
      result.twoTextureFill = run.twoTextureFill();
      run.clear(0);
      host::os::sleepMs(10);
      result.pixelShader11 = run.shaderFill(gfx::pixelShaderVersion(1, 1), "BenchmarkPS11.psh", 4);
      run.clear(0);
      host::os::sleepMs(10);
      result.pixelShader20 = run.shaderFill(gfx::pixelShaderVersion(2, 0), "BenchmarkPS20.psh", 8);
    }
  }
  SetCubeRenderTarget(nullptr, 0, 1);
  // The device's transforms are the layer's again.
  sendMatrix(gfx::worldMatrix(0), world);
  sendMatrix(gfx::D3DTS_VIEW, view);
  sendMatrix(gfx::D3DTS_PROJECTION, projection);
  if (e.gpuQuery) e.gpuQuery->Release();
  e.gpuQuery = nullptr;
  gfx::AdapterIdentifier id;
  // Both ids stay as the caller set them when the adapter cannot be queried.
  if (l.direct3D && gfx::succeeded(l.direct3D->GetAdapterIdentifier(0, 0, &id))) {
    result.vendorId = id.VendorId;
    result.deviceId = id.DeviceId;
  }
  result.cpuClockMHz = CpuInfo().clockMHz();
  host::os::PhysicalMemory memory = host::os::physicalMemory();
  // Bytes to MiB: 2147483648 >> 20 is 2048.
  result.totalMemoryMiB = uint32_t(memory.total >> 20);
  result.availableMemoryMiB = uint32_t(memory.available >> 20);
  return insideScene ? d.BeginScene() : 0;
}
