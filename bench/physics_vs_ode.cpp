// Scene S1 on plain ODE (what an ODE user writes), through the physics layer, and as
// the game steps it (PhysicsWorld::Step over body-tree nodes, with the contact cache,
// its filters and every pass), on the same ground and bodies, in one run: steps per
// second, contacts and joints per step, the layer's and the world's time over plain
// ODE's, and the world's stage profile.
// Then S1 with every body its own game object in a world tree of 64 branches: the
// moved-object pass as its own stage.
// Then S3, the sample car in the car world on a terrain of mesh tiles against a plain
// ODE copy of it ("s3-springs": a box car on springs instead), and S4.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/plain_ode.h"
#include "bench/s3_car_scene.h"
#include "physics/contact_cache.h"
#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/physics/s1_objects.h"
#include "testsupport/physics/s1_scene.h"
#include "testsupport/physics/s1_world.h"
#include "testsupport/physics/s3_car.h"
#include "testsupport/physics/s4_convex.h"

namespace {

using crvn::test::S1Body;
using crvn::test::S1Kind;

constexpr int kSteps = 300;
constexpr int kRepetitions = 5;
constexpr int kCarRounds = 21;  // a round of S3 takes some 10 ms

int engineClass(dGeomID g) {
  switch (dGeomGetClass(g)) {
    case dSphereClass: return ode_ext::kSphereClass;
    case dBoxClass: return ode_ext::kBoxClass;
    case dCapsuleClass: return ode_ext::kCappedCylinderClass;
    case dTriMeshClass: return ode_ext::kTriMeshClass;
    default: return ode_ext::kOtherClass;
  }
}

// An ODE world with the layer's parameters, a hash space with static triangle meshes
// and one joint group, collided and stepped as an ODE user writes it.
class PlainWorld {
public:
  PlainWorld(bool autoDisable, int maxLevel) {
    ode_ext::WorldParams p = ode_ext::groundWorldParams(9.81);
    world_ = createPlainWorld(p, autoDisable);
    space_ = dHashSpaceCreate(nullptr);
    dHashSpaceSetLevels(space_, -1, maxLevel);
    group_ = dJointGroupCreate(0);
  }
  ~PlainWorld() {
    dJointGroupDestroy(group_);
    dSpaceDestroy(space_);
    for (auto& m : meshes_) dGeomTriMeshDataDestroy(m.data);
    dWorldDestroy(world_);
  }
  PlainWorld(const PlainWorld&) = delete;
  PlainWorld& operator=(const PlainWorld&) = delete;
  void step(double dt) {
    dSpaceCollide(space_, this, nearCallback);
    dWorldQuickStep(world_, dt);
    dJointGroupEmpty(group_);
  }
  long contacts = 0;

protected:
  void addMesh(const crvn::test::GeneratedMesh& g) {
    Mesh& m = meshes_.emplace_back();
    m.vertices = g.vertices;
    m.indices.assign(g.indices.begin(), g.indices.end());
    m.data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildDouble(m.data, m.vertices.data(), 3 * sizeof(double), int(m.vertices.size() / 3),
                                m.indices.data(), int(m.indices.size()), 3 * sizeof(dTriIndex));
    dCreateTriMesh(space_, m.data, nullptr, nullptr, nullptr);
  }

  dWorldID world_;
  dSpaceID space_;

private:
  struct Mesh {
    std::vector<double> vertices;
    std::vector<dTriIndex> indices;
    dTriMeshDataID data;
  };
  static void nearCallback(void* data, dGeomID a, dGeomID b) {
    auto* s = static_cast<PlainWorld*>(data);
    dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
    if (!(ba && dBodyIsEnabled(ba)) && !(bb && dBodyIsEnabled(bb))) return;
    if (ba && bb && dAreConnectedExcluding(ba, bb, dJointTypeContact)) return;
    dContact c[25];
    int n = dCollide(a, b, crvn::test::s1ContactLimit(engineClass(a), engineClass(b)), &c[0].geom,
                     sizeof(dContact));
    for (int i = 0; i < n; ++i) {
      c[i].surface.mode = dContactApprox1;
      c[i].surface.mu = crvn::test::kS1Friction;
      dJointID j = dJointCreateContact(s->world_, s->group_, &c[i]);
      dJointAttach(j, ba, bb);
    }
    s->contacts += n;
  }

  dJointGroupID group_;
  std::deque<Mesh> meshes_;  // ODE keeps pointers into each mesh's arrays
};

class PlainScene : public PlainWorld {
public:
  PlainScene(const std::vector<S1Body>& layout, bool autoDisable)
      : PlainWorld(autoDisable, 6) {  // the layer's grid for 0.5 m cells over 64 m
    addMesh(crvn::test::s1Ground());
    for (const S1Body& b : layout) {
      dBodyID body = dBodyCreate(world_);
      dMass m;
      dGeomID g = nullptr;
      switch (b.kind) {
        case S1Kind::Sphere:
          g = dCreateSphere(space_, b.size[0]);
          dMassSetSphere(&m, crvn::test::kS1Density, b.size[0]);
          break;
        case S1Kind::Box:
          g = dCreateBox(space_, b.size[0], b.size[1], b.size[2]);
          dMassSetBox(&m, crvn::test::kS1Density, b.size[0], b.size[1], b.size[2]);
          break;
        case S1Kind::Capsule:
          g = dCreateCapsule(space_, b.size[0], b.size[1]);
          dMassSetCapsule(&m, crvn::test::kS1Density, 3, b.size[0], b.size[1]);
          break;
      }
      dBodySetMass(body, &m);
      dGeomSetBody(g, body);
      dBodySetPosition(body, b.position[0], b.position[1], b.position[2]);
      dBodySetQuaternion(body, b.rotation);
    }
  }
  void step() { PlainWorld::step(crvn::test::kS1Step); }
};

// A plain ODE car: a box chassis on hinge-2 wheels whose suspension's ERP and CFM
// come from the stiffness and damping at the step, the steering held by the stops and
// the driven wheels by motors.
struct PlainCar {
  dMass chassisMass;
  std::array<double, 3> chassisSize;
  Vec3 start;                                 // the chassis' centre
  std::vector<std::array<double, 3>> wheels;  // centres from the chassis', at rest
  std::vector<double> steer;                  // each wheel's turn about y from the chassis
  std::vector<bool> driven;
  double wheelRadius, wheelMass, stiffness, damping;
  std::array<double, 3> axle, forward;
  double startSpeed;  // along forward, the wheels rolling
  double driveSpeed;  // the driven wheels' motors hold it
  int settleSteps;    // before the ride figure counts
};

// S3's car: the chassis on four hinge-2 wheels, steering locked, the suspension's ERP
// and CFM from the layer side's spring stiffness and damping.
PlainCar springCar() {
  using namespace crvn::test;
  PlainCar car{};
  dMassSetBoxTotal(&car.chassisMass, kS3ChassisMass, kS3ChassisSize[0], kS3ChassisSize[1], kS3ChassisSize[2]);
  car.chassisSize = {kS3ChassisSize[0], kS3ChassisSize[1], kS3ChassisSize[2]};
  car.start = s3Start();
  for (const auto& at : kS3Wheels) car.wheels.push_back({at[0], at[1], at[2]});
  car.steer.assign(4, 0);
  car.driven.assign(4, false);
  car.wheelRadius = kS3WheelRadius;
  car.wheelMass = kS3WheelMass;
  car.stiffness = kS3Stiffness;
  car.damping = kS3Damping;
  car.axle = {0, 0, 1};
  car.forward = {1, 0, 0};
  car.startSpeed = kS3Speed;
  car.settleSteps = kS3SettleSteps;
  return car;
}

// The sample car's: its mass (the wheel bodies' included) and its body's inertia, wheel
// places, radius and suspension, the front wheels at its held steering angles; wheel
// bodies and chassis box as bench_car_step's plain vehicles have them.
PlainCar plainCoupe(const s3car::Shape& shape) {
  constexpr double kWheelMass = 15, kChassisHeight = 0.5;
  PlainCar car{};
  const auto& i = shape.body.inertia;
  const double mass = shape.body.mass - kWheelMass * double(shape.wheels.size());
  dMassSetParameters(&car.chassisMass, mass, 0, 0, 0, i[0], i[4], i[8], i[1], i[2], i[5]);
  double front = 0, back = 0, side = 0;
  for (const Vec3& w : shape.wheels) {
    front = std::max(front, double(w.z));
    back = std::min(back, double(w.z));
    side = std::max(side, std::fabs(double(w.x)));
    car.wheels.push_back({w.x, w.y, w.z});
  }
  car.chassisSize = {2 * side, kChassisHeight, front - back + 1.0};
  car.start = shape.start;
  car.steer.assign(shape.steer.begin(), shape.steer.end());
  car.driven = shape.driven;
  car.wheelRadius = shape.radius;
  car.wheelMass = kWheelMass;
  car.stiffness = shape.stiffness;
  car.damping = shape.damping;
  car.axle = {1, 0, 0};
  car.forward = {0, 0, -1};
  car.driveSpeed = s3car::kSpeed;
  car.settleSteps = s3car::kRunUpSteps;
  return car;
}

class PlainCarScene : public PlainWorld {
public:
  explicit PlainCarScene(const PlainCar& car) : PlainWorld(false, 8), ride_(car.settleSteps) {
    using namespace crvn::test;
    for (const GeneratedMesh& tile : s3Terrain()) addMesh(tile);
    const Vec3& start = car.start;
    // A wheel rolls about up x forward. ODE's hinge-2 angles and rates are the first
    // body's (the chassis') against the second's: stops and motor take them negated.
    const std::array<double, 3> roll{car.forward[2], 0, -car.forward[0]};
    const double spin = (roll[0] * car.axle[0] + roll[2] * car.axle[2]) / car.wheelRadius;
    chassis_ = body(start.x, start.y, start.z, car);
    const auto& size = car.chassisSize;
    dGeomSetBody(dCreateBox(space_, size[0], size[1], size[2]), chassis_);
    dBodySetMass(chassis_, &car.chassisMass);
    const double hk = kS3Step * car.stiffness;
    for (size_t k = 0; k < car.wheels.size(); ++k) {
      const auto& at = car.wheels[k];
      dBodyID wheel = body(start.x + at[0], start.y + at[1], start.z + at[2], car);
      dGeomSetBody(dCreateSphere(space_, car.wheelRadius), wheel);
      dMass m;
      dMassSetSphereTotal(&m, car.wheelMass, car.wheelRadius);
      dBodySetMass(wheel, &m);
      const double w = spin * car.startSpeed;
      dBodySetAngularVel(wheel, car.axle[0] * w, car.axle[1] * w, car.axle[2] * w);
      dJointID j = dJointCreateHinge2(world_, nullptr);
      dJointAttach(j, chassis_, wheel);
      const dVector3 up{0, 1, 0}, axle{car.axle[0], car.axle[1], car.axle[2]};
      dJointSetHinge2Anchor(j, start.x + at[0], start.y + at[1], start.z + at[2]);
      dJointSetHinge2Axes(j, up, axle);
      dJointSetHinge2Param(j, dParamLoStop, -car.steer[k]);
      dJointSetHinge2Param(j, dParamHiStop, -car.steer[k]);
      dJointSetHinge2Param(j, dParamSuspensionERP, hk / (hk + car.damping));
      dJointSetHinge2Param(j, dParamSuspensionCFM, 1 / (hk + car.damping));
      if (car.driven[k]) {
        dJointSetHinge2Param(j, dParamVel2, -spin * car.driveSpeed);
        dJointSetHinge2Param(j, dParamFMax2, kMotorTorque);
      }
    }
  }
  void step() {
    PlainWorld::step(crvn::test::kS3Step);
    ride_.add(dBodyGetLinearVel(chassis_)[1]);
  }
  const crvn::test::RideMeter& ride() const { return ride_; }
  Vec3 position() const {
    const dReal* p = dBodyGetPosition(chassis_);
    return {float(p[0]), float(p[1]), float(p[2])};
  }

private:
  static constexpr double kMotorTorque = 1500;  // N m, bench_car_step's

  dBodyID body(double x, double y, double z, const PlainCar& car) {
    dBodyID b = dBodyCreate(world_);
    dBodySetPosition(b, x, y, z);
    const auto& f = car.forward;
    dBodySetLinearVel(b, f[0] * car.startSpeed, f[1] * car.startSpeed, f[2] * car.startSpeed);
    return b;
  }

  dBodyID chassis_;
  crvn::test::RideMeter ride_;
};

struct Run {
  double seconds;
  long contacts;
  long joints;
  StageProfile profile;  // the world's, summed over the steps
};

void addProfile(StageProfile& sum, const StageProfile& p) {
  for (auto [to, from] : {std::pair{&sum.links, p.links}, {&sum.drive, p.drive}, {&sum.odeStep, p.odeStep},
                          {&sum.perGeom, p.perGeom}, {&sum.pairs, p.pairs}, {&sum.contacts, p.contacts},
                          {&sum.moved, p.moved}, {&sum.touches, p.touches}, {&sum.jointPass, p.jointPass}}) {
    *to += from;
  }
  for (auto [to, from] : {std::pair{&sum.pairCount, p.pairCount}, {&sum.contactsAsked, p.contactsAsked},
                          {&sum.contactsMade, p.contactsMade}, {&sum.droppedEdges, p.droppedEdges},
                          {&sum.droppedBehind, p.droppedBehind}, {&sum.droppedDuplicates, p.droppedDuplicates},
                          {&sum.joints, p.joints}, {&sum.touchCount, p.touchCount}, {&sum.impacts, p.impacts}}) {
    *to += from;
  }
}

void printProfile(const StageProfile& p, int steps = kSteps) {
  const double ms = 1000.0 / steps;
  std::printf("      world ms/step: links %.3f drive %.3f ode %.3f per-geom %.3f pairs %.3f filters+joints %.3f "
              "moved %.3f touches %.3f joint pass %.3f\n",
              p.links * ms, p.drive * ms, p.odeStep * ms, p.perGeom * ms, p.pairs * ms, p.contacts * ms,
              p.moved * ms, p.touches * ms, p.jointPass * ms);
  const double per = 1.0 / steps;
  std::printf("      world per step: pairs %.1f asked %.1f made %.1f dropped edges %.1f behind %.1f duplicates "
              "%.1f joints %.1f touches %.1f impacts %.1f\n",
              p.pairCount * per, p.contactsAsked * per, p.contactsMade * per, p.droppedEdges * per,
              p.droppedBehind * per, p.droppedDuplicates * per, p.joints * per, p.touchCount * per,
              p.impacts * per);
}

// Processor time: on a machine shared with other work, wall time mostly measures the
// others.
double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Scene>
Run timeScene(const std::vector<S1Body>& layout, bool autoDisable) {
  // The world scene shuts the layer down with the physics world.
  ode_ext::startLayer();
  ode_ext::resetRandomSeed();
  Scene scene(layout, autoDisable);
  StageProfile profile;
  double start = cpuSeconds();
  for (int i = 0; i < kSteps; ++i) {
    scene.step();
    if constexpr (std::is_same_v<Scene, crvn::test::S1WorldScene>) addProfile(profile, PhysicsWorld::instance().profile);
  }
  double took = cpuSeconds() - start;
  if constexpr (std::is_same_v<Scene, PlainScene>) {
    return {took, scene.contacts, scene.contacts, {}};
  } else if constexpr (std::is_same_v<Scene, crvn::test::S1WorldScene>) {
    return {took, profile.contactsMade, profile.joints, profile};
  } else {
    return {took, scene.contacts, scene.jointsUsed, {}};
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct ObjectsRun {
  double step = 0;   // the layer's step
  double moved = 0;  // queueing and the moved-object pass
  int reparented = 0;
};

// The step and the moved-object stage timed apart, in the order of a ground's step.
ObjectsRun timeObjects(const std::vector<S1Body>& layout) {
  RLInitFileTables();
  res::ResourceEngine engine;
  engine.init();
  PhysicsWorld::Init();
  ode_ext::resetRandomSeed();
  ObjectsRun run;
  {
    crvn::test::S1LayerScene scene(layout, true);
    crvn::test::S1ObjectTree objects(engine, scene);
    for (int i = 0; i < kSteps; ++i) {
      const double start = cpuSeconds();
      scene.step();
      const double stepped = cpuSeconds();
      objects.queueMoved();
      PhysicsWorld::FlushMoved();
      run.moved += cpuSeconds() - stepped;
      run.step += stepped - start;
    }
    run.reparented = objects.movedSinceStart();
  }
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return run;
}

void objectsTable(const std::vector<int>& counts) {
  std::printf("\nS1 with game objects (auto-disable on), world tree of 64 branches, median of %d\n", kRepetitions);
  std::printf("%5s %12s %12s %12s %8s %13s %7s %10s\n", "N", "plain ms/st", "layer ms/st", "moved ms/st",
              "moved %", "moved % range", "ratio", "re-parented");
  for (int n : counts) {
    const std::vector<S1Body> layout = crvn::test::s1Layout(n);
    std::vector<double> plain, step, moved, share, ratio;
    ObjectsRun o;
    for (int r = 0; r < kRepetitions; ++r) {
      plain.push_back(timeScene<PlainScene>(layout, true).seconds);
      o = timeObjects(layout);
      step.push_back(o.step);
      moved.push_back(o.moved);
      share.push_back(100 * o.moved / o.step);
      ratio.push_back((o.step + o.moved) / plain.back());
    }
    auto [lo, hi] = std::minmax_element(share.begin(), share.end());
    const double ms = 1000.0 / kSteps;
    std::printf("%5d %12.3f %12.3f %12.4f %8.2f %6.2f-%6.2f %7.3f %10d\n", n, median(plain) * ms, median(step) * ms,
                median(moved) * ms, median(share), *lo, *hi, median(ratio), o.reparented);
  }
  std::printf("moved %%: the moved-object stage over the layer's step (target at most 15); ratio: step and "
              "stage over plain ODE; re-parented: objects under another branch after the last run\n");
}

struct CarRun {
  double seconds;
  double ride;
  int rideStep;
  long contacts;
  Vec3 end;              // the chassis' place after the last step
  StageProfile profile;  // the layer side's, summed over the steps
};

// One run of S3 on the scene that make answers; filters: the layer side's contact
// filters on.
template <typename Make>
CarRun timeCar(Make make, bool filters, int steps) {
  ode_ext::startLayer();
  ode_ext::resetRandomSeed();
  auto scene = make();
  constexpr bool kPlain = std::is_same_v<decltype(scene), std::unique_ptr<PlainCarScene>>;
  ContactCache::instance().filtersOn = filters;
  CarRun run{};
  const double start = cpuSeconds();
  for (int i = 0; i < steps; ++i) {
    scene->step();
    if constexpr (!kPlain) addProfile(run.profile, PhysicsWorld::instance().profile);
  }
  run.seconds = cpuSeconds() - start;
  run.ride = scene->ride().peak();
  run.rideStep = scene->ride().peakStep();
  if constexpr (kPlain) {
    run.contacts = scene->contacts;
  } else {
    run.contacts = run.profile.contactsMade;
  }
  run.end = scene->position();
  ContactCache::instance().filtersOn = true;
  return run;
}

// The rounds of S3 and their row: the engine side with the filters on and off, the
// plain side between them.
template <typename MakeEngine, typename MakePlain>
void carRows(MakeEngine makeEngine, MakePlain makePlain, int steps) {
  std::printf("%12s %12s %7s %13s %12s %12s %12s %14s\n", "plain st/s", "layer st/s", "ratio", "round ratios",
              "ride plain", "ride layer", "filters off", "contacts/step");
  std::vector<double> plain, layer, ratios, ridePlain, rideLayer, rideOff;
  CarRun p{}, l{};
  for (int r = 0; r < kCarRounds; ++r) {
    p = timeCar(makePlain, true, steps);
    l = timeCar(makeEngine, true, steps);
    const CarRun off = timeCar(makeEngine, false, steps);
    plain.push_back(p.seconds);
    layer.push_back(l.seconds);
    ratios.push_back(l.seconds / p.seconds);
    ridePlain.push_back(p.ride);
    rideLayer.push_back(l.ride);
    rideOff.push_back(off.ride);
  }
  const double tp = median(plain), tl = median(layer);
  auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%12.0f %12.0f %7.3f %6.3f-%6.3f %12.2f %12.2f %12.2f %6.1f /%6.1f\n", steps / tp, steps / tl, tl / tp,
              *lo, *hi, median(ridePlain), median(rideLayer), median(rideOff), double(p.contacts) / steps,
              double(l.contacts) / steps);
  printProfile(l.profile, steps);
  std::printf("      ride peaks at step: plain %d, layer %d; chassis at the end: plain %.1f %.2f %.1f, layer %.1f "
              "%.2f %.1f\n",
              p.rideStep, l.rideStep, double(p.end.x), double(p.end.y), double(p.end.z), double(l.end.x),
              double(l.end.y), double(l.end.z));
}

void springCarTable() {
  using crvn::test::kS3Steps;
  std::printf("\nS3 with springs: a %.0f kg box chassis on four sphere wheels at %.0f m/s across a 200 x 200 m "
              "terrain of four mesh tiles, %d steps of %.2f s, median of %d\n",
              crvn::test::kS3ChassisMass, crvn::test::kS3Speed, kS3Steps, crvn::test::kS3Step, kCarRounds);
  const PlainCar car = springCar();
  carRows([] { return std::make_unique<crvn::test::S3WorldScene>(); },
          [&] { return std::make_unique<PlainCarScene>(car); }, kS3Steps);
  std::printf("layer: PhysicsWorld::Step with the wheels on springs (target ratio at most 1.5); plain: hinge-2 "
              "wheels; ride: the chassis' largest vertical acceleration from one step to the next after the "
              "first second, m/s^2 (the layer's at most the plain side's)\n");
}

// The car world on the terrain and its plain copy, the car's shape read from a first
// drive through the run-up.
void carTable() {
  using s3car::kSteps;
  res::ResourceEngine engine;
  cardrive::startCarWorld(engine);
  s3car::Shape shape;
  {
    s3car::Scene first(engine);
    for (int i = 0; i < s3car::kRunUpSteps; ++i) first.step();
    shape = first.shape();
  }
  std::printf("\nS3: the sample car (%.0f kg) in the car world at %.0f m/s with a gentle steer across a 200 x 200 m "
              "terrain of four mesh tiles, %d steps of %.2f s, median of %d\n",
              shape.body.mass, s3car::kSpeed, kSteps, double(PhysicsWorld::kStepLength), kCarRounds);
  const PlainCar car = plainCoupe(shape);
  carRows([&] { return std::make_unique<s3car::Scene>(engine); }, [&] { return std::make_unique<PlainCarScene>(car); },
          kSteps);
  std::printf("layer: the car's game ticks (control, PhysicsWorld::Step with its drive, input, animate; target "
              "ratio at most 1.5); plain: the same mass, wheel places, radius and suspension on hinge-2 wheels, "
              "front wheels at the car's steering angle, motors holding the speed; ride: the chassis' largest "
              "vertical acceleration from one step to the next after the %d-step run-up, m/s^2 (the layer's at "
              "most the plain side's)\n",
              s3car::kRunUpSteps);
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
}

// S4 through the physics layer: ODE boxes, then the bridge's convex boxes.
void convexTable() {
  using crvn::test::kS4Steps;
  std::printf("\nS4: %d boxes on the S1 mesh and a box floor, %d steps, median of %d\n", crvn::test::kS4Bodies,
              kS4Steps, kRepetitions);
  std::printf("%12s %12s %7s %13s %9s %14s\n", "ODE st/s", "convex st/s", "ratio", "round ratios", "bridge %",
              "contacts/step");
  std::vector<double> boxes, convex, ratios, shares;
  long contacts[2] = {};
  for (int r = 0; r < kRepetitions; ++r) {
    for (bool isConvex : {false, true}) {
      ode_ext::startLayer();
      ode_ext::resetRandomSeed();
      ode_ext::clearConvexPairs();
      double took, wall;
      {
        crvn::test::S4Scene scene(isConvex);
        const double start = cpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kS4Steps; ++i) scene.step();
        took = cpuSeconds() - start;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        contacts[isConvex] = scene.contacts;
      }
      (isConvex ? convex : boxes).push_back(took);
      if (isConvex) shares.push_back(100 * ode_ext::convexPairCounts().seconds / wall);
      ode_ext::shutdownLayer();
    }
    ratios.push_back(convex.back() / boxes.back());
  }
  auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%12.0f %12.0f %7.3f %6.3f-%6.3f %9.1f %6.1f /%6.1f\n", kS4Steps / median(boxes),
              kS4Steps / median(convex), median(convex) / median(boxes), *lo, *hi, median(shares),
              double(contacts[0]) / kS4Steps, double(contacts[1]) / kS4Steps);
  std::printf("ratio: the convex boxes' time over the ODE boxes' (target at most 2.5); bridge %%: the collider's "
              "share of the convex run's wall-clock time\n");
}

}  // namespace

// Arguments: the body counts to run (default 100, 400 and 1000), or "s3", "s3-springs"
// or "s4" for that scene alone.
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "s3") {
    carTable();
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "s3-springs") {
    springCarTable();
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "s4") {
    convexTable();
    return 0;
  }
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100, 400, 1000};
  ode_ext::startLayer();
  std::printf("S1: N bodies on a 64 x 64-quad trimesh, %d steps of %.2f s, median of %d\n", kSteps,
              crvn::test::kS1Step, kRepetitions);
  std::printf("%5s %4s %12s %12s %7s %13s %14s %14s %12s %7s %13s\n", "N", "auto", "plain st/s", "layer st/s",
              "ratio", "round ratios", "contacts/step", "joints/step", "world st/s", "ratio", "round ratios");
  for (int n : counts) {
    std::vector<S1Body> layout = crvn::test::s1Layout(n);
    for (bool autoDisable : {true, false}) {
      std::vector<double> plain, layer, world, ratios, worldRatios;
      Run p{}, l{}, w{};
      for (int r = 0; r < kRepetitions; ++r) {
        p = timeScene<PlainScene>(layout, autoDisable);
        l = timeScene<crvn::test::S1LayerScene>(layout, autoDisable);
        w = timeScene<crvn::test::S1WorldScene>(layout, autoDisable);
        plain.push_back(p.seconds);
        layer.push_back(l.seconds);
        world.push_back(w.seconds);
        ratios.push_back(l.seconds / p.seconds);
        worldRatios.push_back(w.seconds / p.seconds);
      }
      double tp = median(plain), tl = median(layer), tw = median(world);
      auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
      auto [wlo, whi] = std::minmax_element(worldRatios.begin(), worldRatios.end());
      std::printf("%5d %4s %12.0f %12.0f %7.3f %6.3f-%6.3f %6.1f /%6.1f %6.1f /%6.1f %12.0f %7.3f %6.3f-%6.3f\n", n,
                  autoDisable ? "on" : "off", kSteps / tp, kSteps / tl, tl / tp, *lo, *hi,
                  double(p.contacts) / kSteps, double(l.contacts) / kSteps, double(p.joints) / kSteps,
                  double(l.joints) / kSteps, kSteps / tw, tw / tp, *wlo, *whi);
      printProfile(w.profile);
    }
  }
  std::printf("ratio: the layer's processor time over plain ODE's, of the medians (target at most "
              "1.15); round ratios: lowest and highest of the paired rounds; contacts and joints: "
              "plain / layer; world: PhysicsWorld::Step over body-tree nodes (target at most 1.5), its "
              "profile from the last round\n");
  objectsTable(counts);
  carTable();
  convexTable();
  ode_ext::shutdownLayer();
  return 0;
}
