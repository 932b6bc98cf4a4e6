/*
 * Checks the recording, playback and storage of part frames directly on replay objects, without a
 * game world or a manager. Playback is compared with the track's own curve, with straight lines
 * and with held poses, and loading is tried on data cut at several points. The tests share two
 * helpers, one that appends a frame at a chosen time and one that expects a pose to exist.
 */
#include "vehicles/part_replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "vehicles/replay_track.h"

namespace vehicles::test {
namespace {

// Goes around record() and its interval check, so frames can lie a second apart or before time 0.
// They must be added in time order, as play() walks the list forward.
void addFrame(ReplayObject& replay, float time, const Vec3& position) {
  auto* f = new PartReplayFrame;
  f->time = time;
  f->position = position;
  replay.addFrame(f);
}

part_replay::Pose poseAt(ReplayObject& replay, float time) {
  part_replay::Pose pose;
  EXPECT_TRUE(part_replay::play(replay, time, pose));
  return pose;
}

TEST(PartReplay, FramesAreRecordedAnIntervalApart) {
  part_replay::Pose body;
  body.position = {1, 2, 3};
  ReplayObject replay;
  std::vector<float> times;
  // 0.05 comes before the frame due at 0.10 and is skipped; 0.21 is past the one due at 0.20 and
  // is kept with its own time.
  for (float t : {0.0f, 0.05f, 0.10f, 0.21f})
    if (part_replay::record(replay, t, body)) times.push_back(t);
  EXPECT_EQ(times, (std::vector<float>{0.0f, 0.10f, 0.21f}));
  EXPECT_EQ(replay.frameCount, 3);
  EXPECT_EQ(static_cast<PartReplayFrame*>(replay.frames.last())->position.z, 3.0f);
  // Without a body the origin and the identity are recorded, so the frame is still added.
  part_replay::record(replay, 0.5f, part_replay::bodyPose(nullptr));
  const auto* bodiless = static_cast<PartReplayFrame*>(replay.frames.last());
  EXPECT_EQ(bodiless->position.x, 0.0f);
  EXPECT_EQ(bodiless->rotation.w, 1.0f);
}

TEST(PartReplay, PlaybackHoldsTheEndsJumpsWhenFastAndCurvesWhenSlow) {
  struct Row {
    const char* name;
    float apart;        // between the middle frames, 1 s apart
    bool neighbours;    // frames before and after them
    Vec3 (*expected)(float apart, float s);
  };
  const auto holds = [](float, float) { return Vec3{0, 0, 0}; };
  const auto linear = [](float apart, float s) { return Vec3{apart * s, 0, 0}; };
  // Neighbours half as far: the outer points lie as far out as the frames are apart.
  const auto curve = [](float apart, float s) {
    return replay_track::catmullRom({-apart, 0, 0}, {0, 0, 0}, {apart, 0, 0}, {apart, apart, 0}, s);
  };
  const Row rows[] = {
      {"300 units in a second jump", 300, true, holds},
      {"100 units follow the curve", 100, true, curve},
      {"100 units without neighbours move linearly", 100, false, linear},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReplayObject replay;
    if (row.neighbours) addFrame(replay, -1, {-row.apart / 2, 0, 0});
    addFrame(replay, 0, {0, 0, 0});
    addFrame(replay, 1, {row.apart, 0, 0});
    if (row.neighbours) addFrame(replay, 2, {row.apart, row.apart / 2, 0});
    replay.rewind();
    // Starts playback in the stretch before the middle frames, so the first pose of the loop below
    // must step the current frame on.
    if (row.neighbours) poseAt(replay, -0.5f);
    for (float s : {0.0f, 0.25f, 0.5f, 0.99f}) {
      const Vec3 want = row.expected(row.apart, s);
      const Vec3 got = poseAt(replay, s).position;
      EXPECT_NEAR(got.x, want.x, 1e-3f) << s;
      EXPECT_NEAR(got.y, want.y, 1e-3f) << s;
    }
    // A frame counts as reached at exactly its own time, so even the row that holds its position
    // has jumped by 1.0.
    EXPECT_EQ(poseAt(replay, 1.0f).position.x, row.apart);
  }
  // The usual Catmull-Rom weights at one half are -1, 9, 9 and -1 sixteenths, which give x = 56.25
  // and y = -6.25 here.
  const Vec3 c = replay_track::catmullRom({-100, 0, 0}, {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, 0.5f);
  EXPECT_GT(c.x, 50.0f);  // pulled ahead by the bend
  EXPECT_LT(c.y, 0.0f);
}

TEST(PartReplay, PlaybackBeforeTheFirstAndAfterTheLastFrame) {
  ReplayObject replay;
  addFrame(replay, 1, {10, 0, 0});
  addFrame(replay, 2, {20, 0, 0});
  auto* last = static_cast<PartReplayFrame*>(replay.frames.last());
  // Differs from the first frame's identity, so the check below shows that the rotation is held at
  // the end as well as the position.
  last->rotation = {0, 1, 0, 0};
  replay.rewind();
  EXPECT_EQ(poseAt(replay, 0.0f).position.x, 10.0f);
  const part_replay::Pose end = poseAt(replay, 5.0f);
  EXPECT_EQ(end.position.x, 20.0f);
  EXPECT_EQ(end.rotation.y, 1.0f);
  EXPECT_EQ(replay.currentFrame, last);
  ReplayObject empty;
  part_replay::Pose none;
  EXPECT_FALSE(part_replay::play(empty, 1.0f, none));
}

TEST(PartReplay, DataRoundTripsAndLoadsWhatIsComplete) {
  ReplayObject written;
  addFrame(written, 0.5f, {1, 2, 3});
  addFrame(written, 0.7f, {4, 5, 6});
  std::vector<uint8_t> bytes;
  part_replay::encode(written, bytes);
  // Eight bytes for the format and the count, then 32 for each frame: 4 for the time, 12 for the
  // position and 16 for the rotation.
  ASSERT_EQ(bytes.size(), 8u + 2 * 32);
  // Words are stored low byte first, so the two upper bytes of the format land at offsets 3 and 2.
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(bytes[2], 0x01);
  struct Row {
    const char* name;
    size_t size;
    uint32_t count;
    int frames;
    float start, end;
  };
  // The expected end is one interval after the last complete frame: 0.7 + 0.1 for two frames, 0.5
  // + 0.1 when the second is cut.
  const Row rows[] = {
      {"whole", bytes.size(), 2, 2, 0.5f, 0.8f},
      {"cut in the second frame", bytes.size() - 5, 2, 1, 0.5f, 0.6f},
      {"cut after the second frame's time", 8 + 32 + 4, 2, 1, 0.5f, 0.6f},
      {"zero frames", bytes.size(), 0, 0, 0, 0},
      {"a count past the data", bytes.size(), 1000000, 2, 0.5f, 0.8f},
      {"no count", 6, 2, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> data(bytes.begin(), bytes.begin() + long(row.size));
    // Writes the row's count over the stored one, low byte first. The six-byte row ends inside the
    // count and is left as it is.
    if (data.size() >= 8)
      for (int i = 0; i < 4; ++i) data[4 + i] = uint8_t(row.count >> (8 * i));
    MemoryFrameSource source(data.data(), data.size());
    ReplayObject read;
    part_replay::decode(source, read);
    EXPECT_EQ(read.frameCount, row.frames);
    EXPECT_FLOAT_EQ(read.startTime, row.start);
    EXPECT_FLOAT_EQ(read.endTime, row.end);
    EXPECT_EQ(read.currentFrame, read.frames.first());
    // This also covers the row with the count too high: encoding writes the number of frames
    // really read, so the original bytes come back.
    if (row.frames == 2) {
      std::vector<uint8_t> again;
      part_replay::encode(read, again);
      EXPECT_EQ(again, bytes);
    }
  }
}

}  // namespace
}  // namespace vehicles::test
