/*
 * Answers the events and info queries sent to a part. handleEvent turns the raw argument into a
 * contact, a text or a timer number and passes it on; for a text, command looks up the first word
 * and runs the matching action. Objects are named in texts by numeric id, which nodeById resolves,
 * and the parent for an install or a removal travels in pendingParent, so that has to be set
 * first. A part on a vehicle passes contacts and big decals to the vehicle. getInfo answers
 * queries by number, partly through out.
 */
#include <cstring>

#include "game/body_state.h"
#include "game/game_nodes.h"
#include "game/game_ref.h"
#include "game/game_world.h"
#include "game/pair_records.h"
#include "game/script_calls.h"
#include "physics/node_pair_link.h"
#include "physics/physics_node.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "platform/messages.h"
#include "platform/scan.h"
#include "platform/sorted_string_table.h"
#include "render/scene/gfx_engine.h"
#include "resources/resource_engine.h"
#include "vehicles/car_constants.h"
#include "vehicles/part_definition.h"
#include "vehicles/part_slots.h"
#include "vehicles/part_type.h"
#include "vehicles/vehicle_constants.h"
#include "vehicles/vehicle_helpers.h"
#include "vehicles/vehicle_instances.h"

namespace {

// command switches on the index that the name lookup returns, so the order here must match
// kPartCommandNameList: install is 0 and filter 13. A new command needs its place in both.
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
constexpr uint32_t kContactEvent = 0x1;
constexpr uint32_t kDamageEvent = 0x4;
constexpr intptr_t kLooseTimer = 3;
constexpr uint32_t kLooseTimerMask = 0x80000080u;
constexpr float kLooseRetry = 10.0f;
constexpr float kContactStrengthScale = 0.0001f;

// The number after the command word; 0 when there is none.
int32_t firstNumber(const char* text) {
  int32_t number = 0;
  RLScan(text, "%*s %d", &number);
  return number;
}

}  // namespace

const char* const kPartCommandNameList[] = {"install", "remove", "cancel",     "repair",      "flap_toggle",
                                            "texture", "mesh",   "bigdecal",   "decal",       "paint",
                                            "colorscheme", "add_part", "rem_part", "filter", nullptr};

// The kind decides what the argument is: a contact pointer, a text or a timer number. Damage and
// command events without a text are answered with 0, while a contact may be null.
int32_t part::handleEvent(GameTypeInstance* instance, const res::ResRef*, uint32_t kind, intptr_t argument) {
  auto* p = static_cast<PartInstance*>(instance);
  switch (kind) {
    case kContactEvent: return contactEvent(*p, reinterpret_cast<NodePairLink*>(argument));
    case kDamageEvent: return argument ? damageEvent(*p, reinterpret_cast<const char*>(argument)) : 0;
    case kCommandEvent: return argument ? command(*p, reinterpret_cast<const char*>(argument)) : 0;
    case kTimerEvent: return argument == kLooseTimer ? looseTimer(*p) : 0;
    default: return 0;
  }
}

int32_t part::contactEvent(PartInstance& p, NodePairLink* contact) {
  // A part whose vehicle is the part itself stands alone and skips the vehicle. Otherwise the
  // vehicle hears of the contact first, and its answer is returned unless the part has a body of
  // its own.
  if (p.vehicle && p.vehicle.target() != p.object.target()) {
    const int32_t answer =
        GameWorld::instance().sendEvent(p.vehicle, &p.object, kContactEvent, reinterpret_cast<intptr_t>(contact));
    // A part merged into the vehicle's body leaves the contact to the vehicle.
    PhysicsNode* node = physicsNodeOf(p.physicsRoot ? p.physicsRoot : p.bodyInstance);
    PhysicsNode* top = node ? node->bodyOwner() : nullptr;
    // A part that owns its top body goes on and takes the damage itself, besides what the vehicle
    // did.
    if (!top || top->owner.target() != p.object.target()) return answer;
  }
  // The scale brings the contact's strength to that of damage: 5000 becomes 0.5.
  if (contact) collisionDamage(&p, contact, contact->strength * kContactStrengthScale, -1, -1);
  return 1;
}

// The text holds a strength and a contact handle, and may give an index after its second comma.
// With fewer commas the index stays -1.
int32_t part::damageEvent(PartInstance& p, const char* text) {
  float strength = 0;
  uint32_t handle = 0;
  int32_t index = -1;
  NodePairLink* contact = nullptr;
  if (scanPairValue(text, &strength, &handle)) {
    contact = GameWorld::instance().pairRecords().find(handle);
    // The contact may have ended since the text was written. The damage still counts then, without
    // a contact; a handle of 0 names none and gives no warning.
    if (!contact && handle) RLWarning("part: damage names no live contact (%x)", handle);
  }
  const char* comma = std::strchr(text, ',');
  if (comma) comma = std::strchr(comma + 1, ',');
  if (comma) RLScan(comma + 1, "%d", &index);
  collisionDamage(&p, contact, strength, index, -1);
  return 1;
}

// Removes a part that is still loose once its required detail is at or below the engine's
// threshold; otherwise the timer is set again for 10 s later. A part installed in the meantime
// stays, and its timer is not renewed.
int32_t part::looseTimer(PartInstance& p) {
  if (p.installState != kPartLoose) return 1;
  res::ResourceNode* node = p.object.target();
  if (node && node->reqDetail <= GfxEngine::instance().detailThreshold) {
    GameWorld::instance().destroyObject(p.object);
  } else {
    GameRef::addTimer(p.object, PhysicsWorld::instance().simulationTime() + kLooseRetry, kLooseTimerMask,
                      int32_t(kLooseTimer));
  }
  return 1;
}

int32_t part::command(PartInstance& p, const char* text) {
  // The scan width of 63 leaves one byte for the terminator.
  char word[64] = {};
  RLScan(text, "%63s", word);
  switch (partCommandNames().find(word, false)) {
    case kInstall: installCommand(p, text); return 1;
    case kRemove:
      // part_remove takes no parent argument, so the parent is stored on the part before the call.
      p.pendingParent.setNode(nodeById(firstNumber(text), res::INSTANCE_GAME));
      part_remove(p);
      return 1;
    case kRepair: repair(p, firstNumber(text) == 1); return 1;
    // These words are known but need no action here; the 1 sets them apart from an unknown word,
    // which gives 0.
    case kCancel:
    case kFlapToggle:
    case kDecal:
    case kFilter: return 1;
    case kBigDecal:
      if (p.vehicle && p.vehicle.target() != p.object.target()) {
        GameWorld::instance().sendEvent(p.vehicle, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(text));
      } else {
        // Skips the letters "big", so "bigdecal 5" is passed on as "decal 5".
        decalToAll(p, text + 3);
      }
      return 1;
    case kColorScheme:
      p.colourIndex = firstNumber(text);
      recolour(p);
      return 1;
    case kTexture: {
      res::ResRef texture;
      texture.setNode(nodeById(firstNumber(text), res::RESOURCE_TEXTURE));
      // An id that names no texture changes nothing, and neither does a part type without a
      // default texture.
      if (defaultTexture && texture) setTexture(p, texture);
      return 1;
    }
    case kMesh: {
      res::ResRef mesh;
      mesh.setNode(nodeById(firstNumber(text), res::RESOURCE_MESH));
      if (p.meshCount > 0 && mesh) setMesh(p, mesh, 0);
      return 1;
    }
    case kPaint:
      if (p.texture) ownTexture(p);
      return 1;
    case kAddPart: addPart(p, firstNumber(text)); return 1;
    case kRemPart: remPart(p, firstNumber(text)); return 1;
    default: return 0;
  }
}

// n[1] is the parent's id, n[2] the part's own slot, n[3] the target's id and n[4] the target's
// slot. Numbers absent from the text stay 0, so "install 0 <vehicle>" leaves n[3] at 0 and starts
// the search.
void part::installCommand(PartInstance& p, const char* text) {
  int32_t n[5] = {};
  float f[3] = {};
  RLScan(text, "%*s %d %d %d %d %d %f %f %f", &n[0], &n[1], &n[2], &n[3], &n[4], &f[0], &f[1], &f[2]);
  // Stored before the search below, which is given no vehicle of its own.
  p.pendingParent.setNode(nodeById(n[1], res::INSTANCE_GAME));
  res::ResRef target;
  target.setNode(nodeById(n[3]));
  int32_t ownSlot = n[2], targetSlot = n[4];
  // Without a target ("install 0 <vehicle>" of the stock parts) the part looks for a
  // free slot on the vehicle; finding none, it stays loose.
  if (n[3] == 0 && (ownSlot = findInstallSlot(p, n[2], target, targetSlot, nullptr)) == 0) return;
  // Joining a part to itself is fatal and is checked before either slot is changed.
  if (target && target.target() == p.object.target())
    RLFatal("part_install to itself! (slot %d->%d)", ownSlot, targetSlot);
  // The joint mode is cleared at both ends before the parts are joined. The target's slot is
  // looked up through the target's own type, which may differ from this one.
  if (PartSlot* own = findSlot(p, ownSlot)) own->jointMode = 0;
  PartObject other = partObject(target.target());
  if (!other) RLFatal("part_install: invalid target part (slot %d->%d)", ownSlot, targetSlot);
  if (PartSlot* theirs = other.type->findSlot(*other.instance, targetSlot)) theirs->jointMode = 0;
  part_install(p, ownSlot, target, targetSlot);
}

// Puts the slots and the type's meshes back and drops empty render instances. Wear and integrity
// are reset just for a full repair, which the command asks for with the number 1.
void part::repair(PartInstance& p, bool full) {
  reseatSlots(p);
  // Bounded by both counts, as the type and the instance may hold different numbers of meshes.
  for (int32_t i = 0; i < meshEntryCount && i < p.meshCount; ++i)
    if (meshes[i].mesh && p.meshes[i].target() != meshes[i].mesh.target()) setMesh(p, meshes[i].mesh, i);
  bool dropped = false;
  // Goes downwards, so that dropping entry i leaves the indexes still to be visited as they are.
  for (int32_t i = p.renderCount - 1; i >= 0; --i) {
    if (p.renderInstances[i]) continue;
    dropRenderInstance(p, i);
    dropped = true;
  }
  // Selects the same level of detail again, because the set of render instances has changed.
  if (dropped) selectLodByIndex(p, p.lodIndex);
  if (!full) return;
  p.wear = 0;
  p.integrity = 1.0f;
}

void part::addPart(PartInstance& p, int32_t id) {
  res::ResourceNode* object = nodeById(id, res::INSTANCE_GAME);
  if (!object) return;
  // The list entry is allocated here and deleted by remPart. An object added twice gets two
  // entries, and remPart takes out one at a time.
  auto* entry = new AddedPart;
  entry->object.setNode(object);
  p.addedParts.pushBack(entry);
  tellScript(p, "addpart", entry->object);
}

void part::remPart(PartInstance& p, int32_t id) {
  res::ResRef object;
  object.setNode(nodeById(id, res::INSTANCE_GAME));
  for (IntrusiveListNode* at = p.addedParts.first(); at; at = p.addedParts.next(at)) {
    auto* entry = static_cast<AddedPart*>(at);
    if (entry->object.target() != object.target()) continue;
    delete entry;
    // The entry that at points to has just been deleted, so the loop cannot step on from it.
    break;
  }
  // The scripts' buck entries of the part go with it.
  if (auto* c = dynamic_cast<CarInstance*>(&p); c && object.target())
    std::erase_if(c->buckEntries, [&](const BuckEntry& e) { return e.part == object.target()->id(); });
  // Reached even when no entry matched, so the script is told of the request either way.
  tellScript(p, "rempart", object);
}

// Does nothing for a part without a script object or while no machine runs. The method must take
// one GameRef and return nothing, as the signature says; kVMArgEnd closes the variable argument
// list.
void part::tellScript(PartInstance& p, const char* method, const res::ResRef& object) {
  GameObjectPart* own = gameObjectPart(p.object.target());
  script::JavaMachine* machine = GameWorld::instance().machine();
  if (!own || !own->scriptObject || !machine) return;
  callScriptMethod(own->scriptObject, method, "(Ljava.util.resource.GameRef;)V", 0, kVMArgObject,
                   GameRef::getScriptObject(*machine, object), kVMArgEnd);
}

// Sent as events, so each receiver handles the decal by its own type. The word is now "decal",
// which this type's command does not spread further.
void part::decalToAll(PartInstance& p, const char* decal) {
  GameWorld& world = GameWorld::instance();
  world.sendEvent(p.object, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(decal));
  for (IntrusiveListNode* at = p.addedParts.first(); at; at = p.addedParts.next(at))
    world.sendEvent(static_cast<AddedPart*>(at)->object, &p.object, kCommandEvent, reinterpret_cast<intptr_t>(decal));
}

uint32_t part::getInfo(GameTypeInstance* instance, int32_t kind, void* out) {
  if (loadCount == 0) loadType();
  // Without an instance the question is to the type, which can tell its category and nothing else.
  if (!instance) return kind == kInfoCategory ? kCategoryPart : 0;
  auto* p = static_cast<PartInstance*>(instance);
  switch (kind) {
    case 1: return answerNode((p->physicsRoot ? p->physicsRoot : p->bodyInstance).target(), out);
    case 6: return answerNode(owner.target(), out);
    case kInfoCategory: return kCategoryPart;
    case 11: return surfaceInfo(*p, static_cast<float*>(out));
    // A percentage with the fraction cut off: 0.557 gives 55.
    case 15: return uint32_t(int32_t(p->integrity * 100));
    case 23: return answerNode(p->renderCount > 0 ? p->renderInstances[0].target() : nullptr, out);
    case kInfoFreeSlots: return uint32_t(p->slotCount - p->joinedSlots);
    case 40:
    case 58: return slotPairInfo(*p, kind, static_cast<const char*>(out));
    case 41: return uint32_t(firstChildId(*p));
    case 43: return answerNode(p->vehicle.target(), out);
    case kInfoSlotBody: return slotBodyInfo(*p, static_cast<SlotQuery*>(out));
    case 49: return out ? nextAddedPart(*p, *static_cast<res::ResRef*>(out)) : 0;
    case 55: return uint32_t(category);
    // Sets the colour when out is given and reads it in either case; the answer is the index after
    // the change.
    case 60:
      if (out) {
        p->colourIndex = *static_cast<int32_t*>(out);
        recolour(*p);
      }
      return uint32_t(p->colourIndex);
    case 63: return uint32_t(p->ownerId);
    case 71:
    case 72: return installSearchInfo(*p, kind, static_cast<const char*>(out));
    case 73: return uint32_t(p->installState);
    case 75: {
      const res::ResourceNode* node = p->object.target();
      // Just a part created at run time that belongs to no other vehicle registers for the replay;
      // others answer 0.
      const bool loneDynamic = node && node->id() >= kFirstDynamicId && p->vehicle.target() == node;
      return loneDynamic ? uint32_t(replayRegister(p)) : 0;
    }
    default: return 0;
  }
}

uint32_t part::surfaceInfo(PartInstance& p, float* out) {
  const PhysicsNode* body = physicsNodeOf(p.bodyInstance);
  const ShapeRecord* shape = body && body->type.type ? body->type.type->shape() : nullptr;
  if (!shape) return uint32_t(p.slotCount - p.joinedSlots);
  if (out) *out = shape->forceLimit;
  // The 1 added keeps a limit of 0 apart from the answer 0: 0.5 gives 51. The exact limit goes
  // through out.
  return uint32_t(1 + int32_t(100 * shape->forceLimit));
}

// The text gives a node's id and a slot. Kind 40 looks for a free slot on this part near that one;
// the other kind looks on the named node, for a slot that pairs with the given one or, with slot
// 0, for a pairable slot in general.
uint32_t part::slotPairInfo(PartInstance& p, int32_t kind, const char* text) {
  int32_t typeId = 0, slotId = 0;
  RLScan(text ? text : "", "%d %d", &typeId, &slotId);
  res::ResRef node;
  node.setNode(nodeById(typeId));
  if (kind == 40) return uint32_t(nearestFreeSlot(p, node, slotId, nullptr));
  return uint32_t(slotId != 0 ? firstPairableSlot(node, slotId) : pairableSlotOf(node));
}

uint32_t part::installSearchInfo(PartInstance& p, int32_t kind, const char* text) {
  int32_t pending = 0, slotHint = 0, targetId = 0, slot = 0;
  Vec3 point{};
  // The scan returns how many values it read. The point is used when all seven are there; a text
  // with just the four ids searches without one.
  const int read = RLScan(text ? text : "", "%d %d %d %d %f %f %f", &pending, &slotHint, &targetId, &slot, &point.x,
                          &point.y, &point.z);
  // The query changes the part: the pending parent stays set after the answer.
  p.pendingParent.setNode(nodeById(pending, res::INSTANCE_GAME));
  res::ResRef target;
  target.setNode(nodeById(targetId));
  if (kind == 71) {
    constexpr int kWithPoint = 7;
    if (!findInstallSlot(p, slotHint, target, slot, read == kWithPoint ? &point : nullptr)) return 0;
  } else if (!findInstallTarget(p, target, slot)) {
    return 0;
  }
  return target ? target.target()->id() : 0;
}

// at is both the cursor and the answer. Empty, it asks for the first entry; otherwise the entry
// after it is given, and nothing when it was the last or is not in the list.
uint32_t part::nextAddedPart(PartInstance& p, res::ResRef& at) {
  IntrusiveListNode* entry = p.addedParts.first();
  if (at) {
    while (entry && static_cast<AddedPart*>(entry)->object.target() != at.target()) entry = p.addedParts.next(entry);
    if (entry) entry = p.addedParts.next(entry);
  }
  return answerNode(entry ? static_cast<AddedPart*>(entry)->object.target() : nullptr, &at);
}

// A null query is answered with 0, but a slot the part does not have is fatal. The body is both
// stored in the query and returned.
uint32_t part::slotBodyInfo(PartInstance& p, SlotQuery* query) {
  if (!query) return 0;
  const PartSlot* slot = findSlot(p, query->slotId);
  if (!slot) RLFatal("Missing slot %d", query->slotId);
  query->body.setNode(slot->body.target());
  return answerNode(slot->body.target(), nullptr);
}
