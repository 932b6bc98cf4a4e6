// N = 1, 10 and 100 sample cars on one flat ground, 10 m apart, 60 s of simulated time
// at the physics rate under a schedule modelled on cardrive's (after 2 s of settling):
// simulated seconds per wall second, the cost per car and step split into the control
// steps with the input update (each car driven by a seated player's controller), the
// drive stages, the ODE step, the collision, the animate passes and the rest of the
// physics step, and the growth of the per-step time with N. Beside them the same
// N of plain ODE four-wheel vehicles: a box chassis of the car's mass, four sphere
// wheels on hinge-2 joints, contact joints on a plane, quick-step with the ground's
// settings, the car's driven wheels driven. Three runs each; medians with min-max.
// Every car shows 40 cockpit items on its driver's osd node (needles, texts, colour
// items, lamps and a gauge), and the heap allocations of the animate passes after the
// first frame are counted.
//
// bench_car_step [--cars | --ode] [N ...]: only one side, only these N (for timing the
// whole process from outside).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_ode.h"
#include "testsupport/allocation_counter.h"
#include "game/game_nodes.h"
#include "input/controller.h"
#include "input/input_system.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/node_creation.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_commands.h"
#include "vehicles/car_constants.h"
#include "vehicles/car_control.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/gearbox.h"
#include "vehicles/vehicle_instances.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kSimulated = 60, kSettle = 2, kSpacing = 10;
constexpr int kRuns = 3;
const char* const kStageNames[DriveProfile::kStages] = {"suspension", "engine", "tyres", "drivetrain",
                                                        "aero", "wear", "other"};

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One run's seconds: the whole loop and its parts.
struct RunFigures {
  double wall = 0, control = 0, animate = 0, odeStep = 0, collision = 0;
  double stages[DriveProfile::kStages] = {};
  long animateAllocations = 0;
};

// What the plain vehicles copy from the sample car.
struct CarShape {
  double mass = 0;
  double stiffness = 0, damping = 0;
  std::vector<Vec3> wheels;
  std::vector<float> radii;
  std::vector<bool> driven;
};

// Modelled on cardrive's default schedule after the settling: full throttle in mode C to 18 s,
// the brake to a stop, then a circle at 40 km/h for the rest of the time (the floor
// ends 1 km away, and a car at rest would sleep).
class Schedule {
public:
  enum Phase { kThrottle, kBrake, kCircle };
  static constexpr float kThrottleTime = 18, kStopSpeed = 0.05f, kCircleSpeed = 40 / 3.6f, kSteering = 0.1f,
                         kSpeedGain = 0.5f;

  void start(CarInstance& car, Phase next) {
    phase_ = next;
    if (next != kBrake) requestShift(*car.params, car, kShiftDirect, 1);
  }
  // The player's axes for this step.
  void input(CarInstance& car, Controller& controller, float t) {
    const float v = length(chassisVelocity(car));
    if (phase_ == kThrottle && t >= kThrottleTime) start(car, kBrake);
    if (phase_ == kBrake && v < kStopSpeed) start(car, kCircle);
    float throttle = 0;
    if (phase_ == kThrottle) throttle = 1;
    if (phase_ == kCircle) throttle = std::clamp((kCircleSpeed - v) * kSpeedGain, 0.0f, 1.0f);
    controller.setAxisValue(car_axis::kThrottle, throttle);
    controller.setAxisValue(car_axis::kBrake, phase_ == kBrake ? 1.0f : 0.0f);
    controller.setAxisValue(car_axis::kSteering, phase_ == kCircle ? kSteering : 0.0f);
  }

private:
  Phase phase_ = kThrottle;
};

// Forty cockpit items of ten kinds, each with its render type, shown in plain views.
void addCockpitItems(car& type) {
  const struct {
    int32_t itemKind, valueKind;
    const char* format;
  } kinds[] = {{28, kOsdNeedle, ""}, {30, kOsdNeedle, ""}, {33, kOsdNeedle, ""}, {27, kOsdText, "%.0f"},
               {29, kOsdText, "%.0f"}, {25, kOsdText, "%c"}, {1, kOsdColour, ""}, {9, kOsdColour, ""},
               {36, kOsdLamp, ""}, {26, 0, ""}};
  type.osdItemCount = 0;
  for (int i = 0; i < 40; ++i) {
    OsdItem& item = type.osdItems[type.osdItemCount++];
    item = OsdItem{};
    item.itemKind = kinds[i % 10].itemKind;
    item.valueKind = kinds[i % 10].valueKind;
    std::strcpy(item.text, kinds[i % 10].format);
    item.layer = 0x11;
    item.position = {0.01f * float(i), 0, 0};
    res::ResourceNode* renderType = res::registerDynamic(nullptr, res::RESTYPE_RENDER_OBJECT, 0);
    res::setLoadedFull(renderType);
    item.renderType.setNode(renderType);
  }
}

RunFigures runCars(res::ResourceEngine& engine, int n, CarShape* shape) {
  cardrive::SettleScene scene(engine, CRVN_SAMPLE_CAR);
  std::vector<CarInstance*> cars{&scene.instance()};
  for (int i = 1; i < n; ++i) cars.push_back(scene.addCar(kSpacing * float(i)));
  std::vector<Controller*> controllers;
  for (CarInstance* c : cars) {
    controllers.push_back(&scene.seatDriver(*c));
    CarCommands(scene.type(), *c).run("transmission 5");  // mode C with the automatic clutch, as cardrive's
    c->seats[0].osd.setNode(res::registerDynamic(nullptr, res::INSTANCE_GAME, res::RIF_INSTANCE));
    c->handbrake = 1;  // the handbrake lamps stay lit
  }
  addCockpitItems(scene.type());
  const float dt = PhysicsWorld::kStepLength;
  PhysicsWorld& world = PhysicsWorld::instance();
  for (int s = 0; s < int(kSettle / dt); ++s) world.Step(dt);
  if (shape) {
    const CarInstance& c = scene.instance();
    shape->mass = ode_ext::mass(scene.body()->anyBody()).mass;
    shape->stiffness = c.wheels[0].springStiffness;
    shape->damping = c.wheels[0].bumpDamping;
    for (int32_t i = 0; i < c.wheelCount; ++i) {
      shape->wheels.push_back(scene.type().wheels[i].position);
      shape->radii.push_back(c.wheels[i].radius);
      shape->driven.push_back(scene.type().wheels[i].drive > 0);
    }
  }
  std::vector<Schedule> schedules(cars.size());
  for (size_t i = 0; i < cars.size(); ++i) schedules[i].start(*cars[i], Schedule::kThrottle);
  driveProfile().reset();
  RunFigures f;
  const Clock::time_point start = Clock::now();
  for (int s = 0; s < int(kSimulated / dt); ++s) {
    for (size_t i = 0; i < cars.size(); ++i) schedules[i].input(*cars[i], *controllers[i], float(s) * dt);
    Clock::time_point at = Clock::now();
    scene.control(dt);
    f.control += seconds(at);
    world.Step(dt);
    f.odeStep += world.profile.odeStep;
    f.collision += world.profile.perGeom + world.profile.pairs;
    at = Clock::now();
    InputSystem::instance().update(dt);
    f.control += seconds(at);
    at = Clock::now();
    crvn::test::gCounting = s > 0;
    scene.animate(dt);
    crvn::test::gCounting = false;
    f.animate += seconds(at);
  }
  f.animateAllocations = crvn::test::gAllocations.exchange(0);
  f.wall = seconds(start);
  for (int k = 0; k < DriveProfile::kStages; ++k) f.stages[k] = driveProfile().seconds[k];
  return f;
}

// The plain ODE vehicles: bodies, joints and geoms in one world and one hash space with
// the ground's levels; the plane and the contact group are the world's.
class PlainVehicles {
public:
  PlainVehicles(const CarShape& shape, int n) : shape_(shape) {
    const ode_ext::WorldParams p = ode_ext::groundWorldParams(9.81);
    world_ = createPlainWorld(p, p.autoDisable);
    space_ = dHashSpaceCreate(nullptr);
    dHashSpaceSetLevels(space_, 2, 11);  // cells of 4 m up to a 2 km floor, as the car's ground
    contacts_ = dJointGroupCreate(0);
    dCreatePlane(space_, 0, 1, 0, 0);
    for (int i = 0; i < n; ++i) addVehicle(kSpacing * double(i));
  }
  ~PlainVehicles() {
    dJointGroupDestroy(contacts_);
    dSpaceDestroy(space_);
    dWorldDestroy(world_);
  }
  PlainVehicles(const PlainVehicles&) = delete;
  PlainVehicles& operator=(const PlainVehicles&) = delete;

  void step(float dt, RunFigures& f) {
    Clock::time_point at = Clock::now();
    dSpaceCollide(space_, this, &near);
    f.collision += seconds(at);
    at = Clock::now();
    dWorldQuickStep(world_, dt);
    dJointGroupEmpty(contacts_);
    f.odeStep += seconds(at);
  }
  // Full throttle on the car's driven wheels: a motor towards 30 m/s. The settled vehicles
  // sleep, and a motor does not wake them.
  void throttle() {
    for (size_t k = 0; k < joints_.size(); ++k) {
      dBodyEnable(dJointGetBody(joints_[k], 0));
      const size_t wheel = k % shape_.wheels.size();
      if (!shape_.driven[wheel]) continue;
      dJointSetHinge2Param(joints_[k], dParamVel2, -30.0 / shape_.radii[wheel]);
      dJointSetHinge2Param(joints_[k], dParamFMax2, 1500.0);
    }
  }

private:
  static constexpr double kWheelMass = 15, kChassisHeight = 0.5;

  void addVehicle(double x) {
    float front = 0, back = 0, side = 0, low = 0;
    for (const Vec3& w : shape_.wheels) {
      front = std::max(front, w.z);
      back = std::min(back, w.z);
      side = std::max(side, std::fabs(w.x));
      low = std::min(low, w.y);
    }
    const double rideY = shape_.radii[0] - low + 0.05;
    dBodyID chassis = dBodyCreate(world_);
    dBodySetPosition(chassis, x, rideY, 0);
    const double lx = 2 * side, ly = kChassisHeight, lz = front - back + 1.0;
    dMass m;
    dMassSetBoxTotal(&m, shape_.mass, lx, ly, lz);
    dBodySetMass(chassis, &m);
    dGeomSetBody(dCreateBox(space_, lx, ly, lz), chassis);
    const double h = PhysicsWorld::kStepLength, k = shape_.stiffness, c = shape_.damping;
    for (size_t i = 0; i < shape_.wheels.size(); ++i) {
      const Vec3& at = shape_.wheels[i];
      dBodyID wheel = dBodyCreate(world_);
      dBodySetPosition(wheel, x + at.x, rideY + at.y, at.z);
      dMassSetSphereTotal(&m, kWheelMass, shape_.radii[i]);
      dBodySetMass(wheel, &m);
      dGeomSetBody(dCreateSphere(space_, shape_.radii[i]), wheel);
      dJointID j = dJointCreateHinge2(world_, nullptr);
      dJointAttach(j, chassis, wheel);
      dJointSetHinge2Anchor(j, x + at.x, rideY + at.y, at.z);
      const dReal up[3] = {0, 1, 0}, axle[3] = {1, 0, 0};
      dJointSetHinge2Axes(j, up, axle);
      dJointSetHinge2Param(j, dParamLoStop, 0);
      dJointSetHinge2Param(j, dParamHiStop, 0);
      dJointSetHinge2Param(j, dParamSuspensionERP, h * k / (h * k + c));
      dJointSetHinge2Param(j, dParamSuspensionCFM, 1 / (h * k + c));
      joints_.push_back(j);
    }
  }

  static void near(void* data, dGeomID a, dGeomID b) {
    auto* self = static_cast<PlainVehicles*>(data);
    dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
    if (ba && bb) return;  // only the plane touches anything
    dContactGeom g[4];
    const int made = dCollide(a, b, 4, g, sizeof(dContactGeom));
    for (int i = 0; i < made; ++i) {
      dContact c{};
      c.surface.mode = dContactApprox1 | dContactSoftCFM;
      c.surface.mu = 1.0;
      c.surface.soft_cfm = 1e-5;
      c.geom = g[i];
      dJointAttach(dJointCreateContact(self->world_, self->contacts_, &c), ba, bb);
    }
  }

  const CarShape& shape_;
  dWorldID world_;
  dSpaceID space_;
  dJointGroupID contacts_;
  std::vector<dJointID> joints_;
};

RunFigures runPlain(const CarShape& shape, int n) {
  PlainVehicles vehicles(shape, n);
  const float dt = PhysicsWorld::kStepLength;
  RunFigures f;
  for (int s = 0; s < int(kSettle / dt); ++s) vehicles.step(dt, f);
  vehicles.throttle();
  f = {};
  const Clock::time_point start = Clock::now();
  for (int s = 0; s < int(kSimulated / dt); ++s) vehicles.step(dt, f);
  f.wall = seconds(start);
  return f;
}

// The medians over the runs of each figure, in µs per car and step.
struct Summary {
  bench::Figures total;
  bench::Figures animate;
  double control, odeStep, collision, stages[DriveProfile::kStages];
  long animateAllocations;
};

Summary summarise(const std::vector<RunFigures>& runs, int n) {
  const double perCarStep = 1e6 / double(kSimulated / PhysicsWorld::kStepLength) / n;
  auto med = [&](double RunFigures::*field) {
    std::vector<double> v;
    for (const RunFigures& r : runs) v.push_back(r.*field * perCarStep);
    return bench::median(v);
  };
  Summary s;
  std::vector<double> totals;
  for (const RunFigures& r : runs) totals.push_back(r.wall * perCarStep);
  s.total = bench::figures(totals);
  s.control = med(&RunFigures::control);
  std::vector<double> animates;
  s.animateAllocations = 0;
  for (const RunFigures& r : runs) {
    animates.push_back(r.animate * perCarStep);
    s.animateAllocations = std::max(s.animateAllocations, r.animateAllocations);
  }
  s.animate = bench::figures(animates);
  s.odeStep = med(&RunFigures::odeStep);
  s.collision = med(&RunFigures::collision);
  for (int k = 0; k < DriveProfile::kStages; ++k) {
    std::vector<double> v;
    for (const RunFigures& r : runs) v.push_back(r.stages[k] * perCarStep);
    s.stages[k] = bench::median(v);
  }
  return s;
}

void printCars(int n, const Summary& s) {
  const double rate = 1e6 / (s.total.median * n) * PhysicsWorld::kStepLength;
  std::printf("N %3d cars: %.1f simulated s per wall s, %.2f us per car and step (%.2f-%.2f)\n", n, rate,
              s.total.median, s.total.min, s.total.max);
  double drive = 0;
  std::printf("  control %.2f, drive", s.control);
  for (int k = 0; k < DriveProfile::kStages; ++k) {
    std::printf(" %s %.2f", kStageNames[k], s.stages[k]);
    drive += s.stages[k];
  }
  std::printf(" (%.2f), ODE step %.2f, collision %.2f, animate %.2f (%.2f-%.2f), rest %.2f\n", drive, s.odeStep,
              s.collision, s.animate.median, s.animate.min, s.animate.max,
              s.total.median - s.control - drive - s.odeStep - s.collision - s.animate.median);
  std::printf("  animate with 40 cockpit items: %ld heap allocations after the first frame\n", s.animateAllocations);
}

void printPlain(int n, const Summary& s, const Summary* cars) {
  std::printf("N %3d plain ODE: %.2f us per vehicle and step (%.2f-%.2f): ODE step %.2f, collision %.2f", n,
              s.total.median, s.total.min, s.total.max, s.odeStep, s.collision);
  if (cars) std::printf("; cars / plain x%.2f", cars->total.median / s.total.median);
  std::printf("\n");
}

void printGrowth(const char* what, const std::vector<int>& counts, const std::vector<Summary>& s) {
  if (s.size() < 2) return;
  std::printf("growth of the step time (%s):", what);
  for (size_t i = 1; i < s.size(); ++i) {
    std::printf(" x%.1f from %d to %d", s[i].total.median * counts[i] / (s[i - 1].total.median * counts[i - 1]),
                counts[i - 1], counts[i]);
  }
  std::printf("\n");
}

struct Options {
  bool cars = true, plain = true;
  std::vector<int> counts;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cars") == 0) {
      o.plain = false;
    } else if (std::strcmp(argv[i], "--ode") == 0) {
      o.cars = false;
    } else {
      char* end = nullptr;
      const long n = std::strtol(argv[i], &end, 10);
      if (*end || n < 1 || n > 1000) return false;
      o.counts.push_back(int(n));
    }
  }
  if (o.counts.empty()) o.counts = {1, 10, 100};
  return o.cars || o.plain;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: bench_car_step [--cars | --ode] [N ...]\n");
    return 2;
  }
  RLInitFileTables();
  InitCarConstants();
  res::ResourceEngine engine;
  engine.init();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  CarShape shape;
  runCars(engine, 1, &shape);
  std::vector<Summary> cars, plain;
  for (int n : options.counts) {
    std::vector<RunFigures> runs;
    if (options.cars) {
      for (int r = 0; r < kRuns; ++r) runs.push_back(runCars(engine, n, nullptr));
      cars.push_back(summarise(runs, n));
      printCars(n, cars.back());
    }
    if (options.plain) {
      runs.clear();
      for (int r = 0; r < kRuns; ++r) runs.push_back(runPlain(shape, n));
      plain.push_back(summarise(runs, n));
      printPlain(n, plain.back(), options.cars ? &cars.back() : nullptr);
    }
  }
  printGrowth("cars", options.counts, cars);
  printGrowth("plain ODE", options.counts, plain);
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return 0;
}
