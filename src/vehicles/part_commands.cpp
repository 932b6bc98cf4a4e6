#include <cstring>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_world.h"
#include "physics/physics_node.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/sorted_string_table.h"
#include "resources/resource_engine.h"
#include "vehicles/car_constants.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_instances.h"

namespace {

enum PartCommand : int32_t {
  kInstall,
  kRemove,
  kCancel,
  kRepair,
  kFlapToggle,
  kTexture,
  kMesh,
  kBigDecal,
  kDecal,
  kPaint,
  kColorScheme,
  kAddPart,
  kRemPart,
  kFilter,
};

constexpr int32_t kCategoryPart = 9;

// A node by id; null for 0 or an id without a node.
res::ResourceNode* nodeById(int32_t id, uint32_t type = 0) {
  res::ResourceEngine* engine = res::ResourceEngine::current();
  return id && engine ? engine->findNode(res::ResourceId(id), type) : nullptr;
}

// The id of the node a handle designates, also written to the optional out-handle.
uint32_t answerNode(res::ResourceNode* node, void* out) {
  if (out) static_cast<res::ResRef*>(out)->setNode(node);
  return node ? node->id() : 0;
}

}  // namespace

const char* const kPartCommandNameList[] = {"install", "remove", "cancel",     "repair",      "flap_toggle",
                                            "texture", "mesh",   "bigdecal",   "decal",       "paint",
                                            "colorscheme", "add_part", "rem_part", "filter", nullptr};

int32_t part::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  auto* p = static_cast<PartInstance*>(instance);
  if (kind == kCommandEvent && argument) return command(*p, reinterpret_cast<const char*>(argument));
  return 0;
}

int32_t part::command(PartInstance& p, const char* text) {
  char word[64] = {};
  RLScan(text, "%63s", word);
  switch (partCommandNames().find(word, false)) {
    case kInstall: installCommand(p, text); return 1;
    case kRemove: {
      int32_t parent = 0;
      RLScan(text, "%*s %d", &parent);
      p.pendingParent.setNode(nodeById(parent, res::INSTANCE_GAME));
      part_remove(p);
      return 1;
    }
    case kRepair: {
      int32_t full = 0;
      RLScan(text, "%*s %d", &full);
      repair(p, full == 1);
      return 1;
    }
    case kCancel:
    case kFlapToggle:
    case kDecal:
    case kFilter: return 1;
    case kBigDecal:
      if (p.vehicle && p.vehicle.target() != p.object.target()) {
        GameWorld::instance().sendEvent(p.vehicle, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
      } else {
        decalToAll(p, text + 3);
      }
      return 1;
    case kColorScheme: {
      RLScan(text, "%*s %d", &p.colourIndex);
      recolour(p);
      return 1;
    }
    case kTexture:
    case kMesh:
    case kPaint:
    case kAddPart:
    case kRemPart: return 1;
    default: return 0;
  }
}

void part::installCommand(PartInstance& p, const char* text) {
  int32_t n[5] = {};
  float f[3] = {};
  RLScan(text, "%*s %d %d %d %d %d %f %f %f", &n[0], &n[1], &n[2], &n[3], &n[4], &f[0], &f[1], &f[2]);
  p.pendingParent.setNode(nodeById(n[1], res::INSTANCE_GAME));
  res::ResRef target;
  target.setNode(nodeById(n[3]));
  if (target && target.target() == p.object.target()) RLFatal("part_install to itself! (slot %d->%d)", n[2], n[4]);
  if (PartSlot* own = findSlot(p, n[2])) own->jointMode = 0;
  PartObject other = partObject(target.target());
  if (!other) RLFatal("part_install: invalid target part (slot %d->%d)", n[2], n[4]);
  if (PartSlot* theirs = other.type->findSlot(*other.instance, n[4])) theirs->jointMode = 0;
  part_install(p, n[2], target, n[4]);
}

void part::repair(PartInstance& p, bool full) {
  reseatSlots(p);
  for (int32_t i = 0; i < meshEntryCount && i < p.meshCount; ++i)
    if (meshes[i].mesh && p.meshes[i].target() != meshes[i].mesh.target()) setMesh(p, meshes[i].mesh, i);
  if (!full) return;
  p.wear = 0;
  p.integrity = 1.0f;
}

void part::decalToAll(PartInstance& p, const char* decal) {
  GameWorld& world = GameWorld::instance();
  world.sendEvent(p.object, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(decal));
  for (IntrusiveListNode* at = p.addedParts.first(); at; at = p.addedParts.next(at))
    world.sendEvent(static_cast<AddedPart*>(at)->object, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(decal));
}

uint32_t part::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  if (loadCount == 0) loadType();
  auto* p = static_cast<PartInstance*>(instance);
  switch (kind) {
    case 1: return answerNode((p->physicsRoot ? p->physicsRoot : p->bodyInstance).target(), out);
    case 6: return answerNode(owner.target(), out);
    case kInfoCategory: return kCategoryPart;
    case 15: return uint32_t(int32_t(p->integrity * 100));
    case 23: return answerNode(p->renderCount > 0 ? p->renderInstances[0].target() : nullptr, out);
    case 39: return uint32_t(p->slotCount - p->joinedSlots);
    case 41: return uint32_t(firstChildId(*p));
    case 43: return answerNode(p->vehicle.target(), out);
    case kInfoSlotBody: return slotBodyInfo(*p, static_cast<SlotQuery*>(out));
    case 55: return uint32_t(category);
    case 60:
      if (out) {
        p->colourIndex = *static_cast<int32_t*>(out);
        recolour(*p);
      }
      return uint32_t(p->colourIndex);
    case 63: return uint32_t(p->ownerId);
    case 73: return uint32_t(p->installState);
    default: return 0;
  }
}

uint32_t part::slotBodyInfo(PartInstance& p, SlotQuery* query) {
  if (!query) return 0;
  const PartSlot* slot = findSlot(p, query->slotId);
  if (!slot) RLFatal("Missing slot %d", query->slotId);
  query->body.setNode(slot->body.target());
  return answerNode(slot->body.target(), nullptr);
}
