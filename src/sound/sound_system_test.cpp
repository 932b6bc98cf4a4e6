/*
 * Drives the one shared SoundSystem through starts, refreshes, stops, updates, hearing checks and
 * zones, and reads the outcome back from its table. The instance outlives each test, so the
 * fixture empties the table before and after. The entry indices expected here depend on that: a
 * start takes the lowest free entry, so an empty table hands out 0, 1, 2 in order. Rooms and
 * reverb zones are not part of that clean-up; the test that makes them clears them itself.
 */
#include "sound/sound_system.h"

#include <gtest/gtest.h>

#include "testsupport/test_support.h"

namespace {

class SoundTable : public ::testing::Test {
protected:
  // A listener at the origin makes the x of a tested position its distance from the listener.
  void SetUp() override {
    system.clearEntries();
    const float zero[3] = {0, 0, 0};
    system.setListener(zero, zero, zero, zero);
  }
  void TearDown() override { system.clearEntries(); }
  int busy() const {
    int n = 0;
    for (int i = 0; i < SoundSystem::kEntryCount; ++i) n += system.entry(i).playing;
    return n;
  }
  SoundSystem& system = SoundSystem::instance();
  Sound sound;
};

TEST_F(SoundTable, AKeyedStartRefreshesItsEntryAndAnAnonymousOneTakesANewOne) {
  StartRecord start;
  start.volume = 0.5f;
  EXPECT_EQ(system.startSfx(&sound, 3, 0x100, start), 0);
  start.volume = 0.25f;
  EXPECT_EQ(system.startSfx(&sound, 3, 0x100, start), 0) << "refreshed";
  EXPECT_EQ(system.entry(0).start.volume, 0.25f);
  EXPECT_EQ(system.startSfx(&sound, 4, 0x100, start), 1) << "another key";
  // With owner key 0 the keys are not looked up, so two equal starts take entries 2 and 3.
  EXPECT_EQ(system.startSfx(&sound, 3, 0, start), 2);
  EXPECT_EQ(system.startSfx(&sound, 3, 0, start), 3) << "owner key 0 is never refreshed";
  EXPECT_EQ(system.startSfx(nullptr, 5, 0x100, start), -1);
  EXPECT_EQ(system.startEvent(nullptr, 5, 0x100, start, 0, 0), -1);
  EXPECT_EQ(system.stopSfx(3, 0x100), 0);
  EXPECT_EQ(system.stopSfx(3, 0x100), -1);
  // Entry 1 plays a sound under these very keys, yet stopEvent leaves it alone; the count below
  // still includes it.
  EXPECT_EQ(system.stopEvent(4, 0x100), -1) << "no event system";
  EXPECT_EQ(busy(), 3);
  EXPECT_EQ(system.startSfx(&sound, 9, 0x200, start), 0) << "the lowest free entry";
}

TEST_F(SoundTable, AnUpdateEndsTheLoopsThatTheFrameLeftOut) {
  StartRecord loop, once;
  loop.flags = StartRecord::kStopUnlessRefreshed;
  system.startSfx(&sound, 1, 0x100, loop);
  system.startSfx(&sound, 2, 0x100, loop);
  system.startSfx(&sound, 3, 0x100, once);
  system.queueZoneProbe({1, 2, 3}, {}, 15, 0.5f, 0x100);
  EXPECT_EQ(system.zoneProbeCount(), 1);
  system.update();
  EXPECT_EQ(busy(), 3) << "all played in the frame";
  EXPECT_EQ(system.zoneProbeCount(), 0);
  // The entries so far were stamped with the count before that update, frame - 1. Loop 1 is now
  // stamped again with frame, so the next update finds only loop 2 both flagged and stale.
  const int frame = system.updateCount();
  EXPECT_EQ(system.entry(system.startSfx(&sound, 1, 0x100, loop)).refreshFrame, frame);
  system.update();
  EXPECT_EQ(busy(), 2) << "loop 2 was left out; the one-shot stays";
  EXPECT_TRUE(system.entry(0).playing);
  EXPECT_FALSE(system.entry(1).playing);
  EXPECT_EQ(system.entry(2).refreshFrame, frame - 1);
}

TEST_F(SoundTable, AFullTableStartsNothing) {
  crvn::test::MessageCapture capture;
  StartRecord start;
  // Owner key 0 makes each start take a new entry, so the loop fills the table in index order.
  for (int i = 0; i < SoundSystem::kEntryCount; ++i) ASSERT_EQ(system.startSfx(&sound, i, 0, start), i);
  // A non-zero owner key that matches no entry needs a free one as well, so it fails and leaves
  // one trace.
  EXPECT_EQ(system.startSfx(&sound, 0, 7, start), -1);
  ASSERT_EQ(capture.traces.size(), 1u);
  EXPECT_EQ(capture.traces[0], "Can't start soundFX: SoundEntry array is full\n");
}

TEST_F(SoundTable, HearingEndsAt200UnitsOrTheRange) {
  // The radius is taken off as a square: 223 squared less 100 squared is 39729, under the limit of
  // 40000, while 224 gives 40176. A range of 0 or less sets no limit of its own, so 51 is heard
  // with range -5 but not with 50.
  struct Case {
    float x;
    float radius;
    float range;
    int32_t audible;
  } cases[] = {
      {199, 0, 0, 0},  {201, 0, 0, -1},    {223, 100, 0, 0}, {224, 100, 0, -1},
      {50, 0, 50, 0},  {51, 0, 50, -1},    {51, 0, -5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(system.isAudible({c.x, 0, 0}, c.radius, c.range), c.audible) << c.x << " " << c.radius << " " << c.range;
  EXPECT_EQ(system.isAudible({__builtin_nanf(""), 0, 0}, 0, 0), -1) << "not a place";
}

TEST_F(SoundTable, ZonesKeepTheirShapeDataAndSpace) {
  system.initRooms(0);
  system.initReverbZones();
  // The half length 3 is stored as the full 6. The data is (0x102 & 0xFF) x 256 + (0x1FF & 0xFF),
  // that is 0x200 + 0xFF.
  const SoundZone* room = system.addRoomCapsule(2, 3, 0x1FF, 0x102);
  EXPECT_EQ(room->size.y, 6.0f);
  EXPECT_EQ(room->data, 0x02FFu) << "each byte masked";
  // Numbers count the reverb zones only: the room made above does not shift the first one from 1.
  EXPECT_EQ(system.addReverbCylinder(1, 1)->data, 1u);
  EXPECT_EQ(system.addReverbBox(1, 1, 1)->data, 2u);
  Mat34 rotation = Mat34::identity();
  rotation.m[0][3] = 9;
  system.setZoneOrientation(system.addRoomSphere(1, 0, 0), rotation);
  EXPECT_EQ(system.zones().back()->rotation.m[0][3], 0.0f) << "the fourth column cleared";
  system.initReverbZones();
  EXPECT_EQ(system.zones().size(), 2u) << "the rooms stay";
  EXPECT_EQ(system.addReverbSphere(1)->data, 1u) << "numbered anew";
  system.initRooms(0);
  system.initReverbZones();
  EXPECT_TRUE(system.zones().empty());
}

}  // namespace
