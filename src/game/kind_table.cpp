/*
 * Maps a kind's name to the factory that builds its game type, through one global table whose
 * factories can be exchanged while the program runs.
 */
#include "game/kind_table.h"

#include "game/camera_kind.h"
#include "game/cursor_kind.h"
#include "game/ground_kind.h"
#include "game/object_kind.h"
#include "game/player_kind.h"
#include "game/trigger_kind.h"

#include "platform/strings.h"

// car, part and bot start without a factory, so createGameType answers null for them until
// setKindFactory supplies one.
KindRow kindTable[kKindCount] = {
    {"ground", CreateGroundType}, {"camera", CreateCameraType}, {"object", CreateObjectType}, {"car", nullptr},
    {"part", nullptr}, {"trigger", CreateTriggerType}, {"player", CreatePlayerType}, {"cursor", CreateCursorType},
    {"bot", nullptr},
};

int findKind(const char* kind) {
  // A null name matches no row and falls through to -1.
  for (int row = 0; row < kKindCount; ++row)
    if (kind && !RLStrCmp(kindTable[row].kind, kind, true)) return row;
  return -1;
}

GameType* createGameType(const char* kind, const char* text, res::ResourceNode* owner) {
  int row = findKind(kind);
  GameTypeFactory factory = row < 0 ? nullptr : kindTable[row].factory;
  // The factory never sees a null text; it gets an empty string instead.
  return factory ? factory(text ? text : "", owner) : nullptr;
}

GameTypeFactory setKindFactory(const char* kind, GameTypeFactory factory) {
  int row = findKind(kind);
  if (row < 0) return nullptr;
  GameTypeFactory previous = kindTable[row].factory;
  kindTable[row].factory = factory;
  return previous;
}
