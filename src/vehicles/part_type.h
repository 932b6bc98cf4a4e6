#pragma once
#include <cstdint>
#include <string>

#include "game/cfg_reader.h"
#include "game/game_type.h"
#include "vehicles/vehicle_records.h"

class NodePairLink;

// The kind "part": one object per loaded part type, holding the type's definition.
class part : public GameType {
public:
  part();
  ~part() override;

  // Handles an impact of the given strength (contact impulse x 0.0001); selector -1:
  // the instance's own body was hit, 1: through a slot; side 0 or 1 of the contact,
  // -1 to find it. 1 when the impact was handled.
  virtual int32_t collisionDamage(GameTypeInstance* instance, NodePairLink* contact, float strength,
                                  int32_t selector, int32_t side);

  // Defaults, the .cfg lines, finishLoad.
  void loadType() override;
  void unloadType() override;
  void setDefaults();
  // Places the slots in the reference body's frame; counts the load when the type has
  // bodies.
  virtual void finishLoad();

  // The keyword table of the kind.
  virtual const CfgKeyword* keywords() const;
  // The .cfg text in memory (then dropped) or the named file; nothing for "-" alone.
  void readDefinition();
  // One line of a script-made type, between its defaults and finishLoad.
  void configureType(const char* line);

  // Reads the creation text: a .cfg path, or "- <handle> <length>" of a text in
  // memory that the type takes over (the name stays "-").
  void readCreationText(const char* text);

  std::string configName;
  std::string configText;
  int32_t loadCount = 0;
  BodyDef bodies[kMaxBodyDefs];
  int32_t bodyCount = 0;
  int32_t lodCount = 0;
  float lodDistances[kMaxLods] = {0, 1.0f};
  uint32_t lodMasks[kMaxLods] = {};
  int32_t rootBody = -1;
  int32_t multiBody = 0;
  int32_t steerBodyIndex = -1;
  int32_t visualCount = 0;
  int32_t currentTarget = -1;
  int32_t meshEntryCount = 0;
  int32_t sharedVisualCount = 0;
  BodyDef clickBody;
  res::ResRef defaultTexture;
  MeshUseEntry meshes[kMaxMeshEntries];
  res::ResRef sharedVisuals[kMaxSharedVisuals];
  float deformation = 0;
  int32_t category = 0;
  int32_t slotCount = 0;
  IntrusiveList slots;  // of SlotDef, owned
  MaterialDef material;
  int32_t skinned = 0;
  float skinConstants[3] = {};
  Vec3 steeringYpr{};
  float damageFactor = 0;
  float internalDamageLimit = 0;
  float wearFactor = 0;
  int32_t wingCount = 0;
  WingDef wings[kMaxPartWings];
  int32_t rollbarCount = 0;
  RollbarDef rollbars[kMaxPartRollbars];
  IntrusiveList stockParts;  // of StockPartEntry, owned
  res::ResRef loopSound;
  float loopSoundConstant = 0;
  int32_t loopSoundFlag = 0;
};

// The factory of the kind "part".
GameType* CreatePartType(const char* text, res::ResourceNode* owner);
