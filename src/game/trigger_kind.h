#pragma once
#include <cstdint>

#include "game/game_type.h"
#include "physics/physics_type.h"
#include "resources/resource_node.h"

// An invisible volume that counts the bodies inside it: a physics body without
// gravity that never sleeps, in its own collision group. Every enter (0x20) and leave
// (0x40) event also goes on to the trigger's script.
struct TriggerInstance : GameTypeInstance {
  // The object flags of every trigger, and those of a sphere trigger.
  static constexpr uint32_t kTriggerFlags = 0x10000;
  static constexpr uint32_t kSphereFlags = 0x30000;

  ~TriggerInstance() override;

  PhysicsTypeRef shape;
  res::ResRef body;
  int32_t occupants = 0;
};

// The kind "trigger".
class trigger : public GameType {
public:
  void loadType() override { ++loadCount; }
  void unloadType() override { loadCount = 0; }
  // "x,y,z,yaw,pitch,roll,shape,d1,d2,d3,ox,oy,oz": the shape "sphere" (or none, radius
  // d1), "box" or "rod" (sizes d1, d2, d3) or a collision-mesh file. Sizes that are not
  // finite or below 0 take the defaults (10, 0, 0), a pose value that is not finite 0,
  // with a warning.
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  // "fffffff": the position, yaw, pitch, roll and a radius that a sphere takes.
  void setState(const res::ResRef& object, const TypedArgs* state) override;
  const res::ResRef* collide(GameTypeInstance* instance) override;
  void animate(GameTypeInstance*, float) override {}
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;

  int32_t loadCount = 0;
};

GameType* CreateTriggerType(const char* text, res::ResourceNode* owner);
