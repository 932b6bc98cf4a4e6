#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "resources/resource_node.h"

// What scripts may ask of a game object's kind through GameRef.getInfo. A kind's
// argument is often an address (a handle, a vector or a record it fills or reads), so
// each kind has one row here: the engine passes its own zeroed scratch storage where
// the kind writes, a script int only to a kind whose argument is an int, and answers
// a handle's target's id where the kind fills a handle. No script int is ever used as
// an address and no address is ever answered. A kind that has no row, or whose row
// keeps scripts out, answers 0 with one warning per kind. The owners of the kinds add
// their rows.
enum class InfoArgument : uint8_t { none, integer, outHandle, outVector, outRecord, inRecord };
// The script gets the kind's own int answer, or the id of the filled handle's target.
enum class InfoAnswer : uint8_t { kindAnswer, targetId };

struct InfoKindRow {
  InfoArgument argument;
  InfoAnswer answer;
  bool scripts;
};

class InfoKindTable {
public:
  // The largest record an out-record kind may fill.
  static constexpr size_t kScratchBytes = 1024;

  static InfoKindTable& instance();
  void setRow(int32_t kind, InfoKindRow row);
  void eraseRow(int32_t kind);
  // Null without a row.
  const InfoKindRow* row(int32_t kind) const;
  // The script's ask of the object's native kind.
  uint32_t askForScript(const res::ResRef& object, int32_t kind, int32_t argument);

private:
  InfoKindTable();
  std::unordered_map<int32_t, InfoKindRow> rows_;
  std::unordered_set<int32_t> warned_;
};
