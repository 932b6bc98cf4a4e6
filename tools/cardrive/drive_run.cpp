#include "tools/cardrive/drive_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_state.h"
#include "vehicles/gearbox.h"
#include "vehicles/test_driver.h"
#include "vehicles/vehicle_instances.h"

namespace cardrive {
namespace {

constexpr float kSettleEnd = 2, kThrottleEnd = 20, kBrakeLimit = 30, kCircleTime = 20, kCircleMeasure = 5;
constexpr float kStopSpeed = 0.05f;
constexpr float kCircleSpeed = 40 / 3.6f, kCircleSteering = 0.1f, kSpeedGain = 0.5f;
constexpr float kHundred = 100 / 3.6f;
constexpr float kGoldenPeriod = 0.5f;
constexpr uint64_t kFnvBasis = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

enum class Phase { kSettle, kThrottle, kBrake, kCircle, kDone };

class Run {
public:
  Run(SettleScene& scene, std::FILE* trace, std::FILE* golden)
      : scene_(scene), car_(scene.instance()), driver_(scene.type(), car_), trace_(trace), golden_(golden) {}

  DriveSummary run() {
    const float dt = PhysicsWorld::kStepLength;
    if (trace_) writeHeader();
    while (phase_ != Phase::kDone) {
      driver_.control(input(), dt);
      PhysicsWorld::instance().Step(dt);
      time_ += dt;
      ++step_;
      observe();
      row();
    }
    return summary_;
  }

private:
  Vec3 position() const { return scene_.body()->localToWorld(nullptr); }
  float speed() const { return length(chassisVelocity(car_)); }

  DriverInput input() {
    DriverInput in;
    in.gearbox = kStatusGearboxModes;
    switch (phase_) {
      case Phase::kSettle:
        in.gearbox = 0;
        break;
      case Phase::kThrottle:
        in.throttle = 1;
        break;
      case Phase::kBrake:
        in.brake = 1;
        break;
      default:
        in.steering = kCircleSteering;
        in.throttle = std::clamp((kCircleSpeed - speed()) * kSpeedGain, 0.0f, 1.0f);
        break;
    }
    return in;
  }

  void startPhase(Phase next) {
    phase_ = next;
    phaseStart_ = time_;
    if (next == Phase::kThrottle || next == Phase::kCircle) requestShift(*car_.params, car_, kShiftDirect, 1);
    if (next == Phase::kBrake) brakeStart_ = position();
  }

  void observe() {
    const float v = speed();
    if (car_.gear != lastGear_) {
      char line[48];
      std::snprintf(line, sizeof line, "%.2f %d->%d", double(time_), lastGear_, car_.gear);
      summary_.shifts.emplace_back(line);
      lastGear_ = car_.gear;
    }
    switch (phase_) {
      case Phase::kSettle:
        if (time_ >= kSettleEnd - 1e-4f) {
          settled();
          startPhase(Phase::kThrottle);
        }
        break;
      case Phase::kThrottle:
        summary_.maxSpeed = std::max(summary_.maxSpeed, v);
        if (summary_.zeroTo100 < 0 && v >= kHundred) summary_.zeroTo100 = time_ - phaseStart_;
        if (time_ >= kThrottleEnd - 1e-4f) startPhase(Phase::kBrake);
        break;
      case Phase::kBrake:
        if (v < kStopSpeed || time_ - phaseStart_ > kBrakeLimit) {
          summary_.brakingDistance = length(position() - brakeStart_);
          startPhase(Phase::kCircle);
        }
        break;
      case Phase::kCircle:
        if (time_ - phaseStart_ > kCircleTime - kCircleMeasure) measureCircle(v);
        if (time_ - phaseStart_ >= kCircleTime - 1e-4f) finishCircle();
        break;
      default:
        break;
    }
  }

  void settled() {
    const float g = PhysicsWorld::instance().gravityLength;
    float load = 0;
    for (int32_t i = 0; i < car_.wheelCount; ++i) {
      const WheelState& w = car_.wheels[i];
      summary_.sag.push_back(w.restLength + w.radius - w.suspension->length);
      load += w.suspension->tyreLoad;
    }
    summary_.loadRatio = load / (scene_.type().mass * g);
  }

  void measureCircle(float v) {
    yawRateSum_ += std::abs(chassisAngularVelocity(car_).y);
    speedSum_ += v;
    ++circleSamples_;
  }

  void finishCircle() {
    if (circleSamples_ > 0 && yawRateSum_ > 0) {
      const float yawRate = yawRateSum_ / float(circleSamples_), v = speedSum_ / float(circleSamples_);
      summary_.circleRadius = v / yawRate;
      summary_.lateralG = v * yawRate / PhysicsWorld::instance().gravityLength;
    }
    phase_ = Phase::kDone;
  }

  void writeHeader() {
    std::fprintf(trace_, "t,x,y,z,yaw,speed,rpm,gear,target_gear,shift_end,throttle,brake,clutch,steering,flags");
    for (int32_t i = 0; i < car_.wheelCount; ++i)
      std::fprintf(trace_, ",len%d,load%d,spin%d,slip_ratio%d,slip_angle%d,material%d", i, i, i, i, i, i);
    std::fprintf(trace_, "\n");
  }

  void add(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    hashText(text);
    if (!std::isfinite(value)) summary_.finite = false;
  }

  void hashText(const char* text) {
    for (const char* p = text; *p; ++p) hash_ = (hash_ ^ uint8_t(*p)) * kFnvPrime;
    if (trace_) std::fputs(text, trace_);
  }

  void row() {
    const Vec3 at = position();
    const Vec3 forward = scene_.body()->bodyVectorToWorld({0, 0, -1});
    const float rpm = car_.engineSpeed * kRadPerSecToRpm;
    add("%.4f", time_);
    for (float value : {at.x, at.y, at.z, std::atan2(-forward.x, -forward.z), speed(), rpm}) add(",%.9g", value);
    for (int32_t value : {car_.gear, car_.targetGear}) add(",%.0f", value);
    for (float value : {car_.shiftEndTime, car_.throttle, car_.brakePedal, car_.clutchPedal, car_.steering})
      add(",%.9g", value);
    add(",%.0f", car_.status);
    for (int32_t i = 0; i < car_.wheelCount; ++i) {
      const WheelState& w = car_.wheels[i];
      for (float value : {w.suspension->length, w.suspension->tyreLoad, w.spinSpeed, w.slip.slipRatio, w.slip.slipAngle})
        add(",%.9g", value);
      add(",%.0f", w.suspension->latched.material);
    }
    hashText("\n");
    summary_.traceHash = hash_;
    if (golden_ && step_ % int(std::lround(kGoldenPeriod / PhysicsWorld::kStepLength)) == 0)
      std::fprintf(golden_, "%.2f %.9g %.9g %.9g %.9g %d %.9g\n", double(time_), double(at.x), double(at.y),
                   double(at.z), double(speed()), car_.gear, double(rpm));
  }

  SettleScene& scene_;
  CarInstance& car_;
  TestDriver driver_;
  std::FILE* trace_;
  std::FILE* golden_;
  DriveSummary summary_;
  Phase phase_ = Phase::kSettle;
  float time_ = 0, phaseStart_ = 0;
  int64_t step_ = 0;
  int32_t lastGear_ = 0;
  Vec3 brakeStart_{};
  float yawRateSum_ = 0, speedSum_ = 0;
  int32_t circleSamples_ = 0;
  uint64_t hash_ = kFnvBasis;
};

}  // namespace

DriveSummary driveDefaultSchedule(SettleScene& scene, std::FILE* trace, std::FILE* golden) {
  return Run(scene, trace, golden).run();
}

void printSummary(const DriveSummary& s) {
  for (size_t i = 0; i < s.sag.size(); ++i) std::printf("sag wheel %zu: %.4f m\n", i, double(s.sag[i]));
  std::printf("sum of loads / (m*g): %.4f\n", double(s.loadRatio));
  if (s.zeroTo100 >= 0) {
    std::printf("0-100 km/h: %.2f s\n", double(s.zeroTo100));
  } else {
    std::printf("0-100 km/h: not reached\n");
  }
  std::printf("maximum speed: %.1f km/h\n", double(s.maxSpeed * 3.6f));
  for (const std::string& shift : s.shifts) std::printf("shift %s\n", shift.c_str());
  std::printf("braking distance: %.1f m\n", double(s.brakingDistance));
  std::printf("circle radius: %.1f m, lateral %.3f g\n", double(s.circleRadius), double(s.lateralG));
  std::printf("trace hash: %016llx\n", static_cast<unsigned long long>(s.traceHash));
}

}  // namespace cardrive
