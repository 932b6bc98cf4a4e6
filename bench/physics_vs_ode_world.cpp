// The physics world's own costs beside plain ODE, in one run:
// S0, free fall: 1000 bodies without geoms in a registered ground world, stepped
// through PhysicsWorld::Step (links, the null drive pass, the ODE step, the stages
// around it), against plain dWorldQuickStep of the same bodies; and the decoding of a
// collision-mesh file of about a million triangles against ODE's own build of the
// same arrays. Times are processor time of this thread, medians of several rounds.
#include <ode/ode.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "physics/collision_mesh.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_scene.h"
#include "tools/meshwriter/collision_mesh_writer.h"

namespace {

constexpr int kBodies = 1000;
constexpr int kSteps = 300;
constexpr int kRounds = 5;
constexpr float kStep = 0.02f;

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Positions on a grid, each body spinning a little.
void place(int i, double* p, double* w) {
  p[0] = (i % 10) * 2.0;
  p[1] = 10 + (i / 100) * 2.0;
  p[2] = ((i / 10) % 10) * 2.0;
  w[0] = 0.1 * (i % 7);
  w[1] = 0.2;
  w[2] = -0.1 * (i % 5);
}

double plainFreeFall() {
  const ode_ext::WorldParams params = ode_ext::groundWorldParams(9.81);
  dWorldID world = dWorldCreate();
  dWorldSetGravity(world, params.gravity[0], params.gravity[1], params.gravity[2]);
  dWorldSetERP(world, params.erp);
  dWorldSetCFM(world, params.cfm);
  dWorldSetQuickStepNumIterations(world, params.iterations);
  dWorldSetQuickStepW(world, params.overRelaxation);
  for (int i = 0; i < kBodies; ++i) {
    dBodyID b = dBodyCreate(world);
    dMass m;
    dMassSetSphere(&m, 1, 0.5);
    dBodySetMass(b, &m);
    double p[3], w[3];
    place(i, p, w);
    dBodySetPosition(b, p[0], p[1], p[2]);
    dBodySetAngularVel(b, w[0], w[1], w[2]);
  }
  const double start = cpuSeconds();
  for (int s = 0; s < kSteps; ++s) dWorldQuickStep(world, double(kStep));
  const double took = cpuSeconds() - start;
  dWorldDestroy(world);
  return took;
}

// The host of the benchmark: one ground, no game objects.
class GroundHost final : public NullPhysicsHost {
public:
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    if (handle.target() != node) return false;
    out = ground;
    return true;
  }
  res::ResourceNode* node = nullptr;
  Ground ground;
};

struct LayerRun {
  double seconds;
  uint64_t hash;
};

LayerRun layerFreeFall(res::ResourceEngine& engine) {
  PhysicsWorld::Init();
  GroundHost host;
  PhysicsWorld groundWorld;
  groundWorld.Reset();
  res::NodeInfo info;
  info.type = res::INSTANCE_GAME;
  info.id = engine.allocId();
  host.node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
  // As the plain world: the ground's parameters without auto-disabling.
  ode_ext::WorldParams params = ode_ext::groundWorldParams(9.81);
  params.autoDisable = false;
  host.ground = {&groundWorld, ode_ext::createWorld(params), ode_ext::createPlainSpace({}), 0};
  res::ResRef handle;
  handle.setNode(host.node);
  PhysicsWorld::setHost(&host);
  PhysicsWorld& physics = PhysicsWorld::instance();
  physics.AddWorld(handle);
  std::vector<ode_ext::BodyRef> bodies;
  for (int i = 0; i < kBodies; ++i) {
    ode_ext::BodyRef b = ode_ext::createBody(host.ground.odeWorld);
    ode_ext::setMass(b, ode_ext::sphereMass(1, 0.5));
    double p[3], w[3];
    place(i, p, w);
    ode_ext::setPosition(b, {p[0], p[1], p[2]});
    ode_ext::setAngularVel(b, {w[0], w[1], w[2]});
    bodies.push_back(b);
  }
  const double start = cpuSeconds();
  for (int s = 0; s < kSteps; ++s) physics.Step(kStep);
  LayerRun run{cpuSeconds() - start, 0};
  crvn::test::Fnv1a h;
  for (ode_ext::BodyRef b : bodies) {
    for (double x : ode_ext::position(b)) h.add(x);
    for (double x : ode_ext::quaternion(b)) h.add(x);
    for (double x : ode_ext::linearVel(b)) h.add(x);
    for (double x : ode_ext::angularVel(b)) h.add(x);
  }
  h.add(double(physics.simulationTime()));
  run.hash = h.value();
  PhysicsWorld::setHost(nullptr);
  PhysicsWorld::Shutdown();
  delete host.node;
  return run;
}

struct MeshTimes {
  double decode, build;
  int triangles;
};

MeshTimes meshLoading(const meshwriter::Bytes& file) {
  ShapeRecord record;
  const double start = cpuSeconds();
  LoadCollisionMeshBytes(file.data(), file.size(), "large.msh", record);
  const double decode = cpuSeconds() - start;
  std::vector<float> vertices = record.mesh.vertices;
  std::vector<dTriIndex> indices(record.mesh.triangles.begin(), record.mesh.triangles.end());
  dTriMeshDataID data = dGeomTriMeshDataCreate();
  const double buildStart = cpuSeconds();
  dGeomTriMeshDataBuildSingle(data, vertices.data(), 3 * sizeof(float), int(vertices.size() / 3), indices.data(),
                              int(indices.size()), 3 * sizeof(dTriIndex));
  // ODE builds its collision tree on first use; preprocessing forces it here.
  dGeomTriMeshDataPreprocess2(data, 0, nullptr);
  const double build = cpuSeconds() - buildStart;
  dGeomTriMeshDataDestroy(data);
  return {decode, build, record.mesh.triangleCount()};
}

}  // namespace

int main() {
  ode_ext::startLayer();  // initialises ODE for the plain side too
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  std::vector<double> plain, layer, decode, build;
  uint64_t hash = 0;
  for (int r = 0; r < kRounds; ++r) {
    plain.push_back(plainFreeFall());
    LayerRun run = layerFreeFall(engine);
    layer.push_back(run.seconds);
    if (r > 0 && run.hash != hash) std::printf("S0: the hash changed between rounds!\n");
    hash = run.hash;
  }
  std::printf("S0: %d free bodies, %d steps of %.2f s, median of %d rounds (processor time)\n", kBodies, kSteps,
              double(kStep), kRounds);
  std::printf("  plain ODE %.4f s (%.4f-%.4f), PhysicsWorld::Step %.4f s (%.4f-%.4f), ratio %.3f (target <= 1.05)\n",
              median(plain), *std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()),
              median(layer), *std::min_element(layer.begin(), layer.end()), *std::max_element(layer.begin(), layer.end()),
              median(layer) / median(plain));
  std::printf("  state hash %016llx (equal across processes)\n", static_cast<unsigned long long>(hash));

  const meshwriter::Bytes file = meshwriter::largeV4(1000000);
  int triangles = 0;
  for (int r = 0; r < kRounds; ++r) {
    MeshTimes t = meshLoading(file);
    decode.push_back(t.decode);
    build.push_back(t.build);
    triangles = t.triangles;
  }
  std::printf("Mesh loading: %d triangles, %zu bytes, median of %d rounds\n", triangles, file.size(), kRounds);
  std::printf("  decode %.4f s (%.4f-%.4f), ODE build %.4f s (%.4f-%.4f), ratio %.3f (target < 1)\n", median(decode),
              *std::min_element(decode.begin(), decode.end()), *std::max_element(decode.begin(), decode.end()),
              median(build), *std::min_element(build.begin(), build.end()), *std::max_element(build.begin(), build.end()),
              median(decode) / median(build));
  engine.shutdown();
  return 0;
}
