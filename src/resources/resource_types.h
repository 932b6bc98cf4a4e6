#pragma once
#include <cstdint>

// The shared vocabulary of the resource engine: ids, type numbers, node flags and the
// constant per-type tables.
namespace res {

// High 16 bits: the pack slot (0..255), or kRootPackSlot for the root pack that holds
// the root node and every node made at run time. Low 16 bits: the node index. 0 names
// no node.
using ResourceId = uint32_t;

constexpr uint32_t kRootPackSlot = 0xFFFF;
constexpr uint32_t kNoSlot = 0xFFFF;
constexpr ResourceId kDynamicBase = 0xFFFF0000u;

constexpr uint32_t idSlot(ResourceId id) { return id >> 16; }
constexpr uint32_t idIndex(ResourceId id) { return id & 0xFFFF; }
constexpr ResourceId makeId(uint32_t slot, uint32_t index) { return (slot << 16) | (index & 0xFFFF); }
constexpr bool isDynamicId(ResourceId id) { return idSlot(id) == kRootPackSlot; }

enum ResourceType : uint32_t {
  RESTYPE_INVALID = 0,
  INSTANCE_GAME = 1,
  INSTANCE_PHYSICS = 2,
  INSTANCE_RENDER = 3,
  RESOURCE_FORCEFX = 4,
  RESOURCE_MESH = 5,
  RESOURCE_SOUND = 6,
  RESOURCE_TEXTURE = 7,
  RESTYPE_GAME = 8,
  RESTYPE_PHYSICS_BODY = 9,
  RESTYPE_PHYSICS_CONSTRAINT = 10,
  RESTYPE_PHYSICS_PARTICLE = 11,
  RESTYPE_RENDER_CAMERA = 12,
  RESTYPE_RENDER_LIGHT = 13,
  RESTYPE_RENDER_OBJECT = 14,
  INSTANCE_RENDER_SPRITE = 15,
  INSTANCE_RENDER_TEXT = 16,
  INSTANCE_RENDER_HORIZON = 17,
  RESTYPE_MAX = 18,  // also the viewport node type
  RESTYPE_SOURCEFILE = 19,
  RESTYPE_ZONE = 20,
  RESTYPE_RENDERERLIST = 21,
};
constexpr uint32_t kTypeCount = 22;

// RIF_ node flags, bit 0 first.
constexpr uint32_t RIF_INSTANCE = 1u << 0;
constexpr uint32_t RIF_PARENTCOMPATIBLE = 1u << 1;
constexpr uint32_t RIF_EXTERNALDATA = 1u << 2;
constexpr uint32_t RIF_REGISTEREDBYPARENT = 1u << 3;
constexpr uint32_t RIF_WORLDTREEROOT = 1u << 4;
constexpr uint32_t RIF_OBJECT = 1u << 5;
constexpr uint32_t RIF_WORLDTREELEAF = 1u << 6;
constexpr uint32_t RIF_NOTMOVING = 1u << 7;
constexpr uint32_t RIF_UPDATEABLE = 1u << 8;
constexpr uint32_t RIF_UNREPRODUCABLE = 1u << 9;
constexpr uint32_t RIF_INSTANTUPDATE = 1u << 10;
constexpr uint32_t RIF_ISOCCLUDER = 1u << 11;
constexpr uint32_t RIF_OBJINSHADOWFRUSTUM = 1u << 12;
constexpr uint32_t RIF_OBJINSHADOWREADY = 1u << 13;
constexpr uint32_t RIF_REGISTEREDUPDATE = 1u << 14;
constexpr uint32_t RIF_SOUNDINFRUSTUM = 1u << 15;
constexpr uint32_t RIF_SOUNDREADY = 1u << 16;
constexpr uint32_t RIF_MANUALREG = 1u << 17;
constexpr uint32_t RIF_ADDEDTOMESH = 1u << 18;
constexpr uint32_t RIF_LOADRECURSIVE = 1u << 19;
constexpr uint32_t RIF_SKINNED = 1u << 20;
constexpr uint32_t RIF_NOCOLLISION = 1u << 21;
constexpr uint32_t RIF_INVISIBLE = 1u << 22;
constexpr uint32_t RIF_LIGHTINFRUSTUM = 1u << 23;
constexpr uint32_t RIF_LIGHTREADY = 1u << 24;
constexpr uint32_t RIF_IN_LOAD_QUEUE = 1u << 25;
constexpr uint32_t RIF_IN_UPDATE_QUEUE = 1u << 26;
constexpr uint32_t RIF_READY = 1u << 27;
constexpr uint32_t RIF_UPDATECOLLISION = 1u << 28;
constexpr uint32_t RIF_UPDATEWTN = 1u << 29;
constexpr uint32_t RIF_INFRUSTUM = 1u << 30;
constexpr uint32_t RIF_DELETE = 1u << 31;

// The names of the flag bits, bit 0 first.
extern const char* const kFlagNames[32];

// The type's name for debug text; types 19 to 21 have names of this engine's own.
const char* typeName(uint32_t type);

// Whether registerNode makes a node of this type (0, 4, 11 and 15 to 17 have no class).
bool typeRegistrable(uint32_t type);
// Types 1, 2, 3, 15, 16 and 17 take part in the world tree.
bool typeWorldTree(uint32_t type);
// 2 for game instances, 3 for meshes, sounds and textures, else 0. Non-zero: the
// type's loaded nodes are ranked by last use and unloaded under the budgets. Inline:
// every lock asks.
inline uint32_t typeCacheClass(uint32_t type) {
  if (type == INSTANCE_GAME) return 2;
  if (type >= RESOURCE_MESH && type <= RESOURCE_TEXTURE) return 3;
  return 0;
}
float typeLoadPriority(uint32_t type);
uint32_t typeDefaultFlags(uint32_t type);
// The instance types 1 to 3 have bounds and a world-tree handle.
constexpr bool typeBounded(uint32_t type) { return type >= INSTANCE_GAME && type <= INSTANCE_RENDER; }

}  // namespace res
