// cardrive --settle CAR.cfg: drops the car 5 cm above a flat ground and prints, per
// wheel, the suspension compression against m g / (n k), the sum of the tyre loads
// over m g and the time until the body rests.
// cardrive CAR.cfg [--schedule FILE] [--trace OUT.csv] [--golden OUT.txt]: a player in
// the driver seat drives the schedule through its controller (by default settle 2 s,
// full throttle in mode C to 20 s, brake to a stop, a circle at 40 km/h), writes a CSV
// row per physics step and the golden lines every 0.5 s, and prints the summary with the
// car's top speed (a drive of its own); exit status 2 when any traced value is not
// finite, 3 when the car reached the floor's edge (the run ends there), 1 for a bad
// schedule. --nudge lifts the
// car by one ulp of its start height first (the trace hash must change). The engine's
// warnings go to stderr (--quiet: none).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_nodes.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/drive_run.h"
#include "tools/cardrive/drive_schedule.h"
#include "tools/cardrive/settle_scene.h"
#include "tools/tool_fatal.h"
#include "tools/tool_messages.h"
#include "vehicles/car_constants.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kSettleTime = 5;
constexpr long kMaxScheduleBytes = 1 << 20;

void print(const cardrive::SettleReport& r) {
  std::printf("mass %.1f kg, %zu wheels\n", double(r.mass), r.wheels.size());
  for (size_t i = 0; i < r.wheels.size(); ++i) {
    const auto& w = r.wheels[i];
    std::printf("wheel %zu: compression %.4f m, m*g/(n*k) %.4f m (%+.2f%%), load %.1f N\n", i, double(w.compression),
                double(w.expected), 100.0 * (w.compression / w.expected - 1), double(w.load));
  }
  std::printf("sum of loads / (m*g): %.4f\n", double(r.loadRatio));
  if (r.restTime >= 0) {
    std::printf("at rest after %.2f s\n", double(r.restTime));
  } else {
    std::printf("not at rest within %.0f s\n", double(kSettleTime));
  }
}

struct Options {
  bool settle = false;
  const char* car = nullptr;
  const char* trace = nullptr;
  const char* golden = nullptr;
  const char* schedule = nullptr;
  bool nudge = false;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--settle") == 0) {
      o.settle = true;
    } else if (std::strcmp(argv[i], "--trace") == 0 && hasValue) {
      o.trace = argv[++i];
    } else if (std::strcmp(argv[i], "--nudge") == 0) {
      o.nudge = true;
    } else if (std::strcmp(argv[i], "--golden") == 0 && hasValue) {
      o.golden = argv[++i];
    } else if (std::strcmp(argv[i], "--schedule") == 0 && hasValue) {
      o.schedule = argv[++i];
    } else if (argv[i][0] != '-' && !o.car) {
      o.car = argv[i];
    } else {
      return false;
    }
  }
  return o.car && !(o.settle && (o.trace || o.golden || o.schedule || o.nudge));
}

// The schedule file's text, or the built-in schedule; false with a message.
bool loadSchedule(const char* path, cardrive::Schedule& out) {
  std::string text = cardrive::kDefaultSchedule;
  if (path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
      std::fprintf(stderr, "cardrive: cannot read %s\n", path);
      return false;
    }
    std::vector<char> bytes(size_t(kMaxScheduleBytes) + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n > size_t(kMaxScheduleBytes)) {
      std::fprintf(stderr, "cardrive: %s: longer than 1 MB\n", path);
      return false;
    }
    text.assign(bytes.data(), n);
  }
  std::string error;
  if (cardrive::readSchedule(text.data(), text.size(), out, error)) return true;
  std::fprintf(stderr, "cardrive: %s: %s\n", path ? path : "built-in schedule", error.c_str());
  return false;
}

std::FILE* openOutput(const char* path) {
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path, "w");
  if (!f) std::fprintf(stderr, "cardrive: cannot write %s\n", path);
  return f;
}

int drive(cardrive::SettleScene& scene, const Options& o, const cardrive::Schedule& schedule,
          cardrive::DriveSummary& summary) {
  std::FILE* trace = openOutput(o.trace);
  std::FILE* golden = openOutput(o.golden);
  if ((o.trace && !trace) || (o.golden && !golden)) return 1;
  summary = cardrive::driveSchedule(scene, schedule, trace, golden);
  for (std::FILE* f : {trace, golden})
    if (f) std::fclose(f);
  return 0;
}

// The summary with the car's top speed, driven after the schedule (whose trace it leaves
// as it is) on a scene of its own.
int report(res::ResourceEngine& engine, const char* car, const cardrive::DriveSummary& summary) {
  cardrive::DriveSummary top;
  {
    cardrive::SettleScene scene(engine, car);
    top = cardrive::driveToTopSpeed(scene);
  }
  cardrive::printSummary(summary, &top);
  if (!summary.finite) {
    std::fprintf(stderr, "cardrive: a traced value is not finite\n");
    return 2;
  }
  if (summary.leftFloorTime >= 0) {
    std::fprintf(stderr, "cardrive: the car reached the floor's edge at %.2f s, before the schedule's end\n",
                 double(summary.leftFloorTime));
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quiet = tools::takeQuietOption(argc, argv);
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: cardrive [--quiet] --settle CAR.cfg | "
                 "cardrive [--quiet] CAR.cfg [--schedule FILE] [--trace OUT.csv] [--golden OUT.txt] [--nudge]\n");
    return 2;
  }
  cardrive::Schedule schedule;
  if (!options.settle && !loadSchedule(options.schedule, schedule)) return 1;
  endToolOnFatal("cardrive");
  tools::printEngineWarnings("cardrive", quiet);
  res::ResourceEngine engine;
  cardrive::startCarWorld(engine);
  int status = 0;
  cardrive::DriveSummary summary;
  bool drove = false;
  {
    cardrive::SettleScene scene(engine, options.car);
    if (scene.instance().wheelCount == 0) {
      std::fprintf(stderr, "cardrive: %s: the car has no wheels\n", options.car);
      status = 1;
    } else if (options.settle) {
      print(scene.settle(kSettleTime));
    } else {
      if (options.nudge) scene.nudgeStart();
      status = drive(scene, options, schedule, summary);
      drove = status == 0;
    }
  }
  if (drove) status = report(engine, options.car, summary);
  PhysicsWorld::Shutdown();
  engine.shutdown();
  RLCloseFiles();
  return status;
}
