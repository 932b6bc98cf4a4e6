// The control tick of one bot driving the sample car on flat ground at 15 m/s: the
// tick without the driving logic (the state gathering: the car's records read while it
// is locked), the controller `driveTowards` alone per call, and the command texts the
// bot sends its car per tick, beside what sending "ai_cheat" on every tick would send.
// The car is stepped between the ticks but not timed. Three runs; medians with min-max.

#include <cstdio>
#include <string>
#include <vector>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_type.h"
#include "bench/bench_support.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/object_creation.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "tools/cardrive/settle_scene.h"
#include "vehicles/car_constants.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr int kRuns = 3, kTicks = 3000;
// The bot's control call and the car's step take the same step length, so both advance in equal
// time.
constexpr float kDt = PhysicsWorld::kStepLength;

// `drive` receives only the bot and its car, so its switch and sums live here; `run` resets them
// after the warm-up.
bool gTimeController = false;
double gControllerNs = 0;
int gControllerCalls = 0;

// Installed by `run` as the driving logic. Ticks that go to `launchControl` are neither timed nor
// counted, so the controller's mean covers `driveTowards` alone.
void drive(Bot& bot, BotCarState& car) {
  if (bot.launchPhase && bot.engineState >= 1) return bot.launchControl(car);
  if (!gTimeController) return bot.driveTowards(car, 0, 15);
  // Processor time of the whole process: waiting does not count, but part of the cost of reading
  // the clock does.
  const double t0 = bench::cpuNs();
  bot.driveTowards(car, 0, 15);
  gControllerNs += bench::cpuNs() - t0;
  ++gControllerCalls;
}

// Counts the command texts its objects hear.
class TextCounter : public GameType {
public:
  int32_t handleEvent(GameTypeInstance*, const res::ResRef*, uint32_t kind, intptr_t argument) override {
    // The argument is read as text only for a command event, so this check has to stay ahead of
    // the cast.
    if (kind != kCommandEvent) return 1;
    ++texts;
    // `rfind` from position 0 can match only at the start. A cheat text raises both counters, so
    // `cheats` never exceeds `texts`.
    if (std::string(reinterpret_cast<const char*>(argument)).rfind("ai_cheat", 0) == 0) ++cheats;
    return 1;
  }
  int texts = 0, cheats = 0;
};

// Registers a loaded node under the engine's root and links both ways: the node's part points to
// the type, and the type's `owner` refers to the node.
res::ResourceNode* typeNode(res::ResourceEngine& engine, GameType* type) {
  res::NodeInfo info;
  info.type = res::RESTYPE_GAME;
  info.id = engine.allocId();
  auto* node = static_cast<GameTypeNode*>(engine.registerNode(0, info, nullptr, nullptr, engine.root()));
  node->setLoaded(1);
  node->part().gameType = type;
  type->owner.setNode(node);
  return node;
}

struct Run {
  double tickNs = 0, controllerNs = 0, textsPerTick = 0, partTextsPerTick = 0;
};

Run run(res::ResourceEngine& engine) {
  cardrive::SettleScene scene(engine, CRVN_SAMPLE_CAR);
  scene.settle(1);
  auto* bots = new BotType;
  auto* counter = new TextCounter;
  res::ResRef botType, counterType, noParent;
  botType.setNode(typeNode(engine, bots));
  counterType.setNode(typeNode(engine, counter));
  res::ResRef bot, listener;
  bot.setNode(createNativeGameInstance(noParent, botType, 0, "0,0.5"));
  listener.setNode(createNativeGameInstance(noParent, counterType, 0, ""));
  const res::ResRef& car = scene.instance().object;
  GameRef::addNotification(listener, car, kCommandEvent, 0, nullptr, nullptr);
  char enter[48];
  std::snprintf(enter, sizeof enter, "controllable %d", int32_t(car.target()->id()));
  GameRef::command(bot, nullptr, kCommandEvent, reinterpret_cast<intptr_t>(enter));
  Bot& b = *instanceOf<Bot>(bot.target());
  // With this set, `drive` hands over to `launchControl` as soon as `engineState` reaches 1;
  // before that it calls `driveTowards`.
  b.launchPhase = true;
  const DrivingLogic previous = setDrivingLogic(drive);
  // Up to speed first.
  for (int i = 0; i < 500; ++i) {
    bots->control(&b, kDt);
    scene.tick(kDt);
  }
  Run r;
  // Drops the texts heard during set-up and the 500 warm-up ticks, so the divisions by `kTicks`
  // below stay right.
  counter->texts = counter->cheats = 0;
  gTimeController = true;
  gControllerNs = 0;
  gControllerCalls = 0;
  for (int i = 0; i < kTicks; ++i) {
    bots->control(&b, kDt);
    scene.tick(kDt);
  }
  gTimeController = false;
  r.controllerNs = gControllerCalls ? gControllerNs / gControllerCalls : 0;
  r.textsPerTick = double(counter->texts) / kTicks;
  // Takes out the cheats sent and puts one per tick in their place: 3300 texts with 300 cheats
  // over 3000 ticks give 1.1 as sent and (3300 - 300 + 3000) / 3000 = 2 here.
  r.partTextsPerTick = double(counter->texts - counter->cheats + kTicks) / kTicks;
  // The tick is timed in a second loop, without `drive` and its clock reads.
  setDrivingLogic(nullptr);
  double spent = 0;
  for (int i = 0; i < kTicks; ++i) {
    const double t0 = bench::cpuNs();
    bots->control(&b, kDt);
    spent += bench::cpuNs() - t0;
    scene.tick(kDt);
  }
  r.tickNs = spent / kTicks;
  setDrivingLogic(previous);
  // Both objects go before the return, which destroys the scene whose car they were attached to.
  GameWorld::instance().destroyObject(bot);
  GameWorld::instance().destroyObject(listener);
  GameWorld::instance().flushDeletions();
  return r;
}

// `bench::figures` indexes into the sorted values, so `v` must not be empty.
void print(const char* name, std::vector<double> v, const char* unit) {
  const bench::Figures f = bench::figures(v);
  std::printf("%-44s %10.3f %s (%.3f - %.3f)\n", name, f.median, unit, f.min, f.max);
}

}  // namespace

int main() {
  RLInitFileTables();
  InitCarConstants();
  res::ResourceEngine engine;
  engine.init();
  installGameNodes(engine);
  installPhysicsNodes(engine);
  PhysicsWorld::Init();
  std::vector<double> tick, controller, texts, partTexts;
  for (int i = 0; i < kRuns; ++i) {
    const Run r = run(engine);
    // Nanoseconds to microseconds: 2500 becomes 2.5.
    tick.push_back(r.tickNs / 1000);
    controller.push_back(r.controllerNs / 1000);
    texts.push_back(r.textsPerTick);
    partTexts.push_back(r.partTextsPerTick);
  }
  std::printf("bench_ai_control: one bot on the sample car at 15 m/s, %d ticks a run, %d runs\n", kTicks, kRuns);
  print("control tick without the driving logic", tick, "us");
  print("driveTowards per call", controller, "us");
  print("texts to the car per tick (ai_cheat on change)", texts, "");
  print("texts to the car per tick (ai_cheat every tick)", partTexts, "");
  return 0;
}
