#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/game_type.h"
#include "game/impact_sounds.h"
#include "game/cfg_reader.h"
#include "physics/physics_type.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class NodePairLink;
class PhysicsNode;
namespace res {
class ResourcePack;
}

// Component kinds.
constexpr int32_t kComponentBody = 1;
constexpr int32_t kComponentTrigger = 2;
constexpr int32_t kComponentRender = 3;
constexpr int32_t kComponentSub = 5;

// Component flags: bits 0-9 come from the "flags" line.
constexpr uint32_t kComponentTimeOfDay = 0x4;  // shown only at one time of day
constexpr uint32_t kComponentByDay = 0x40;     // that time is the day, not the night
constexpr uint32_t kComponentReference = 0x400;
constexpr int kDetailLowShift = 16;
constexpr int kDetailHighShift = 20;

constexpr int kMaxComponents = 16;
constexpr int kMaxAmbientSounds = 16;
constexpr int kMaxObjectRenders = 16;
constexpr int kMaxLods = 15;
// Lists of a component's line and foliage materials.
constexpr int32_t kMaxListValues = 256;
// Foliage points tried per object.
constexpr int32_t kMaxFoliageTries = 65536;
// The event kinds an object takes: collision, pair value, command, touch, timer.
constexpr uint32_t kObjectEvents = 0xB5;
// Timer id of the out-of-sight removal; ambient timers are (index << 16) + 1.
constexpr int32_t kOutOfSightTimer = 3;

// One part of an object at a fixed pose relative to it.
struct ObjectComponent {
  // The shape and resource go; the detail data (flags and lists) stays for a reload.
  void releaseHandles();
  void clear();
  int32_t lowestLevel() const { return int32_t(flags >> kDetailLowShift) & 0xF; }
  int32_t highestLevel() const { return int32_t(flags >> kDetailHighShift) & 0xF; }
  bool hasShape() const { return kind == kComponentBody || kind == kComponentTrigger; }

  Vec3 pos{0, 0, 0};
  Mat34 rot = Mat34::identity();
  int32_t kind = 0;
  PhysicsTypeRef shape;
  res::ResRef resource;
  uint32_t flags = 0;
  std::vector<int32_t> colors;
  std::vector<std::unique_ptr<res::ResRef>> renderTypes;
  std::vector<int32_t> variations;
};

// A random sound of the object, played now and then within a window of the day.
struct AmbientSound {
  res::ResRef sound;
  float range = 0;
  float volume = 1.0f;
  float pitch = 0.25f;
  uint32_t subKey = 0x3F800000;
  int32_t from = 0;
  int32_t to = 86400;
  float minDelay = 1.0f;
  float delaySpan = 0;
};

// Ten words appended to a foliage render instance's items for each plant.
struct FoliageItem {
  static constexpr uint32_t kTag = 12;
  uint32_t words[10];
  // The render type is carried by its node's id: its data's address is no 32-bit word.
  FoliageItem(const Vec3& p, uint32_t renderTypeId, float scaleA, float scaleB, int32_t id);
  void appendTo(std::vector<uint32_t>& items) const { items.insert(items.end(), words, words + 10); }
};

// A placed object: its bodies, the render instances of its detail level and its foliage.
struct ObjectInstance : GameTypeInstance {
  Vec3 pos{0, 0, 0};
  Vec3 ypr{0, 0, 0};
  int32_t seed = -1;
  res::ResRef rootBody;
  res::ResRef mainBody;
  float hitPoints = 0;
  res::ResRef renders[kMaxObjectRenders];
  int32_t renderComponent[kMaxObjectRenders] = {};
  int32_t renderCount = 0;
  int32_t surfaceIndex = 0;
  std::vector<std::unique_ptr<res::ResRef>> surfaces;
  Vec3 planePoint{0, 0, 0};
  Vec3 planeNormal{0, 1, 0};
  // The level applied last and whether it was day then.
  int32_t level = 0;
  bool appliedByDay = false;

  Mat34 rotation() const;
};

// The kind "object": scenery described by a .cfg keyword file.
class ObjectType : public GameType {
public:
  ObjectType();
  ~ObjectType() override;

  void loadType() override;
  void unloadType() override;
  GameTypeInstance* createInstance(const res::ResRef& object, const char* creationData) override;
  int32_t destroyInstance(GameTypeInstance* instance, uint32_t unloadArg) override;
  // Follows a turn of day and night while the detail stays in its band.
  void detailValue(GameTypeInstance* instance, float value) override;
  int32_t selectDetail(GameTypeInstance* instance, float* low, float* high, float value) override;
  void setState(const res::ResRef& object, const TypedArgs* state) override;
  const res::ResRef* collide(GameTypeInstance* instance) override;
  void animate(GameTypeInstance* instance, float dt) override;
  int32_t handleEvent(GameTypeInstance* instance, const res::ResRef* sender, uint32_t kind,
                      intptr_t argument) override;
  uint32_t getInfo(GameTypeInstance* instance, int32_t kind, void* out) override;
  // Damage of a contact: the scrape sound, hit points, destruction and sub-objects.
  void impactDamage(ObjectInstance& instance, const NodePairLink* contact, float impulse, int32_t side);

  // The level of a detail value: the first i with value below limit i + 1.
  int32_t levelOf(float value) const;
  float levelLow(int32_t level) const { return level > 0 ? lodLimits[level] : 0.0f; }
  float levelHigh(int32_t level) const { return lodLimits[level + 1]; }
  // Whether a kind-3 component shows at the level at the current time of day.
  bool wanted(const ObjectComponent& component, int32_t level) const;
  ObjectComponent* lastComponent() { return componentCount ? &components[componentCount - 1] : nullptr; }
  res::ResourceId ownerNodeId() const;
  void computeCompound();

  char cfgPath[256] = {};
  std::string cfgText;
  int32_t cfgLength = 0;
  int32_t loadCount = 0;
  res::ResourcePack* pack = nullptr;
  Vec3 boxCentre{0, 0, 0};
  Vec3 boxHalf{0, 0, 0};
  ObjectComponent components[kMaxComponents];
  int32_t componentCount = 0;
  int32_t lodCount = 0;
  // Limit i at index i; index 0 is the 0 that level 0 starts at.
  float lodLimits[kMaxLods + 2] = {0, 1.0f};
  int32_t refComponent = -1;
  int32_t compound = 0;
  int32_t initFlags = 1;
  int32_t jointFlag = 0;
  float maxHitPoints = -1.0f;
  float startHitPoints = -1.0f;
  float linearDamping = 1.0f;
  float angularDamping = 1.0f;
  ImpactSounds impact;
  res::ResRef pickupSound;
  int32_t isPowerup = 0;
  char powerupName[33] = {};
  int32_t powerupValue = 0;
  res::ResRef baseTexture;
  res::ResRef loopSound;
  float loopRange = 0;
  float loopVolume = 1.0f;
  float loopPitch = 0.1f;
  uint32_t loopSubKey = 0x3F800000;
  int32_t loopFrom = 0;
  int32_t loopTo = 86400;
  AmbientSound ambient[kMaxAmbientSounds];
  int32_t ambientCount = 0;
  res::ResRef foliageType;
  int32_t foliageCount = 100;
  int32_t foliageMode = 0;
  float foliageSizeA = 10.0f;
  float foliageSizeB = 10.0f;
  float foliageSlope = 0.6f;
  int32_t foliageMaterialCount = -1;
  std::vector<int32_t> foliageMaterials;
  int32_t foliageSurfaces = 8;
  float foliageScaleMin = 1.0f;
  float foliageScaleMax = 1.0f;

private:
  void resetParsedFields();
  void releaseComponents();
};

// The keyword table of an object's .cfg file; its handlers take the ObjectType.
extern const CfgKeyword kObjectCfgKeywords[];

// The kinds-table factory: the creation text "%s %d %d" names the .cfg path, the
// memory-text handle of the .cfg text (0: none) and its length.
GameType* CreateObjectType(const char* text, res::ResourceNode* owner);

// 1 when the second body belongs to the object, else 0 when the first does, else -1.
int32_t matchOwner(const res::ResourceNode* object, const NodePairLink& pair);

// The object kind's own helpers.
namespace objects {

inline ObjectInstance& self(GameTypeInstance* instance) { return *static_cast<ObjectInstance*>(instance); }
// A float of a file or script as an integer: through 64 bits, clamped, NaN as 0.
int32_t wideInt(double value);
// What an object's instance does with its time of day and detail (object_detail.cpp)
// and its foliage (object_foliage.cpp).
void applyDetail(ObjectType& type, ObjectInstance& instance, int32_t level);
void generateFoliage(ObjectType& type, ObjectInstance& instance);
// foliageCount x the option "foliage_density".
int32_t foliageTries(const ObjectType& type);
// The game's time of day lies from 06:00 to 21:00.
bool isDaytime();
// A component's world pose: through the reference body while it lives, else through
// the object's stored pose.
void componentWorldPose(const ObjectType& type, const ObjectInstance& instance, const ObjectComponent& component,
                        Vec3& pos, Mat34& rot);
// Arms the timer of a random ambient sound for that time and requests its loading.
void armAmbientTimer(const ObjectType& type, ObjectInstance& instance, float fireTime);
// 15-bit random numbers over 32768.
float random01();
// Asks for the loading of the handle's node when it is not loaded.
void requestLoading(const res::ResRef& ref);
// The physics node behind a physics-instance handle, or null.
PhysicsNode* bodyOf(const res::ResRef& instance);

}  // namespace objects
