/*
 * Checks the numeric answers of the semaphore table and of RLLock, which takes its semaphore from
 * that table. Waits and posts answer 0 for success, -1 for a bad slot and -2 for a timeout or a
 * full count, while a lock answers -1 when taken and 0 when not. The table is global, so the
 * fixture resets it around each test.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/timer.h"

namespace {

class SemaphoreTableTest : public ::testing::Test {
protected:
  void SetUp() override { RLSemInit(); }
  void TearDown() override { RLSemInit(); }
};

TEST_F(SemaphoreTableTest, TableFillsAndAnswersMinusOne) {
  for (int i = 0; i < kSemaphoreCount; ++i) ASSERT_EQ(RLSemCreate(1, 1, 0), i);
  EXPECT_EQ(RLSemCreate(1, 1, 0), -1);
  // The table is full here, so the freed slot 10 is the sole one the next create can answer.
  EXPECT_EQ(RLSemDestroy(10), 0);
  EXPECT_EQ(RLSemCreate(1, 1, 0), 10);
}

TEST_F(SemaphoreTableTest, WaitPostAnswers) {
  int s = RLSemCreate(1, 2, 0);
  EXPECT_EQ(RLSemWait(s, 0), 0);
  EXPECT_EQ(RLSemWait(s, 0), -2);
  EXPECT_EQ(RLSemPost(s), 0);
  EXPECT_EQ(RLSemPost(s), 0);
  EXPECT_EQ(RLSemPost(s), -2);  // past the maximum
  EXPECT_EQ(RLSemWait(40, 0), -1);
  EXPECT_EQ(RLSemPost(-3), -1);
  EXPECT_EQ(RLSemCreate(2, 1, 0), -2);  // counts the system refuses
  EXPECT_EQ(RLSemCreate(0, 0, 0), -2);
  EXPECT_EQ(RLSemCreate(-1, 1, 5), -2);
}

TEST_F(SemaphoreTableTest, NamedSemaphore) {
  int s = RLSemCreate(0, 1, 77);
  ASSERT_GE(s, 0);
  EXPECT_EQ(RLSemWait(s, 0), -2);
  EXPECT_EQ(RLSemPost(s), 0);
  EXPECT_EQ(RLSemWait(s, 0), 0);
  RLSemDestroy(s);
}

TEST_F(SemaphoreTableTest, CloseAllClearsReadyFlag) {
  EXPECT_TRUE(RLSemReady());
  int s = RLSemCreate(1, 1, 0);
  RLSemCloseAll();
  EXPECT_FALSE(RLSemReady());
  EXPECT_EQ(RLSemWait(s, 0), -1);
}

TEST_F(SemaphoreTableTest, LockZeroTimeoutAndBlocking) {
  RLLock lock;
  ASSERT_TRUE(lock.valid());
  EXPECT_EQ(lock.lock(-1), -1);
  // Starts at 1, which neither lock result uses, so the 0 must come from the other thread.
  std::atomic<int> answer{1};
  std::thread other([&] { answer = lock.lock(0); });
  other.join();
  EXPECT_EQ(answer, 0);

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    lock.lock(-1);
    acquired = true;
    lock.unlock();
  });
  RLSleep(20);
  EXPECT_FALSE(acquired);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST_F(SemaphoreTableTest, LockWithoutSemaphoreNeverBlocks) {
  for (int i = 0; i < kSemaphoreCount; ++i) RLSemCreate(1, 1, 0);
  RLLock lock;
  EXPECT_FALSE(lock.valid());
  EXPECT_EQ(lock.lock(-1), 0);
  lock.unlock();
}

TEST_F(SemaphoreTableTest, CountingLock) {
  RLLock lock(0, 3, 0);
  EXPECT_EQ(lock.lock(0), 0);
  // The count starts at 0: two unlocks raise it to 2, so two locks succeed and the third fails.
  lock.unlock();
  lock.unlock();
  EXPECT_EQ(lock.lock(0), -1);
  EXPECT_EQ(lock.lock(0), -1);
  EXPECT_EQ(lock.lock(0), 0);
}

}  // namespace
