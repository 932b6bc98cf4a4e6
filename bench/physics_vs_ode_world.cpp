// The physics world's own costs beside plain ODE, in one run (S2 and the compound
// build below as well):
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
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_scene.h"
#include "tools/meshwriter/collision_mesh_writer.h"

namespace {

constexpr int kBodies = 1000;
constexpr int kSteps = 300;
// An odd count gives median() a true middle element: with five rounds it takes the third of the
// sorted times.
constexpr int kRounds = 5;
constexpr float kStep = 0.02f;

// Time that the calling thread spends waiting, or that other threads spend working, is not
// counted. Only the difference of two calls means anything.
double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes its own copy because sorting reorders it, so the caller's rounds stay in the order they
// ran. The vector must not be empty; an even count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Positions on a grid, each body spinning a little.
void place(int i, double* p, double* w) {
  // Layers of ten by ten, 2 apart, stacked upwards from height 10; the integer divisions pick the
  // row and the layer. Body 357 lands at x 14, y 16, z 10 and spins at (0, 0.2, -0.2).
  p[0] = (i % 10) * 2.0;
  p[1] = 10 + (i / 100) * 2.0;
  p[2] = ((i / 10) % 10) * 2.0;
  w[0] = 0.1 * (i % 7);
  w[1] = 0.2;
  w[2] = -0.1 * (i % 5);
}

// Builds the bodies with the same place() and the same sphere mass as layerFreeFall, so both sides
// integrate the same motion. Only the stepping loop is timed, not the building or the destruction.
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
  // The float constant is widened rather than written anew, so the step is about 0.0199999996, the
  // value the layer side passes, and not the double 0.02.
  for (int s = 0; s < kSteps; ++s) dWorldQuickStep(world, double(kStep));
  const double took = cpuSeconds() - start;
  dWorldDestroy(world);
  return took;
}

// The host of the benchmark: one ground, no game objects.
class GroundHost final : public NullPhysicsHost {
public:
  // Answers for the one registered node only. For any other handle it returns false and leaves out
  // untouched.
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    if (handle.target() != node) return false;
    out = ground;
    return true;
  }
  // Not owned by the host: whoever registered the node deletes it, after the physics world has
  // been shut down.
  res::ResourceNode* node = nullptr;
  Ground ground;
};

struct LayerRun {
  double seconds;
  uint64_t hash;
};

// Steps bare ODE bodies, with no physics nodes over them, through the world singleton. The ground
// is a separate PhysicsWorld, which the singleton is given as a handle.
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
  // The space stays empty, since the bodies have no geoms, so what is timed is stepping without
  // any contacts.
  host.ground = {&groundWorld, ode_ext::createWorld(params), ode_ext::createPlainSpace({}), 0};
  res::ResRef handle;
  handle.setNode(host.node);
  // The handle names only a node and groundOf turns it into the ground, so the host's node and
  // ground are both filled in before the host is installed.
  PhysicsWorld::setHost(&host);
  PhysicsWorld& physics = PhysicsWorld::instance();
  physics.AddWorld(handle);
  // Kept in creation order for the hash below, which depends on the order in which values are
  // added.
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
  // The time is taken here, before the hashing, so reading the state back does not count as
  // stepping.
  LayerRun run{cpuSeconds() - start, 0};
  crvn::test::Fnv1a h;
  for (ode_ext::BodyRef b : bodies) {
    for (double x : ode_ext::position(b)) h.add(x);
    for (double x : ode_ext::quaternion(b)) h.add(x);
    for (double x : ode_ext::linearVel(b)) h.add(x);
    for (double x : ode_ext::angularVel(b)) h.add(x);
  }
  // The world's clock goes in as well, so a change in how time is summed alters the hash even when
  // the bodies agree.
  h.add(double(physics.simulationTime()));
  run.hash = h.value();
  // The host is a local object, so the world must let go of it before this function returns. The
  // node goes last, once the world that was handed its handle is shut down.
  PhysicsWorld::setHost(nullptr);
  PhysicsWorld::Shutdown();
  delete host.node;
  return run;
}

struct MeshTimes {
  double decode, build;
  int triangles;
};

// Times the decoding of the file and then ODE's build of the arrays that decoding produced, so
// both figures concern the same triangles.
MeshTimes meshLoading(const meshwriter::Bytes& file) {
  ShapeRecord record;
  const double start = cpuSeconds();
  LoadCollisionMeshBytes(file.data(), file.size(), "large.msh", record);
  const double decode = cpuSeconds() - start;
  // The copies, with the indices converted to ODE's type, are made outside both timed stretches.
  // ODE keeps pointers into these arrays instead of copying them, so they must outlive data.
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

// ---- S2: compounds -------------------------------------------------------------------

constexpr int kCompounds = 100;
constexpr int kBuilt = 1000;

// One compound: a box root and four merged children (two boxes, a capsule, a held ray).
struct CompoundTypes {
  PhysicsType* root;
  PhysicsType* children[4];
  Vec3 offsets[4];
};

CompoundTypes compoundTypes(PhysicsWorld& w) {
  CompoundTypes t;
  // Box sizes are half extents: 0.8, 0.3, 0.5 is the 1.6 by 0.6 by 1.0 box that the plain side
  // creates.
  t.root = w.CreateType(4, kShapeBox, 0.8f, 0.3f, 0.5f, nullptr);
  t.children[0] = w.CreateType(1, kShapeBox, 0.2f, 0.2f, 0.2f, nullptr);
  t.children[1] = w.CreateType(1, kShapeBox, 0.3f, 0.1f, 0.2f, nullptr);
  t.children[2] = w.CreateType(0.5f, kShapeCapsule, 0.3f, 0.1f, 0, nullptr);
  t.children[3] = w.CreateType(0.2f, kShapeRodY, 0.3f, 0, 0, nullptr);
  const Vec3 offsets[4] = {{1, 0, 0.5f}, {-1, 0.2f, 0.5f}, {0, 0.4f, -0.6f}, {0.5f, -0.3f, 0}};
  std::copy(std::begin(offsets), std::end(offsets), t.offsets);
  // The same five types serve all compounds, and buildAndTearDown destroys the last node using
  // them before it builds the next compound. The types must outlive that moment, so the flag tying
  // them to their last node is cleared.
  for (PhysicsType* c : t.children) c->flags &= ~kTypeReleaseWithLastNode;
  t.root->flags &= ~kTypeReleaseWithLastNode;
  return t;
}

// Children are placed in world coordinates, so each offset is added to the compound's place: for a
// root at (0, 20, 0) the first child goes to (1, 20, 0.5). The root must exist first, as the
// children are created under it.
PhysicsNode* buildCompound(PhysicsWorld& w, PhysicsNode* top, const CompoundTypes& t, const Vec3& at) {
  PhysicsNode* root = w.CreateNode(top, t.root, at, nullptr);
  for (int i = 0; i < 4; ++i) {
    const Vec3 p{at.x + t.offsets[i].x, at.y + t.offsets[i].y, at.z + t.offsets[i].z};
    w.CreateNode(root, t.children[i], p, nullptr);
  }
  return root;
}

// Ten to a row, 4 apart, with rows 3 higher each time: compound 37 is at (28, 29, 0). A compound
// spans about 2.5 in x, so neighbours in a row start clear of each other.
Vec3 compoundPlace(int i) { return {float(i % 10) * 4, 20 + float(i / 10) * 3, 0}; }

// The layer's world with a top node whose space hangs on a sleeping anchor body.
struct LayerGround {
  explicit LayerGround(res::ResourceEngine& engine) {
    PhysicsWorld::Init();
    world.Reset();
    ode_ext::WorldParams params = ode_ext::groundWorldParams(9.81);
    params.autoDisable = false;
    odeWorld = ode_ext::createWorld(params);
    space = ode_ext::createPlainSpace({});
    anchor = ode_ext::createBody(odeWorld);
    // A disabled body is not integrated, so gravity does not pull the anchor, and the space hung
    // on it, down.
    ode_ext::disableBody(anchor);
    PhysicsType* topType = world.CreateType(0, kShapeNone, 0, 0, 0, nullptr);
    // The compounds under the top node need bodies of their own: plainCompounds and the state hash
    // read root->body for each of them.
    topType->flags |= kTypeKeepChildBodies;
    top = PhysicsNode::createLoose(world, topType, Vec3{}, nullptr);
    top->geom = ode_ext::asGeom(ode_ext::createAttachableSpace(space, anchor));
    res::NodeInfo info;
    info.type = res::INSTANCE_GAME;
    info.id = engine.allocId();
    host.node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
    host.ground = {&world, odeWorld, space, 0};
    handle.setNode(host.node);
    PhysicsWorld::setHost(&host);
    PhysicsWorld::instance().AddWorld(handle);
  }
  // The top node goes first, while its world still exists. The host is then withdrawn before the
  // shutdown, and the engine's node is deleted after it.
  ~LayerGround() {
    world.DestroyNode(top);
    PhysicsWorld::setHost(nullptr);
    PhysicsWorld::Shutdown();
    delete host.node;
  }
  GroundHost host;
  PhysicsWorld world;
  ode_ext::WorldRef odeWorld;
  ode_ext::SpaceRef space;
  ode_ext::BodyRef anchor;
  PhysicsNode* top = nullptr;
  res::ResRef handle;
};

// Does nothing with a pair, so dSpaceCollide costs only its search for overlapping geoms; no
// contacts arise and the compounds keep falling freely.
void emptyPairs(void*, dGeomID, dGeomID) {}

// The same compounds on plain ODE: one body each with the layer's mass and five
// offset geoms at the layer's poses, in a hash space like the layer's top node's.
double plainCompounds(const std::vector<PhysicsNode*>& roots) {
  const ode_ext::WorldParams params = ode_ext::groundWorldParams(9.81);
  dWorldID world = dWorldCreate();
  dWorldSetGravity(world, params.gravity[0], params.gravity[1], params.gravity[2]);
  dWorldSetQuickStepNumIterations(world, params.iterations);
  dSpaceID space = dHashSpaceCreate(nullptr);
  for (PhysicsNode* root : roots) {
    dBodyID b = dBodyCreate(world);
    const ode_ext::Mass m = ode_ext::mass(root->body);
    // The inertia is a 3 by 3 matrix stored flat: 0, 4, 8 are the diagonal and 1, 2, 5 the upper
    // half, in the order ODE asks for. The centre is zero because ODE wants a body's centre of
    // mass at its origin.
    dMass dm;
    dMassSetParameters(&dm, m.mass, 0, 0, 0, m.inertia[0], m.inertia[4], m.inertia[8], m.inertia[1], m.inertia[2],
                       m.inertia[5]);
    dBodySetMass(b, &dm);
    const ode_ext::Vector p = ode_ext::position(root->body);
    dBodySetPosition(b, p[0], p[1], p[2]);
    dGeomID own = dCreateBox(space, 1.6, 0.6, 1.0);
    dGeomSetBody(own, b);
    // dSpaceCollide skips a disabled geom, so the root box stays attached to its body but yields
    // no pairs.
    dGeomDisable(own);
    for (PhysicsNode* c = root->firstChild; c; c = c->nextSibling) {
      // Only the rod becomes a ray; the two child boxes and the capsule are all cubes of side 0.4
      // here.
      dGeomID g = c->type.type->shape()->kind == kShapeRodY ? dCreateRay(space, 0.6) : dCreateBox(space, 0.4, 0.4, 0.4);
      // The geom must be attached before its offset is set, because ODE keeps offsets only for
      // geoms that have a body.
      dGeomSetBody(g, b);
      const ode_ext::Pose local = ode_ext::localPose(c->geom);
      dGeomSetOffsetPosition(g, local.position[0], local.position[1], local.position[2]);
      dQuaternion q = {local.rotation[0], local.rotation[1], local.rotation[2], local.rotation[3]};
      dGeomSetOffsetQuaternion(g, q);
    }
  }
  const double start = cpuSeconds();
  for (int s = 0; s < kSteps; ++s) {
    dWorldQuickStep(world, double(kStep));
    dSpaceCollide(space, nullptr, &emptyPairs);
  }
  const double took = cpuSeconds() - start;
  // Destroying the space also destroys the geoms in it, and destroying the world frees the bodies,
  // so neither is released one by one.
  dSpaceDestroy(space);
  dWorldDestroy(world);
  return took;
}

struct S2Run {
  double layer, plain;
  uint64_t hash;
};

S2Run stepCompounds(res::ResourceEngine& engine) {
  LayerGround g(engine);
  const CompoundTypes types = compoundTypes(PhysicsWorld::instance());
  std::vector<PhysicsNode*> roots;
  for (int i = 0; i < kCompounds; ++i) roots.push_back(buildCompound(g.world, g.top, types, compoundPlace(i)));
  // The plain run happens inside this initialiser, before the layer's loop, so both sides start
  // from the same poses. Moved below the loop, it would copy compounds that had already fallen for
  // 300 steps.
  S2Run run{0, plainCompounds(roots), 0};
  const double start = cpuSeconds();
  for (int s = 0; s < kSteps; ++s) PhysicsWorld::instance().Step(kStep);
  run.layer = cpuSeconds() - start;
  crvn::test::Fnv1a h;
  for (PhysicsNode* root : roots) {
    for (double x : ode_ext::position(root->body)) h.add(x);
    for (double x : ode_ext::quaternion(root->body)) h.add(x);
    // Visits the root, then its children through their sibling links. The root's own siblings are
    // the other compounds, so from the root the walk goes down and not sideways. One level is
    // enough, as the children have none of their own.
    for (PhysicsNode* n = root; n; n = n == root ? root->firstChild : n->nextSibling) {
      // Brings the node's cached values up to date with the body before they are hashed.
      n->syncFromBody();
      for (float f : {n->position.x, n->position.y, n->position.z, n->linearVel.y}) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // The float's bit pattern is hashed as a number: 1.0 goes in as 1065353216. A double holds
        // any 32-bit integer exactly, so even a last-bit difference, or a zero's sign, shows in
        // the hash.
        h.add(double(bits));
      }
    }
  }
  run.hash = h.value();
  return run;
}

struct BuildTimes {
  double layer, plain;
};

// Times one compound at a time from creation to destruction, so at most one exists at any moment
// on either side. Nothing is stepped.
BuildTimes buildAndTearDown(res::ResourceEngine& engine) {
  BuildTimes t{};
  {
    // The inner block ends the layer's ground before the plain side begins, and leaves its setup
    // and teardown out of the time.
    LayerGround g(engine);
    const CompoundTypes types = compoundTypes(PhysicsWorld::instance());
    const double start = cpuSeconds();
    for (int i = 0; i < kBuilt; ++i) {
      PhysicsNode* root = buildCompound(g.world, g.top, types, compoundPlace(i));
      PhysicsNode::ComputeMass(root);
      while (PhysicsNode* child = root->firstChild) {
        // Detaching moves firstChild on to the next child, which is what ends this loop, and it
        // must come before the node is destroyed.
        PhysicsNode::detach(child);
        g.world.DestroyNode(child);
      }
      g.world.DestroyNode(root);
    }
    t.layer = cpuSeconds() - start;
  }
  dWorldID world = dWorldCreate();
  dSpaceID space = dHashSpaceCreate(nullptr);
  const double start = cpuSeconds();
  for (int i = 0; i < kBuilt; ++i) {
    dBodyID b = dBodyCreate(world);
    dMass total;
    dMassSetBox(&total, 1, 1.6, 0.6, 1.0);
    // The box's mass at density 1 is 0.96; this scales it, inertia included, to 4. Each cube below
    // is scaled to 1 in the same way, which makes 8 in total.
    dMassAdjust(&total, 4);
    dGeomID geoms[5];
    geoms[0] = dCreateBox(space, 1.6, 0.6, 1.0);
    dGeomSetBody(geoms[0], b);
    for (int k = 1; k < 5; ++k) {
      dMass m;
      dMassSetBox(&m, 1, 0.4, 0.4, 0.4);
      dMassAdjust(&m, 1);
      dMassTranslate(&m, k, 0.2, 0.5);
      dMassAdd(&total, &m);
      geoms[k] = dCreateBox(space, 0.4, 0.4, 0.4);
      dGeomSetBody(geoms[k], b);
      dGeomSetOffsetPosition(geoms[k], k, 0.2, 0.5);
    }
    // With cubes at x 1 to 4, y 0.2 and z 0.5, the centre of mass is (1.25, 0.1, 0.25). It is
    // moved back to the origin, which dBodySetMass requires.
    dMassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
    dBodySetMass(b, &total);
    for (dGeomID g : geoms) dGeomDestroy(g);
    dBodyDestroy(b);
  }
  t.plain = cpuSeconds() - start;
  dSpaceDestroy(space);
  dWorldDestroy(world);
  return t;
}

// Prints the median with the lowest and highest round; per turns a round's seconds into
// microseconds per item. For 300 steps it is 1e6 / 300, so a round of 0.003 s prints as 10 us.
void printTimes(const char* what, std::vector<double> v, double per) {
  std::printf("%s %.3f us (%.3f-%.3f)", what, median(v) * per, *std::min_element(v.begin(), v.end()) * per,
              *std::max_element(v.begin(), v.end()) * per);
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
    // The two sides alternate within each round, so a slow drift of the machine's speed affects
    // both about equally.
    plain.push_back(plainFreeFall());
    LayerRun run = layerFreeFall(engine);
    layer.push_back(run.seconds);
    // The first round has nothing to compare with. Later rounds are checked against the one
    // before; a mismatch is only reported, and the run goes on and still returns 0.
    if (r > 0 && run.hash != hash) std::printf("S0: the hash changed between rounds!\n");
    hash = run.hash;
  }
  std::printf("S0: %d free bodies, %d steps of %.2f s, median of %d rounds (processor time)\n", kBodies, kSteps,
              double(kStep), kRounds);
  // The ratio is that of the two medians, not the median of the rounds' ratios.
  std::printf("  plain ODE %.4f s (%.4f-%.4f), PhysicsWorld::Step %.4f s (%.4f-%.4f), ratio %.3f (target <= 1.05)\n",
              median(plain), *std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()),
              median(layer), *std::min_element(layer.begin(), layer.end()), *std::max_element(layer.begin(), layer.end()),
              median(layer) / median(plain));
  // The cast matches %llx on platforms where uint64_t is a different type from unsigned long long.
  std::printf("  state hash %016llx (equal across processes)\n", static_cast<unsigned long long>(hash));

  // Made once, outside the timing, so all rounds decode the same bytes.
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

  std::vector<double> s2Layer, s2Plain, buildLayer, buildPlain;
  uint64_t s2Hash = 0;
  for (int r = 0; r < kRounds; ++r) {
    // The plain figure comes from the same call, since it is built from that round's layer
    // compounds.
    const S2Run run = stepCompounds(engine);
    s2Layer.push_back(run.layer);
    s2Plain.push_back(run.plain);
    if (r > 0 && run.hash != s2Hash) std::printf("S2: the hash changed between rounds!\n");
    s2Hash = run.hash;
    const BuildTimes b = buildAndTearDown(engine);
    buildLayer.push_back(b.layer);
    buildPlain.push_back(b.plain);
  }
  std::printf("S2: %d compounds of five shapes falling, %d steps, median of %d rounds\n", kCompounds, kSteps, kRounds);
  printTimes("  plain ODE per step", s2Plain, 1e6 / kSteps);
  printTimes(", PhysicsWorld::Step", s2Layer, 1e6 / kSteps);
  std::printf(", ratio %.3f (target <= 1.1)\n", median(s2Layer) / median(s2Plain));
  std::printf("  state hash %016llx (bodies and node caches; equal across processes)\n",
              static_cast<unsigned long long>(s2Hash));
  std::printf("Compounds built, weighed, taken apart and destroyed (%d), per compound:\n", kBuilt);
  // Here per is 1e6 / 1000, so 0.01 s for the whole round prints as 10 us for each compound.
  printTimes("  plain ODE", buildPlain, 1e6 / kBuilt);
  printTimes(", body trees", buildLayer, 1e6 / kBuilt);
  std::printf(", ratio %.3f (target <= 3)\n", median(buildLayer) / median(buildPlain));
  engine.shutdown();
  return 0;
}
