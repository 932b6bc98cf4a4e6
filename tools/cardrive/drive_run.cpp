/*
 * Plays a schedule of timed rows into a car scene, one fixed physics step at a time, and condenses
 * the drive into a summary, an optional trace, optional golden lines and a hash of the trace text.
 * Each step first applies the rows that are due and the held speed, then ticks the scene, then
 * measures the car and writes its row. The current phase decides which figures are gathered, and
 * closing a phase stores them in the summary. The top-speed drive reuses the same loop with a
 * built-in schedule and stops early once the speed has levelled off.
 */
#include "tools/cardrive/drive_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "input/controller.h"
#include "input/force_feedback.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "tools/cardrive/drive_schedule.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_control.h"
#include "vehicles/car_drive.h"
#include "vehicles/car_type.h"
#include "vehicles/car_commands.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_instances.h"

namespace cardrive {
namespace {

constexpr float kStopSpeed = 0.05f;
// Throttle per m/s of missing speed, so the pedal is fully down from 2 m/s below the target.
constexpr float kSpeedGain = 0.5f;
constexpr float kHundred = 100 / 3.6f;
constexpr float kGoldenPeriod = 0.5f;
// Slack in seconds for the summed float time, which can land just short of a row's time and would
// otherwise fire the row a step late.
constexpr float kEarly = 1e-4f;
constexpr int kCircleSamples = 250;  // the last 5 s
constexpr uint64_t kFnvBasis = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

// State of one drive, used for a single run() call. The scene and the schedule are held by
// reference and must outlive it.
class Run {
public:
  Run(SettleScene& scene, const Schedule& schedule, std::FILE* trace, std::FILE* golden, bool untilLevelled = false)
      : scene_(scene), schedule_(schedule), car_(scene.instance()), controller_(scene.seatDriver()), trace_(trace),
        golden_(golden), untilLevelled_(untilLevelled) {}

  // Rows fire before the tick, so an input set at time t acts on the step that begins at t, while
  // the traced row carries the time after that step.
  DriveSummary run() {
    const float dt = PhysicsWorld::kStepLength;
    if (trace_) writeHeader();
    ForceFeedback::instance().clearLog();
    while (!done_) {
      fireRows();
      // Without this the end row would still be followed by one more simulated step.
      if (done_) break;
      holdSpeed();
      scene_.tick(dt);
      time_ += dt;
      ++step_;
      observe();
      row();
      // Tested after the row is written, so the step that crossed the edge is still in the trace.
      if (!scene_.overFloor()) leaveFloor();
      if (untilLevelled_ && phase_ == Phase::kThrottle && levelledNow()) done_ = true;
    }
    // A phase still open when the run ends gets its figures here.
    endPhase();
    return summary_;
  }

private:
  Vec3 position() const { return scene_.body()->localToWorld(nullptr); }
  float speed() const { return length(chassisVelocity(car_)); }

  bool due(const ScheduleRow& r) const {
    switch (r.when) {
      case ScheduleRow::When::kAt:
        return time_ >= r.time - kEarly;
      case ScheduleRow::When::kAfter:
        return time_ >= lastFired_ + r.time - kEarly;
      default:
        // Waits for the car to stop, but gives up kStopWait after the last fired row so that a car
        // that keeps rolling can't hold the run forever.
        return speed() < kStopSpeed || time_ - lastFired_ > kStopWait;
    }
  }

  void fireRows() {
    // Rows fire strictly in order, several in one step if all are due; a row that isn't due holds
    // back those behind it. Relative rows count from the time the previous row really fired, so
    // "+0" fires in the same pass.
    while (!done_ && next_ < schedule_.rows.size() && due(schedule_.rows[next_])) {
      fire(schedule_.rows[next_++]);
      lastFired_ = time_;
    }
    // A schedule without an end row stops as soon as its last row has fired, with no step
    // simulated after it.
    if (next_ >= schedule_.rows.size()) done_ = true;
  }

  void fire(const ScheduleRow& r) {
    using Action = ScheduleRow::Action;
    switch (r.action) {
      case Action::kAxis:
        controller_.setAxisValue(r.axis, r.value);
        break;
      case Action::kSpeed:
        // From km/h to m/s: 40 becomes 11.11. While a target is held, holdSpeed() overwrites
        // whatever an axis row sets on the throttle.
        speedTarget_ = r.value / 3.6f;
        break;
      case Action::kTransmission:
        // The transmission number travels in the row's axis field, not in its value.
        command("transmission %.0f", float(r.axis));
        break;
      case Action::kAbs:
        command("abs %.9g", r.value);
        break;
      case Action::kAsr:
        command("asr %.9g", r.value);
        break;
      case Action::kEsp:
        command("esp %.9g", r.value);
        break;
      case Action::kPhase:
        // The old phase must close first, since its figures need the start time and position that
        // startPhase() overwrites.
        endPhase();
        startPhase(r.phase);
        break;
      default:
        done_ = true;
        break;
    }
  }

  // The car command of that format with the value.
  void command(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    CarCommands(scene_.type(), car_).run(text);
  }

  // Proportional control: 1 m/s below the target gives half throttle, at or above it none, and it
  // doesn't brake. The car therefore settles slightly under the target, for example 0.4 m/s under
  // if it needs 0.2 throttle.
  void holdSpeed() {
    if (speedTarget_ >= 0)
      controller_.setAxisValue(car_axis::kThrottle, std::clamp((speedTarget_ - speed()) * kSpeedGain, 0.0f, 1.0f));
  }

  void startPhase(Phase next) {
    phase_ = next;
    phaseStart_ = time_;
    if (next == Phase::kBrake) brakeStart_ = position();
    if (next == Phase::kThrottle) {
      levelSpeed_ = speed();
      levelSince_ = time_;
    }
    circleCount_ = 0;
  }

  // True once the speed has gone kLevelTime without rising more than kLevelGain above the last
  // noted level.
  bool levelledNow() const { return time_ - levelSince_ >= kLevelTime - kEarly; }

  // Beyond the edge the car would fall and its figures be a falling car's.
  void leaveFloor() {
    const Vec3 at = position();
    summary_.leftFloorTime = time_;
    summary_.leftFloorX = at.x;
    summary_.leftFloorZ = at.z;
    done_ = true;
  }

  void endPhase() {
    switch (phase_) {
      case Phase::kSettle:
        settled();
        break;
      case Phase::kThrottle:
        // With several throttle phases the flag describes the one that holds the highest speed.
        // The exact float comparison works because topPhaseStart_ is a copy of phaseStart_.
        if (topPhaseStart_ == phaseStart_) summary_.levelled = levelledNow();
        break;
      case Phase::kBrake:
        // Straight-line distance between the two positions, not the length of the path.
        summary_.brakingDistance = length(position() - brakeStart_);
        break;
      case Phase::kCircle:
        finishCircle();
        break;
      default:
        break;
    }
    // Makes a second call harmless, such as the one at the end of run().
    phase_ = Phase::kNone;
  }

  void observe() {
    const float v = speed();
    // The last gear starts at 0, so a first observed gear other than 0 is logged as a shift too.
    if (car_.gear != lastGear_) {
      char line[48];
      std::snprintf(line, sizeof line, "%.2f %d->%d", double(time_), lastGear_, car_.gear);
      summary_.shifts.emplace_back(line);
      lastGear_ = car_.gear;
    }
    if (phase_ == Phase::kThrottle) {
      if (v > summary_.throttleSpeed || summary_.throttleSpeedTime < 0) {
        summary_.throttleSpeed = v;
        summary_.throttleSpeedTime = time_ - phaseStart_;
        topPhaseStart_ = phaseStart_;
      }
      // The level moves up in whole gains, so a slow creep still restarts the wait once its small
      // rises add up to more than kLevelGain.
      if (v > levelSpeed_ + kLevelGain) {
        levelSpeed_ = v;
        levelSince_ = time_;
      }
      if (summary_.zeroTo100 < 0 && v >= kHundred) summary_.zeroTo100 = time_ - phaseStart_;
    } else if (phase_ == Phase::kCircle) {
      // A ring buffer: sample 250 overwrites slot 0. The yaw rate is taken without sign so that
      // left and right circles count alike.
      circle_[size_t(circleCount_ % kCircleSamples)] = {v, std::abs(chassisAngularVelocity(car_).y)};
      ++circleCount_;
    }
  }

  void settled() {
    const float g = PhysicsWorld::instance().gravityLength;
    float load = 0;
    summary_.sag.clear();
    for (int32_t i = 0; i < car_.wheelCount; ++i) {
      const WheelState& w = car_.wheels[i];
      // Sag is rest length plus wheel radius less the present length: 0.30 + 0.32 - 0.55 gives
      // 0.07 m.
      summary_.sag.push_back(w.restLength + w.radius - w.suspension->length);
      load += w.suspension->tyreLoad;
    }
    summary_.mass = scene_.bodyMass();
    summary_.loadRatio = load / (summary_.mass * g);
  }

  void finishCircle() {
    const int n = std::min(circleCount_, kCircleSamples);
    float speedSum = 0, yawRateSum = 0;
    for (int i = 0; i < n; ++i) {
      speedSum += circle_[size_t(i)][0];
      yawRateSum += circle_[size_t(i)][1];
    }
    // No samples or no turning would mean dividing by zero, so the circle figures stay unset.
    if (n == 0 || yawRateSum <= 0) return;
    const float yawRate = yawRateSum / float(n), v = speedSum / float(n);
    // Radius is v / yaw rate and lateral acceleration v * yaw rate: 10 m/s at 0.5 rad/s gives 20 m
    // and 5 m/s², about 0.51 g.
    summary_.circleRadius = v / yawRate;
    summary_.lateralG = v * yawRate / PhysicsWorld::instance().gravityLength;
  }

  // The columns must stay in the order row() writes them. The header isn't part of the hash.
  void writeHeader() {
    std::fprintf(trace_,
                 "t,x,y,z,yaw,speed,rpm,gear,target_gear,shift_end,throttle,brake,clutch,handbrake,steering,flags,"
                 "ff_centre,ff_strength,effects");
    for (int32_t i = 0; i < car_.wheelCount; ++i)
      std::fprintf(trace_, ",len%d,load%d,spin%d,slip_ratio%d,slip_angle%d,material%d", i, i, i, i, i, i);
    std::fprintf(trace_, "\n");
  }

  // The hash covers the printed text, so changing a format changes it. Nine significant digits
  // tell any two floats apart, which lets a one-ulp difference show.
  void add(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    hashText(text);
    if (!std::isfinite(value)) summary_.finite = false;
  }

  // Hashes even when no trace file is open, so the hash doesn't depend on whether a trace was
  // asked for.
  void hashText(const char* text) {
    for (const char* p = text; *p; ++p) hash_ = (hash_ ^ uint8_t(*p)) * kFnvPrime;
    if (trace_) std::fputs(text, trace_);
  }

  // The force-feedback effects this step changed: "number:magnitude:frequency", or
  // "number:stop", separated by ';'.
  void effects() {
    ForceFeedback& ff = ForceFeedback::instance();
    // Written even without effects, which keeps the later columns in place.
    hashText(",");
    for (int32_t i = 0; i < ff.logCount(); ++i) {
      const ForceFeedback::Effect& e = ff.logEntry(i);
      char text[96];
      if (e.stop) {
        std::snprintf(text, sizeof text, "%s%d:stop", i ? ";" : "", e.number);
      } else {
        // A running effect prints four fields: number, offset, magnitude and frequency.
        std::snprintf(text, sizeof text, "%s%d:%.6g:%.6g:%.6g", i ? ";" : "", e.number, double(e.offset),
                      double(e.magnitude), double(e.frequency));
      }
      hashText(text);
    }
    // Emptied each step so that the next row lists just its own changes.
    ff.clearLog();
  }

  void row() {
    const Vec3 at = position();
    const Vec3 forward = scene_.body()->bodyVectorToWorld({0, 0, -1});
    const float rpm = car_.engineSpeed * kRadPerSecToRpm;
    add("%.4f", time_);
    // Yaw is 0 when the car faces -z and +pi/2 when it faces -x.
    for (float value : {at.x, at.y, at.z, std::atan2(-forward.x, -forward.z), speed(), rpm}) add(",%.9g", value);
    for (int32_t value : {car_.gear, car_.targetGear}) add(",%.0f", value);
    for (float value :
         {car_.shiftEndTime, car_.throttle, car_.brakePedal, car_.clutchPedal, car_.handbrake, car_.steering})
      add(",%.9g", value);
    add(",%.0f", car_.status);
    for (float value : {car_.ffCentre, car_.ffStrength}) add(",%.9g", value);
    effects();
    for (int32_t i = 0; i < car_.wheelCount; ++i) {
      const WheelState& w = car_.wheels[i];
      for (float value : {w.suspension->length, w.suspension->tyreLoad, w.spinSpeed, w.slip.slipRatio, w.slip.slipAngle})
        add(",%.9g", value);
      add(",%.0f", w.suspension->latched.material);
    }
    hashText("\n");
    // Stored with every row, so it is current however the run ends.
    summary_.traceHash = hash_;
    // The period is rounded to whole steps because the float quotient may fall just under an
    // integer; a 0.02 s step gives one line in 25.
    if (golden_ && step_ % int(std::lround(kGoldenPeriod / PhysicsWorld::kStepLength)) == 0)
      std::fprintf(golden_, "%.2f %.9g %.9g %.9g %.9g %d %.9g\n", double(time_), double(at.x), double(at.y),
                   double(at.z), double(speed()), car_.gear, double(rpm));
  }

  SettleScene& scene_;
  const Schedule& schedule_;
  CarInstance& car_;
  Controller& controller_;
  std::FILE* trace_;
  std::FILE* golden_;
  DriveSummary summary_;
  size_t next_ = 0;
  bool done_ = false;
  bool untilLevelled_;
  // The throttle phase's speed to rise above and since when it has not; the start of the
  // phase with the highest speed.
  float levelSpeed_ = 0, levelSince_ = 0, topPhaseStart_ = -1;
  float lastFired_ = 0;
  // Negative means no speed is held.
  float speedTarget_ = -1;
  Phase phase_ = Phase::kNone;
  float time_ = 0, phaseStart_ = 0;
  int64_t step_ = 0;
  int32_t lastGear_ = 0;
  Vec3 brakeStart_{};
  std::array<std::array<float, 2>, kCircleSamples> circle_{};
  int circleCount_ = 0;
  uint64_t hash_ = kFnvBasis;
};

}  // namespace

DriveSummary driveSchedule(SettleScene& scene, const Schedule& schedule, std::FILE* trace, std::FILE* golden) {
  return Run(scene, schedule, trace, golden).run();
}

// After two seconds of settling, the "+0" rows all take effect in the step that opens the throttle
// phase. The drive then ends when the speed levels, at the floor's edge or after kTopSpeedLimit
// seconds, and printSummary() tells these three apart.
DriveSummary driveToTopSpeed(SettleScene& scene) {
  const std::string text = "0 phase settle\n2 phase throttle\n+0 transmission 5\n+0 axis 51 0.143\n+0 axis 28 1\n+" +
                           std::to_string(int(kTopSpeedLimit)) + " end\n";
  Schedule schedule;
  std::string error;
  readSchedule(text.data(), text.size(), schedule, error);
  return Run(scene, schedule, nullptr, nullptr, true).run();
}

// Negative times in the summary mean the event didn't happen. `top` may be null, which leaves out
// the top-speed line.
void printSummary(const DriveSummary& s, const DriveSummary* top) {
  if (s.leftFloorTime >= 0)
    std::printf("left the floor: the car reached the edge of the %.0f km floor at %.2f s, at x %.1f z %.1f m; the run "
                "ended there, the figures are of the drive until then\n",
                double(2 * SettleScene::kFloorHalfSize / 1000), double(s.leftFloorTime), double(s.leftFloorX),
                double(s.leftFloorZ));
  for (size_t i = 0; i < s.sag.size(); ++i) std::printf("sag wheel %zu: %.4f m\n", i, double(s.sag[i]));
  std::printf("sum of loads / (m*g): %.4f (m %.1f kg, the simulated body's)\n", double(s.loadRatio), double(s.mass));
  if (s.zeroTo100 >= 0) {
    std::printf("0-100 km/h: %.2f s\n", double(s.zeroTo100));
  } else {
    std::printf("0-100 km/h: not reached\n");
  }
  if (s.throttleSpeedTime < 0) {
    std::printf("highest speed in the throttle phase: no throttle phase\n");
  } else {
    std::printf("highest speed in the throttle phase: %.1f km/h, %.2f s into it (%s)\n", double(s.throttleSpeed * 3.6f),
                double(s.throttleSpeedTime), s.levelled ? "levelled off: the top speed" : "still rising at its end");
  }
  if (top) {
    const double kmh = double(top->throttleSpeed * 3.6f);
    if (top->levelled) {
      std::printf("top speed: %.1f km/h, %.2f s into full throttle in mode C\n", kmh, double(top->throttleSpeedTime));
    } else if (top->leftFloorTime >= 0) {
      std::printf("top speed: not reached on the floor (%.1f km/h and rising at its edge)\n", kmh);
    } else {
      std::printf("top speed: not level within %.0f s of full throttle (%.1f km/h)\n", double(kTopSpeedLimit), kmh);
    }
  }
  for (const std::string& shift : s.shifts) std::printf("shift %s\n", shift.c_str());
  std::printf("braking distance: %.1f m\n", double(s.brakingDistance));
  std::printf("circle radius: %.1f m, lateral %.3f g\n", double(s.circleRadius), double(s.lateralG));
  std::printf("trace hash: %016llx\n", static_cast<unsigned long long>(s.traceHash));
}

}  // namespace cardrive
