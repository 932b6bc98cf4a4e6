#pragma once
#include <cstdint>

#include "resources/resource_node.h"

class GameType;

// A kind's factory: takes the creation text (a .cfg path, or "- <address> <length>" of
// a .cfg text in memory, or empty) and the owning game-type node; answers a new
// GameType or null.
using GameTypeFactory = GameType* (*)(const char* text, res::ResourceNode* owner);

struct KindRow {
  const char* kind;
  // Null while the kind is not built: the row answers no type.
  GameTypeFactory factory;
};

// The native kinds in their fixed order: ground, camera, object, car, part, trigger,
// player, cursor, bot. The kinds fill their rows as they are built.
constexpr int kKindCount = 9;
extern KindRow kindTable[kKindCount];

// The first row whose name equals the kind ignoring ASCII case, or -1.
int findKind(const char* kind);
// The row's factory with the text and owner; null for an unknown kind or a row without
// a factory.
GameType* createGameType(const char* kind, const char* text, res::ResourceNode* owner);
// Replaces the factory of a kind's row; answers the previous one (null for an unknown
// kind).
GameTypeFactory setKindFactory(const char* kind, GameTypeFactory factory);
