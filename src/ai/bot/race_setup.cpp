#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "ai/bot/bot.h"
#include "ai/bot/bot_entry_points.h"
#include "ai/bot/car_controller.h"
#include "ai/spline_text.h"
#include "game/game_type.h"
#include "game/game_world.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "platform/math.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "vehicles/car_ai_view.h"

using controller::kVariantStep;

namespace {

constexpr float kHalfWeightPerKg = 4.905f;
// The measured grip is a tyre's peak under a quarter of the car's weight; in a corner
// the load moves onto the outer wheels, which turn less of it sideways, so a car holds
// well short of that peak (the sample coupe about 0.88 g on tyres of 1.40). Plans at the
// whole peak send bots into corners faster than any car takes them.
constexpr float kHeldGripShare = 0.65f;
using Grip = float[CarPerformanceModel::kTyreGripCount];

// a's lap time over b's; 1 when either cannot be measured.
float lapRatio(float a, float b) {
  const bool usable = a > 0 && b > 0 && std::isfinite(a) && std::isfinite(b);
  return usable ? a / b : 1.0f;
}

// The variant at `level`: its speed plan with the grip of that level; the cheat factors
// of the level go to `cheat` when given.
void planVariant(CarPerformanceModel& setup, RaceVariant& v, float level, const Grip grip, float base,
                 float rampTime, float* cheat) {
  const float c = 2 * level, share = kHeldGripShare * Bot::levelGripShare(level);
  Grip scaled;
  for (int k = 0; k < CarPerformanceModel::kTyreGripCount; ++k) scaled[k] = grip[k] * share;
  const float e = 0.1f * std::max(0.0f, c - 1);
  if (cheat) cheat[5] = cheat[6] = e;
  setup.frontStaticLoad() = setup.rearStaticLoad() = base + e * setup.mass() * kHalfWeightPerKg;
  setup.driveBoost = 0.3f * std::max(0.0f, c - 2);
  v.level = level;
  v.frontStaticLoad = setup.frontStaticLoad();
  v.rearStaticLoad = setup.rearStaticLoad();
  v.spline->buildSpeedProfile(scaled, setup, rampTime);
}

// The five variants of `source` from `level` up; a fresh set takes copies of the line.
void planVariants(CarPerformanceModel& setup, RaceVariants& all, bool fresh, const cSpline& source, float level,
                  const Grip grip, float rampTime, float* cheat) {
  const float base = setup.frontStaticLoad();
  for (int i = 0; i < kRaceVariants; ++i) {
    RaceVariant& v = all[size_t(i)];
    if (fresh) {
      v.spline = std::make_unique<cSpline>();
      v.spline->appendPart(source, false, 0, -1);
      v.spline->lineId = source.lineId;
    }
    planVariant(setup, v, level + 0.25f * float(i), grip, base, rampTime, cheat);
  }
  for (RaceVariant& v : all) v.ratio = lapRatio(all[0].spline->lapTime, v.spline->lapTime);
}

// The model and grip of a car; false when it does not lock or gives no mass.
bool measureInto(const res::ResRef& car, CarPerformanceModel& setup, Grip grip) {
  float friction[CarPerformanceModel::kTyreGripCount] = {};
  if (!::measureCar(car, grip, friction, setup.tyreGrip, setup.info)) return false;
  // The standing sample of the drive table is not a useful force.
  setup.driveForce()[0] = setup.driveForce()[1];
  return setup.mass() > 0;
}

// The third "ai_info" value of a car, the ramp time of its plan.
float rampTimeOf(const res::ResRef& car) {
  constexpr float kDefault = 5.5f;
  CarAiView view;
  float v[3] = {0, 0, kDefault};
  if (!readCarAiView(car, view) || !view.aiInfo || RLScan(view.aiInfo, "%f %f %f", &v[0], &v[1], &v[2]) < 3)
    return kDefault;
  return std::isfinite(v[2]) ? v[2] : kDefault;
}

}  // namespace

float Bot::levelGripShare(float level) { return 0.7f + 0.3f * std::min(2 * level, 1.0f); }

bool Bot::measureCar(float grip[CarPerformanceModel::kTyreGripCount]) {
  cheat[0] = 1.0f;
  const res::ResRef* car = driven();
  return car && measureInto(*car, setup, grip);
}

// The first opponent in the driven car, when it has a set-up to take over.
Opponent* Bot::takeOverSource() {
  const res::ResRef* car = driven();
  if (hitAndSwap == 0 || !car) return nullptr;
  for (auto& o : opponents)
    if (o->car.target() == car->target()) return o->variants ? o.get() : nullptr;
  return nullptr;
}

void Bot::buildRaceSetup(bool force) {
  sendDriverAids();
  const bool haveLine = spline && spline->segmentCount() > 0;
  if (!force && !haveLine) return;
  if (Opponent* from = takeOverSource()) {
    setup = from->setup;
    variants = from->variants.get();
    cheat[0] = 1.0f;
    const RaceVariant& first = (*variants)[0];
    spline = first.spline.get();
    level = first.level;
    setup.frontStaticLoad() = first.frontStaticLoad;
    setup.rearStaticLoad() = first.rearStaticLoad;
    return;
  }
  Grip grip = {};
  if (!measureCar(grip) && !(setup.mass() > 0)) RLWarning("cannot measure car");
  if (!haveLine) return;
  const bool fresh = !variants;
  if (fresh) {
    primaryVariants = std::make_unique<RaceVariants>();
    variants = primaryVariants.get();
  }
  RaceVariants& all = *variants;
  planVariants(setup, all, fresh, *spline, level, grip, aiInfo3, cheat);
  if (fresh) loadedLine.reset();
  spline = all[0].spline.get();
  level = all[0].level;
  setup.frontStaticLoad() = all[0].frontStaticLoad;
  setup.rearStaticLoad() = all[0].rearStaticLoad;
}

void buildOpponentSetup(Bot& bot, Opponent& opponent) {
  Grip grip = {};
  opponent.setup.topSpeed() = Bot::kDefaultTopSpeed;
  if (!measureInto(opponent.car, opponent.setup, grip) && !(opponent.setup.mass() > 0)) {
    RLWarning("cannot measure car");
    return;
  }
  if (!bot.spline || bot.spline->segmentCount() == 0) return;
  const bool fresh = !opponent.variants;
  if (fresh) opponent.variants = std::make_unique<RaceVariants>();
  planVariants(opponent.setup, *opponent.variants, fresh, *bot.spline, bot.level, grip, rampTimeOf(opponent.car),
               nullptr);
  const RaceVariant& first = (*opponent.variants)[0];
  opponent.setup.frontStaticLoad() = first.frontStaticLoad;
  opponent.setup.rearStaticLoad() = first.rearStaticLoad;
}

void Bot::adjustVariant(float dt) {
  if (variantRatio <= 0 || !variants) return;
  const RaceVariants& all = *variants;
  const float d = catchUpDemand;
  const float step = (kVariantStep + 0.005f * float(RLRand() & 0x7fff) / 32768.0f) * dt;
  const float target = 1 + std::clamp(d, 0.0f, 1.0f) * std::min(all[4].ratio - 1, 0.2f) + std::clamp(d, -1.0f, 0.0f) * 0.15f;
  int i = 0;
  while (i < kRaceVariants - 1 && all[size_t(i)].spline.get() != spline) ++i;
  int j = std::max(i - 1, 0);
  while (j < std::min(i + 1, kRaceVariants - 1) && all[size_t(j)].ratio < target) ++j;
  const RaceVariant& next = all[size_t(j)];
  const float g = lapRatio(next.spline->lapTime, spline ? spline->lapTime : 0) * variantScale;
  const bool rises = variantScale + step > 1;
  if (next.spline.get() != spline && ((j < i && g <= 1) || (j > i && rises) || (j == i && rises && g <= 1))) {
    variantScale = g;
    spline = next.spline.get();
    level = next.level;
    setup.frontStaticLoad() = next.frontStaticLoad;
    setup.rearStaticLoad() = next.rearStaticLoad;
    variantRatio = next.ratio;
  }
  const float towards = target / variantRatio;
  variantScale = std::clamp(std::clamp(towards, variantScale - step, variantScale + step), 0.5f, 1.0f);
}

namespace {

uint32_t lineClass(cSpline& line, float d) { return line.getFlags(d) >> 28; }

// How far the lateral offset lies beyond the side width on its side.
float excess(cSpline& line, float d, float lateral) {
  return std::fabs(lateral) - (lateral < 0 ? line.getSideWidthA(d) : line.getSideWidthB(d));
}

cSpline& firstVariant(const RaceLineEntry& e) { return *(*e.variants)[0].spline; }

}  // namespace

void Bot::selectRaceLine(const BotCarState& car) {
  int cur = -1;
  for (size_t k = 0; k < raceLines.size(); ++k)
    if (raceLines[k].variants.get() == variants) cur = int(k);
  if (cur < 0 || !spline) return;
  if (!projectCar(car.position)) return;
  const uint32_t t = lineClass(*spline, projDist);
  if (const float over = excess(*spline, projDist, projLateral); over > 0) {
    int best = cur;
    float bestExcess = over;
    for (size_t k = 0; k < raceLines.size(); ++k) {
      cSpline& line = firstVariant(raceLines[k]);
      float d = 0, lateral = 0;
      if (!line.project(car.position, d, lateral)) continue;
      const float x = excess(line, d, lateral);
      if (x < bestExcess && t < 4 && lineClass(line, d) > 4) {
        best = int(k);
        bestExcess = x;
      }
    }
    if (best != cur) {
      lineSwitchState = 0;
      activateRaceLine(*this, best);
      return;
    }
  }
  if (t < 3) lineSwitchState = 0;
  if (t == 6) lineSwitchState = 0;
  if ((t == 4 && (lineSwitchState == 0 || lineSwitchState == 5)) || t == 6 || t == 2) {
    const float r = catchUpLineDemand;
    if (r >= raceLines[size_t(cur)].from && r <= raceLines[size_t(cur)].to) return;
    int pick = -1;
    for (size_t k = 0; k < raceLines.size(); ++k)
      if (raceLines[k].from <= r && r <= raceLines[k].to) pick = int(k);
    if (pick >= 0 && pick != cur) activateRaceLine(*this, pick);
  } else if (t == 3) {
    if (lineSwitchState == 0) {
      lineSwitchState = 1;
    } else if (lineSwitchState == 2) {
      int pick = -1;
      for (size_t k = 0; k < raceLines.size(); ++k) {
        if (!(raceLines[k].from > raceLines[k].to)) continue;
        cSpline& line = firstVariant(raceLines[k]);
        float d = 0, lateral = 0;
        if (line.projectNearest(car.position, d, lateral) && (lineClass(line, d) == 4 || lineClass(line, d) == 5))
          pick = int(k);
      }
      if (pick >= 0 && pick != cur) {
        lineSwitchState = 4;
        activateRaceLine(*this, pick);
      }
    }
  }
}

void dropRaceLines(Bot& bot) {
  bot.spline = nullptr;
  bot.variants = nullptr;
  bot.loadedLine.reset();
  bot.primaryVariants.reset();
  bot.raceLines.clear();
  bot.raceLineCount = 0;
}

namespace {

// Bots that read the same text race on one line, so that a car is projected onto it
// once per tick however many of them look at it: the text keeps the id of its first read.
uint32_t sharedLineId(const char* text, int32_t length, uint32_t fresh) {
  static std::unordered_map<std::string, uint32_t> ids;
  return ids.try_emplace(std::string(text, size_t(length)), fresh).first->second;
}

std::unique_ptr<cSpline> readLine(const char* text, int32_t length) {
  auto line = std::make_unique<cSpline>();
  if (!loadAISplineText(text, length, *line)) return nullptr;
  line->lineId = sharedLineId(text, length, line->lineId);
  return line;
}

// The loaded line becomes the one raced on, from a standing start.
void raceOnLoadedLine(Bot& bot) {
  bot.spline = bot.loadedLine.get();
  bot.buildRaceSetup(false);
  bot.variantRatio = 1.0f;
  bot.state = kBotRaceLine;
  bot.launchPhase = true;
  bot.sendCar("transmission 0");
  bot.lineLoaded = true;
}

}  // namespace

void startRaceLine(Bot& bot, const std::string& text) {
  bot.reset();
  bot.loadedLine = readLine(text.data(), int32_t(text.size()));
  if (!bot.loadedLine) {
    bot.reset();
    return;
  }
  raceOnLoadedLine(bot);
}

// Read first: text without a line leaves the present line and variants as they are.
void addRaceLine(Bot& bot, float from, float to, const char* fileName) {
  void* data = nullptr;
  const int size = fileName[0] ? RLLoadFile(fileName, &data) : 0;
  std::unique_ptr<cSpline> line = size > 0 ? readLine(static_cast<const char*>(data), size) : nullptr;
  std::free(data);
  if (!line) return;
  // The new variants are the entry's; the primary set stays the bot's.
  std::unique_ptr<RaceVariants> primary = std::move(bot.primaryVariants);
  bot.variants = nullptr;
  bot.loadedLine = std::move(line);
  raceOnLoadedLine(bot);
  bot.raceLines.push_back({from, to, bot.setup, std::move(bot.primaryVariants)});
  bot.primaryVariants = std::move(primary);
  bot.raceLineCount = int32_t(bot.raceLines.size());
}

void activateRaceLine(Bot& bot, int32_t n) {
  RaceLineEntry& entry = bot.raceLines[size_t(n)];
  if (entry.variants.get() == bot.variants) return;
  bot.setup = entry.setup;
  size_t k = 0;
  if (bot.variants)
    while (k < kRaceVariants - 1 && (*bot.variants)[k].spline.get() != bot.spline) ++k;
  if (k == kRaceVariants - 1) k = 0;
  bot.variants = entry.variants.get();
  bot.spline = (*bot.variants)[k].spline.get();
  bot.level = (*bot.variants)[k].level;
  bot.projTime = -1;
  sharedSwapTimes().projTime = -1;
}

void swapOpponentCars(Bot& bot, uint32_t carA, uint32_t carB) {
  auto find = [&bot](uint32_t id) {
    return std::find_if(bot.opponents.begin(), bot.opponents.end(), [id](const std::unique_ptr<Opponent>& o) {
      return o->car.target() && o->car.target()->id() == id;
    });
  };
  const auto a = find(carA), b = find(carB);
  if (a == bot.opponents.end() || b == bot.opponents.end()) return;
  Opponent &first = **a, &second = **b;
  res::ResourceNode* car = first.car.target();
  first.car.setNode(second.car.target());
  second.car.setNode(car);
  Bot* driver = carDriver(first.car);
  float& blocked = driver ? driver->swapBlockedUntil : sharedSwapTimes().swapBlockedUntil;
  blocked = PhysicsWorld::instance().simulationTime() + bot.hitAndSwap;
}
