#pragma once
#include <cstdint>

#include "game/checked_handles.h"

class part;
struct PartInstance;
struct PartSlot;
struct SlotDef;

// The records that "add_mslot %d %d" names travel as checked handles, one table per
// record type.
CheckedHandles<PartSlot>& partSlotHandles();
CheckedHandles<SlotDef>& slotDefHandles();

// Sends "add_mslot" (event 16) to the vehicle for every slot with a moving-slot id.
void announceMovingSlots(part& type, PartInstance& instance);
// The instance's slot handles stop resolving.
void withdrawMovingSlots(PartInstance& instance);
// The two records of an "add_mslot" text; false, both null, when either handle does
// not resolve.
bool resolveMovingSlot(const char* text, PartSlot*& slot, SlotDef*& def);
