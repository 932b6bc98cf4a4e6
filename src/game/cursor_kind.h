#pragma once
#include <cstdint>

#include "game/cursor_hosts.h"
#include "game/game_type.h"
#include "platform/math.h"
#include "resources/resource_node.h"

namespace res {
class ResourcePack;
}

// One mouse button of a cursor: held, dragging, and what its press took (the cursor's
// x, y and pick distance, the object and part under the cursor, the body picked and
// the world point). The pressed things are held by handles only, so that an object
// destroyed meanwhile is seen as gone.
struct CursorButton {
  bool held = false;
  bool dragging = false;
  Vec3 pressAt{0, 0, 0};
  res::ResRef target;
  res::ResRef targetPart;
  res::ResRef targetBody;
  Vec3 point{0, 0, 0};
};

// The mouse pointer of a 3D scene: moved by the system mouse or by two axes of its
// owner's controller, it picks the object under it and tells the objects concerned
// and itself of hovering, presses, clicks, drags and drops (event 0x10000 texts).
struct CursorInstance : GameTypeInstance {
  static constexpr uint32_t kActive = 0x1;
  static constexpr int32_t kEnabled = 0x1;
  static constexpr int32_t kCreated = 0x2;
  static constexpr int32_t kStandby = 0x4;

  res::ResRef owner;
  res::ResRef font;
  int32_t color = -1;
  int32_t state = kEnabled | kCreated;
  res::ResRef refA;
  res::ResRef viewport;
  res::ResRef textParent;
  res::ResRef second;
  res::ResRef render;
  res::ResRef helpText;
  float x = 0, y = 0;
  CursorButton left, right;
  // The category (info kind 7) of the object under a right press.
  int32_t rightCategory = 0;
  res::ResRef hovered;
  res::ResRef hoveredPart;
  res::ResRef hoveredBody;
  Vec3 hitPoint{0, 0, 0};
  float hitDistance = 0;
};

// The kind "cursor".
class cursor : public GameType {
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
  // The cursor keeps no network node.
  void AddNet(const res::ResRef&, GameObjectPart*, Net_Node*) override {}
  void DelNet(const res::ResRef&, GameObjectPart*) override {}

  // The cursor's commands (event 0x10).
  void command(CursorInstance& c, const char* text);
  // Movement, picking, hovering, the help text and the two buttons of one frame.
  void update(CursorInstance& c, float dt);
  // x and y clamped to -1..1, and the render instance's bone "bone00" there.
  static void place(CursorInstance& c, float x, float y);
  // The render instance: until one is bound, the object's first.
  static res::ResourceNode* renderOf(CursorInstance& c);

  // The last pick of any cursor.
  static CursorPick pick;
  // Axis units per second, shared by every cursor.
  static float horizontalSensitivity, verticalSensitivity;

  int32_t loadCount = 0;
  res::ResourcePack* pack = nullptr;
  float dragDistance = 0.02f;
  // Given by the type, never read.
  float heldConstant = 0.01f;
};

GameType* CreateCursorType(const char* text, res::ResourceNode* owner);
// The cursor instance of a game object, null for any other object.
CursorInstance* cursorInstance(res::ResourceNode* object);
