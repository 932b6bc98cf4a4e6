/*
 * Checks counting and n-th lookup over a fixed five-entry table, where key 3 sits at indexes 0, 2
 * and 4, and over an empty one.
 */
#include "platform/key_table.h"

#include <gtest/gtest.h>

namespace {

int entryValues[5];
const KeyTable::Entry kEntries[] = {{3, &entryValues[0]}, {7, &entryValues[1]}, {3, &entryValues[2]},
                                    {9, &entryValues[3]}, {3, &entryValues[4]}};
const KeyTable kTable{5, kEntries};

TEST(KeyTableTest, FindNthCountsAmongTheKeysEntriesInArrayOrder) {
  EXPECT_EQ(KeyTable::countKey(kTable, 3), 3);
  EXPECT_EQ(KeyTable::findNth(kTable, 3, 0), &entryValues[0]);
  EXPECT_EQ(KeyTable::findNth(kTable, 3, 2), &entryValues[4]);
  // Positions run from 0 to 2 here, so the count itself is the first one that finds nothing.
  EXPECT_EQ(KeyTable::findNth(kTable, 3, KeyTable::countKey(kTable, 3)), nullptr);
  EXPECT_EQ(KeyTable::findNth(kTable, 7, 0), &entryValues[1]);
  EXPECT_EQ(KeyTable::countKey(KeyTable{}, 3), 0) << "an empty table";
  EXPECT_EQ(KeyTable::findNth(KeyTable{}, 3, 0), nullptr);
}

}  // namespace
