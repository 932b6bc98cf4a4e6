/*
 * Checks the car replay codec, the thinning and the frame interval on small hand-built replays,
 * with no scene or manager. The helpers build frames that move evenly along a line and pass
 * replays through memory buffers. The tests damage encoded bytes at computed offsets or change one
 * value of a middle frame, so their numbers depend on the codec's layout and the thinning
 * tolerances and must change along with them.
 */
#include "vehicles/car_replay_data.h"

#include <gtest/gtest.h>

#include <vector>


namespace vehicles::test {
namespace {

// Position is linear in time and the rest is constant, so a frame at 0.1 is what those at 0 and
// 0.2 blend to.
VehicleReplayFrame* movingFrame(float time, int wheels = 4) {
  auto* f = new VehicleReplayFrame;
  f->time = time;
  f->position = {10 * time, 0.5f, -3 * time};
  f->linearVelocity = {10, 0, -3};
  f->controls[1] = 100;
  f->analog[0] = -5;
  f->fourBit = 3;
  f->twoBit = 1;
  car_replay::setEngineValue(*f, 400);
  f->wheelCount = uint8_t(wheels);
  for (int w = 0; w < wheels; ++w) {
    f->wheel2[w] = 0.25f;
    f->wheel3[w] = 0.5f;
    f->wheel5[w] = 3000;
    f->wheel6[w] = 2;
  }
  return f;
}

std::vector<uint8_t> encoded(const ReplayObject& replay) {
  std::vector<uint8_t> out;
  car_replay::encode(replay, out);
  return out;
}

bool decoded(const std::vector<uint8_t>& bytes, ReplayObject& replay) {
  MemoryFrameSource source(bytes.data(), bytes.size());
  return car_replay::decode(source, replay);
}

// Two frames, a hit and a repair.
void fill(ReplayObject& replay) {
  replay.addFrame(movingFrame(0.0f));
  replay.addFrame(movingFrame(0.3f));
  auto* hit = new CarHitRecord;
  hit->time = 0.2f;
  hit->impulse = 5000;
  hit->point = {1, 0.5f, 2};
  hit->normal = {0, 0, -1};
  replay.appendRecord(hit);
  auto* repair = new CarReplayRecord(CarReplayRecord::kRepair);
  repair->time = 0.25f;
  replay.appendRecord(repair);
}

TEST(CarReplayData, SaveLoadSaveIsByteIdenticalAndKeepsTheRecords) {
  ReplayObject written;
  fill(written);
  const std::vector<uint8_t> bytes = encoded(written);
  ReplayObject read;
  ASSERT_TRUE(decoded(bytes, read));
  // Comparing the bytes also covers written fields that are not checked one by one below.
  EXPECT_EQ(encoded(read), bytes);
  EXPECT_EQ(read.dataVersion, car_replay::kDataVersion);
  EXPECT_EQ(read.frameCount, 2);
  EXPECT_EQ(read.currentFrame, read.frames.first());
  EXPECT_FLOAT_EQ(read.startTime, 0.0f);
  EXPECT_FLOAT_EQ(read.endTime, 0.4f);
  ASSERT_EQ(read.recordCount, 2);
  const auto* hit = static_cast<const CarHitRecord*>(read.records.first());
  ASSERT_EQ(hit->kind, CarReplayRecord::kHit);
  EXPECT_EQ(hit->impulse, 5000.0f);
  EXPECT_EQ(hit->normal.z, -1.0f);
  EXPECT_EQ(static_cast<const CarReplayRecord*>(read.records.last())->kind, CarReplayRecord::kRepair);
}

TEST(CarReplayData, AnOldFileHoldsItsFrameCountInTheFirstWord) {
  std::vector<uint8_t> bytes;
  FrameWriter w(bytes);
  // Twelve is below the version limit, so it is taken as the count.
  w.word(12);
  for (int i = 0; i < 12; ++i) {
    w.real(0.1f * float(i));
    for (int v = 0; v < 13 + 6; ++v) w.real(v == 6 ? 1.0f : 0.0f);  // w of the rotation
    w.word(2);                                                       // the gear
    w.real(300);
  }
  w.word(1);  // looks like a record count, but old files have none
  ReplayObject read;
  ASSERT_TRUE(decoded(bytes, read));
  EXPECT_EQ(read.dataVersion, car_replay::kOldFrameVersion);
  EXPECT_EQ(read.frameCount, 12);
  EXPECT_EQ(read.recordCount, 0);
  // The gear of the last frame comes out right because the eleven before it were read at their
  // full size.
  EXPECT_EQ(static_cast<const VehicleReplayFrame*>(read.frames.last())->fourBit, 2);
}

// Damaged data: what is complete before the damage stays.
TEST(CarReplayData, DamagedDataKeepsWhatIsComplete) {
  ReplayObject written;
  fill(written);
  const std::vector<uint8_t> good = encoded(written);
  // The records: their count, a hit of 36 bytes and a repair of 8.
  const size_t recordCount = good.size() - 48, firstRecord = recordCount + 4;
  // Frames start after the version and count words. Both have four wheels and so the same size,
  // which puts the second at the halfway point.
  const size_t frame0 = 8, frame1 = frame0 + (recordCount - frame0) / 2;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int frames, records;
  };
  std::vector<uint8_t> kind7 = good, nineWheels = good, recordsPastTheEnd = good;
  std::vector<uint8_t> framesPastTheEnd(good.begin(), good.begin() + recordCount);
  // The lowest byte comes first in a word, so this turns kind 3 into 7.
  kind7[firstRecord] = 7;
  nineWheels[frame1 - 25] = 9;  // the first frame's wheel count
  // Makes the count 255; the data stops after the second frame, so the third read fails.
  framesPastTheEnd[4] = 0xFF;
  // Sets the top byte, for a count of 0x7F000002 with two records behind it.
  recordsPastTheEnd[recordCount + 3] = 0x7F;
  const Row rows[] = {
      {"a record of kind 7 ends the records", kind7, 2, 0},
      {"nine wheels fail the frame and end the data", nineWheels, 0, 0},
      {"a frame cut after its time is dropped", {good.begin(), good.begin() + frame1 + 6}, 1, 0},
      {"a record cut short is dropped", {good.begin(), good.end() - 1}, 2, 1},
      {"a frame count past the data", framesPastTheEnd, 2, 0},
      {"a record count past the data", recordsPastTheEnd, 2, 2},
      {"zero frames", {good.begin(), good.begin() + frame0}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReplayObject read;
    // The first word is there in each row, so decode succeeds however little it keeps.
    ASSERT_TRUE(decoded(row.bytes, read));
    EXPECT_EQ(read.frameCount, row.frames);
    EXPECT_EQ(int(read.frames.count()), row.frames);
    EXPECT_EQ(read.recordCount, row.records);
  }
  ReplayObject empty;
  // Two bytes do not fill the first word, the one case that returns false.
  EXPECT_FALSE(decoded({1, 2}, empty));
  EXPECT_EQ(empty.startTime, 0.0f);
}

TEST(CarReplayData, ThinningDropsTheMiddleOfAStraightSteadyRun) {
  struct Row {
    const char* name;
    void (*change)(VehicleReplayFrame& middle);
    int kept;
  };
  // With a detail of 0.01 the kept rows exceed their limits: 0.2 squared is 0.04, 10/127 is about
  // 0.08, 10 engine units are over 3, and 0.05 of wheel length is over 0.01. The load is left out
  // of the comparison, so its row still thins.
  const Row rows[] = {
      {"unchanged", [](VehicleReplayFrame&) {}, 2},
      {"off the line", [](VehicleReplayFrame& m) { m.position.y += 0.2f; }, 3},
      {"throttle moved", [](VehicleReplayFrame& m) { m.controls[1] = 90; }, 3},
      {"engine changed", [](VehicleReplayFrame& m) { car_replay::setEngineValue(m, 410); }, 3},
      {"wheel length changed", [](VehicleReplayFrame& m) { m.wheel2[3] = 0.3f; }, 3},
      {"load alone changed", [](VehicleReplayFrame& m) { m.wheel5[0] = 100; }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReplayObject replay;
    replay.addFrame(movingFrame(0.0f));
    VehicleReplayFrame* middle = movingFrame(0.1f);
    row.change(*middle);
    replay.addFrame(middle);
    // Two frames have no middle one to drop.
    EXPECT_FALSE(car_replay::thin(replay, 0.01f));
    replay.addFrame(movingFrame(0.2f));
    car_replay::thin(replay, 0.01f);
    EXPECT_EQ(replay.frameCount, row.kept);
    EXPECT_EQ(int(replay.frames.count()), row.kept);
  }
  ReplayObject replay;
  replay.addFrame(movingFrame(0.0f));
  replay.addFrame(movingFrame(0.1f));
  replay.addFrame(movingFrame(0.2f, 2));
  EXPECT_FALSE(car_replay::thin(replay, 0.01f));  // the wheels changed
}

TEST(CarReplayData, AFrameIsDueAnIntervalAfterTheLast) {
  ReplayObject replay;
  replay.startTime = 1.0f;
  // There are no frames yet, so the start time decides.
  EXPECT_FALSE(car_replay::frameDue(replay, 0.95f));
  EXPECT_TRUE(car_replay::frameDue(replay, 1.0f));
  replay.addFrame(movingFrame(1.0f));
  EXPECT_FALSE(car_replay::frameDue(replay, 1.05f));
  EXPECT_TRUE(car_replay::frameDue(replay, 1.1f));
}

}  // namespace
}  // namespace vehicles::test
