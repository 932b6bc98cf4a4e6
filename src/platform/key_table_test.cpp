#include "platform/key_table.h"

#include <gtest/gtest.h>

namespace {

int values[5];
const KeyTable::Entry kEntries[] = {{3, &values[0]}, {7, &values[1]}, {3, &values[2]}, {9, &values[3]}, {3, &values[4]}};
const KeyTable kTable{5, kEntries};

TEST(KeyTableTest, FindNthCountsAmongTheKeysEntriesInArrayOrder) {
  EXPECT_EQ(KeyTable::countKey(kTable, 3), 3);
  EXPECT_EQ(KeyTable::findNth(kTable, 3, 0), &values[0]);
  EXPECT_EQ(KeyTable::findNth(kTable, 3, 2), &values[4]);
  EXPECT_EQ(KeyTable::findNth(kTable, 3, KeyTable::countKey(kTable, 3)), nullptr);
  EXPECT_EQ(KeyTable::findNth(kTable, 7, 0), &values[1]);
  EXPECT_EQ(KeyTable::countKey(KeyTable{}, 3), 0) << "an empty table";
  EXPECT_EQ(KeyTable::findNth(KeyTable{}, 3, 0), nullptr);
}

}  // namespace
