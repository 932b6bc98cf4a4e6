#pragma once
#include <array>
#include <cstdint>

#include "game/game_type.h"
#include "input/controller.h"
#include "platform/math.h"
#include "resources/resource_node.h"
#include "script/pools.h"

namespace res {
class ResourcePack;
}

// The info kinds a player answers beyond the list kinds, with what `out` holds.
// 25: in, an int32_t axis; the answer is its value x 127 (0 for an axis outside 0..83).
constexpr int32_t kInfoAxisValue = 25;
// 21: the player's team, the answer.
constexpr int32_t kInfoTeam = 21;
// 26: a ResRef bound to the object the debugging text is drawn on; answers its id.
constexpr int32_t kInfoOsdTarget = 26;
// 27: a Controller* set to the player's controller; answers 1, or 0 (out untouched)
// for a remote player, whose controller the network drives.
constexpr int32_t kInfoController = 27;
// 67: an AxisValueAddress.
constexpr int32_t kInfoAxisAddress = 67;
// 68: an AxisForceRequest.
constexpr int32_t kInfoAxisForce = 68;

// Info 67: in, the axis; out, where its value lives while the player does (the
// controller's, or a remote player's received one). Answers 1, or 0 (value untouched)
// for an axis outside 0..83.
struct AxisValueAddress {
  int32_t axis = 0;
  const float* value = nullptr;
};
// Info 68: the axis's force output (a, b) and speed of a local player; answers 1. An
// axis outside 0..83 answers 0 and changes nothing.
struct AxisForceRequest {
  int32_t axis = 0;
  float a = 0, b = 0, speed = 0;
};

// A participant of the game: its controller, the objects under its control (the
// current one is steered), its camera, and the debugging lines it draws.
struct PlayerInstance : GameTypeInstance {
  static constexpr uint32_t kCreated = 0x1;
  static constexpr int kMaxControlled = 17;
  static constexpr int kOsdLineSlots = 8;
  static constexpr int kDrawnLines = 4;
  static constexpr int kNameSize = 32;

  bool remote() const { return instanceFlags & kRemote; }

  Controller controller;
  res::ResRef viewport;
  res::ResRef camera;
  res::ResRef corpseA, corpseB;
  res::ResRef osdTarget;
  Vec3 lastPos{0, 0, 0};
  float damageMultiplier = 1.0f;
  res::ResRef home;
  int32_t startValue = 0;
  std::array<float, Controller::kAxisCount> remoteAxes{};
  int32_t controlledCount = 0;
  res::ResRef controlled[kMaxControlled];
  int32_t noCamera = 0;
  int32_t current = 0;
  int32_t number = 0;
  int32_t team = 0;
  char name[kNameSize] = {};
  res::ResRef textType;
  res::ResRef osdLines[kOsdLineSlots];
  float changeDistance = 0, changeVelocity = 0;
  std::array<uint8_t, kDrawnLines> display{};
  // The last animate time step (page 23).
  float animateStep = 0;
  // The script object that netUseCreateInfo entered in the machine's roots.
  script::Ref rootedScript = 0;
};

// The kind "player".
class player : public GameType {
public:
  void loadType() override { ++loadCount; }
  void unloadType() override { loadCount = 0; }
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  void control(GameTypeInstance* instance, float dt) override;
  void animate(GameTypeInstance* instance, float dt) override;
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  void netMakeCreateInfo(const res::ResRef& object, GameObjectPart* part) override;
  // Makes the remote player "remote" for the node from a peer's text (ending with its
  // zero inside the record, at most kMaxCreateInfoText bytes); else 0 with a warning.
  int32_t netUseCreateInfo(Net_QEData* record, Net_Node* node) override;
  void AddNet(const res::ResRef& object, GameObjectPart* part, Net_Node* node) override;
  void DelNet(const res::ResRef& object, GameObjectPart* part) override;
  void netPack(const res::ResRef& object, GameObjectPart* part) override;

  // The player's commands (event 0x10).
  static void command(PlayerInstance& p, const char* text);

  static constexpr uint32_t kMaxCreateInfoText = 4096;
  int32_t loadCount = 0;
  res::ResourcePack* pack = nullptr;
};

GameType* CreatePlayerType(const char* text, res::ResourceNode* owner);
