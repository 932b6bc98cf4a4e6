#pragma once
#include <cstdint>
#include <memory>

#include "resources/resource_node.h"

class PhysicsNode;
namespace res {
class ResourcePack;
}

// The ground's materials: what tyres, skid effects, force feedback and contacts read
// of the surface under them, by the material index that the map's collision data give.

constexpr int kTyreKinds = 16;
constexpr int kTyreColumns = 36;
constexpr int kTyreFrictionColumn = 2;
constexpr int kTyreRollingColumn = 13;
constexpr int kSkidSoundSlots = 16;
constexpr int kSkidParticleSlots = 2;
constexpr int kMaxGroundMaterials = 1024;
constexpr int kMaterialNameSize = 32;

// Rows are the tyre kinds of the wheels that read them; every row starts as the template.
struct MaterialTyreTable {
  MaterialTyreTable();
  float rows[kTyreKinds][kTyreColumns];
};
extern const float kTyreTemplateRow[kTyreColumns];

// A particle effect of skidding, weighted over two inputs by its corner values.
struct SkidParticleSlot {
  // The weight for the inputs a and b: bilinear over the corners, a's share squared.
  float evaluate(float a, float b) const;

  res::ResRef particles;
  float minA = 0, maxA = 0, spanA = 0;
  float minB = 0, maxB = 0, spanB = 0;
  float extra = 0;
  float c00 = 0, c01 = 0, c10 = 0, c11 = 0;
};

struct SkidSoundSlot {
  // The sound (its reference taken over, the given one left empty) and the six values.
  void set(res::ResRef& sound, const float values[6]);
  res::ResRef sound;
  float values[6] = {};
};

struct GroundMaterial {
  GroundMaterial();
  bool selected() const { return selectFlags & 1u; }
  // The table, made from the template when the record has none.
  MaterialTyreTable& tyres();
  // Releases the references of the sixteen sound slots; no slot is in use afterwards.
  void clearAllSounds();

  char name[kMaterialNameSize] = {};
  uint32_t selectFlags = 0;
  int32_t surfaceType = 0;
  res::ResRef skidMarkType;
  uint32_t skidMarkColor = 0x80000000;
  SkidParticleSlot skidParticles[kSkidParticleSlots];
  SkidSoundSlot skidSounds[kSkidSoundSlots];
  int32_t skidSoundCount = 0;
  int32_t ffEffect = -1;
  float ffParams[3] = {};
  float collCoeff = 0;
  float skidMarkWidth[2] = {0.2f, 3.3f};
  int32_t tyreBump = 0;
  float tyreBumpValues[3] = {0.0f, 10.0f, 0.0f};
  std::unique_ptr<MaterialTyreTable> tyreTable;
};

// The ground's table of materials: its records with their element count, or none. The
// count stays 1 while no table exists (what readers of old kept seeing); material()
// is the only way to a record, so an index from map data never reads outside.
class GroundMaterials {
public:
  // A new table of count records replaces the old one; below 1 none, above 1024 cut
  // to 1024 (both with a warning).
  void make(int32_t count);
  // No table, count 0.
  void clear();
  // The record at the index, null without a table or outside it.
  GroundMaterial* material(int32_t index) const;
  int32_t elementCount() const { return elementCount_; }

  // The keyword lines of a .cfg text, resource ids translated through the pack (none:
  // only the shared packs' ids resolve).
  void read(const char* text, int32_t size, res::ResourcePack* pack, float groundFriction);

  int32_t materialCount = 0;

private:
  std::unique_ptr<GroundMaterial[]> records_;
  int32_t elementCount_ = 0;
};

struct FogSettings {
  uint8_t enabled = 0;
  float fogStart = 0;
  float fogEnd = 0;
  uint32_t fogColour = 0;
  float fogParams[4] = {};
};

// The ground material of a contact on the node (the material node of a map's static
// mesh, say), by the material index stored in map data: read through the surface block
// of the node's type. Null when the type carries no table or the index lies outside it;
// the reader's defaults apply then.
const GroundMaterial* groundMaterial(const PhysicsNode* node, int32_t index);
