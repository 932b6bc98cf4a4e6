/*
 * Carries out the text commands a bot receives. command() cuts off the first word, finds it in
 * kCommands and hands the whole text to that handler, so the handlers scan past the word again.
 * The player words keep the list of controlled objects, partly through messages: activate() sends
 * the bot "control" and leave() sends it "lost", and the handlers of those two words change the
 * list. The AI words set parameters, lines and opponents or start a task; a handler that starts a
 * task calls reset() first and then writes what reset() would clear.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/bot/bot_entry_points.h"
#include "ai/bot/bot_helpers.h"
#include "ai/bot/bot_type.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/memory_texts.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/strings.h"
#include "resources/resource_types.h"

namespace {

constexpr uint32_t kViewportType = res::RESTYPE_MAX;
// Room for 31 characters; the longest word in kCommands has 19. A first word that does not fit
// makes command() return without running anything.
constexpr int kWordSize = 32;
constexpr int kFileNameSize = 260;
constexpr int32_t kMaxOpponentRoom = 256;
constexpr const char* kNoSpline = "AI Spline not exists!";

// A handle of the caller's own: the commands sent may move the entries of `controlled`.
struct Held : res::ResRef {
  explicit Held(res::ResourceNode* node) { setNode(node); }
};

template <typename... Args>
void send(Bot& bot, const res::ResRef& target, const char* format, Args... args) {
  // The text lives in this stack frame, so a receiver that needs it after sendEvent returns has to
  // copy it.
  char text[128];
  RLFormatN(text, int(sizeof text), format, args...);
  GameWorld::instance().sendEvent(target, &bot.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
}

int findControlled(const Bot& bot, res::ResourceId id) {
  for (int i = 0; i < bot.controlledCount; ++i)
    if (idOf(bot.controlled[i]) == id) return i;
  return -1;
}

bool isCar(const res::ResRef& object) {
  return int32_t(GameWorld::instance().getInfo(object, kInfoCategory, nullptr)) == kCategoryVehicle;
}

// The object gets the bot's and the camera's ids, then the corpse ids, and the bot is told to take
// control last. For an object already in the list control() returns at once, so repeating this
// only refreshes the ids the object was given.
void activate(Bot& bot, const res::ResRef& object) {
  const uint32_t own = idOf(bot.object);
  send(bot, object, "activate 0x%x 0x%x", own, idOf(bot.camera));
  send(bot, object, "corpse 0x%x 0x%x 0x%x", own, idOf(bot.corpseA), idOf(bot.corpseB));
  send(bot, bot.object, "control 0x%x", idOf(object));
}

void activateDriven(Bot& bot) {
  if (const res::ResRef* object = bot.driven()) activate(bot, Held(object->target()));
}

// The scan's count includes the skipped word.
int32_t number(const char* text, int32_t& out) { return RLScan(text, "%*s %d", &out); }

// The next word of the text after `skip` words, at most size - 1 characters; false
// (out empty) when it is longer.
bool word(const char* text, int skip, char* out, size_t size) {
  out[0] = 0;
  const char* p = text;
  for (int i = 0; i <= skip; ++i) {
    while (*p && std::isspace(uint8_t(*p))) ++p;
    const char* start = p;
    while (*p && !std::isspace(uint8_t(*p))) ++p;
    if (i < skip) continue;
    // At the end of the text start equals p, so a missing word gives an empty out and still true.
    // raceSpline() tests the first character as well for that reason.
    const size_t length = size_t(p - start);
    if (length >= size) return false;
    std::memcpy(out, start, length);
    out[length] = 0;
  }
  return true;
}

// Player words.

void viewport(Bot& bot, const char* text) {
  int32_t id = 0;
  if (number(text, id) >= 2) bot.viewport.setTyped(res::ResourceId(id), kViewportType);
}

void osd(Bot& bot, const char* text) {
  int32_t id = 0;
  // Naming the present target again has to stop here, because a change destroys the bot's osdLines
  // below.
  if (number(text, id) < 2 || res::ResourceId(id) == idOf(bot.osdTarget)) return;
  bot.osdTarget.setTyped(res::ResourceId(id), res::INSTANCE_GAME);
  if (const res::ResRef* object = bot.driven()) send(bot, *object, "osd 0x%x 0x%x", idOf(bot.osdTarget), idOf(bot.object));
  for (res::ResRef& line : bot.osdLines) {
    if (line) GameRef::destroy(line);
    line.release();
  }
}

void renderInstance(Bot& bot, const char* text) {
  int32_t a = 0, b = 0;
  RLScan(text, "%*s %d %d", &a, &b);
  bot.corpseA.set(res::ResourceId(a));
  bot.corpseB.set(res::ResourceId(b));
  activateDriven(bot);
}

void camera(Bot& bot, const char* text) {
  int32_t id = 0;
  if (number(text, id) < 2) return;
  bot.camera.setTyped(res::ResourceId(id), res::INSTANCE_GAME);
  // With id 0 there is no camera to tell, but the driven object still gets a new "activate"
  // carrying the empty id.
  if (idOf(bot.camera)) send(bot, bot.camera, "control %d", int(idOf(bot.object)));
  activateDriven(bot);
}

void controllable(Bot& bot, const char* text) {
  int32_t id = 0;
  res::ResRef object;
  // Nothing is added to the list here: activate() sends the bot "control", and that handler fills
  // the entry.
  if (number(text, id) < 2 || !id || findControlled(bot, res::ResourceId(id)) >= 0) return;
  if (object.setTyped(res::ResourceId(id), res::INSTANCE_GAME)) activate(bot, object);
}

void leave(Bot& bot, const char* text) {
  int32_t id = 0;
  if (number(text, id) < 2) return;
  // Runs from the back because "lost" can shrink the list and move its last entry into the freed
  // place; an entry moved that way has been looked at already. Each round tests the count again,
  // as the messages may have removed more than one entry.
  for (int i = bot.controlledCount - 1; i >= 0; --i) {
    if (i >= bot.controlledCount || idOf(bot.controlled[i]) != res::ResourceId(id)) continue;
    Held object(bot.controlled[i].target());
    send(bot, object, "deactivate 0x%x", idOf(bot.object));
    send(bot, bot.object, "lost 0x%x", idOf(object));
  }
}

void control(Bot& bot, const char* text) {
  int32_t id = 0;
  if (number(text, id) < 2 || !id || findControlled(bot, res::ResourceId(id)) >= 0) return;
  if (bot.controlledCount == PlayerInstance::kMaxControlled) {
    RLWarning("bot %s: %d objects under control already, 0x%x ignored", bot.name, PlayerInstance::kMaxControlled, id);
    return;
  }
  res::ResRef& entry = bot.controlled[bot.controlledCount];
  // The entry is filled just beyond the counted ones, so a refused id leaves the list at its old
  // length.
  if (!entry.setTyped(res::ResourceId(id), res::INSTANCE_GAME)) return;
  if (isCar(entry)) {
    bot.current = bot.controlledCount;
    GameRef::addNotification(bot.object, entry, kContactEvent, 0, nullptr, nullptr);
    GameRef::setEventMask(bot.object, kContactEvent);
  }
  // Until the count grows, driven() answers null for a car just made current, so whatever asks for
  // the driven car belongs after this line.
  ++bot.controlledCount;
  bot.noCamera = idOf(bot.camera) ? 0 : 1;
  refreshSetup(bot);
}

void lost(Bot& bot, const char* text) {
  int32_t id = 0;
  const int index = number(text, id) >= 2 ? findControlled(bot, res::ResourceId(id)) : -1;
  if (index < 0) return;
  // Has to come before removeControlled(), which puts the last entry into this place.
  GameRef::removeNotification(bot.controlled[index], bot.object, kContactEvent);
  bot.removeControlled(index);
  // The event mask belongs to the whole bot: when one of two cars is lost it must stay, and it is
  // cleared only once no car is left.
  bool carLeft = false;
  for (int i = 0; i < bot.controlledCount && !carLeft; ++i) carLeft = isCar(bot.controlled[i]);
  if (!carLeft) GameRef::clearEventMask(bot.object, kContactEvent);
}

void team(Bot& bot, const char* text) { number(text, bot.team); }
void addNet(Bot& bot, const char*) { GameRef::AddNet(bot.object, nullptr); }
void delNet(Bot& bot, const char*) { GameRef::DelNet(bot.object); }
void ignored(Bot&, const char*) {}

// AI words.

void suspend(Bot& bot, const char*) {
  bot.reset();
  bot.state = kBotSuspended;
}

void nightRace(Bot& bot, const char*) { bot.level = 0.5f; }

void race(Bot& bot, const char* text) {
  Vec3 point{0, 0, 0};
  int32_t target = 0;
  // The point is read just to reach the target number behind it. launchPhase is set after reset(),
  // which clears it.
  RLScan(text, "%*s %f,%f,%f %d", &point.x, &point.y, &point.z, &target);
  bot.reset();
  bot.state = kBotRace;
  bot.launchPhase = true;
  if (const res::ResRef* object = bot.driven()) send(bot, *object, "%s", "transmission 0");
  bot.raceTarget.setTyped(res::ResourceId(target), res::INSTANCE_GAME);
}

void beginRace(Bot& bot, const char* text) {
  float value = 1.0f;
  RLScan(text, "%*s %f", &value);
  bot.beginRace = std::min(value, 1.0f);
}

void spline(Bot& bot, const char*) {
  bot.reset();
  RLFatal("Not supported spline file format.");
}

void raceSpline(Bot& bot, const char* text) {
  char name[kFileNameSize];
  void* data = nullptr;
  const int size = word(text, 1, name, sizeof name) && name[0] ? RLLoadFile(name, &data) : 0;
  if (size <= 0) {
    std::free(data);
    // The lines below build a string from data, which is freed by now, so they rely on RLFatal not
    // returning.
    RLFatal("%s", kNoSpline);
  }
  const std::string line(static_cast<const char*>(data), size_t(size));
  std::free(data);
  startRaceLine(bot, line);
}

void raceSplineMem(Bot& bot, const char* text) {
  int32_t handle = 0, length = 0;
  RLScan(text, "%*s %d %d", &handle, &length);
  std::string line;
  // The tests run left to right, so no text is asked for with a zero handle or without a positive
  // length.
  if (!handle || length <= 0 || !takeMemoryText(uint32_t(handle), line)) RLFatal("%s", kNoSpline);
  if (size_t(length) > line.size())
    RLWarning("AI_RaceSplineMem: a length of %d for a text of %zu bytes is cut to it", length, line.size());
  // For a text of 300 bytes, a length of 200 keeps the first 200, and a length of 500 keeps all
  // 300 after the warning.
  line.resize(std::min(line.size(), size_t(length)));
  startRaceLine(bot, line);
}

void raceSplineMore(Bot& bot, const char* text) {
  float from = 0, to = 0;
  RLScan(text, "%*s %f %f", &from, &to);
  char name[kFileNameSize];
  // Word 3 comes after the command and the two bounds. A name that is missing or too long reaches
  // addRaceLine as an empty string.
  word(text, 3, name, sizeof name);
  addRaceLine(bot, from, to, name);
}

template <int N>
void values(const char* text, float (&to)[N]) {
  // The size is deduced from the array passed in, so the format fits the field. The numbers go
  // straight into the bot's array, and those left out keep their old values.
  static_assert(N == 4 || N == 6);
  if constexpr (N == 4)
    RLScan(text, "%*s %f %f %f %f", &to[0], &to[1], &to[2], &to[3]);
  else
    RLScan(text, "%*s %f %f %f %f %f %f", &to[0], &to[1], &to[2], &to[3], &to[4], &to[5]);
}

void setCatchUp(Bot& bot, const char* text) { values(text, bot.catchUp); }
void setCatchUpSpline(Bot& bot, const char* text) { values(text, bot.catchUpLine); }
void setShortCut(Bot& bot, const char* text) { values(text, bot.shortCut); }

void activateSpline(Bot& bot, const char* text) {
  int32_t n = 0;
  if (number(text, n) < 2 || n < 0 || n >= bot.raceLineCount) {
    RLWarning("AI_ActivateSpline: no race-line entry %d of %d", n, bot.raceLineCount);
    return;
  }
  activateRaceLine(bot, n);
}

void follow(Bot& bot, const char* text) {
  Vec3 offset{0, 0, 0};
  int32_t target = 0;
  RLScan(text, "%*s %f,%f,%f %d", &offset.x, &offset.y, &offset.z, &target);
  // reset() releases followTarget, so the new target can only be set after it.
  bot.reset();
  bot.followOffset = offset;
  bot.followTarget.setTyped(res::ResourceId(target), res::INSTANCE_GAME);
  bot.state = kBotFollow;
}

void goToTraffic(Bot& bot, const char*) {
  bot.reset();
  bot.state = kBotTraffic;
  // The reset above returns the unit of a bot already in traffic: from a budget of 3 the first
  // command leaves 2, and a repeat goes back to 3 and down to 2 again.
  --trafficBudget();
}

void goToTrafficSlow(Bot& bot, const char*) {
  bot.reset();
  bot.state = kBotTrafficSlow;
}

void goToTarget(Bot& bot, const char* text) {
  Vec3 a{0, 0, 0}, b{0, 0, 0};
  RLScan(text, "%*s %f,%f,%f %f,%f,%f", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z);
  bot.reset();
  bot.state = kBotGoToTarget;
  // The heights are dropped: "1,2,3 4,5,6" is kept as 1, 3, 4, 6.
  const float points[4] = {a.x, a.z, b.x, b.z};
  std::copy(points, points + 4, bot.goToTarget);
}

void stop(Bot& bot, const char*) {
  bot.reset();
  bot.state = kBotStopped;
  // reset() has just zeroed this axis, so the full brake must be written after it.
  bot.axis[bot_axis::kBrake] = 127;
}

struct LevelBand {
  float lo, hi, smooth;
};

void level(Bot& bot, const char* text) {
  float level = bot.level, share = 1.0f, option = bot.levelOption;
  int32_t preset = -1;
  RLScan(text, "%*s %f %f %d %f", &level, &share, &preset, &option);
  static constexpr LevelBand kBands[] = {
      {0.0f, 0.5f, 318.75f}, {0.0f, 0.5f, 318.75f}, {0.25f, 0.75f, 510.0f}, {0.5f, 1.0f, 1275.0f}, {0.75f, 1.0f, 1275.0f}};
  const bool banded = preset >= 0 && preset <= 4;
  const LevelBand band = banded ? kBands[preset] : LevelBand{0.0f, 1.0f, bot.smooth};
  bot.smooth = band.smooth;
  bot.levelSpeedShare = share;
  // The level is placed within the band and then halved: preset 2 with level 0.6 gives 0.25 + 0.5
  // * 0.6 = 0.55, stored as 0.275. Without a preset the band is 0..1, so level 1 is stored as 0.5.
  // The clamp holds the result in 0..1 for levels far outside that range.
  bot.level = std::clamp(0.5f * (band.lo + (band.hi - band.lo) * level), 0.0f, 1.0f);
  bot.levelOption = option;
  refreshSetup(bot);
}

void smooth(Bot& bot, const char* text) { RLScan(text, "%*s %f", &bot.smooth); }

void horn(Bot& bot, const char* text) {
  int32_t on = 0;
  if (number(text, on) < 2) {
    RLWarning("AI_horn without its number");
    return;
  }
  // reset() does not clear this axis, so a horn switched on here is not silenced by the start of
  // another task.
  bot.axis[bot_axis::kHorn] = on ? 127.0f : 0.0f;
}

void params(Bot& bot, const char* text) {
  RLScan(text, "%*s %f %f", &bot.paramA, &bot.paramB);
  bot.paramACopy = bot.paramA;
  bot.paramBCopy = bot.paramB;
}

void params2(Bot& bot, const char* text) {
  // Read into a local so that zero, a negative value or NaN cannot replace variantScale; the noise
  // settings are written directly.
  float first = bot.variantScale;
  const int read = RLScan(text, "%*s %f %f %f %f %f %f %f", &first, &bot.steerNoise.amplitude, &bot.steerNoise.rate,
                          &bot.throttleNoise.amplitude, &bot.throttleNoise.rate, &bot.brakeNoise.amplitude,
                          &bot.brakeNoise.rate);
  // The count includes the skipped word: two means the first value was read.
  if (read >= 2 && first > 0) bot.variantScale = first;
}

void maxSpeed(Bot& bot, const char* text) { RLScan(text, "%*s %f", &bot.maxSpeed); }

void resetOpponentList(Bot& bot, const char* text) {
  int32_t room = 0;
  if (number(text, room) < 2) return;
  if (room < 0 || room > kMaxOpponentRoom) {
    RLWarning("AI_ResetOpponents: room for %d opponents refused (0..%d)", room, kMaxOpponentRoom);
    return;
  }
  resetOpponents(bot, room);
}

bool finite(const float* values, int count) {
  // True for a count of 0, which setOpponentValues() passes when the text holds only the id.
  return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
}

void addOpponentCar(Bot& bot, const char* text) {
  int32_t id = 0;
  float values[3] = {0, 1.0f, 0};
  if (RLScan(text, "%*s %d %f %f %f", &id, &values[0], &values[1], &values[2]) < 2) return;
  if (!finite(values, 3)) {
    RLWarning("AI_AddOpponent: values that are not finite refused");
    return;
  }
  addOpponent(bot, uint32_t(id), values);
}

void setOpponentValues(Bot& bot, const char* text) {
  int32_t id = 0;
  if (number(text, id) < 2) return;
  float values[3] = {0, 0, 0};
  // The skipped word and the skipped id both count, so "AI_SetOpponentParam 5 0.7" scans 3 fields
  // and gives 1 value. The count is passed on so that values left out can be told from zeros.
  const int given = std::max(0, RLScan(text, "%*s %*d %f %f %f", &values[0], &values[1], &values[2]) - 2);
  if (!finite(values, given)) {
    RLWarning("AI_SetOpponentParam: values that are not finite refused");
    return;
  }
  setOpponentParam(bot, uint32_t(id), values, given);
}

void opponentXChange(Bot& bot, const char* text) {
  int32_t a = 0, b = 0;
  if (RLScan(text, "%*s %d %d", &a, &b) >= 3) swapOpponentCars(bot, uint32_t(a), uint32_t(b));
}

void checkpointMissed(Bot& bot, const char* text) {
  Vec3 p{0, 0, 0};
  // Seven fields are the command word, three skipped numbers and the three of the point; with
  // fewer the bot stays untouched.
  if (RLScan(text, "%*s %*f,%*f,%*f %f,%f,%f", &p.x, &p.y, &p.z) < 7) return;
  bot.checkpointMissed = true;
  bot.missedCheckpoint = p;
}

void hitAndSwap(Bot& bot, const char* text) { RLScan(text, "%*s %f", &bot.hitAndSwap); }

struct BotCommand {
  const char* word;
  void (*run)(Bot& bot, const char* text);
};

// A word that is not listed is dropped without a warning, which has the same outcome as mapping it
// to ignored().
constexpr BotCommand kCommands[] = {
    {"device", ignored},
    {"viewport", viewport},
    {"osd", osd},
    {"renderinstance", renderInstance},
    {"camera", camera},
    {"controllable", controllable},
    {"leave", leave},
    {"control", control},
    {"lost", lost},
    {"team", team},
    {"addnet", addNet},
    {"delnet", delNet},
    {"AI_suspend", suspend},
    {"AI_NightRace", nightRace},
    {"AI_race", race},
    {"AI_BeginRace", beginRace},
    {"AI_spline", spline},
    {"AI_RaceSpline", raceSpline},
    {"AI_RaceSplineMem", raceSplineMem},
    {"AI_RaceSplineMore", raceSplineMore},
    {"AI_SetCatchUp", setCatchUp},
    {"AI_SetCatchUpSpline", setCatchUpSpline},
    {"AI_SetShortCut", setShortCut},
    {"AI_ActivateSpline", activateSpline},
    {"AI_follow", follow},
    {"AI_GoToTraffic", goToTraffic},
    {"AI_GoToTrafficSlow", goToTrafficSlow},
    {"AI_GoToTarget", goToTarget},
    {"AI_stop", stop},
    {"AI_level", level},
    {"AI_smooth", smooth},
    {"AI_horn", horn},
    {"AI_params", params},
    {"AI_params2", params2},
    {"AI_maxspeed", maxSpeed},
    {"AI_ResetOpponents", resetOpponentList},
    {"AI_AddOpponent", addOpponentCar},
    {"AI_SetOpponentParam", setOpponentValues},
    {"AI_OpponentXChange", opponentXChange},
    {"AI_CatchUp", ignored},
    {"AI_CP_missed", checkpointMissed},
    {"AI_HitAndSwap", hitAndSwap},
};

}  // namespace

void BotType::command(Bot& bot, const char* text) {
  char first[kWordSize];
  // An empty text passes this test with an empty word and then matches no entry, so nothing runs.
  if (!word(text, 0, first, sizeof first)) return;
  for (const BotCommand& c : kCommands)
    if (!RLStrCmp(first, c.word, true)) return c.run(bot, text);
}
