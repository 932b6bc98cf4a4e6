/*
 * Answers questions about node types and flags from constant data: names for debug text, which
 * types can be registered or belong to the world tree, and each type's load priority and starting
 * flags. The functions keep no state and do not depend on one another's results. A type number
 * past the table is accepted by each of them and gets the neutral answer: "?", false or 0.
 */
#include "resources/resource_types.h"

namespace res {

// Indexed by bit number, so the order must follow the RIF_ constants: entry 9 names
// RIF_UNREPRODUCABLE, which is 1u << 9.
const char* const kFlagNames[32] = {
    "RIF_INSTANCE",         "RIF_PARENTCOMPATIBLE", "RIF_EXTERNALDATA",     "RIF_REGISTEREDBYPARENT",
    "RIF_WORLDTREEROOT",    "RIF_OBJECT",           "RIF_WORLDTREELEAF",    "RIF_NOTMOVING",
    "RIF_UPDATEABLE",       "RIF_UNREPRODUCABLE",   "RIF_INSTANTUPDATE",    "RIF_ISOCCLUDER",
    "RIF_OBJINSHADOWFRUSTUM", "RIF_OBJINSHADOWREADY", "RIF_REGISTEREDUPDATE", "RIF_SOUNDINFRUSTUM",
    "RIF_SOUNDREADY",       "RIF_MANUALREG",        "RIF_ADDEDTOMESH",      "RIF_LOADRECURSIVE",
    "RIF_SKINNED",          "RIF_NOCOLLISION",      "RIF_INVISIBLE",        "RIF_LIGHTINFRUSTUM",
    "RIF_LIGHTREADY",       "RIF_IN_LOAD_QUEUE",    "RIF_IN_UPDATE_QUEUE",  "RIF_READY",
    "RIF_UPDATECOLLISION",  "RIF_UPDATEWTN",        "RIF_INFRUSTUM",        "RIF_DELETE",
};

namespace {

// Indexed by type number. A type added to kTypeCount without a name here would leave a null entry,
// which typeName() would hand out.
constexpr const char* kTypeNames[kTypeCount] = {
    "RESTYPE_INVALID",      "INSTANCE_GAME",          "INSTANCE_PHYSICS",
    "INSTANCE_RENDER",      "RESOURCE_FORCEFX",       "RESOURCE_MESH",
    "RESOURCE_SOUND",       "RESOURCE_TEXTURE",       "RESTYPE_GAME",
    "RESTYPE_PHYSICS_BODY", "RESTYPE_PHYSICS_CONSTRAINT", "RESTYPE_PHYSICS_PARTICLE",
    "RESTYPE_RENDER_CAMERA", "RESTYPE_RENDER_LIGHT",  "RESTYPE_RENDER_OBJECT",
    "INSTANCE_RENDER_SPRITE", "INSTANCE_RENDER_TEXT", "INSTANCE_RENDER_HORIZON",
    "RESTYPE_MAX",          "RESTYPE_SOURCEFILE",     "RESTYPE_ZONE",
    "RESTYPE_RENDERERLIST",
};

}  // namespace

const char* typeName(uint32_t type) { return type < kTypeCount ? kTypeNames[type] : "?"; }

bool typeRegistrable(uint32_t type) {
  switch (type) {
    case RESTYPE_INVALID:
    case RESOURCE_FORCEFX:
    case RESTYPE_PHYSICS_PARTICLE:
    case INSTANCE_RENDER_SPRITE:
    case INSTANCE_RENDER_TEXT:
    case INSTANCE_RENDER_HORIZON:
      return false;
    default:
      // Lets 18 (RESTYPE_MAX) through, since it doubles as a node type, and turns away 22 and
      // above.
      return type < kTypeCount;
  }
}

bool typeWorldTree(uint32_t type) {
  // Both ranges rely on consecutive enum values: 1 to 3 and 15 to 17.
  return typeBounded(type) || (type >= INSTANCE_RENDER_SPRITE && type <= INSTANCE_RENDER_HORIZON);
}

float typeLoadPriority(uint32_t type) {
  switch (type) {
    case RESTYPE_INVALID: return 1.0f;
    case INSTANCE_GAME: return 5.0f;
    case RESTYPE_GAME: return 2.0f;
    default: return 0.0f;
  }
}

uint32_t typeDefaultFlags(uint32_t type) {
  return (type == INSTANCE_PHYSICS || type == INSTANCE_RENDER || type == RESOURCE_MESH) ? RIF_UNREPRODUCABLE : 0;
}

}  // namespace res
