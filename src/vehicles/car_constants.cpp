/*
 * Expands the car command list into a null-ended name array and fills the lookup table from it in
 * list order, which ties ids to positions.
 */
#include "vehicles/car_constants.h"

#include "platform/sorted_string_table.h"

#define CRVN_CAR_COMMAND_NAME(name, operation) name,
const char* const kCarCommandNameList[] = {CRVN_CAR_COMMANDS(CRVN_CAR_COMMAND_NAME) nullptr};
#undef CRVN_CAR_COMMAND_NAME

SortedStringTable& carCommandNames() {
  // Built at the first call, so it exists whenever it is asked for.
  static SortedStringTable table;
  return table;
}

SortedStringTable& partCommandNames() {
  static SortedStringTable table;
  return table;
}

void fillCommandNames(SortedStringTable& table, const char* const* names) {
  if (!names[0] || table.find(names[0], false) >= 0) return;
  for (; *names; ++names) table.add(*names, false);
}

void InitCarConstants() { fillCommandNames(carCommandNames(), kCarCommandNameList); }
