#pragma once
#include <cstdint>

#include "game/checked_handles.h"

class part;
struct PartInstance;
struct PartSlot;
struct SlotDef;
struct WingDef;
namespace res {
class ResourceNode;
}

// A part object with its type.
struct PartObject {
  part* type = nullptr;
  PartInstance* instance = nullptr;
  explicit operator bool() const { return type && instance; }
};
// The part kind's view of a game object; empty for other objects.
PartObject partObject(res::ResourceNode* node);
// The part this one hangs on; none at the root.
PartObject parentOf(const PartInstance& instance);

// The records that "add_mslot %d %d", "add_part %d" and "add_wing %d %d" name travel as checked handles, one table per
// record type.
CheckedHandles<PartInstance>& partInstanceHandles();
CheckedHandles<PartSlot>& partSlotHandles();
CheckedHandles<SlotDef>& slotDefHandles();
CheckedHandles<WingDef>& wingDefHandles();

// Sends "add_mslot" (or the command given, "rem_mslot") as event 16 to the vehicle for
// every slot with a moving-slot id.
void announceMovingSlots(part& type, PartInstance& instance, const char* command = "add_mslot");
// The wheel index of a mount slot type: (type - 101) mod 10 for 101 to 400, else -1.
int32_t wheelIndexOfSlotType(int32_t slotType);
// The instance's slot handles stop resolving.
void withdrawMovingSlots(PartInstance& instance);
// The two records of an "add_mslot" text; false, both null, when either handle does
// not resolve.
bool resolveMovingSlot(const char* text, PartSlot*& slot, SlotDef*& def);
