// 10,000 draws over 200 materials (stand-in techniques, 8 textures, some alpha-tested
// or two-sided) through the material draw protocol and the device layer on the null
// backend, in ns per draw; beside it the same device-call stream, recorded from the
// draw log, issued straight to host/gfx on the same device. Then the same over 1,000
// generic materials at shader level 0 (types 0 to 7, the three layouts), and the
// shader-constant commit of a pass with kinds 1, 13, 20 and 10 after a world change
// beside the one constant upload it makes. Five rounds each of processor time after
// a first untimed one: median (min - max) and the ratio of the medians.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "host/gfx/device.h"
#include "host/gfx/profiles.h"
#include "render/device/batch.h"
#include "render/device/c3dlow.h"
#include "render/device/c3dlow_local.h"
#include "render/materials/generic_material.h"
#include "render/materials/material_library.h"
#include "render/materials/render_material.h"
#include "render/materials/shader_constants.h"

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

  template <class Make>
  Scene(C3DLow& low, int count, Make make) {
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
    vertices = low.CreateVertexBuffer(64, kVdf, 0);
    indices = low.CreateIndexBuffer(16, 0);
    void* p = nullptr;
    indices->Lock(0, 0, &p, 0);
    for (int i = 0; i < indices->indexCount(); ++i) static_cast<uint16_t*>(p)[i] = uint16_t(i % 8);
    indices->Unlock();
    mesh.stream0 = vertices;
    mesh.declaration = low.local().vertexDecls.Get(kVdf, 0);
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
  void draw(C3DLow& low, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      RenderMaterial* m = materials[static_cast<size_t>(i) % materials.size()].get();
      int passes = low.BeginMaterial(m, 0);
      for (int pass = 0; pass < passes; ++pass) {
        low.BeginMaterialPass(m, pass);
        low.DrawMesh(mesh);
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
  struct Draw {
    size_t firstChange, changeCount;
    std::array<g::BaseTexture*, g::kStageCount> textures;
    g::StreamSource stream;
    g::VertexDeclaration* declaration;
    g::IndexBuffer* indices;
    g::DrawArguments args;
  };
  std::vector<Change> changes;
  std::vector<Draw> draws;
  g::StateBlock last;

  void record(const g::DrawRecords& log) {
    for (size_t i = 0; i < log.size(); ++i) {
      const g::DrawRecord& r = log[i];
      Draw d{changes.size(), 0, {}, r.streams[0], r.declaration, r.indices, r.draw};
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
    for (const Draw& d : draws) {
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
      device.DrawIndexedPrimitive(a.type, a.baseVertex, a.minIndex, a.vertexCount, a.start, a.primitiveCount);
    }
  }
};

double protocolRun(C3DLow& low, Scene& scene) {
  low.BeginFrame();
  double start = bench::cpuNs();
  scene.draw(low, 0, kDraws);
  double ns = bench::cpuNs() - start;
  low.EndScene();
  low.Present(1);
  return ns / kDraws;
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
bool compare(C3DLow& low, Scene& scene, const char* title) {
  Replay replay;
  for (int first = 0; first < kDraws; first += kDrawsPerFrame) {
    low.BeginFrame();
    scene.draw(low, first, kDrawsPerFrame);
    replay.record(low.local().device->drawLog().draws());
    low.EndScene();
    low.Present(1);
  }
  if (replay.draws.size() < static_cast<size_t>(kDraws)) {
    std::fprintf(stderr, "recorded %zu draws of %d\n", replay.draws.size(), kDraws);
    return false;
  }
  std::vector<double> protocol, direct;
  // An untimed round each: the device's first frames grow its logs.
  protocolRun(low, scene);
  replayRun(low, replay);
  for (int r = 0; r < kRounds; ++r) {
    protocol.push_back(protocolRun(low, scene) * kDraws / static_cast<double>(replay.draws.size()));
    direct.push_back(replayRun(low, replay));
  }
  bench::Figures p = bench::figures(protocol), d = bench::figures(direct);
  std::printf("%s: %zu draws over %zu materials, null backend, %zu state changes recorded\n", title,
              replay.draws.size(), scene.materials.size(), replay.changes.size());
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

}  // namespace

int main() {
  setenv("CRVN_GFX_BACKEND", "null", 1);
  g::setProfileSetting("sm2");
  C3DLow low;
  low.setMaterialLayer(MaterialLibrary::layer());
  if (low.CreateDevice(640, 480, 32, 1, 0, 2) != C3DLow::kCreated) {
    std::fprintf(stderr, "no null device\n");
    return 1;
  }
  {
    Scene scene(low, kMaterials, [&](int i) {
      uint32_t flags = (i % 7 == 0 ? RenderMaterial::kAlphaTested : 0) | (i % 5 == 0 ? RenderMaterial::kTwoSided : 0);
      return low.CreateMaterial(static_cast<uint32_t>(i % 100), nullptr, 0, flags);
    });
    if (!compare(low, scene, "stand-in techniques, level 2")) return 1;
  }
  commitBench(low);
  low.shaderLevel = 0;
  low.SetShaderLevel();
  Scene generic(low, 1000, [&](int i) { return genericMaterial(low, i); });
  // The device validates every layout; the records take the three in turn.
  int n = 0;
  for (CombinationRecord* r = GenericMaterialShader::combinations(); r; r = r->next) r->layout = n++ % 3;
  return compare(low, generic, "generic materials, level 0") ? 0 : 1;
}
