// The natives of java.game.parts.SfxTable: one sound table of a car's parameter record,
// reached by its checked handle.
#include "platform/messages.h"
#include "resources/resource_types.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "script/natives/bindings.h"
#include "vehicles/car_record_handles.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_records.h"

using script::CallInfo;
using script::Ref;
using script::vmBitsFloat;

namespace {

// Fetches the arguments, the object itself first, and then resolves its handle to the table. The
// result can be null, and the callers have to cope with that.
template <class... Words>
SfxTable* tableCall(CallInfo* call, Words*... words) {
  Ref self = 0;
  call->getArgs(&self, words...);
  return sfxTableHandles().find(recordHandleOf(call, self, kNativeSfxTable));
}

uint32_t getItems(CallInfo* call) {
  const SfxTable* t = tableCall(call);
  return t ? uint32_t(t->count) : 0;
}

uint32_t clear(CallInfo* call) {
  SfxTable* t = tableCall(call);
  if (!t) return 0;
  // Goes over the whole array rather than the first count entries, so no slot keeps a sound
  // reference. The numbers may stay, since fill overwrites them when a slot is used again.
  for (EngineSoundEntry& item : t->entries) item.sound.release();
  t->count = 0;
  return 0;
}

// The sound node of the argument; a warning and null for anything else.
res::ResourceNode* soundOf(CallInfo* call, Ref sound) {
  auto* handle = sound ? script::nativeOf<res::ResRef>(call, sound, script::kNativeResRef) : nullptr;
  res::ResourceNode* node = handle ? handle->target() : nullptr;
  if (node && node->type() == res::RESOURCE_SOUND) return node;
  // The id reads 0 when there was no node at all, and is the node's own when the node is of
  // another type.
  RLWarning("Invalid SFXtable item ignored: %08x", node ? unsigned(node->id()) : 0u);
  return nullptr;
}

// The next item of the table; null when the table is full.
EngineSoundEntry* append(SfxTable* t, res::ResourceNode* sound) {
  // The null test for the table sits here, so both addItem natives can pass on the result of
  // tableCall unchecked.
  if (!t || t->count >= kMaxSfxEntries) return nullptr;
  // The slot counts as used from here on, so the caller must fill in its numbers straight away.
  EngineSoundEntry& item = t->entries[t->count++];
  item.sound.setNode(sound);
  return &item;
}

void fill(EngineSoundEntry& item, float low, float high, float volumeLow, float volumeHigh, float pitchLow,
          float pitchHigh) {
  item.low = low;
  item.high = high;
  item.volumeLow = volumeLow;
  item.volumeHigh = volumeHigh;
  item.pitchLow = pitchLow;
  item.pitchHigh = pitchHigh;
}

// Pitches from a reference value: the bounds divided by it, which must be above 0.
uint32_t addItemByReference(CallInfo* call) {
  Ref sound = 0;
  uint32_t v[5] = {};
  SfxTable* t = tableCall(call, &sound, &v[0], &v[1], &v[2], &v[3], &v[4]);
  res::ResourceNode* node = soundOf(call, sound);
  // The floats arrive as raw 32-bit words: the reference value, the two bounds, then the two
  // volumes.
  const float r = vmBitsFloat(v[0]), low = vmBitsFloat(v[1]), high = vmBitsFloat(v[2]);
  if (!node) return 0;
  // The negated test refuses NaN together with zero and negative values, before a slot is taken
  // and before the divisions below.
  if (!(r > 0)) {
    RLWarning("Invalid SFXtable item ignored: reference value %f", double(r));
    return 0;
  }
  // A reference of 3000 with bounds 1500 and 6000 gives pitches 0.5 and 2, so the sound has pitch
  // 1 where the value equals the reference.
  if (EngineSoundEntry* item = append(t, node))
    fill(*item, low, high, vmBitsFloat(v[3]), vmBitsFloat(v[4]), low / r, high / r);
  return 0;
}

uint32_t addItem(CallInfo* call) {
  Ref sound = 0;
  uint32_t v[6] = {};
  SfxTable* t = tableCall(call, &sound, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  res::ResourceNode* node = soundOf(call, sound);
  // append runs only for a valid sound, so a refused item does not use up a slot.
  EngineSoundEntry* item = node ? append(t, node) : nullptr;
  if (item)
    fill(*item, vmBitsFloat(v[0]), vmBitsFloat(v[1]), vmBitsFloat(v[2]), vmBitsFloat(v[3]), vmBitsFloat(v[4]),
         vmBitsFloat(v[5]));
  return 0;
}

// The two addItem rows share a name and are told apart by signature: five floats select the form
// with a reference value, six the one with explicit pitches.
constexpr script::NativeRow kSfxTableRows[] = {
    {kSfxTableClass, "getItems", "()I", getItems},
    {kSfxTableClass, "clear", "()V", clear},
    {kSfxTableClass, "addItem", "(Ljava.util.resource.ResourceRef;FFFFF)V", addItemByReference},
    {kSfxTableClass, "addItem", "(Ljava.util.resource.ResourceRef;FFFFFF)V", addItem},
};

}  // namespace

void registerSfxTableRows(script::JavaMachine& machine) { script::registerRows(machine, kSfxTableRows); }
