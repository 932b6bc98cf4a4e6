#include "vehicles/car_constants.h"

#include "platform/sorted_string_table.h"

// The command handlers of the two kinds bring their names.
const char* const kCarCommandNameList[] = {nullptr};

SortedStringTable& carCommandNames() {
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
