// 10,000 draws over 200 materials (water, car and tree ids, 8 textures, some
// alpha-tested or two-sided) through the material draw protocol and the device layer on the null
// backend, in ns per draw; beside it the same device-call stream, recorded from the
// draw log, issued straight to host/gfx on the same device. Then the same over 1,000
// generic materials at shader level 0 (types 0 to 7, the three layouts), and the
// shader-constant commit of a pass with kinds 1, 13, 20 and 10 after a world change
// beside the one constant upload it makes. Then 2,000 draws over 100 layered
// materials at shader level 1 (the 23 classes in turn, every other one lightmapped,
// modes 0, 2 and 5 in turn) with the shader sources of data/shaders packed as the
// library. Then 10,000 draws over 1,000 complex materials at level 2 (a mix of keys)
// without and with a shadow renderer, after the link time of their pairs. Then at
// level 2 1,000 particle batches (four records each) through each particle material,
// 83 and 84, 1,000 draws of the GUI's vertex-colour material, 77, and ten frames of 20
// cars (body, glass and four rims) with shadows of mode 2 and a paraboloid map, and
// 500 tree parts instanced (mode 2). Five rounds each
// of processor time after a first untimed one: median (min - max) and the ratio of the
// medians.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/gfx/device.h"
#include "host/gfx/profiles.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/device/records.h"
#include "render/device/shader_library.h"
#include "render/device/shadow.h"
#include "render/materials/complex_material.h"
#include "render/materials/generic_material.h"
#include "render/materials/material_library.h"
#include "render/materials/material_protocol.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"
#include "render/materials/special_shader.h"
#include "tools/shaderlib/shaderlib_writer.h"

namespace {

namespace g = host::gfx;

constexpr int kDraws = 10000;
constexpr int kMaterials = 200;
constexpr int kTextures = 8;
constexpr int kRounds = 5;
// The draw log keeps 4,096 draws a frame; the recording takes frames of this many.
constexpr int kDrawsPerFrame = 2000;
constexpr uint32_t kVdf = 0x81;

struct Scene {
  std::vector<std::unique_ptr<RenderMaterial>> materials;
  std::vector<Texture*> textures;
  VertexBuffer* vertices = nullptr;
  IndexBuffer* indices = nullptr;
  DrawBuffer mesh;
  // The draw mode of draw i: modes[i % size].
  std::vector<int32_t> modes{0};
  int draws = kDraws;

  template <class Make>
  Scene(C3DLow& low, int count, Make make, uint32_t vdf = kVdf) {
    for (int i = 0; i < kTextures; ++i) {
      Texture* t = low.CreateTexture(64, 64, 1, 3);
      const float c[4] = {i / 8.0f, 0.5f, 1, 1};
      t->FillConstant(c);
      textures.push_back(t);
    }
    for (int i = 0; i < count; ++i) {
      RenderMaterial* m = make(i);
      for (MaterialParam& p : m->params) {
        if (p.kind() == MaterialParam::kTexture) p.texture = textures[static_cast<size_t>(i % kTextures)];
      }
      materials.emplace_back(m);
    }
    vertices = low.CreateVertexBuffer(64, vdf, 0);
    indices = low.CreateIndexBuffer(16, 0);
    void* p = nullptr;
    indices->Lock(0, 0, &p, 0);
    for (int i = 0; i < indices->indexCount(); ++i) static_cast<uint16_t*>(p)[i] = uint16_t(i % 8);
    indices->Unlock();
    mesh.stream0 = vertices;
    mesh.declaration = low.local().vertexDecls.Get(vdf, 0);
    mesh.indices = indices;
    mesh.vertexCount = 8;
    mesh.primitiveCount = 2;
  }
  ~Scene() {
    materials.clear();
    for (Texture* t : textures) delete t;
    delete indices;
    delete vertices;
  }
  // afterDraw, when given, is called after every DrawMesh.
  template <class After = void (*)()>
  void draw(C3DLow& low, int first, int count, After afterDraw = [] {}) {
    for (int i = first; i < first + count; ++i) {
      RenderMaterial* m = materials[static_cast<size_t>(i) % materials.size()].get();
      int passes = low.BeginMaterial(m, modes[static_cast<size_t>(i) % modes.size()]);
      for (int pass = 0; pass < passes; ++pass) {
        low.BeginMaterialPass(m, pass);
        low.DrawMesh(mesh);
        afterDraw();
      }
      low.EndMaterial(m);
    }
  }
};

// The device calls of a draw log: per draw the states changed since the draw before,
// the bindings and the draw.
struct Replay {
  struct Change {
    uint8_t kind;  // 0 render, 1 stage, 2 sampler
    uint8_t unit;
    uint16_t state;
    uint32_t value;
  };
  // A run of shader constants uploaded before a draw: registers [start, start+count)
  // of the vertex (or pixel) shader, their values at values[first...].
  struct Upload {
    bool pixel;
    uint16_t start, count;
    size_t first;
  };
  struct Draw {
    size_t firstChange, changeCount;
    size_t firstUpload = 0, uploadCount = 0;
    g::VertexShader* vertexShader = nullptr;
    g::PixelShader* pixelShader = nullptr;
    std::array<g::BaseTexture*, g::kStageCount> textures;
    g::StreamSource stream;
    g::VertexDeclaration* declaration;
    g::IndexBuffer* indices;
    g::DrawArguments args;
  };
  std::vector<Change> changes;
  std::vector<Draw> draws;
  g::StateBlock last;
  std::vector<Upload> uploads;
  std::vector<float> values;
  // Per DrawMesh while recording: its uploads (the constants changed since the draw
  // before), attached to the log's draws in order.
  std::vector<std::pair<size_t, size_t>> pendingUploads;
  static constexpr uint32_t kVsRegisters = 128, kPsRegisters = 16;
  std::array<float, kVsRegisters * 4> lastVs{};
  std::array<float, kPsRegisters * 4> lastPs{};

  void snapshotConstants(g::Device& device) {
    size_t first = uploads.size();
    auto diff = [&](bool pixel, float* last, uint32_t registers) {
      std::vector<float> now(registers * 4);
      if (pixel) device.GetPixelShaderConstantF(0, now.data(), registers);
      else device.GetVertexShaderConstantF(0, now.data(), registers);
      for (uint32_t r = 0; r < registers;) {
        if (std::equal(&now[r * 4], &now[r * 4 + 4], &last[r * 4])) {
          ++r;
          continue;
        }
        uint32_t end = r + 1;
        while (end < registers && !std::equal(&now[end * 4], &now[end * 4 + 4], &last[end * 4])) ++end;
        uploads.push_back({pixel, uint16_t(r), uint16_t(end - r), values.size()});
        values.insert(values.end(), &now[r * 4], &now[end * 4]);
        r = end;
      }
      std::copy(now.begin(), now.end(), last);
    };
    diff(false, lastVs.data(), kVsRegisters);
    diff(true, lastPs.data(), kPsRegisters);
    pendingUploads.emplace_back(first, uploads.size() - first);
  }

  void record(const g::DrawRecords& log) {
    for (size_t i = 0; i < log.size(); ++i) {
      const g::DrawRecord& r = log[i];
      Draw d{changes.size(), 0, 0, 0, r.vertexShader, r.pixelShader, {}, r.streams[0], r.declaration, r.indices,
             r.draw};
      if (draws.size() < pendingUploads.size()) {
        d.firstUpload = pendingUploads[draws.size()].first;
        d.uploadCount = pendingUploads[draws.size()].second;
      }
      for (uint32_t s = 0; s < g::kStageCount; ++s) d.textures[s] = r.stages[s].texture;
      const g::StateBlock& now = *r.states;
      for (size_t s = 0; s < now.render.size(); ++s) {
        if (now.render[s] != last.render[s]) changes.push_back({0, 0, uint16_t(s), now.render[s]});
      }
      for (size_t u = 0; u < now.stage.size(); ++u) {
        for (size_t s = 0; s < now.stage[u].size(); ++s) {
          if (now.stage[u][s] != last.stage[u][s]) changes.push_back({1, uint8_t(u), uint16_t(s), now.stage[u][s]});
        }
      }
      for (size_t u = 0; u < now.sampler.size(); ++u) {
        for (size_t s = 0; s < now.sampler[u].size(); ++s) {
          if (now.sampler[u][s] != last.sampler[u][s]) {
            changes.push_back({2, uint8_t(u), uint16_t(s), now.sampler[u][s]});
          }
        }
      }
      last = now;
      d.changeCount = changes.size() - d.firstChange;
      draws.push_back(d);
    }
  }

  void issue(g::Device& device) const {
    const Draw* before = nullptr;
    for (const Draw& d : draws) {
      if (!before || before->vertexShader != d.vertexShader) device.SetVertexShader(d.vertexShader);
      if (!before || before->pixelShader != d.pixelShader) device.SetPixelShader(d.pixelShader);
      before = &d;
      for (size_t u = d.firstUpload; u < d.firstUpload + d.uploadCount; ++u) {
        const Upload& up = uploads[u];
        if (up.pixel) device.SetPixelShaderConstantF(up.start, &values[up.first], up.count);
        else device.SetVertexShaderConstantF(up.start, &values[up.first], up.count);
      }
      for (size_t c = d.firstChange; c < d.firstChange + d.changeCount; ++c) {
        const Change& ch = changes[c];
        if (ch.kind == 0) device.SetRenderState(ch.state, ch.value);
        else if (ch.kind == 1) device.SetTextureStageState(ch.unit, ch.state, ch.value);
        else device.SetSamplerState(ch.unit, ch.state, ch.value);
      }
      for (uint32_t s = 0; s < g::kStageCount; ++s) device.SetTexture(s, d.textures[s]);
      device.SetVertexDeclaration(d.declaration);
      device.SetStreamSource(0, d.stream.buffer, d.stream.offset, d.stream.stride);
      device.SetIndices(d.indices);
      const g::DrawArguments& a = d.args;
      if (a.call == g::DrawCall::IndexedPrimitive) {
        device.DrawIndexedPrimitive(a.type, a.baseVertex, a.minIndex, a.vertexCount, a.start, a.primitiveCount);
      } else {
        device.DrawPrimitive(a.type, a.start, a.primitiveCount);
      }
    }
  }
};

// Particle batches of four records each through the device's material of the mode
// (0 sprites, 3 triangles); one draw a batch.
struct ParticleScene {
  static constexpr int kRecords = 4;
  int mode;
  int draws = 1000;
  std::vector<int> materials{0};
  Texture* texture;
  ParticleDrawParams params;
  ParticleSprite sprites[kRecords] = {};
  ParticleTriangle triangles[kRecords] = {};

  ParticleScene(C3DLow& low, int m) : mode(m), texture(low.CreateTexture(16, 16, 1, 3)) {
    const float white[4] = {1, 1, 1, 1};
    texture->FillConstant(white);
    params.texture = texture;
    params.flags = ParticleDrawParams::kAnglePerParticle | ParticleDrawParams::kSizePerParticle;
    for (int i = 0; i < kRecords; ++i) {
      sprites[i] = {{float(i), 0, 5}, 1, 0, 0, 0xFFFFFFFF, 0.5f * float(i)};
      triangles[i].position = {float(i), 0, 5};
      triangles[i].size = 1;
      triangles[i].colour = 0xFFFFFFFF;
      triangles[i].orientation[3] = 1;
    }
  }
  ~ParticleScene() { delete texture; }
  template <class After = void (*)()>
  void draw(C3DLow& low, int, int count, After afterDraw = [] {}) {
    for (int i = 0; i < count; ++i) {
      low.BeginParticles(&params, mode);
      if (mode == 0) low.ParticleRender(sprites, kRecords);
      else low.ParticleRender(triangles, kRecords);
      low.EndParticles();
      afterDraw();
    }
  }
};

template <class S>
double protocolRun(C3DLow& low, S& scene) {
  low.BeginFrame();
  double start = bench::cpuNs();
  scene.draw(low, 0, scene.draws);
  double ns = bench::cpuNs() - start;
  low.EndScene();
  low.Present(1);
  return ns / scene.draws;
}

double replayRun(C3DLow& low, const Replay& replay) {
  low.BeginFrame();
  double start = bench::cpuNs();
  replay.issue(*low.local().device);
  double ns = bench::cpuNs() - start;
  low.EndScene();
  low.Present(1);
  return ns / static_cast<double>(replay.draws.size());
}

void print(const char* what, const bench::Figures& f) {
  std::printf("%-34s %8.1f ns/draw (%.1f - %.1f)\n", what, f.median, f.min, f.max);
}

// Protocol and replay of one scene: false when the recording is incomplete.
// With constants, the replay also uploads the shader constants each draw changed.
template <class S>
bool compare(C3DLow& low, S& scene, const char* title, double minPassesPerDraw = 1, bool constants = false) {
  Replay replay;
  for (int first = 0; first < scene.draws; first += kDrawsPerFrame) {
    low.BeginFrame();
    if (constants) {
      scene.draw(low, first, std::min(kDrawsPerFrame, scene.draws - first),
                 [&] { replay.snapshotConstants(*low.local().device); });
    } else {
      scene.draw(low, first, std::min(kDrawsPerFrame, scene.draws - first));
    }
    replay.record(low.local().device->drawLog().draws());
    low.EndScene();
    low.Present(1);
  }
  if (replay.draws.size() < static_cast<size_t>(scene.draws) * minPassesPerDraw) {
    std::fprintf(stderr, "recorded %zu draws of %d\n", replay.draws.size(), scene.draws);
    return false;
  }
  if (constants && replay.pendingUploads.size() != replay.draws.size()) {
    std::fprintf(stderr, "%zu draws made, %zu recorded\n", replay.pendingUploads.size(), replay.draws.size());
    return false;
  }
  std::vector<double> protocol, direct;
  // An untimed round each: the device's first frames grow its logs.
  protocolRun(low, scene);
  replayRun(low, replay);
  for (int r = 0; r < kRounds; ++r) {
    protocol.push_back(protocolRun(low, scene) * scene.draws / static_cast<double>(replay.draws.size()));
    direct.push_back(replayRun(low, replay));
  }
  bench::Figures p = bench::figures(protocol), d = bench::figures(direct);
  std::printf("%s: %zu draws over %zu materials, null backend, %zu state changes recorded", title,
              replay.draws.size(), scene.materials.size(), replay.changes.size());
  if (constants) std::printf(", %zu constant uploads", replay.uploads.size());
  std::printf("\n");
  print("material protocol + device layer", p);
  print("recorded calls straight to gfx", d);
  std::printf("ratio %.2f\n", p.median / d.median);
  return true;
}

// Kinds 1, 13, 20 and 10 at c0, c4, c7 and c13 after a world change: 1 and 13 are
// computed again and c0..c6 uploaded in one call.
void commitBench(C3DLow& low) {
  constexpr int kCommits = 100000;
  ShaderConstants& c = *low.shaderConstants();
  g::Device& device = *low.local().device;
  c.BeginPass();
  c.Request(0, 1);
  c.Request(4, 13);
  c.Request(7, 20);
  c.Request(13, 10);
  low.dirtyBits = 0xFFFF;
  c.Commit();
  Mat44 world = *low.GetWorldMatrix();
  std::vector<double> commits, uploads;
  for (int r = 0; r <= kRounds; ++r) {
    double start = bench::cpuNs();
    for (int i = 0; i < kCommits; ++i) {
      world.m[3][0] = static_cast<float>(i & 15);
      low.SetWorldMatrix(&world);
      c.Commit();
    }
    double commit = (bench::cpuNs() - start) / kCommits;
    start = bench::cpuNs();
    for (int i = 0; i < kCommits; ++i) {
      world.m[3][0] = static_cast<float>(i & 15);
      low.SetWorldMatrix(&world);
      device.SetVertexShaderConstantF(0, c.vsRegisters[0], 7);
    }
    double upload = (bench::cpuNs() - start) / kCommits;
    if (r == 0) continue;
    commits.push_back(commit);
    uploads.push_back(upload);
  }
  bench::Figures p = bench::figures(commits), d = bench::figures(uploads);
  std::printf("Commit, 4 requests after a world change: %.1f ns (%.1f - %.1f)\n", p.median, p.min, p.max);
  std::printf("world change + its one upload:          %.1f ns (%.1f - %.1f)\n", d.median, d.min, d.max);
  std::printf("ratio %.2f\n", p.median / d.median);
}

// Types 0 to 7 with and without a lightmap, reflection or a second texture.
RenderMaterial* genericMaterial(C3DLow& low, int i) {
  constexpr uint32_t kIds[] = {5, 24, 59, 64, 85, 90, 75, 0};
  std::vector<MaterialParam> params{MaterialParam::textureParam(0, nullptr),
                                    MaterialParam::textureParamWithKey(0x6000009, nullptr)};
  if (i % 3 == 1) {
    params.push_back(MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, nullptr));
    params.back().words[2] = 0;
  }
  if (i % 5 == 2) {
    MaterialParam reflection;
    reflection.key = 0x1000001;
    reflection.setWordF(1, 0.5f);
    params.push_back(reflection);
  }
  return low.CreateMaterial(kIds[i % 8], params.data(), static_cast<int32_t>(params.size()), 0);
}

// The 23 layered classes by type id, the two-layer ones twice.
constexpr uint32_t kLayeredIds[] = {40, 49, 0,  4,  58, 24, 28, 59, 88, 61, 62, 63,
                                    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74};

RenderMaterial* layeredMaterial(C3DLow& low, int i) {
  std::vector<MaterialParam> params;
  if (i % 2 == 1) {
    params.push_back(MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, nullptr));
    params.back().words[2] = 0;
  }
  constexpr size_t kIds = sizeof kLayeredIds / sizeof kLayeredIds[0];
  return low.CreateMaterial(kLayeredIds[static_cast<size_t>(i) % kIds], params.data(),
                            static_cast<int32_t>(params.size()), 0);
}

// Layer types 0 to 8 with lightmaps, specular, reflection, masks and bump in turn.
RenderMaterial* complexMaterial(C3DLow& low, int i) {
  constexpr uint32_t kIds[] = {0, 24, 59, 64, 69, 74, 85, 87, 92, 5};
  std::vector<MaterialParam> params{MaterialParam::textureParam(0, nullptr),
                                    MaterialParam::textureParamWithKey(0x6000009, nullptr),
                                    MaterialParam::textureParamWithKey(0x600000a, nullptr)};
  auto scalar = [&](uint32_t key, float v) {
    MaterialParam p;
    p.key = key;
    p.setWordF(1, v);
    params.push_back(p);
  };
  if (i % 3 == 1) {
    params.push_back(MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, nullptr));
    params.back().words[2] = 0;
  }
  if (i % 4 == 1) {
    MaterialParam specular;
    specular.key = 0x0000001;
    specular.words[0] = 0xFFFFFFFF;
    params.push_back(specular);
  }
  if (i % 5 == 2) scalar(0x1000001, 0.5f);
  if (i % 7 == 3) scalar(0x1000006, 0.5f);
  if (i % 6 == 5) scalar(0x1000002, 0.5f);
  return low.CreateMaterial(kIds[i % 10], params.data(), static_cast<int32_t>(params.size()), 0);
}

// The pairs linked so far in every record of the library.
int linkedPairs(MaterialLibrary& library) {
  int n = 0;
  for (ComplexCacheRecord* r = library.complexRecords; r; r = r->next) {
    for (const ShaderPair& p : r->pairs) n += p.vertexShader || p.failed;
  }
  return n;
}

// A first frame links the scene's pairs; its time beyond a second frame's, per pair.
void linkTime(C3DLow& low, Scene& scene, const char* what) {
  int before = linkedPairs(*low.materialLibrary());
  double first = protocolRun(low, scene), again = protocolRun(low, scene);
  int pairs = linkedPairs(*low.materialLibrary()) - before;
  std::printf("%s: %d pairs linked, %.1f us per pair (linker, optimiser, creation)\n", what, pairs,
              pairs ? (first - again) * kDraws / pairs / 1000 : 0.0);
}

bool readSources() {
  std::string error;
  std::vector<uint8_t> data = shaderlib::libraryData(shaderlib::folderSources(CRVN_SHADER_DIR, error));
  if (!error.empty() || !shaderLibrary().read({reinterpret_cast<const std::byte*>(data.data()),
                                               reinterpret_cast<const std::byte*>(data.data() + data.size())})) {
    std::fprintf(stderr, "shader sources: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The particle and GUI materials at level 2 with their shaders from the sources.
bool specialScenes(C3DLow& low) {
  if (!readSources()) return false;
  for (int c = 0; c < kSpecialClassCount; ++c) {
    SpecialShader::FreeShaderSet(*low.materialLibrary(), static_cast<TechniqueClass>(c));
    SpecialShader::LoadShaderSet(*low.materialLibrary(), static_cast<TechniqueClass>(c));
  }
  ParticleScene sprites(low, 0), triangles(low, 3);
  Scene gui(low, 100, [&](int) { return low.CreateMaterial(77, nullptr, 0, 0); }, 0x281);
  gui.draws = 1000;
  return compare(low, sprites, "sprite batches (83), level 2", 1, true) &&
         compare(low, triangles, "triangle batches (84), level 2", 1, true) &&
         compare(low, gui, "vertex-colour (GUI) material 77, level 2", 1, true);
}

// Cars (78 body, 98 glass, 97 four rims) under shadows of mode 2 and a paraboloid map,
// then tree parts (79, every other one lightmapped) in mode 2.
bool carScenes(C3DLow& low) {
  constexpr uint32_t kCarVdf = 0x1 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x60000;
  constexpr uint32_t kCarIds[] = {78, 98, 97, 97, 97, 97};
  constexpr int kCars = 20;
  ShadowRenderer shadows;
  Texture* map = low.CreateTexture(256, 256, 1, 3);
  Texture* tiles = low.CreateTexture(130, 130, 1, 3);
  Texture* paraboloid = low.CreateTexture(128, 128, 1, 3);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  paraboloid->FillConstant(grey);
  shadows.mode = 2;
  shadows.depthRange = 100;
  shadows.shadowTarget = map;
  shadows.tileMapTarget = tiles;
  low.shadowRenderer = &shadows;
  low.shadowReceiving = 1;
  low.SetSceneContext(nullptr, nullptr, paraboloid);
  bool done;
  {
    Scene cars(low, kCars * 6, [&](int i) { return low.CreateMaterial(kCarIds[i % 6], nullptr, 0, 0); }, kCarVdf);
    cars.draws = 10 * kCars * 6;
    done = compare(low, cars, "20 cars, shadows and paraboloid map, level 2", 1, true);
  }
  low.shadowRenderer = nullptr;
  low.shadowReceiving = 0;
  low.SetSceneContext(nullptr, nullptr, nullptr);
  delete map;
  delete tiles;
  delete paraboloid;
  Scene trees(low, 50, [&](int i) {
    MaterialParam lightmap = MaterialParam::textureParamWithKey(RenderMaterial::kLightmapKey, nullptr);
    lightmap.words[2] = i % 2 ? 0 : 0xFFFFFFFFu;
    return low.CreateMaterial(79, &lightmap, 1, 0);
  }, 0x1C1 | 0x600);
  trees.modes = {2};
  trees.draws = 500;
  return done && compare(low, trees, "500 tree parts, mode 2, level 2", 1, true);
}

}  // namespace

int main() {
  setenv("CRVN_GFX_BACKEND", "null", 1);
  g::setProfileSetting("sm2");
  if (!readSources()) return 1;
  // The device makes its particle materials through the protocol, which outlives it.
  std::unique_ptr<MaterialProtocol> protocol;
  C3DLow low;
  protocol = std::make_unique<MaterialProtocol>(low);
  low.setMaterialServices(protocol.get());
  low.setMaterialLayer(MaterialLibrary::layer());
  if (low.CreateDevice(640, 480, 32, 1, 0, 2) != C3DLow::kCreated) {
    std::fprintf(stderr, "no null device\n");
    return 1;
  }
  {
    Scene scene(low, kMaterials, [&](int i) {
      uint32_t flags = (i % 7 == 0 ? RenderMaterial::kAlphaTested : 0) | (i % 5 == 0 ? RenderMaterial::kTwoSided : 0);
      constexpr uint32_t kIds[] = {52, 78, 79, 97, 98};
      return low.CreateMaterial(kIds[static_cast<size_t>(i) % std::size(kIds)], nullptr, 0, flags);
    });
    if (!compare(low, scene, "water, car and tree ids, level 2")) return 1;
  }
  commitBench(low);
  low.shaderLevel = 0;
  low.SetShaderLevel();
  Scene generic(low, 1000, [&](int i) { return genericMaterial(low, i); });
  // The device validates every layout; the records take the three in turn.
  int n = 0;
  for (CombinationRecord* r = GenericMaterialShader::combinations(); r; r = r->next) r->layout = n++ % 3;
  if (!compare(low, generic, "generic materials, level 0")) return 1;
  low.shaderLevel = 1;
  low.SetShaderLevel();
  // Position, normal, colour and three coordinate sets.
  Scene layered(low, 100, [&](int i) { return layeredMaterial(low, i); }, 0x1 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800);
  layered.modes = {0, 2, 5};
  layered.draws = 2000;
  // Most classes draw nothing in mode 2 or 5 (926 of the 2,000 draw): the protocol's
  // time, with its empty BeginMaterial calls, is divided by the draws recorded. The
  // replay binds the shaders and uploads the constants each draw changed.
  if (!compare(low, layered, "layered materials, level 1", 0.4, true)) return 1;
  // A new library loads "shader.dat" from the working folder: the fragments come from
  // the source folder instead.
  SetDevelopmentShaderFolder(CRVN_SHADER_DIR);
  low.shaderLevel = 2;
  low.SetShaderLevel();
  constexpr uint32_t kComplexVdf = 0x1 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x60000;
  Scene complex(low, 1000, [&](int i) { return complexMaterial(low, i); }, kComplexVdf);
  linkTime(low, complex, "complex materials, no shadows");
  if (!compare(low, complex, "complex materials, level 2, no shadows", 1, true)) return 1;
  ShadowRenderer shadows;
  Texture* map = low.CreateTexture(256, 256, 1, 3);
  Texture* tiles = low.CreateTexture(130, 130, 1, 3);
  shadows.mode = 2;
  shadows.depthRange = 100;
  shadows.shadowTarget = map;
  shadows.tileMapTarget = tiles;
  low.shadowRenderer = &shadows;
  low.shadowReceiving = 1;
  linkTime(low, complex, "complex materials, shadow kind 2");
  bool done = compare(low, complex, "complex materials, level 2, shadow kind 2", 1, true);
  low.shadowRenderer = nullptr;
  low.shadowReceiving = 0;
  delete map;
  delete tiles;
  done = done && specialScenes(low) && carScenes(low);
  return done ? 0 : 1;
}
