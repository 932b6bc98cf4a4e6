#pragma once

class SortedStringTable;

// The command dictionaries of the two vehicle kinds: a command text's first word is
// looked up there.
SortedStringTable& carCommandNames();
SortedStringTable& partCommandNames();
// The names of each dictionary in id order, ending with null.
extern const char* const kCarCommandNameList[];
extern const char* const kPartCommandNameList[];
// Adds the names unless the first one is there already (or there are none).
void fillCommandNames(SortedStringTable& table, const char* const* names);

// The car commands in id order: each name with the CarCommands operation that runs it.
#define CRVN_CAR_COMMANDS(X) \
  X("render", render) \
  X("hide", hide) \
  X("activate", activate) \
  X("deactivate", deactivate) \
  X("next", next) \
  X("prev", prev) \
  X("corpse", corpse) \
  X("camera", camera) \
  X("osd", osd) \
  X("transmission", transmission) \
  X("abs", abs) \
  X("asr", asr) \
  X("esp", esp) \
  X("difflock", difflock) \
  X("steerhelp", steerhelp) \
  X("cruise", accepted) \
  X("damage_multiplier", damageMultiplier) \
  X("team", team) \
  X("pickup", pickup) \
  X("stop", stop) \
  X("brake", brake) \
  X("start", start) \
  X("suspend", suspend) \
  X("wakeup", wakeup) \
  X("reset", reset) \
  X("closeflaps", accepted) \
  X("reload", reload) \
  X("idle", idle) \
  X("setsteer", setsteer) \
  X("setpitch", setpitch) \
  X("addroll", addroll) \
  X("setvel", setvel) \
  X("sethorn", sethorn) \
  X("install", install) \
  X("remove", remove) \
  X("cancel", accepted) \
  X("repair", repair) \
  X("texture", texture) \
  X("mesh", mesh) \
  X("bigdecal", bigdecal) \
  X("decal", decal) \
  X("paint", paint) \
  X("add_part", addPart) \
  X("rem_part", remPart) \
  X("updatevariables", updatevariables) \
  X("add_light", addLight) \
  X("rem_light", remLight) \
  X("add_wing", addWing) \
  X("rem_wing", remWing) \
  X("add_rollbar", addRollbar) \
  X("rem_rollbar", remRollbar) \
  X("add_linked", addLinked) \
  X("rem_linked", remLinked) \
  X("add_mslot", addMslot) \
  X("rem_mslot", remMslot) \
  X("filter", accepted) \
  X("ghost", ghost) \
  X("autopilot_on", autopilotOn) \
  X("autopilot_off", autopilotOff) \
  X("ai_cheat", aiCheat) \
  X("add_brake", addBrake) \
  X("hibernate", hibernate) \
  X("dehibernate", dehibernate) \
  X("resetdamage", resetdamage)

// Builds the table of car command names that cars use to take text commands.
void InitCarConstants();
