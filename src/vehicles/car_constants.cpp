#include "vehicles/car_constants.h"

#include "platform/sorted_string_table.h"

const char* const kCarCommandNameList[] = {
    "render",      "hide",         "activate",     "deactivate",      "next",         "prev",
    "corpse",      "camera",       "osd",          "transmission",    "abs",          "asr",
    "esp",         "difflock",     "steerhelp",    "cruise",          "damage_multiplier",
    "team",        "pickup",       "stop",         "brake",           "start",        "suspend",
    "wakeup",      "reset",        "closeflaps",   "reload",          "idle",         "setsteer",
    "setpitch",    "addroll",      "setvel",       "sethorn",         "install",      "remove",
    "cancel",      "repair",       "texture",      "mesh",            "bigdecal",     "decal",
    "paint",       "add_part",     "rem_part",     "updatevariables", "add_light",    "rem_light",
    "add_wing",    "rem_wing",     "add_rollbar",  "rem_rollbar",     "add_linked",   "rem_linked",
    "add_mslot",   "rem_mslot",    "filter",       "ghost",           "autopilot_on", "autopilot_off",
    "ai_cheat",    "add_brake",    "hibernate",    "dehibernate",     "resetdamage",  nullptr};

SortedStringTable& carCommandNames() {
  static SortedStringTable table;
  return table;
}

SortedStringTable& partCommandNames() {
  static SortedStringTable table;
  return table;
}

void fillCommandNames(SortedStringTable& table, const char* const* names) {
  if (!names[0] || table.find(names[0], false) >= 0) return;
  for (; *names; ++names) table.add(*names, false);
}

void InitCarConstants() { fillCommandNames(carCommandNames(), kCarCommandNameList); }
