#include "game/object_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(RecordPools, AFullPoolGrowsByABlockAndAFreedRecordIsReusedFirst) {
  BlockPool& timers = TimerRecordPool::instance();
  const size_t notifications = NotificationRecordPool::instance().inUse();
  const size_t links = ObjectLinkPool::instance().inUse();
  const res::ResRef none;
  std::vector<std::unique_ptr<TimerRecord>> live;
  auto add = [&] {
    live.push_back(std::make_unique<TimerRecord>(none, 1.0f, 0.0f, TimerRecord::kScriptTimer, 0, nullptr));
  };
  add();
  while (timers.inUse() < timers.capacity()) add();
  const size_t full = timers.capacity();
  add();
  EXPECT_EQ(timers.capacity(), full + BlockPool::kBlockRecords) << "one more block";
  void* freed = live[live.size() / 2].get();
  live[live.size() / 2].reset();
  add();
  EXPECT_EQ(static_cast<void*>(live.back().get()), freed);
  EXPECT_EQ(timers.capacity(), full + BlockPool::kBlockRecords) << "no block for a reused record";
  EXPECT_EQ(NotificationRecordPool::instance().inUse(), notifications) << "each kind has a pool of its own";
  EXPECT_EQ(ObjectLinkPool::instance().inUse(), links);
}

}  // namespace
