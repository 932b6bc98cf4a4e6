#pragma once
#include <cstdint>
#include <string>

#include "game/cfg_reader.h"
#include "game/game_type.h"
#include "vehicles/vehicle_records.h"

class NodePairLink;
class PhysicsNode;
namespace res {
class RenderInstancePart;
class RenderTypeNode;
}
struct PartInstance;
struct PartSlot;
struct SlotQuery;

// One impact on a part as its collision damage works it out: the contact side, the
// point (world and main body frame), the dent and its radius, the depth in the damage
// box.
struct PartImpact {
  float strength = 0;
  int32_t index = -1, side = -1;
  Vec3 world{}, normal{}, point{}, dentVector{};
  PhysicsNode* body = nullptr;
  float dent = 0, radius = 0, depth = 0;
  bool hasDepth = false;
};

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

  // The dents of the meshes shown for the main body frame's point (part_damage.cpp);
  // a glass mesh hit hard enough breaks: its render instance goes with shards.
  void deformMeshes(PartInstance& instance, const Vec3& point, const Vec3& direction, float radius,
                    PhysicsNode& body);

  // Defaults, the .cfg lines, finishLoad.
  void loadType() override;
  void unloadType() override;

  // Instances (part_instance.cpp). The creation text is "x,y,z,yaw,pitch,roll,colour".
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  // Twelve floats: position, yaw/pitch/roll, linear and angular velocity.
  void setState(const res::ResRef& object, const TypedArgs* state) override;
  // Moves the part's body between the grounds of the two parents.
  void setParent(GameTypeInstance* instance, const res::ResRef& newParent, const res::ResRef& previous) override;
  // The type's stock parts made under the part and installed into its vehicle.
  virtual void spawnStockParts(PartInstance& instance);
  void instanceCreated(GameTypeInstance* instance) override;
  // The records, bodies, slots and handles of an instance; car instances build theirs
  // on it.
  void buildInstance(PartInstance& instance, const res::ResRef& object, const char* creationData);
  // What destroyInstance takes down of any part-level instance.
  void tearDownInstance(PartInstance& instance);
  // The category of the part's vehicle (its own kind's answer while the part is loose).
  int32_t vehicleCategory(PartInstance& instance);

  // Slot lookups (part_slots.cpp); null or 0 when nothing matches.
  PartSlot* findSlot(PartInstance& instance, int32_t slotId);
  SlotDef* findSlotDef(int32_t slotId);
  SlotDef* slotDefAt(int32_t n);
  SlotDef* slotDefOfRecord(PartInstance& instance, const PartSlot* slot);
  PartSlot* findSlotUpwards(PartInstance& instance, int32_t slotId);
  int32_t rootSlotType(PartInstance& instance, int32_t slotId);
  int32_t isLocked(PartInstance& instance);
  int32_t isSlotFree(PartInstance& instance, int32_t slotId);
  int32_t slotWorldPosition(PartInstance& instance, int32_t slotId, Vec3& out);
  int32_t firstChildId(PartInstance& instance);
  // Slot matching: a slot may pair with another unless both parts are of one type and
  // the ids are equal.
  int32_t firstPairableSlot(const res::ResRef& typeNode, int32_t slotId);
  int32_t pairableSlotOf(const res::ResRef& target);
  int32_t nearestFreeSlot(PartInstance& instance, const res::ResRef& typeNode, int32_t slotId, const Vec3* point);
  int32_t matchSlots(PartInstance& instance, int32_t otherSlotId, const res::ResRef& target, int32_t& targetSlot,
                     const Vec3* point);
  int32_t findInstallSlot(PartInstance& instance, int32_t slotHint, res::ResRef& target, int32_t& targetSlot,
                          const Vec3* point);
  int32_t findInstallTarget(PartInstance& instance, res::ResRef& target, int32_t& slot);

  // The replay (part_replay.cpp): a loose part's pose track, recorded and played from
  // the animate pass.
  void animate(GameTypeInstance* instance, float dt) override;
  int32_t replaySave(ResourceDataFile* stream, ReplayObject* replay) override;
  int32_t replayLoad(ResourceDataFile* stream, ReplayObject* replay, int32_t length) override;
  int32_t replayCreate(ReplayObject* replay) override;
  int32_t replayAttach(GameTypeInstance* instance, ReplayObject* replay) override;
  int32_t replayDetach(GameTypeInstance* instance) override;
  int32_t replayClear(GameTypeInstance* instance) override;
  void playFrame(PartInstance& instance, ReplayObject& replay, float time);

  // Commands and queries (part_commands.cpp): event 16 texts by the command table.
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  // 1 when the text's first word is a part command.
  int32_t command(PartInstance& instance, const char* text);
  // full: also integrity 1 and no wear.
  void repair(PartInstance& instance, bool full);
  void addPart(PartInstance& instance, int32_t id);
  void remPart(PartInstance& instance, int32_t id);

  // Installation and removal (part_install.cpp). part_install answers join's result;
  // computeInstallPose always 0.
  int32_t part_install(PartInstance& instance, int32_t ownSlotId, const res::ResRef& target, int32_t targetSlotId);
  void part_remove(PartInstance& instance);
  int32_t computeInstallPose(PartInstance& instance, int32_t ownSlotId, const res::ResRef& target,
                             int32_t targetSlotId, Vec3* outPosition, Mat34* outRotation);
  // rejoin 1: a re-seat, without registration or script calls.
  int32_t join(PartInstance& instance, int32_t rejoin);
  void uninstall(PartInstance& instance, int32_t rejoin);
  void reseatSlots(PartInstance& instance);
  // A hinged mount joined again (rigid, from its SlotDef's mode).
  void reseatJoint(PartInstance& instance, PartSlot& own, int32_t ownSlotId);
  // The mount released and joined again with the joint mode (0: the SlotDef's, 1: hinged).
  void rejoinMount(PartInstance& instance, PartSlot& own, int32_t ownSlotId, PartSlot& theirs, int32_t jointMode);
  void repose(PartInstance& instance);
  void reposeChildren(PartInstance& instance);
  void registerWithVehicle(PartInstance& instance, int32_t recursive);
  void unregisterFromVehicle(PartInstance& instance, int32_t recursive);
  void propagateDamageGroup(PartInstance& instance);

  // Visuals (part_visuals.cpp). The level for a viewing distance under the instance's
  // mask.
  int32_t chooseLod(const PartInstance& instance, float distance) const;
  // Loose parts only: the render bodies of the level for the distance once their render
  // types are loaded; writes the level's distance band. Answers 0.
  int32_t selectDetail(GameTypeInstance* instance, float* low, float* high, float value) override;
  int32_t renderTypesReady(const PartInstance& instance, int32_t level) const;
  void updateRenderBodies(PartInstance& instance, int32_t level, float value);
  void selectLodByDistance(PartInstance& instance, float distance, int32_t level);
  void selectLodByIndex(PartInstance& instance, int32_t level);
  void setLodMask(PartInstance& instance, uint32_t mask);
  // The number of render instances visited.
  int32_t recolour(PartInstance& instance);
  void refreshRenderTypes(PartInstance& instance);
  // The plane and its weight in every render instance; the shade level keeps its own value.
  void setReferencePlane(PartInstance& instance, const Vec3& point, const Vec3& normal, float weight);
  // The car's fading level in every render instance.
  void setShadeLevel(PartInstance& instance, float value);
  void setMesh(PartInstance& instance, const res::ResRef& mesh, int32_t index);
  void ownMesh(PartInstance& instance, int32_t index);
  void setTexture(PartInstance& instance, const res::ResRef& texture);
  int32_t ownTexture(PartInstance& instance);
  void setRenderTypeTexture(PartInstance& instance, const res::ResRef& renderType);
  // A visual body of the render type at the pose; null when the table is full.
  BodyDef* configureVisual(const res::ResRef& renderType, const Vec3& position, const Vec3& ypr);

protected:
  // collisionDamage's steps (part_damage.cpp): the side, point and dent of the contact
  // (false when the hit misses the part), the sound, particles and mesh dents of a
  // direct hit, the bent and hinged slots, the fall-off.
  bool locateImpact(PartInstance& instance, const NodePairLink& contact, PartImpact& hit);
  void showImpact(PartInstance& instance, const NodePairLink& contact, const PartImpact& hit);
  void damageSlots(PartInstance& instance, NodePairLink* contact, const PartImpact& hit);
  bool hingeOnDamage(PartInstance& instance, PartSlot& own, int32_t ownSlotId);
  void loseIntegrity(PartInstance& instance);
  // To a category-5 vehicle: the lights, wings, rollbars and moving slots, "add_" or "rem_".
  void announceFittings(PartInstance& instance, bool add);
  // "add_linked" or "rem_linked" for the linked bodies whose entry names two slots.
  void announceLinked(PartInstance& instance, bool add);
  // The handle of the slot found upwards from the part; 0 for none.
  uint32_t linkedSlotHandle(PartInstance& instance, int32_t slotId);
  void installCommand(PartInstance& instance, const char* text);
  int32_t contactEvent(PartInstance& instance, NodePairLink* contact);
  // "%f,%x,%d": strength, contact record handle, index.
  int32_t damageEvent(PartInstance& instance, const char* text);
  // A loose part that was not drawn since the reference stamp goes; else it waits 10 s.
  int32_t looseTimer(PartInstance& instance);
  void tellScript(PartInstance& instance, const char* method, const res::ResRef& object);
  void decalToAll(PartInstance& instance, const char* decal);
  // getInfo kind 47: the body the query's slot sits on.
  uint32_t slotBodyInfo(PartInstance& instance, SlotQuery* query);
  // Kind 11: the main body's surface value.
  uint32_t surfaceInfo(PartInstance& instance, float* out);
  // Kinds 40 and 58 on "type id, slot id"; 71 and 72 on the install search's text.
  uint32_t slotPairInfo(PartInstance& instance, int32_t kind, const char* text);
  uint32_t installSearchInfo(PartInstance& instance, int32_t kind, const char* text);
  // Kind 49: the entry after `at` (the first for none), written to `at`.
  uint32_t nextAddedPart(PartInstance& instance, res::ResRef& at);
  // The level's distance band in the part's node.
  void storeBand(PartInstance& instance, int32_t level) const;
  // Entry `entry` leaves the render set (its node destroyed when dynamic, with a copied
  // render type it shows); the last entry fills the hole.
  void dropRenderInstance(PartInstance& instance, int32_t entry);
  res::RenderInstancePart* addRenderInstance(PartInstance& instance, int32_t bodyIndex, float value);
  // Light and brake-light bodies hidden, or on a vehicle made visible and announced.
  void announce(PartInstance& instance, int32_t bodyIndex, res::RenderInstancePart& shown, int32_t category);
  // The index of the body's render type among the extra render types, or -1.
  int32_t extraRenderTypeOf(const BodyDef& body) const;
  res::RenderInstancePart* instanceShowing(PartInstance& instance, int32_t extra);
  // The part's own copy of extra render type j, made when it still is the type's.
  res::RenderTypeNode* ownRenderType(PartInstance& instance, int32_t extra);
  // In every extra render type that uses `from` (1 as mesh, 2 as texture), `to`.
  void replaceInRenderTypes(PartInstance& instance, const res::ResRef& from, const res::ResRef& to, int usage);

public:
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
