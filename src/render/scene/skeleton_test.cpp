/*
 * Checks skeleton copies, goal averaging, pose overrides and track mappings, then the loading of
 * effect definitions and the render type cache. The values are small enough to follow by hand.
 */
#include "render/scene/skeleton.h"

#include <gtest/gtest.h>

#include "render/scene/effect.h"
#include "render/scene/key_track.h"
#include "render/scene/render_type.h"

namespace {

TEST(SkeletonTest, ParseKeepsTheTextAndACopyIsItsOwn) {
  Skeleton skeleton;
  skeleton.parse("abc", 3);
  skeleton.joints.push_back({"hip", Mat44::identity()});
  Skeleton copy;
  copy.copyFrom(skeleton);
  EXPECT_EQ(copy.text(), "abc");
  EXPECT_EQ(copy.jointIndex("HIP"), 0);
  EXPECT_EQ(copy.jointIndex("knee"), -1);
  // The joint state is made only by the jointState call below, not by copying.
  EXPECT_FALSE(copy.hasJointState());
  JointState& state = copy.jointState();
  EXPECT_EQ(&copy.jointState(), &state) << "made once";
}

TEST(SkeletonTest, GoalsAreSummedByWeightAndAveraged) {
  JointState state;
  state.addGoal(2, {1, 0, 0}, 1);
  state.addGoal(2, {3, 0, 0}, 3);
  state.addGoal(1, {0, 5, 0}, 0.5f);
  state.average();
  ASSERT_EQ(state.goals.size(), 2u);
  // Joint 2 sums to 1 * 1 + 3 * 3 = 10 with weight 4, giving 2.5; joint 1 sums to 2.5 with weight
  // 0.5, giving 5.
  EXPECT_FLOAT_EQ(state.goals[0].point.x, 2.5f);
  EXPECT_FLOAT_EQ(state.goals[1].point.y, 5.0f);
}

TEST(SkeletonTest, APoseTakesItsOverridesAndTheTrackMappingFollowsTheSkeleton) {
  Skeleton skeleton;
  Mat44 moved = Mat44::identity();
  moved.m[3][0] = 4;
  skeleton.joints = {{"a", moved}, {"b", Mat44::identity()}};
  SkeletonPose pose(skeleton);
  std::unique_ptr<PoseBuffer> buffer = PoseBuffer::create(skeleton);
  Mat44 over = Mat44::identity();
  over.m[3][1] = 7;
  pose.setOverride(1, over);
  // The pose has two entries, so index 5 is ignored.
  pose.setOverride(5, over);
  pose.apply(*buffer);
  EXPECT_EQ(pose.entries[0].world.m[3][0], 4.0f);
  EXPECT_EQ(pose.entries[1].world.m[3][1], 7.0f);
  pose.clearOverrides();
  // Clearing only drops the flags; world matrices change back when apply runs again.
  pose.apply(*buffer);
  EXPECT_EQ(pose.entries[1].world.m[3][1], 0.0f);

  const KeyTrack track({0, 0.5f, 2}, 3);
  EXPECT_EQ(track.duration(), 2.0f);
  EXPECT_EQ(KeyTrack().duration(), 0.0f);
  const TrackMapping& mapping = TrackMapping::get(skeleton, track);
  // The track has three channels and the skeleton two joints, so the last channel maps to -1.
  EXPECT_EQ(mapping.joints, (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(&TrackMapping::get(skeleton, track), &mapping) << "cached";
  track.interpolate(*buffer, mapping, 0.5f, 1.25f);
  EXPECT_EQ(buffer->sampleTime, 1.25f);
  EXPECT_EQ(buffer->entries[1].weight, 0.5f);
}

TEST(SkeletonTest, DefinitionsFromEmptyBlocksAreNull) {
  const uint8_t bytes[] = {1, 2};
  // A length of 0 gives null even though the pointer is valid.
  EXPECT_EQ(ParticleSystemDef::fromData(bytes, 0), nullptr);
  EXPECT_EQ(SkidmarkDef::fromData(nullptr, 0), nullptr);
  ASSERT_NE(SkidmarkDef::fromData(bytes, 2), nullptr);
  EXPECT_EQ(SkidmarkDef::fromData(bytes, 2)->bytes.size(), 2u);
  WeldingDef welding;
  EXPECT_FALSE(welding.load("missing.weld"));
}

TEST(SkeletonTest, RenderTypesAreCachedByNodeId) {
  // Looking up a missing id makes no entry, not even with refresh set.
  EXPECT_EQ(RenderType::findCached(9, 1), nullptr);
  EXPECT_EQ(RenderType::getOrCreate(9, 0), nullptr);
  RenderType* type = RenderType::getOrCreate(9, 1);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(RenderType::findCached(9, 0), type);
  EXPECT_EQ(type->refreshes(), 0);
  RenderType::findCached(9, 1);
  EXPECT_EQ(type->refreshes(), 1);
  // The cache outlives the test, so it is emptied here; `type` must not be used afterwards.
  RenderType::clearCache();
}

}  // namespace
