/*
 * Exercises the asynchronous file loader with real reads from a temporary folder and checks the
 * status, buffer, size and bytes that reach the callback. Callbacks run record on the loader
 * thread, which appends to gResults under gMutex, while the test thread polls resultCount through
 * waitFor. Tests that need a fixed service order call block first, queue their requests, then set
 * blocker_.released, so the blocker's result comes first at gResults[0]. The loader is a shared
 * instance, so the fixture starts and stops it around each test.
 */
#include "platform/async_loader.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/os/file.h"
#include "platform/file.h"
#include "testsupport/test_support.h"

namespace {

struct Result {
  int tag;
  int status;
  void* buffer;
  int size;
  std::string bytes;
};

std::mutex gMutex;
std::vector<Result> gResults;

// An owner: its tag names it in the results; a gated owner holds its callback until
// released, so that the loader thread stays busy while the test queues.
struct Owner {
  int tag = 0;
  bool gated = false;
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
  int holdMs = 0;
};

// Sets entered before any waiting and takes gMutex only after it, so a test can see that the
// callback is running and still call resultCount while it is held.
void record(void* owner, int status, void* buffer, int size) {
  auto* o = static_cast<Owner*>(owner);
  o->entered = true;
  while (o->gated && !o->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(o->holdMs));
  std::lock_guard lock(gMutex);
  // The bytes are copied with an explicit length, which keeps embedded zeros and lets a later
  // request reuse the same caller buffer without changing this result.
  std::string bytes = buffer && size > 0 ? std::string(static_cast<char*>(buffer), size_t(size)) : "";
  gResults.push_back({o->tag, status, buffer, size, bytes});
}

template <typename Predicate>
bool waitFor(Predicate done) {
  // Gives up after 5000 sleeps of at least 1 ms, so a lost callback fails the test instead of
  // hanging it.
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

size_t resultCount() {
  std::lock_guard lock(gMutex);
  return gResults.size();
}

class AsyncLoaderTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
    gResults.clear();
    writeFile("ten.txt", "0123456789");
    loader().start();
    ASSERT_TRUE(loader().running());
  }
  void TearDown() override {
    // A test that stops early at a failed ASSERT may leave the blocker gated; its callback has to
    // return before the loader thread can end.
    blocker_.released = true;
    loader().stop();
    for (auto& r : gResults) {
      // A buffer the loader allocated belongs to whoever receives the callback and is released
      // with free. callerBuffer_ is a member array and must not be freed; a null buffer is
      // harmless.
      if (r.buffer != callerBuffer_) std::free(r.buffer);
    }
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
  static AsyncLoader& loader() { return AsyncLoader::instance(); }
  // Occupies the loader thread with a callback that waits for blocker_.released, so
  // that what is queued meanwhile is served by priority and slot alone.
  void block() {
    blocker_.tag = 99;
    blocker_.gated = true;
    ASSERT_GE(loader().queueFile("ten.txt", nullptr, 0, record, &blocker_, 100), 0);
    // Waiting for entered ensures the blocker is already being served, so it no longer competes
    // with requests queued afterwards. It keeps slot 0 until its callback returns.
    ASSERT_TRUE(waitFor([&] { return blocker_.entered.load(); }));
  }
  Owner blocker_;
  char callerBuffer_[16] = {};
};

TEST_F(AsyncLoaderTest, HighestPriorityFirstThenSlotOrder) {
  block();
  Owner low{1}, first{2}, second{3};
  // The answer is the slot taken: 1 is the lowest one free while the blocker holds 0.
  EXPECT_EQ(loader().queueFile("ten.txt", nullptr, 0, record, &low, 0), 1);
  EXPECT_EQ(loader().queueFile("ten.txt", nullptr, 0, record, &first, 5), 2);
  EXPECT_EQ(loader().queueFile("ten.txt", nullptr, 0, record, &second, 5), 3);
  blocker_.released = true;
  ASSERT_TRUE(waitFor([] { return resultCount() == 4; }));
  std::vector<int> order;
  for (auto& r : gResults) order.push_back(r.tag);
  // Both requests of priority 5 overtake the one of priority 0 that was queued before them, and
  // between equals the lower slot goes first.
  EXPECT_EQ(order, (std::vector<int>{99, 2, 3, 1}));
}

TEST_F(AsyncLoaderTest, WholeFilesIntoCallerAndNewBuffers) {
  block();
  Owner fits{1}, small{2}, fresh{3}, missing{4};
  ASSERT_GE(RLReadAsync("ten.txt", callerBuffer_, 16, record, &fits, 0), 0);
  // Nine bytes of room for a ten-byte file gives kAsyncTooLarge.
  ASSERT_GE(RLReadAsync("ten.txt", callerBuffer_, 9, record, &small, 0), 0);
  // The backslash and the different case must still lead to ten.txt.
  ASSERT_GE(RLReadAsync(".\\TEN.txt", nullptr, 0, record, &fresh, 0), 0);
  ASSERT_GE(RLReadAsync("none.txt", callerBuffer_, 16, record, &missing, 0), 0);
  blocker_.released = true;
  ASSERT_TRUE(waitFor([] { return resultCount() == 5; }));
  // Skips the blocker's result. The four requests share one priority, so r[0] to r[3] follow the
  // order of queueing.
  const Result* r = &gResults[1];
  EXPECT_EQ(r[0].status, kAsyncDone);
  EXPECT_EQ(r[0].size, 10);
  EXPECT_EQ(r[0].buffer, callerBuffer_);
  EXPECT_EQ(r[0].bytes, "0123456789");
  EXPECT_EQ(r[1].status, kAsyncTooLarge);
  EXPECT_EQ(r[2].status, kAsyncDone);
  EXPECT_EQ(r[2].bytes, "0123456789");
  EXPECT_NE(r[2].buffer, nullptr);
  EXPECT_EQ(r[3].status, kAsyncCannotOpen);
  EXPECT_EQ(r[3].buffer, callerBuffer_);
  EXPECT_EQ(r[3].size, 0);
}

TEST_F(AsyncLoaderTest, RangesPastTheEnd) {
  block();
  Owner tail{1}, beyond{2}, rest{3}, middle{4}, missing{5};
  // Offset 8 with length 4 finds only "89"; the remaining two bytes are zero and the reported size
  // stays 4.
  ASSERT_GE(RLReadAsyncRange("ten.txt", nullptr, 8, 4, record, &tail, 0), 0);
  // Length 0 means up to the end of the file. From offset 20 nothing is left, so the result is
  // short with no buffer, while offset 3 below yields seven bytes.
  ASSERT_GE(RLReadAsyncRange("ten.txt", nullptr, 20, 0, record, &beyond, 0), 0);
  ASSERT_GE(RLReadAsyncRange("ten.txt", nullptr, 3, 0, record, &rest, 0), 0);
  ASSERT_GE(RLReadAsyncRange("ten.txt", callerBuffer_, 2, 3, record, &middle, 0), 0);
  ASSERT_GE(RLReadAsyncRange("none.txt", nullptr, 0, 6, record, &missing, 0), 0);
  blocker_.released = true;
  ASSERT_TRUE(waitFor([] { return resultCount() == 6; }));
  const Result* r = &gResults[1];
  EXPECT_EQ(r[0].status, kAsyncShort);
  EXPECT_EQ(r[0].size, 4);
  EXPECT_EQ(r[0].bytes, std::string("89\0\0", 4));
  EXPECT_EQ(r[1].status, kAsyncShort);
  EXPECT_EQ(r[1].size, 0);
  EXPECT_EQ(r[1].buffer, nullptr);
  EXPECT_EQ(r[2].status, kAsyncDone);
  EXPECT_EQ(r[2].bytes, "3456789");
  EXPECT_EQ(r[3].status, kAsyncDone);
  EXPECT_EQ(r[3].bytes, "234");
  EXPECT_EQ(r[4].status, kAsyncCannotOpen);
  // Unlike a whole file that cannot be opened, a failed range still reports the requested size and
  // hands over its buffer.
  EXPECT_EQ(r[4].size, 6);
  EXPECT_NE(r[4].buffer, nullptr);
}

TEST_F(AsyncLoaderTest, CancelByOwnerWaitsForTheRunningCallback) {
  Owner slow{1};
  slow.holdMs = 60;
  ASSERT_GE(loader().queueFile("ten.txt", nullptr, 0, record, &slow, 1), 0);
  ASSERT_TRUE(waitFor([&] { return slow.entered.load(); }));
  ASSERT_GE(loader().queueRange("ten.txt", nullptr, 0, 4, record, &slow, 0), 0);
  // cancelOwner drops the queued range and returns only after the running callback has finished.
  // Without that wait, record could still be using slow after it leaves scope.
  EXPECT_EQ(loader().cancelOwner(&slow), 0);
  EXPECT_EQ(resultCount(), 1u);
  // Leaves time for the cancelled range to show up if it were still served.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(resultCount(), 1u);
}

TEST_F(AsyncLoaderTest, QueueErrors) {
  AsyncLoader idle;
  Owner o{1};
  EXPECT_EQ(idle.queueFile("ten.txt", nullptr, 0, record, &o, 0), kAsyncNotRunning);
  EXPECT_EQ(idle.queueRange("ten.txt", nullptr, 0, 4, record, &o, 0), kAsyncNotRunning);
  EXPECT_EQ(idle.cancelOwner(&o), -1);
  EXPECT_EQ(loader().queueFile("", nullptr, 0, record, &o, 0), kAsyncNoPath);
  EXPECT_EQ(loader().queueFile(nullptr, nullptr, 0, record, &o, 0), kAsyncNoPath);
  block();
  // The blocker holds slot 0, so filling starts at 1 and leaves no slot free.
  for (int i = 1; i < kAsyncSlotCount; ++i) {
    ASSERT_EQ(loader().queueRange("ten.txt", nullptr, 0, 2, record, &o, 0), i);
  }
  EXPECT_EQ(loader().queueFile("ten.txt", nullptr, 0, record, &o, 0), kAsyncFull);
  EXPECT_EQ(loader().cancelSlot(7), 0);
  // Slot 7 is the only free one after the cancel, so it must be handed out again.
  EXPECT_EQ(loader().queueFile("ten.txt", nullptr, 0, record, &o, 0), 7);
  EXPECT_EQ(loader().cancelOwner(&o), 0);
  blocker_.released = true;
  ASSERT_TRUE(waitFor([] { return resultCount() == 1; }));
  EXPECT_EQ(gResults[0].tag, 99);
}

TEST_F(AsyncLoaderTest, StopFreesThePendingBuffers) {
  block();
  Owner pending{1};
  for (int i = 0; i < 5; ++i) {
    ASSERT_GE(loader().queueRange("ten.txt", nullptr, 0, 1000, record, &pending, 0), 0);
  }
  // Releases from a second thread because stop is called while the callback is still held;
  // releasing beforehand would let the loader start on the pending requests.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    blocker_.released = true;
  });
  loader().stop();
  release.join();
  EXPECT_FALSE(loader().running());
  ASSERT_EQ(resultCount(), 1u);
  EXPECT_EQ(gResults[0].tag, 99);
  EXPECT_EQ(host::os::OSOpenFileCount(), 0);
}

TEST_F(AsyncLoaderTest, FullSystemTableWaitsAndRetries) {
  std::vector<int> slots;
  // Opens the file until the system table has no room, so the loader cannot open it either.
  for (int s; (s = host::os::OSOpenRead("ten.txt")) >= 0;) slots.push_back(s);
  Owner o{1};
  ASSERT_GE(loader().queueFile("ten.txt", nullptr, 0, record, &o, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A full table is not reported as a failure; the request stays queued until a slot is closed.
  EXPECT_EQ(resultCount(), 0u);
  host::os::OSClose(slots.back());
  ASSERT_TRUE(waitFor([] { return resultCount() == 1; }));
  EXPECT_EQ(gResults[0].status, kAsyncDone);
  // The last slot is already closed and must not be closed again below.
  slots.pop_back();
  for (int s : slots) host::os::OSClose(s);
}

TEST_F(AsyncLoaderTest, WritingAPathClosesTheCachedHandle) {
  Owner o{1};
  ASSERT_GE(loader().queueFile("ten.txt", nullptr, 0, record, &o, 0), 0);
  ASSERT_TRUE(waitFor([] { return resultCount() == 1; }));
  // The loader keeps the file open after the read; saving under a differently cased name must
  // still find and close that handle.
  EXPECT_EQ(host::os::OSOpenFileCount(), 1);
  ASSERT_EQ(RLSaveFile("TEN.txt", "abc", 3), 3);
  EXPECT_EQ(host::os::OSOpenFileCount(), 0);
  ASSERT_GE(loader().queueFile("ten.txt", nullptr, 0, record, &o, 0), 0);
  ASSERT_TRUE(waitFor([] { return resultCount() == 2; }));
  EXPECT_EQ(gResults[1].bytes, "abc");
}

}  // namespace
