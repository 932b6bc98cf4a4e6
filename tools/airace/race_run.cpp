#include "tools/airace/race_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_type.h"
#include "ai/spline.h"
#include "ai/spline_text.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "game/trigger_kind.h"
#include "host/os/clock.h"
#include "input/input_system.h"
#include "physics/node_pair_link.h"
#include "physics/ode_ext.h"
#include "physics/physics_world.h"
#include "platform/math.h"
#include "platform/plane_math.h"
#include "tools/cardrive/settle_scene.h"
#include "tools/racingline/ground_mesh.h"
#include "tools/racingline/track.h"
#include "vehicles/car_drive.h"
#include "vehicles/vehicle_instances.h"

namespace airace {

namespace {

constexpr float kDt = PhysicsWorld::kStepLength;
constexpr float kTraceEvery = 0.5f;
constexpr uint32_t kReports = 1024, kCommands = 0x10;
// The cars' wheels hang this far above the line at full droop.
constexpr float kDrop = 0.05f;
constexpr double kLandHalf = 1000;
constexpr Vec3 kBoxHalfSize{0.8f, 0.6f, 0.8f}, kCrateHalfSize{0.4f, 0.4f, 0.4f};
constexpr float kBoxMass = 500, kCrateMass = 10;
// Obstacles start this far above the line and settle onto it.
constexpr float kObstacleLift = 0.05f;

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double secondsSince(Clock::time_point t) { return seconds(Clock::now() - t); }

// Keeps the reports of the bots and the commands they send their cars, by sender.
class EventLog final : public GameType {
public:
  int32_t handleEvent(GameTypeInstance*, const res::ResRef* sender, uint32_t kind, intptr_t argument) override {
    const res::ResourceNode* from = sender ? sender->target() : nullptr;
    if (from && argument && (kind == kReports || kind == kCommands))
      texts[from->id()].push_back({kind, reinterpret_cast<const char*>(argument)});
    return 1;
  }
  struct Text {
    uint32_t kind;
    std::string text;
  };
  // A deque: a long race's texts are not moved as they grow.
  std::map<res::ResourceId, std::deque<Text>> texts;
};

// A line the bots load: its text as they read it, where the text is kept, and the
// line read back.
struct LoadedLine {
  RaceLine entry;
  std::string text, path;
  cSpline spline;
};

// A description is named so; any other track is racing-line text, as racingline writes it.
bool isDescription(const std::string& path) { return std::filesystem::path(path).extension() == ".track"; }

bool readText(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  text = bytes.str();
  return true;
}

// A racing-line file, named by its path, read as the bots read it. Its records get the
// unit directions a description's records hold, so that it is turned as they are.
bool readLineFile(const std::string& path, racingline::TrackLine& out, std::string& error) {
  std::string text;
  if (!readText(path, text, error)) return false;
  out.name = path;
  if (text.size() > size_t(std::numeric_limits<int32_t>::max()) ||
      !loadAISplineText(text.data(), int32_t(text.size()), out.spline, path.c_str())) {
    error = path + ": no racing-line segment (a track description's name ends in .track)";
    return false;
  }
  out.records = out.spline.segments;
  for (cSplineSegment& r : out.records) {
    normalized(r.t0, r.t0);
    normalized(r.t1, r.t1);
  }
  return true;
}

// The lines of the track turned and moved so that the grid's first place on its first
// line lies at the origin with the travel towards -z, where the scene's own car stands:
// that first line, then the wanted ones (none: the first again). A wanted name that is
// not a line of the description is a racing-line file.
bool buildLines(const RaceOptions& o, std::vector<LoadedLine>& out, std::string& error) {
  std::vector<racingline::TrackLine> lines;
  if (isDescription(o.track)) {
    std::string description;
    if (!readText(o.track, description, error) || !racingline::buildTrack(description, lines, error)) return false;
  } else if (!readLineFile(o.track, lines.emplace_back(), error)) {
    return false;
  }
  if (lines.empty() || lines[0].spline.segmentCount() == 0) {
    error = o.track + ": no line";
    return false;
  }
  // Taken before the wanted files join `lines`, which may move its first line.
  const Vec3 origin = lines[0].spline.getPos(o.grid, 0);
  const Vec3 tangent = lines[0].spline.getDir(o.grid);
  Vec3 travel;
  normalized(Vec3{-tangent.x, 0, -tangent.z}, travel);
  const float c = -travel.z, s = travel.x;
  auto turn = [c, s](Vec3 v) { return Vec3{c * v.x + s * v.z, v.y, -s * v.x + c * v.z}; };
  std::vector<RaceLine> wanted = o.lines;
  wanted.insert(wanted.begin(), {lines[0].name});
  if (o.lines.empty()) wanted.push_back(wanted[0]);
  for (const RaceLine& w : wanted) {
    auto found = std::find_if(lines.begin(), lines.end(), [&w](const racingline::TrackLine& l) { return l.name == w.name; });
    if (found == lines.end()) {
      if (std::error_code ec; isDescription(o.track) && !std::filesystem::is_regular_file(w.name, ec)) {
        error = o.track + ": no line '" + w.name + "'";
        return false;
      }
      // Kept with the others: the line is read once however often it is wanted.
      racingline::TrackLine file;
      if (!readLineFile(w.name, file, error)) return false;
      lines.push_back(std::move(file));
      found = lines.end() - 1;
    }
    std::vector<cSplineSegment> records = found->records;
    for (cSplineSegment& r : records) {
      r.p0 = turn(r.p0 - origin);
      r.p1 = turn(r.p1 - origin);
      r.t0 = turn(r.t0);
      r.t1 = turn(r.t1);
    }
    LoadedLine& l = out.emplace_back();
    l.entry = w;
    l.text = racingline::lineText(records);
    if (!loadAISplineText(l.text.data(), int32_t(l.text.size()), l.spline)) {
      error = o.track + ": line '" + w.name + "' does not read back";
      return false;
    }
  }
  return true;
}

// The variant of its line the bot races on, -1 for none.
int variantOf(const Bot& bot) {
  for (int k = 0; bot.variants && k < kRaceVariants; ++k)
    if ((*bot.variants)[size_t(k)].spline.get() == bot.spline) return k;
  return -1;
}

struct Racer {
  res::ResRef bot;
  res::ResRef car;
  Bot* record = nullptr;
  float lastD = 0, progress = 0;
  bool launched = false;
  size_t eventsSeen = 0;
  double lateralSum = 0, lateralSquares = 0;
  int traced = 0;
  // The line-switch state and the race-line entry at the last tick.
  int switchState = 0, entry = -1;
};

// The race-line entry the bot races on, -1 for none.
int entryOf(const Bot& bot) {
  for (size_t k = 0; k < bot.raceLines.size(); ++k)
    if (bot.raceLines[k].variants.get() == bot.variants) return int(k);
  return -1;
}

// Pairs with impacts in this tick and in the one before: a touch begins in a tick in
// which a pair has impacts that it had not in the tick before.
struct Touches {
  std::set<std::pair<int, int>> now, before;
  template <class F>
  void begun(F&& f) {
    for (const auto& p : now)
      if (!before.count(p)) f(p);
    before.swap(now);
    now.clear();
  }
};

class Race {
public:
  Race(res::ResourceEngine& engine, const RaceOptions& o, std::FILE* trace, StepTimes* times)
      : engine_(engine), o_(o), trace_(trace), times_(times) {}
  RaceResult run();

private:
  bool setUp();
  void enter(int index, Racer& r, const res::ResRef& car);
  void registerOpponents(int index, Racer& r);
  void step();
  void follow(int index, Racer& r);
  void traceBot(int index, Racer& r);
  void placeObstacles();
  int obstacleOf(const NodePairLink& pair) const;
  void countContacts();
  void send(Racer& r, const std::string& text) { BotType::command(*r.record, text.c_str()); }
  float levelOf(int index) const {
    if (index == o_.player && o_.playerLevel >= 0) return o_.playerLevel;
    return size_t(index) < o_.levels.size() ? o_.levels[size_t(index)] : o_.level;
  }

  res::ResourceEngine& engine_;
  const RaceOptions& o_;
  std::FILE* trace_;
  StepTimes* times_;
  RaceResult result_;
  std::unique_ptr<cardrive::SettleScene> scene_;
  // The track's first line, along which laps are counted, then the lines the bots load.
  std::vector<LoadedLine> lines_;
  cSpline* line_ = nullptr;
  res::ResRef botTypeNode_, logTypeNode_, triggerTypeNode_, log_;
  EventLog* logType_ = nullptr;
  GameType* botType_ = nullptr;
  std::deque<Racer> racers_;
  std::vector<PhysicsNode*> obstacles_;
  // Pairs of cars, and of a car (first) and an obstacle.
  Touches cars_, boxes_;
  float time_ = 0;
  host::os::TestClock clock_;
};

bool Race::setUp() {
  if (!buildLines(o_, lines_, result_.error)) return false;
  line_ = &lines_[0].spline;
  for (size_t k = 1; k < lines_.size(); ++k) {
    LoadedLine& l = lines_[k];
    l.path = (std::filesystem::temp_directory_path() /
              ("airace_" + std::to_string(getpid()) + "_" + std::to_string(k) + ".txt")).string();
    std::ofstream(l.path, std::ios::binary) << l.text;
  }
  // The ground follows every line, banked where it is banked; the land beyond is flat.
  std::vector<racingline::GroundMesh> roads;
  float land = 0;
  for (size_t k = 1; k < lines_.size(); ++k) {
    const racingline::GroundMesh& road = roads.emplace_back(racingline::groundMesh(lines_[k].spline));
    if (road.mesh.triangles.empty()) {
      result_.error = o_.track + ": no ground for line '" + lines_[k].entry.name + "' of " +
                      std::to_string(lines_[k].spline.totalLength) + " m";
      return false;
    }
    land = std::min(land, road.land);
  }
  scene_ = std::make_unique<cardrive::SettleScene>(engine_, o_.car, kDrop, cardrive::SettleScene::Floor::kMap);
  if (scene_->instance().wheelCount == 0) {
    result_.error = o_.car + ": the car has no wheels";
    return false;
  }
  for (const racingline::GroundMesh& road : roads) {
    const std::vector<double> vertices(road.mesh.vertices.begin(), road.mesh.vertices.end());
    scene_->addMapMesh(vertices, road.mesh.triangles, {});
  }
  // The land is of the map too: as a box its outline would be a circle 1000 m wide.
  const double e = kLandHalf, y = land;
  scene_->addMapMesh(std::vector<double>{-e, y, -e, e, y, -e, -e, y, e, e, y, e}, std::vector<int>{0, 2, 1, 1, 2, 3},
                     {});
  placeObstacles();
  scene_->eventTap = [this](const res::ResRef&, uint32_t mask, const NodePairLink& pair) {
    if (!(mask & 1)) return;
    int bots[2] = {-1, -1};
    for (size_t i = 0; i < racers_.size(); ++i)
      for (int side : {0, 1})
        if (pair.owner(side).target() == racers_[i].car.target()) bots[side] = int(i);
    if (const int box = obstacleOf(pair); box >= 0) {
      if (std::max(bots[0], bots[1]) >= 0) boxes_.now.insert({std::max(bots[0], bots[1]), box});
      return;
    }
    if (bots[0] < 0 || bots[1] < 0) return;
    ++result_.impactEvents;
    cars_.now.insert(std::minmax(bots[0], bots[1]));
  };
  // The bots' trigger spheres are of the game's trigger kind, as the system pack's type.
  cardrive::registerType(engine_, CreateTriggerType("", nullptr), triggerTypeNode_);
  botTriggerType().setNode(triggerTypeNode_.target());
  botType_ = CreateBotType("", nullptr);
  cardrive::registerType(engine_, botType_, botTypeNode_);
  logType_ = new EventLog;
  cardrive::registerType(engine_, logType_, logTypeNode_);
  res::ResRef noParent;
  log_.setNode(createNativeGameInstance(noParent, logTypeNode_, 0, ""));
  GameRef::setEventMask(log_, kReports | kCommands);

  for (int i = 0; i < o_.bots; ++i) {
    Racer& r = racers_.emplace_back();
    const float d = std::fmod(o_.grid + float(i) * o_.spacing, line_->totalLength);
    r.lastD = d;
    char creation[32];
    std::snprintf(creation, sizeof creation, "0,%g", double(levelOf(i)));
    r.bot.setNode(createNativeGameInstance(noParent, botTypeNode_, 0, creation));
    r.record = static_cast<Bot*>(gameObjectPart(r.bot.target())->instance);
    if (i == 0) {
      r.car.setNode(scene_->instance().object.target());
      continue;
    }
    const Vec3 at = line_->getPos(d, 0);
    const Vec3 t = line_->getDir(d);
    // The car's forward axis is -z: turned by yaw it is (-sin yaw, 0, -cos yaw).
    scene_->addCar(at, std::atan2(t.x, t.z));
    r.car.setNode(scene_->otherObjects().back().target());
  }
  scene_->settle(1.0f);
  for (int i = 0; i < o_.bots; ++i) enter(i, racers_[size_t(i)], racers_[size_t(i)].car);
  if (o_.opponents)
    for (int i = 0; i < o_.bots; ++i) registerOpponents(i, racers_[size_t(i)]);
  return true;
}

void Race::placeObstacles() {
  result_.obstacleContacts.assign(o_.obstacles.size(), 0);
  for (const RaceObstacle& b : o_.obstacles) {
    const Vec3 half = b.heavy ? kBoxHalfSize : kCrateHalfSize;
    const Vec3 at = line_->getPos(b.d, b.lat) + Vec3{0, half.y + kObstacleLift, 0};
    obstacles_.push_back(scene_->addWall(at, half, b.heavy ? kBoxMass : kCrateMass));
  }
}

int Race::obstacleOf(const NodePairLink& pair) const {
  for (size_t k = 0; k < obstacles_.size(); ++k)
    if (pair.nodeA.get() == obstacles_[k] || pair.nodeB.get() == obstacles_[k]) return int(k);
  return -1;
}

// As a race script starts a bot: the car, the level, the line, the wishes, the grid.
void Race::enter(int index, Racer& r, const res::ResRef& car) {
  GameRef::addNotification(log_, r.bot, kReports, 0, nullptr, nullptr);
  GameRef::addNotification(log_, car, kCommands, 0, nullptr, nullptr);
  send(r, "controllable " + std::to_string(car.target()->id()));
  const bool player = index == o_.player;
  char text[48];
  std::snprintf(text, sizeof text, "AI_level %g", double(2 * levelOf(index)));
  send(r, text);
  const auto t = Clock::now();
  if (o_.lines.empty()) {
    send(r, "AI_RaceSpline " + lines_[1].path);
  } else {
    for (size_t k = 1; k < lines_.size(); ++k) {
      const RaceLine& e = lines_[k].entry;
      std::snprintf(text, sizeof text, "AI_RaceSplineMore %g %g ", double(e.from), double(e.to));
      send(r, text + lines_[k].path);
    }
    send(r, "AI_ActivateSpline 0");
  }
  if (times_) times_->setup += secondsSince(t);
  if (player && o_.playerSpeed > 0) {
    std::snprintf(text, sizeof text, "AI_maxspeed %g", double(o_.playerSpeed));
    send(r, text);
  }
  if (!player)
    for (const std::string& c : o_.commands) send(r, c);
  send(r, "AI_BeginRace 0.3");
}

// Every other car; the player's car last, so that it takes the last free place. A bot
// with no player to race (the player's own, or any in a race without one) gets one
// place more than it fills, else its last rival would be taken for the player.
void Race::registerOpponents(int index, Racer& r) {
  const bool hasPlayer = o_.player >= 0 && o_.player < o_.bots && index != o_.player;
  send(r, "AI_ResetOpponents " + std::to_string(o_.bots - (hasPlayer ? 1 : 0)));
  for (int i = 0; i < o_.bots; ++i)
    if (i != index && i != o_.player)
      send(r, "AI_AddOpponent " + std::to_string(racers_[size_t(i)].car.target()->id()) + " 0 1 0");
  if (hasPlayer) send(r, "AI_AddOpponent " + std::to_string(racers_[size_t(o_.player)].car.target()->id()) + " 0 1 0");
}

void Race::step() {
  const auto t0 = Clock::now();
  for (Racer& r : racers_) {
    const auto b = Clock::now();
    botType_->control(r.record, kDt);
    if (times_) times_->aiLargest = std::max(times_->aiLargest, secondsSince(b));
  }
  const auto t1 = Clock::now();
  scene_->control(kDt);
  const auto t2 = Clock::now();
  PhysicsWorld::instance().Step(kDt);
  const auto t3 = Clock::now();
  InputSystem::instance().update(kDt);
  scene_->animate(kDt);
  if (times_) {
    times_->ai += seconds(t1 - t0);
    times_->cars += seconds(t2 - t1) + secondsSince(t3);
    times_->physics += seconds(t3 - t2);
    times_->botTicks += long(racers_.size());
    ++times_->steps;
  }
  clock_.advanceMs(double(kDt) * 1000);
  time_ += kDt;
}

// One touch makes impact events at each contact point, for each car: a contact is
// the touch's beginning.
void Race::countContacts() {
  cars_.begun([this](const std::pair<int, int>& p) {
    ++result_.contacts;
    if (trace_) std::fprintf(trace_, "contact %.2f bot %d bot %d\n", double(time_), p.first, p.second);
  });
  boxes_.begun([this](const std::pair<int, int>& p) {
    ++result_.obstacleContacts[size_t(p.second)];
    if (trace_) std::fprintf(trace_, "obstacle contact %.2f bot %d obstacle %d\n", double(time_), p.first, p.second);
  });
}

// The distance travelled along the line, the laps and the launch.
void Race::follow(int index, Racer& r) {
  BotResult& out = result_.bots[size_t(index)];
  const Bot& bot = *r.record;
  if (!r.launched && bot.beginRace < 0 && !bot.launchPhase) {
    r.launched = true;
    out.launchTime = time_;
  }
  if (bot.beginRace < 0) {
    out.leastDemand = std::min(out.leastDemand, bot.catchUpDemand);
    out.largestDemand = std::max(out.largestDemand, bot.catchUpDemand);
    const int variant = variantOf(bot);
    out.leastVariant = std::min(out.leastVariant, variant);
    out.largestVariant = std::max(out.largestVariant, variant);
  }
  Vec3 pos{};
  GameRef::getPos(r.car, pos);
  float d = 0, lat = 0;
  if (!line_->project(pos, d, lat)) return;
  if (bot.lineSwitchState != r.switchState || entryOf(bot) != r.entry) {
    r.switchState = bot.lineSwitchState;
    r.entry = entryOf(bot);
    if (trace_)
      std::fprintf(trace_, "switch %.2f bot %d state %d entry %d d %.2f class %u linedemand %.3f\n", double(time_), index,
                   r.switchState, r.entry, double(d), line_->getFlags(d) >> kSplineLineClassShift,
                   double(bot.catchUpLineDemand));
  }
  const float total = line_->totalLength;
  float moved = r.lastD - d;
  if (moved < -total / 2) moved += total;
  if (moved > total / 2) moved -= total;
  r.progress += moved;
  r.lastD = d;
  const int laps = int(std::floor(r.progress / total));
  if (laps > int(out.lapTimes.size()) && laps > 0) {
    out.lapTimes.push_back(time_);
    if (trace_) std::fprintf(trace_, "lap %d bot %d at %.2f\n", laps, index, double(time_));
  }
  const auto& texts = logType_->texts[r.bot.target()->id()];
  for (; r.eventsSeen < texts.size(); ++r.eventsSeen) {
    const EventLog::Text& t = texts[r.eventsSeen];
    if (t.kind == kCommands) {
      out.transmission5 += t.text == "transmission 5" ? 1 : 0;
      continue;
    }
    out.events.push_back(t.text);
    if (trace_) std::fprintf(trace_, "event %.2f bot %d %s\n", double(time_), index, t.text.c_str());
  }
}

// Every 0.5 s: the lateral figures, and the trace line when a trace is written.
void Race::traceBot(int index, Racer& r) {
  BotResult& out = result_.bots[size_t(index)];
  const Bot& bot = *r.record;
  Vec3 pos{};
  GameRef::getPos(r.car, pos);
  float d = 0, lat = 0;
  line_->project(pos, d, lat);
  const float w = lat < 0 ? line_->getSideWidthA(d) : line_->getSideWidthB(d);
  float excess = 1e9f;
  for (size_t k = 1; k < lines_.size(); ++k) {
    cSpline& line = lines_[k].spline;
    float dk = 0, latk = 0;
    if (line.project(pos, dk, latk)) excess = std::min(excess, std::fabs(latk) - (latk < 0 ? line.getSideWidthA(dk) : line.getSideWidthB(dk)));
  }
  if (excess > 0) ++out.outside;
  out.largestExcursion = std::max(out.largestExcursion, excess);
  if (bot.beginRace < 0) {
    r.lateralSum += lat;
    r.lateralSquares += double(lat) * lat;
    ++r.traced;
  }
  if (!trace_) return;
  const int variant = variantOf(bot);
  const int entry = entryOf(bot);
  float gap = 0;
  for (const auto& o : bot.opponents)
    if (o->playerFlag) gap = o->lastGap;
  const float target = bot.spline && bot.spline->profileCount() > 0 ? bot.spline->getProfileSpeed(d) * bot.variantScale : 0;
  CarInstance* car = static_cast<CarInstance*>(gameObjectPart(r.car.target())->instance);
  std::fprintf(trace_,
               "%.2f bot %d lap %d d %.2f lat %.3f w %.2f speed %.3f target %.3f gear %d variant %d scale %.4f "
               "entry %d switch %d hit %d demand %.3f linedemand %.3f gap %.2f obstacles %zu avoid %d clusters %d\n",
               double(time_), index, int(out.lapTimes.size()), double(d), double(lat), double(w),
               double(length(chassisVelocity(*car))), double(target), int(car->gear), variant,
               double(bot.variantScale), entry, int(bot.lineSwitchState), int(bot.sideHit), double(bot.catchUpDemand),
               double(bot.catchUpLineDemand), double(gap), bot.obstacles.count(), int(bot.avoidedObstacles),
               int(bot.avoidedClusters));
}

RaceResult Race::run() {
  // Every race starts from the same clocks and random numbers.
  host::os::setClock(&clock_);
  PhysicsWorld::instance().restartClock();
  ode_ext::resetRandomSeed();
  RLSRand(o_.seed);
  // ... and the drivers' process-wide values of their start.
  nextMessageTime() = -1;
  reportedSecond() = -1;
  sharedSwapTimes() = {};
  const bool ready = setUp();
  result_.bots.resize(racers_.size());
  if (ready) {
    int nextTrace = 0;
    bool started = false;
    auto done = [&] {
      for (const BotResult& b : result_.bots)
        if (int(b.lapTimes.size()) < o_.laps) return false;
      return true;
    };
    while (!done() && time_ < o_.timeLimit) {
      if (!started && time_ >= o_.gridTime) {
        started = true;
        for (Racer& r : racers_) send(r, "AI_BeginRace -1");
      }
      step();
      countContacts();
      for (size_t i = 0; i < racers_.size(); ++i) follow(int(i), racers_[i]);
      if (time_ + 1e-4f >= float(nextTrace) * kTraceEvery) {
        for (size_t i = 0; i < racers_.size(); ++i) traceBot(int(i), racers_[i]);
        ++nextTrace;
      }
    }
    for (size_t i = 0; i < racers_.size(); ++i) {
      const Racer& r = racers_[i];
      BotResult& b = result_.bots[i];
      if (r.traced > 0) {
        b.meanLateral = float(r.lateralSum / r.traced);
        b.lateralSpread = float(std::sqrt(std::max(0.0, r.lateralSquares / r.traced - double(b.meanLateral) * b.meanLateral)));
      }
    }
    result_.ok = done();
    if (!result_.ok) result_.error = "not every bot finished its laps in time";
  }
  result_.simulatedTime = time_;
  for (Racer& r : racers_) {
    GameWorld::instance().destroyObject(r.bot);
    r.car.release();
  }
  GameWorld::instance().destroyObject(log_);
  GameWorld::instance().flushDeletions();
  racers_.clear();
  scene_.reset();
  botTypeNode_.release();
  logTypeNode_.release();
  triggerTypeNode_.release();
  for (const LoadedLine& l : lines_)
    if (!l.path.empty()) std::filesystem::remove(l.path);
  host::os::setClock(nullptr);
  return result_;
}

}  // namespace

RaceResult runRace(res::ResourceEngine& engine, const RaceOptions& options, std::FILE* trace, StepTimes* times) {
  return Race(engine, options, trace, times).run();
}

}  // namespace airace
