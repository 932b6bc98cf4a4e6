/*
 * Answers a script's GameRef.getInfo by looking up the kind in a table of rows and calling the
 * native getInfo with the sort of argument that the row names. One shared table holds the rows;
 * the constructor fills in the first ones, and setRow and eraseRow change them later. The row is
 * looked up on each ask, so a change counts from the next one.
 */
#include "game/info_kinds.h"

#include <cstddef>

#include "game/game_ref.h"
#include "platform/messages.h"

namespace {

constexpr InfoKindRow kOutHandle{InfoArgument::outHandle, InfoAnswer::targetId, true};
constexpr InfoKindRow kOutVector{InfoArgument::outVector, InfoAnswer::kindAnswer, true};
constexpr InfoKindRow kOutRecord{InfoArgument::outRecord, InfoAnswer::kindAnswer, true};
constexpr InfoKindRow kNoArgument{InfoArgument::none, InfoAnswer::kindAnswer, true};

}  // namespace

InfoKindTable::InfoKindTable()
    : rows_{
          {1, kOutHandle},    // the object's physics instance
          {2, kOutVector},    // position
          {3, kOutVector},    // linear velocity
          {8, kNoArgument},   // wants the control pass
          {9, kNoArgument},   // wants the drive pass
          {24, kOutHandle},   // the owner object
          {27, kOutRecord},
          {28, kNoArgument},  // wants the animate pass
          {67, kOutRecord},
          // The fog record a ground keeps; scripts set it through GroundRef.setFog.
          {74, {InfoArgument::inRecord, InfoAnswer::kindAnswer, false}},
      } {}

InfoKindTable& InfoKindTable::instance() {
  static InfoKindTable table;
  return table;
}

// Replaces a row that is already there; a plain insert would keep the old one.
void InfoKindTable::setRow(int32_t kind, InfoKindRow row) { rows_.insert_or_assign(kind, row); }

void InfoKindTable::eraseRow(int32_t kind) { rows_.erase(kind); }

const InfoKindRow* InfoKindTable::row(int32_t kind) const {
  auto it = rows_.find(kind);
  // The pointer leads into the map. Adding other kinds leaves it valid, but erasing this kind does
  // not.
  return it == rows_.end() ? nullptr : &it->second;
}

uint32_t InfoKindTable::askForScript(const res::ResRef& object, int32_t kind, int32_t argument) {
  const InfoKindRow* r = row(kind);
  // A kind that reads a record is refused even if its row admits scripts, since a script has no
  // record to give.
  if (!r || !r->scripts || r->argument == InfoArgument::inRecord) {
    // insert reports true only the first time, which limits the warning to one for each kind.
    if (warned_.insert(kind).second) RLWarning("GameRef.getInfo: info kind %d is not for scripts", int(kind));
    return 0;
  }
  switch (r->argument) {
    case InfoArgument::integer:
      // The int travels in the pointer's own bits; the kind must not read through it.
      return GameRef::getInfo(object, kind, reinterpret_cast<void*>(intptr_t(argument)));
    case InfoArgument::outHandle: {
      res::ResRef filled;
      uint32_t answer = GameRef::getInfo(object, kind, &filled);
      if (r->answer == InfoAnswer::kindAnswer) return answer;
      return filled.target() ? filled.target()->id() : 0;
    }
    case InfoArgument::outVector:
    case InfoArgument::outRecord: {
      // Zeroed and gone on return: what the kind writes here is dropped, and the script gets just
      // the int answer. A kind that writes more than kScratchBytes would overrun it.
      alignas(std::max_align_t) std::byte scratch[kScratchBytes] = {};
      return GameRef::getInfo(object, kind, scratch);
    }
    default:
      return GameRef::getInfo(object, kind, nullptr);
  }
}
