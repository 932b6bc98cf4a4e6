/*
 * Drives render instance nodes through small resource packs written to disk and compares the
 * results with numbers worked out by hand. The fixture writes a pack, locks node 1 and hands it
 * out; a test then changes the node's part, its render type, its mesh or the fake physics bodies
 * directly, and calls build(), updateWorldTreeNode() or a single method to see the outcome.
 * Simulation time and the frame number are set by hand, so animation steps and per-frame rules
 * come out exact. Shared state lies in the engine, the installed host and the render type cache,
 * which set-up and tear-down put in place and take away around each test.
 */
#include "resources/render_instance_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/mesh_node.h"
#include "resources/node_creation.h"
#include "resources/render_type_node.h"
#include "resources/resources_test_support.h"
#include "resources/source_file_node.h"

namespace res {
namespace {

// A physics instance as bones see it.
class FakeBody : public BoundedNode, public FollowedBody {
public:
  using BoundedNode::BoundedNode;
  const Mat44& bodyMatrix() const override { return matrix; }
  Vec3 bodyVelocity() const override { return velocity; }
  bool bodyMissingOrDisabled() const override { return resting; }
  ObjectLink* addLink(const ResRef& ref) override {
    linked.push_back(ref.target());
    return nullptr;
  }
  void removeLink(const ResourceNode*) override {}
  // Needs no chunk data: a body counts as loaded as soon as it is asked to load.
  void load(const uint8_t*, uint32_t, int) override { setLoaded(1); }

  Mat44 matrix = Mat44::identity();
  Vec3 velocity{0, 0, 0};
  bool resting = false;
  // Targets in the order the links were added, so a test can see which body a new instance linked
  // itself to.
  std::vector<ResourceNode*> linked;
};

// Has the signature of a node factory, so that SetUp can make INSTANCE_PHYSICS nodes come out as
// FakeBody.
ResourceNode* makeFakeBody(const NodeInfo& info, const BoundingVolume* bounds, ResourceNode* root) {
  return new FakeBody(info, bounds, root);
}

// Time moves only when a test assigns it. Destroying only notes the target, so the node can still
// be examined and compared afterwards.
class TestHost : public RenderInstanceHost {
public:
  float simulationTime() override { return time; }
  void destroyObject(const ResRef& instance) override { destroyed.push_back(instance.target()); }
  float time = 0;
  std::vector<ResourceNode*> destroyed;
};

// The translation sits in row 3, so a point is a row vector and products read left to right:
// local, then body. In a flat array of 16 floats the same three values are elements 12 to 14.
Mat44 translation(float x, float y, float z) {
  Mat44 m = Mat44::identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Node 1 of each pack is the instance with the given lines; node 2 a render type with
// mesh 4 and a skeleton, node 3 a light, 4 a mesh built from memory, 5 and 6 physics
// instances, 7 an animation track, 8 a second instance.
class RenderInstanceTest : public test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Must come before a pack is read, or nodes 5 and 6 would not be the fake bodies that body()
    // casts to.
    engine.setNodeFactory(INSTANCE_PHYSICS, makeFakeBody);
    RenderInstanceHost::install(&host);
  }
  void TearDown() override {
    // The host is a member of the fixture and dies with it, so the installed pointer has to go
    // first.
    RenderInstanceHost::install(nullptr);
    RenderType::clearCache();
    EngineTest::TearDown();
  }

  // Writes a fresh pack on each call, so one test can make several instances without meeting nodes
  // of an earlier one. From then on local() and its helpers look in the newest pack. The first
  // argument goes under node 1 and the second under node 2, where it replaces the default mesh
  // line.
  RenderInstanceNode* instance(const std::string& lines, const std::string& typeLines = "> mesh 4\n") {
    pack_ = std::to_string(packs_++) + ".rpk";
    writePack(pack_, "node 1 type=INSTANCE_RENDER\n" + lines + "node 2 type=RESTYPE_RENDER_OBJECT\n" + typeLines +
                         "chunk SKEL hex=73\nnode 3 type=RESTYPE_RENDER_LIGHT\nnode 4 type=RESOURCE_MESH\n"
                         "chunk ISCX hex=01\nnode 5 type=INSTANCE_PHYSICS\nnode 6 type=INSTANCE_PHYSICS\n"
                         "node 7 type=RESTYPE_SOURCEFILE\nnode 8 type=INSTANCE_RENDER\n");
    auto* node = dynamic_cast<RenderInstanceNode*>(local(1));
    EXPECT_NE(node, nullptr);
    if (node) {
      EXPECT_EQ(node->lock(LOCK_DEFAULT, LOCK_WAIT), 0);
    }
    return node;
  }
  // Gives null for an id the pack lacks. The lock waits, so callers may use the node's part at
  // once; some tests call this for the lock alone.
  ResourceNode* local(uint32_t id) {
    ResourceNode* node = engine.findNode(engine.findByName(pack_.c_str(), id));
    if (node) node->lock(LOCK_DEFAULT, LOCK_WAIT);
    return node;
  }
  // Null if the node is no FakeBody, which would mean that the factory was not in place.
  FakeBody* body(uint32_t id) { return dynamic_cast<FakeBody*>(local(id)); }
  // The cast is unchecked and relies on node 2 being a render type in each pack that instance()
  // writes.
  RenderTypePart& renderType() { return static_cast<RenderTypeNode*>(local(2))->part(); }
  MeshResource& mesh() { return *static_cast<MeshNode*>(local(4))->part().mesh(); }
  // The track of node 7, of that duration.
  void setTrack(float duration) {
    // A positive duration gives key times 0 and duration. Zero gives a track without key times,
    // which is still a track and differs from a node that holds none.
    auto* part = static_cast<SourceFilePart*>(local(7)->typePart());
    part->track = std::make_unique<KeyTrack>(duration > 0 ? std::vector<float>{0, duration} : std::vector<float>{}, 2);
  }
  // An instance of node 2 whose skeleton has the joints, with its pose made.
  RenderInstanceNode* rigged(const std::vector<std::string>& joints, const std::string& lines = "") {
    // The joints are replaced before ensurePose(), because the pose is made for the skeleton as it
    // stands at that moment.
    RenderInstanceNode* node = instance("> rendertype 2\n" + lines);
    Skeleton& skeleton = *renderType().skeleton;
    skeleton.joints.clear();
    for (const std::string& name : joints) skeleton.joints.push_back({name, Mat44::identity()});
    EXPECT_EQ(node->part().ensurePose(), 1);
    EXPECT_TRUE(mesh().finished());
    return node;
  }

  TestHost host;
  std::string pack_;

private:
  // Numbers the pack files; it only grows, so names do not repeat within a test.
  int packs_ = 0;
};

TEST_F(RenderInstanceTest, BoneLinesNameTheBonesInOrderWithTheirKeys) {
  // The matrix numbers run row by row, so 3 4 5 are the translation and 4 lands in m[3][1]. The
  // second bone stops after twelve numbers, and its last row stays 0 0 0 1.
  RenderInstanceNode* node = instance(
      "> bone 5 1 0 0 0 0 1 0 0 0 0 1 0 3 4 5 1\n> bone 6 1 0 0 0 0 1 0 0 0 0 1 0\n> shadowsphere 1 2 3 4\n");
  const RenderInstancePart& p = node->part();
  const BoneRecord* first = p.firstBone();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "bone00");
  EXPECT_EQ(first->key, 0x40000000);
  EXPECT_EQ(first->attached.target(), local(5));
  EXPECT_EQ(first->local.m[3][1], 4.0f);
  EXPECT_EQ(first->boneFlags & BONE_LOCAL_IDENTITY, 0u);
  // Looked up in capitals on purpose: names match without regard to case.
  const BoneRecord* second = p.findBone("BONE01");
  ASSERT_NE(second, nullptr);
  // 0x5FFFFFFF is the middle of 0x40000000 and 0x7FFFFFFF, rounded down, which leaves room for
  // later keys on both sides.
  EXPECT_EQ(second->key, 0x5FFFFFFF);
  EXPECT_NE(second->boneFlags & BONE_LOCAL_IDENTITY, 0u) << "missing numbers keep the identity";
  EXPECT_EQ(second->attached.target(), local(6));
  EXPECT_EQ(p.bodyBones.first(kChain2), first) << "the build places the parsed bones";
  EXPECT_EQ(p.findBoneEntry(0x5FFFFFFF), second);
  // This key lies between the two bones' keys; a lookup wants an exact match and does not settle
  // for a neighbour.
  EXPECT_EQ(p.findBoneEntry(0x50000000), nullptr);
  ASSERT_EQ(p.shadowSpheres.size(), 1u);
  EXPECT_EQ(p.shadowSpheres[0].r, 4.0f);
  EXPECT_NE(p.flags & RNF_PARSED, 0u);
}

TEST_F(RenderInstanceTest, TheInstanceKindComesFromTheRenderTypesNode) {
  // The number is a node id in the same pack. Node 3 is a light, node 2 a render type, and node 4
  // a mesh, which is neither and so gives no kind.
  EXPECT_EQ(instance("> rendertype 3\n")->part().instanceKind, kInstanceLight);
  EXPECT_EQ(instance("> rendertype 4\n")->part().instanceKind, kInstanceNone);
  EXPECT_EQ(instance("> rendertype 2\n")->part().instanceKind, kInstanceRenderType);
}

TEST_F(RenderInstanceTest, BoneKeysThatRunOutGiveNoBoneAndKeepTheOthers) {
  RenderInstancePart& p = instance("")->part();
  // These two fix the ends of the gap that the loop below fills.
  ASSERT_EQ(p.boneIndex("a"), 0x40000000);
  ASSERT_EQ(p.boneIndex("z"), 0x5FFFFFFF);
  std::vector<std::pair<std::string, int32_t>> made;
  // Starts after the first two bones, so the single message counted below belongs to the name that
  // found no key.
  crvn::test::MessageCapture capture;
  std::string name = "b";
  int32_t key = 0;
  // The key is asked for before the count is checked, so on leaving by a negative key, name holds
  // the refused bone and made holds only those that got one. The limit of 40 keeps the loop
  // finite. The gap is 0x1FFFFFFF wide, which halving would use up in about 29 names.
  while ((key = p.boneIndex(name.c_str())) >= 0 && made.size() < 40) {
    made.emplace_back(name, key);
    // "b", "ba", "baa" and so on: each name sorts after the last one and before "z", so the new
    // keys crowd into one shrinking gap.
    name += "a";
  }
  EXPECT_EQ(key, -1);
  // A refused name must leave no record behind, not even one without a key.
  EXPECT_EQ(p.findBone(name.c_str()), nullptr);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_NE(capture.messages[0].text.find(name), std::string::npos);
  // Keys handed out earlier must still lead to their own bones, since callers hold on to them.
  for (const auto& [bone, boneKey] : made) {
    ASSERT_NE(p.findBoneEntry(boneKey), nullptr) << bone;
    EXPECT_EQ(p.findBoneEntry(boneKey)->name, bone);
  }
  EXPECT_EQ(p.findBone("z")->key, 0x5FFFFFFF);
  EXPECT_EQ(p.boneIndex("A"), 0x40000000) << "names ignore case";
  // Of 40 characters a record keeps 31. Digits sort before "a", away from the gap that has just
  // been used up.
  const std::string longName(40, '0');
  p.boneIndex(longName.c_str());
  EXPECT_NE(p.findBone(std::string(31, '0').c_str()), nullptr);
  p.removeBoneOverride(0x40000000);
  EXPECT_EQ(p.findBone("a"), nullptr);
  EXPECT_EQ(p.flags & RNF_BONES_CHANGED, RNF_BONES_CHANGED);
}

// The root record is kept, not looked up: it is boneRecord's "bone00" while it lives,
// and a new one after it goes.
TEST_F(RenderInstanceTest, TheRootBoneIsTheRecordOfItsName) {
  RenderInstancePart& p = instance("")->part();
  // Another bone comes first, so the root cannot pass merely by being the only record.
  p.boneIndex("a");
  BoneRecord* root = p.rootBone();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, p.findBone("BONE00"));
  EXPECT_EQ(p.rootBone(), root);
  // The key is read while the record lives; after this call root must not be followed, and the
  // checks below go by name instead.
  p.removeBoneOverride(root->key);
  ASSERT_EQ(p.findBone("bone00"), nullptr);
  ASSERT_NE(p.rootBone(), nullptr);
  EXPECT_EQ(p.rootBone(), p.findBone("bone00"));
  // Releasing drops the whole list, so a kept root pointer has to be forgotten with it; the next
  // rootBone() makes a new record.
  p.release();
  ASSERT_EQ(p.firstBone(), nullptr);
  ASSERT_NE(p.rootBone(), nullptr);
  EXPECT_EQ(p.rootBone(), p.findBone("bone00"));
}

TEST_F(RenderInstanceTest, QueuedMatricesKeepTheIdentityRuleAndGoLastInTheChangeList) {
  RenderInstancePart& p = instance("")->part();
  BoneRecord* a = p.findBoneEntry(p.boneIndex("a"));
  BoneRecord* b = p.findBoneEntry(p.boneIndex("b"));
  // Ones on the diagonal and zeros for the translation, with values elsewhere that an identity
  // matrix would not have.
  float m[16] = {1, 9, 9, 9, 9, 1, 9, 9, 9, 9, 1, 9, 0, 0, 0, 7};
  // Cleared so that what is seen afterwards was set by the queue call and not by making the bones.
  a->dirty = 0;
  p.flags = 0;
  engine.setFrame(7);
  p.queueBoneMatrix(a, m);
  EXPECT_NE(a->boneFlags & BONE_LOCAL_IDENTITY, 0u) << "only the diagonal and the translation count";
  EXPECT_EQ(a->dirty, 1);
  EXPECT_EQ(a->local.m[0][1], 9.0f);
  EXPECT_EQ(p.flags, RNF_BONES_CHANGED);
  EXPECT_EQ(p.matrixFrame, engine.frame());
  // Puts b behind a. Queuing a once more moves it behind b, so the order ends as b, a.
  p.queueBoneAttach(b, nullptr);
  // Element 13 is m[3][1], the y translation; half a unit there is enough to lose the identity
  // flag.
  m[13] = 0.5f;
  p.queueBoneMatrix(a, m);
  EXPECT_EQ(a->boneFlags & BONE_LOCAL_IDENTITY, 0u);
  EXPECT_EQ(p.bodyBones.first(kChain2), b) << "the changed bone went last";
  EXPECT_EQ(b->next(kChain2), a);
}

TEST_F(RenderInstanceTest, NamedAttachmentsKeepAtMost32BytesOfWholeCharacters) {
  RenderInstancePart& p = instance("")->part();
  BoneRecord* bone = p.findBoneEntry(p.boneIndex("a"));
  p.flags = 0;
  // Of 40 bytes 32 are kept, and the buffer still ends with a zero after them.
  p.queueBoneAttachNamed(bone, nullptr, std::string(40, 'f').c_str());
  EXPECT_EQ(std::string(bone->followedBone), std::string(32, 'f'));
  EXPECT_EQ(p.flags, RNF_FOLLOWS_NAMED);
  const std::string cut = std::string(31, 'f') + "\xC3\xA9";  // the e-acute would end at byte 33
  // 31 letters and a two-byte character make 33 bytes. Cutting at 32 would leave half a character,
  // so the whole of it is dropped and 31 bytes remain.
  p.queueBoneAttachNamed(bone, nullptr, cut.c_str());
  EXPECT_EQ(std::string(bone->followedBone), std::string(31, 'f'));
  // A null name ends the following and empties the stored name. RNF_FOLLOWS_NAMED covers the
  // RNF_EFFECT bit too, and that one stays set.
  p.queueBoneAttachNamed(bone, nullptr, nullptr);
  EXPECT_STREQ(bone->followedBone, "");
  EXPECT_EQ(p.flags, RNF_EFFECT) << "only the following bit goes";
}

// Every command from every state (stopped, playing once, paused, looping), on a
// record at time 0.7 with one loop left and a track of 1.03 s.
TEST_F(RenderInstanceTest, AnimationCommands) {
  // The arrays are indexed by the state before the command, 0 to 3. Play and loop rewind to 0 only
  // from stopped; from paused they go on at 0.7. Loop does not touch a record that is playing once
  // or already looping. From paused, loop 4 leaves the one loop that was left, while loop 0 sets
  // 0. Seek turns stopped into paused and keeps the other states. Op 6 is no known command: it
  // changes nothing but is still taken off the queue.
  struct Row {
    int32_t op;
    float arg;
    int32_t states[4];
    float times[4];
    uint32_t loops[4];
  } rows[] = {
      {kAnimPlay, 0, {1, 1, 1, 3}, {0, 0.7f, 0.7f, 0.7f}, {1, 1, 1, 1}},
      {kAnimLoop, 4, {3, 1, 3, 3}, {0, 0.7f, 0.7f, 0.7f}, {4, 1, 1, 1}},
      {kAnimLoop, 0, {3, 1, 3, 3}, {0, 0.7f, 0.7f, 0.7f}, {0, 1, 0, 1}},
      {kAnimStop, 0, {0, 0, 0, 0}, {0.7f, 0.7f, 0.7f, 0.7f}, {1, 1, 1, 1}},
      {kAnimPause, 0, {2, 2, 2, 2}, {0.7f, 0.7f, 0.7f, 0.7f}, {1, 1, 1, 1}},
      {kAnimSeek, 0.5f, {2, 1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}},
      {kAnimSpeed, 2, {0, 1, 2, 3}, {0.7f, 0.7f, 0.7f, 0.7f}, {1, 1, 1, 1}},
      {6, 0, {0, 1, 2, 3}, {0.7f, 0.7f, 0.7f, 0.7f}, {1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    // Relies on the four states being consecutive numbers starting at 0, as they also index the
    // rows.
    for (int32_t state = kAnimStopped; state <= kAnimLooping; ++state) {
      AnimationRecord record(0);
      record.state = state;
      record.time = 0.7f;
      // Seek and speed carry a float, the others a whole number, so the argument has to be queued
      // by the matching call.
      if (row.op == kAnimSeek || row.op == kAnimSpeed) record.queueFloat(row.op, row.arg);
      else record.queue(row.op, static_cast<int32_t>(row.arg));
      record.runCommands(1.03f);
      EXPECT_EQ(record.state, row.states[state]) << "op " << row.op << " " << row.arg << " from " << state;
      EXPECT_FLOAT_EQ(record.time, row.times[state]) << "op " << row.op << " from " << state;
      EXPECT_EQ(record.loops, row.loops[state]) << "op " << row.op << " " << row.arg << " from " << state;
      // A new record has speed 0, so any other value must come from the speed command.
      EXPECT_EQ(record.speed, row.op == kAnimSpeed ? 2.0f : 0.0f);
      EXPECT_EQ(record.speedCopy, record.speed);
      EXPECT_TRUE(record.commands.empty());
    }
  }
}

TEST_F(RenderInstanceTest, AnimationSteps) {
  // Looping from 1.5 by 1 reaches 2.5, which wraps to 0.5 and uses up one loop; the last loop
  // stops the record, while a count of 0 loops without end. A step of 5 reaches 6.5, three wraps,
  // so 5 loops become 2. Backwards, -0.5 wraps to 1.5. Playing once stops at the end it reaches, 2
  // or 0, and leaves the loop count alone. A duration of 0 sets the time to 0 without using a
  // loop. With 1e-30 there would be 1e36 wraps, more than an integer holds, and the result must
  // still be sound.
  struct Case {
    int32_t state;
    float duration, speed, time, dt;
    uint32_t loops;
    float time2;
    int32_t state2;
    uint32_t loops2;
  } cases[] = {
      {kAnimLooping, 2, 1, 1.5f, 1, 1, 0.5f, kAnimStopped, 0},
      {kAnimLooping, 2, 1, 1.5f, 1, 0, 0.5f, kAnimLooping, 0},
      {kAnimLooping, 2, 1, 1.5f, 5, 5, 0.5f, kAnimLooping, 2},
      {kAnimLooping, 2, -1, 0.5f, 1, 3, 1.5f, kAnimLooping, 2},
      {kAnimPlayingOnce, 2, 1, 1.5f, 1, 1, 2, kAnimStopped, 1},
      {kAnimPlayingOnce, 2, -1, 0.5f, 1, 1, 0, kAnimStopped, 1},
      {kAnimPlayingOnce, 2, 1, 0.5f, 1, 1, 1.5f, kAnimPlayingOnce, 1},
      {kAnimPaused, 2, 1, 0.5f, 1, 1, 0.5f, kAnimPaused, 1},
      {kAnimLooping, 0, 1, 0.5f, 1, 1, 0, kAnimLooping, 1},
      {kAnimLooping, 1e-30f, 1, 0, 1e6f, 7, 0, kAnimStopped, 0},
      {kAnimLooping, 1e-30f, 1, 0, 1e6f, 0, 0, kAnimLooping, 0},
  };
  for (const Case& c : cases) {
    AnimationRecord record(0);
    record.state = c.state;
    record.speed = c.speed;
    record.time = c.time;
    record.loops = c.loops;
    record.advance(c.duration, c.dt);
    EXPECT_FLOAT_EQ(record.time, c.time2) << c.duration << " " << c.time << " " << c.dt;
    // The margin lets a record stop exactly at its duration. The floor of 1e-6 keeps the limit
    // above 0 for tracks of no or almost no length.
    EXPECT_LT(record.time, std::fmax(c.duration, 1e-6f) * 1.0001f);
    EXPECT_EQ(record.state, c.state2) << c.duration << " " << c.time << " " << c.dt;
    EXPECT_EQ(record.loops, c.loops2) << c.duration << " " << c.time << " " << c.dt;
  }
}

TEST_F(RenderInstanceTest, TheBuildAdvancesAnimationsBySimulationTime) {
  RenderInstanceNode* node = rigged({"bone00", "hip"}, "> animation 7\n");
  setTrack(2);
  RenderInstancePart& p = node->part();
  auto* record = static_cast<AnimationRecord*>(p.animations.first());
  ASSERT_NE(record, nullptr);
  // Commands are only queued here; the next build runs them, and a record at speed 0 would not
  // move at all.
  record->queue(kAnimLoop, 1);
  record->queueFloat(kAnimSpeed, 1);
  ASSERT_EQ(node->build(), 1);
  EXPECT_EQ(record->state, kAnimLooping);
  // One second passes between the builds: 1.5 + 1 = 2.5 wraps to 0.5 in the track of 2, the only
  // loop is used up, and the progress is 0.5 / 2 = 0.25.
  record->time = 1.5f;
  host.time = 1;
  node->build();
  EXPECT_FLOAT_EQ(record->time, 0.5f);
  EXPECT_EQ(record->state, kAnimStopped);
  EXPECT_FLOAT_EQ(p.animationProgress(record), 0.25f);
  // Two builds have run by now. The second one still adds the animation, although it stopped
  // during that build.
  EXPECT_EQ(p.poseSum->adds, 2);
  EXPECT_EQ(p.pose->applies, 2);
  EXPECT_EQ(p.findBone("hip")->skinReady, 1);

  // A track of no length: the record is set looping again, and both time and progress must be 0
  // instead of a division by zero.
  setTrack(0);
  record->state = kAnimLooping;
  host.time = 2;
  node->build();
  EXPECT_EQ(record->time, 0.0f);
  EXPECT_EQ(p.animationProgress(record), 0.0f);
}

TEST_F(RenderInstanceTest, CommandsWaitForALockableTrack) {
  RenderInstanceNode* node = rigged({"bone00"}, "> animation 7\n");
  auto* record = static_cast<AnimationRecord*>(node->part().animations.first());
  // Queued before node 7 has a track. The build must leave the command in place rather than drop
  // it, because running it needs the track's duration.
  record->queue(kAnimPlay, 0);
  node->build();
  EXPECT_EQ(record->commands.size(), 1u) << "node 7 holds no track";
  setTrack(1.03f);
  // Joins the waiting play command, and both run in the next build. The speed is still 0, so the
  // time stays where the seek put it.
  record->queueFloat(kAnimSeek, 0.5f);
  node->build();
  EXPECT_TRUE(record->commands.empty());
  EXPECT_FLOAT_EQ(record->time, 0.5f);
}

TEST_F(RenderInstanceTest, ThePaletteIsRebuiltWhenTheSkeletonOrTheMeshChanges) {
  RenderInstanceNode* node = rigged({"bone00", "hip"});
  RenderInstancePart& p = node->part();
  // Only "hip" is known to both sides: the skeleton has bone00 and hip, the mesh hip and tail.
  mesh().bones = {{"hip", Mat44::identity()}, {"tail", Mat44::identity()}};
  node->build();
  // The palette has one entry for each joint of the skeleton, while meshBoneKeys has one for each
  // bone of the mesh, with -1 where no joint bears the name.
  ASSERT_EQ(p.palette.size(), 2u);
  EXPECT_TRUE(p.palette[1].created);
  EXPECT_EQ(p.palette[1].bone, p.findBone("hip"));
  ASSERT_EQ(p.meshBoneKeys.size(), 2u);
  EXPECT_EQ(p.meshBoneKeys[0], p.findBone("hip")->key);
  EXPECT_EQ(p.meshBoneKeys[1], -1);
  EXPECT_EQ(p.paletteMeshId, mesh().stamp);
  p.palette[0].key = 12345;  // a mark that a rebuild would lose
  node->build();
  EXPECT_EQ(p.palette[0].key, 12345) << "kept";
  // The stamp alone tells that the mesh is another one; its bone list has not changed.
  mesh().stamp += 100;
  node->build();
  EXPECT_NE(p.palette[0].key, 12345) << "the mesh changed";
  EXPECT_EQ(p.paletteMeshId, mesh().stamp);
  // The stamp stays the same this time, so the added joint must be noticed by itself.
  renderType().skeleton->joints.push_back({"knee", Mat44::identity()});
  node->build();
  EXPECT_EQ(p.palette.size(), 3u) << "the skeleton changed";
}

TEST_F(RenderInstanceTest, WithoutASkeletonTheMeshBindMatricesAreTakenOut) {
  RenderInstanceNode* node = instance("> rendertype 2\n");
  RenderInstancePart& p = node->part();
  renderType().skeleton.reset();
  BoneRecord* hip = p.findBoneEntry(p.boneIndex("hip"));
  BoneRecord* tail = p.findBoneEntry(p.boneIndex("tail"));
  // A matrix of zeros has no inverse, so there is nothing that could be taken out of tail's world
  // matrix.
  Mat44 singular;
  singular.zero();
  mesh().bones = {{"hip", translation(1, 2, 3)}, {"tail", singular}};
  hip->world = translation(5, 5, 5);
  tail->world = translation(7, 7, 7);
  node->build();
  // (5, 5, 5) less the bind translation (1, 2, 3) leaves (4, 3, 2).
  EXPECT_FLOAT_EQ(hip->world.m[3][0], 4.0f);
  EXPECT_FLOAT_EQ(hip->world.m[3][2], 2.0f);
  EXPECT_EQ(tail->world.m[3][0], 7.0f) << "no inverse: kept";
}

TEST_F(RenderInstanceTest, EndEffectorsAreSolvedAboveTheDetailOf002) {
  RenderInstanceNode* node = rigged({"bone00"});
  RenderInstancePart& p = node->part();
  node->build();
  auto* other = static_cast<RenderInstanceNode*>(local(8));
  // The key belongs to the other instance, where the target bone lives, and not to the one being
  // solved.
  const int32_t key = other->part().boneIndex("hand");
  other->part().findBoneEntry(key)->world = translation(1, 2, 3);
  ResRef target;
  target.setNode(other);
  EndEffector* effector = p.setEndEffectorTarget(0, target, key, 2);
  ASSERT_NE(effector, nullptr);
  // Key 0 is refused: no effector is made for it.
  EXPECT_EQ(p.setEndEffectorTarget(0, target, 0, 1), nullptr);
  JointState& joints = renderType().skeleton->jointState();
  // Only the difference counts, as the build above has already run.
  const int solved = joints.solves;
  // The limit itself is still too low; solving begins above it.
  node->reqDetail = 0.02f;
  node->build();
  EXPECT_EQ(joints.solves, solved) << "ignored";
  node->reqDetail = 0.03f;
  node->build();
  // The goal is the world position of the target bone, and the requested detail is handed on to
  // the solver.
  EXPECT_EQ(joints.solves, solved + 1);
  ASSERT_EQ(joints.goals.size(), 1u);
  EXPECT_FLOAT_EQ(joints.goals[0].point.y, 2.0f);
  EXPECT_FLOAT_EQ(joints.lastDetail, 0.03f);

  // 1 means active and 2 idle. The second argument of setEndEffectorWeight chooses between them,
  // and the weight is stored in either case.
  EXPECT_EQ(p.hasEndEffector(effector), 1);
  p.setEndEffectorWeight(effector, 0, 0.5f);
  EXPECT_EQ(p.hasEndEffector(effector), 2);
  EXPECT_EQ(effector->weight, 0.5f);
  // An effector that does not belong to this instance must be left untouched.
  EndEffector stranger;
  p.setEndEffectorWeight(&stranger, 1, 3);
  EXPECT_EQ(stranger.weight, 0.0f);
  // This one lands in the skeleton of the render type, not in the instance's own lists.
  EXPECT_EQ(p.setEndEffector("EE", "hand", Vec3{1, 2, 3}, 4), 0);
  EXPECT_EQ(renderType().skeleton->endEffectors.size(), 1u);
}

TEST_F(RenderInstanceTest, BonesFollowPhysicsInstances) {
  RenderInstanceNode* node = instance("");
  RenderInstancePart& p = node->part();
  // Identity but for a translation of 1 along x, which added to the body's 5 gives 6 below.
  const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  BoneRecord* a = p.findBoneEntry(p.boneIndex("bone00"));
  BoneRecord* b = p.findBoneEntry(p.boneIndex("bone01"));
  const ResRef five(local(5)->id(), INSTANCE_PHYSICS), six(local(6)->id(), INSTANCE_PHYSICS);
  p.queueBoneAttach(a, &five);
  p.queueBoneMatrix(a, identity);
  p.queueBoneAttach(b, &six);
  p.queueBoneMatrix(b, moved);
  body(5)->matrix = translation(10, 20, 30);
  body(5)->velocity = {1, 2, 3};
  body(6)->matrix = translation(5, 0, 0);
  body(6)->resting = true;
  node->build();
  EXPECT_EQ(a->world.m[3][1], 20.0f);
  EXPECT_EQ(a->velocity.z, 3.0f);
  EXPECT_EQ(a->boneFlags & BONE_BODY_RESTING, 0u);
  EXPECT_EQ(b->world.m[3][0], 6.0f) << "local x body";
  EXPECT_NE(b->boneFlags & BONE_BODY_RESTING, 0u);
  // Here the first bone gives the centre: its y of 20 becomes 2, a tenth, the same scale as in the
  // placement of getState().
  node->updateWorldTreeNode();
  Vec3 centre;
  EXPECT_EQ(node->bounds.centerRadius(centre), 10.0f) << "from the infinite bounds";
  EXPECT_FLOAT_EQ(centre.y, 2.0f);
}

TEST_F(RenderInstanceTest, BonesFollowAnotherInstancesBones) {
  RenderInstanceNode* node = instance("");
  auto* leader = static_cast<RenderInstanceNode*>(local(8));
  RenderInstancePart& lead = leader->part();
  BoneRecord* root = lead.findBoneEntry(lead.boneIndex("bone00"));
  BoneRecord* hand = lead.findBoneEntry(lead.boneIndex("hand"));
  root->world = translation(100, 0, 0);
  root->velocity = {4, 0, 0};
  hand->world = translation(0, 10, 0);
  hand->skin = translation(0, 20, 0);
  RenderInstancePart& p = node->part();
  // Set by hand because onRoot is bound by writing its followed reference directly, without a
  // queue call.
  p.flags |= RNF_FOLLOW_BONES;
  BoneRecord* onRoot = p.findBoneEntry(p.boneIndex("a"));
  BoneRecord* onHand = p.findBoneEntry(p.boneIndex("b"));
  BoneRecord* free = p.findBoneEntry(p.boneIndex("c"));
  // No bone is named, so it follows the leader's bone00: its local 1 plus 100 gives 101, and the
  // velocity comes along.
  onRoot->followed.setNode(leader);
  onRoot->local = translation(1, 0, 0);
  ResRef leaderRef;
  leaderRef.setNode(leader);
  p.queueBoneAttachNamed(onHand, &leaderRef, "hand");
  free->local = translation(0, 0, 9);
  node->build();
  EXPECT_EQ(onRoot->world.m[3][0], 101.0f);
  EXPECT_EQ(onRoot->velocity.x, 4.0f);
  // A named bone's matrix is taken relative to the leader's root: y 10 comes from the hand and x
  // 100 from bone00. Once skinReady is set, the skin matrix takes the place of the world matrix
  // and y becomes 20.
  EXPECT_EQ(onHand->world.m[3][1], 10.0f) << "world of the hand, no skin yet";
  EXPECT_EQ(onHand->world.m[3][0], 100.0f);
  EXPECT_EQ(free->world.m[3][2], 9.0f);
  hand->skinReady = 1;
  node->build();
  EXPECT_EQ(onHand->world.m[3][1], 20.0f);
  // Without a root on the leader even the follower's own offset of 1 is gone, because the whole
  // world matrix falls back to identity.
  lead.removeBoneOverride(root->key);
  node->build();
  EXPECT_EQ(onRoot->world.m[3][0], 0.0f) << "no bone00: identity";
}

TEST_F(RenderInstanceTest, GetStateForEachMaskBit) {
  RenderInstanceNode* node = instance("");
  RenderInstancePart& p = node->part();
  p.setText("hello", 3, 0.5f);
  p.colour = 0x80FF0000;
  p.setAttachedNode(77);
  p.scale[1] = 2;
  // The values differ from field to field, so two that were swapped would show.
  p.rendererValues.word10 = 10;
  p.rendererValues.fade = 11;
  p.rendererValues.fadeBlock = std::make_unique<std::byte[]>(4);
  p.rendererValues.textureFrame = 15;
  p.rendererValues.word17 = 17;
  p.extraEffect = std::make_unique<ExtraEffect>();
  p.attachEffect(nullptr, nullptr, nullptr);
  RenderInstanceState s;
  // Asks for everything; the call takes out the bits it cannot answer. In 0x3FDBF bits 6 and 9 are
  // clear, and so are those above 17.
  s.mask = 0xFFFFFFFF;
  p.getState(s);
  EXPECT_EQ(s.mask, 0x3FDBFu);
  EXPECT_STREQ(s.text, "hello");
  EXPECT_EQ(s.textParam1, 3);
  EXPECT_EQ(s.textParam2, 0.5f);
  EXPECT_EQ(s.colour, 0x80FF0000u);
  EXPECT_EQ(s.colour2, 0x80FF0000u);
  // No bone exists yet, so the placement, the axis and the matrix are the defaults.
  EXPECT_EQ(s.placement.x, 0.0f);
  EXPECT_EQ(s.axis.y, 1.0f);
  EXPECT_EQ(s.matrix.m[2][2], 1.0f);
  EXPECT_EQ(s.attachedId, 77u);
  EXPECT_EQ(s.word10, 10u);
  EXPECT_EQ(s.fade, 11u);
  EXPECT_EQ(s.fadeBlock, p.rendererValues.fadeBlock.get());
  EXPECT_EQ(s.effect, p.effect.get());
  EXPECT_EQ(s.effectValues[2], 1.0f);
  EXPECT_EQ(s.callbackEffect, nullptr);
  EXPECT_EQ(s.extraEffect, p.extraEffect.get());
  EXPECT_EQ(s.textureFrame, 15u);
  EXPECT_EQ(s.scale[1], 2.0f);
  EXPECT_EQ(s.word17, 17u);

  BoneRecord* bone = p.findBoneEntry(p.boneIndex("bone00"));
  bone->world = translation(10, 20, 30);
  // Row 1 is the bone's y axis; its x part should come back as axis.x.
  bone->world.m[1][0] = 0.5f;
  RenderInstanceState placed;
  placed.mask = kStatePlacement | kStateMatrix;
  p.getState(placed);
  EXPECT_EQ(placed.mask, kStatePlacement | kStateMatrix);
  // The short placement takes x and y at a tenth of the bone's position and leaves z at 0, while
  // the matrix keeps the full values.
  EXPECT_FLOAT_EQ(placed.placement.x, 1.0f);
  EXPECT_FLOAT_EQ(placed.placement.y, 2.0f);
  EXPECT_EQ(placed.placement.z, 0.0f);
  EXPECT_EQ(placed.matrix.m[3][2], 30.0f);
  // Now z is filled too, unscaled at 30, and the axis follows the bone's matrix.
  p.flags |= RNF_FULL_PLACEMENT;
  p.getState(placed);
  EXPECT_EQ(placed.placement.z, 30.0f);
  EXPECT_EQ(placed.axis.x, 0.5f);
}

TEST_F(RenderInstanceTest, DetailRequestsAreScaledClampedAndRaisedWithinAFrame) {
  RenderInstanceNode* node = instance("> rendertype 2\n", "> lod_bias 0.5\n> lod_amp 2\n");
  // Locks the render type first, so that update() finds the bias and scale it copies to the
  // instance.
  local(2);
  node->update(nullptr);
  EXPECT_EQ(node->detailBias, 0.5f);
  EXPECT_EQ(node->detailScale, 2.0f);
  engine.setFrame(10);
  // 0.1 x 2 + 0.5 = 0.7. A request of 0 gives 0.5, which is lower and has no effect within the
  // same frame; 5 gives 10.5 and is cut to 1.
  node->requestDetail(0.1f);
  EXPECT_FLOAT_EQ(node->reqDetail, 0.7f);
  node->requestDetail(0);
  EXPECT_FLOAT_EQ(node->reqDetail, 0.7f);
  node->requestDetail(5);
  EXPECT_EQ(node->reqDetail, 1.0f);
  // In a new frame the first request replaces the old value, even by a lower one: -5 gives -9.5,
  // cut to 0.
  engine.setFrame(11);
  node->requestDetail(-5);
  EXPECT_EQ(node->reqDetail, 0.0f);
}

TEST_F(RenderInstanceTest, UnloadingARunTimeInstanceWantsTheForceBit) {
  RenderInstanceNode* node = instance("> bone 5\n");
  // This flag marks an instance made at run time, which unload(0) refuses with 1, leaving its
  // bones and the loaded count as they are.
  node->orFlags(RIF_UPDATEABLE);
  const uint64_t loaded = engine.loadedRenderInstances;
  EXPECT_EQ(node->unload(0), 1);
  EXPECT_TRUE(node->loaded());
  EXPECT_NE(node->part().firstBone(), nullptr);
  EXPECT_EQ(node->unload(1), 0);
  EXPECT_FALSE(node->loaded());
  EXPECT_EQ(node->part().firstBone(), nullptr);
  EXPECT_EQ(engine.loadedRenderInstances, loaded - 1);
}

TEST_F(RenderInstanceTest, IdleEndEffectorsStayThroughAnUnload) {
  RenderInstanceNode* node = instance("");
  RenderInstancePart& p = node->part();
  ResRef target;
  target.setNode(node);
  EndEffector* idle = p.setEndEffectorTarget(1, target, 5, 1);
  p.setEndEffectorTarget(2, target, 6, 1);
  // Idle in spite of a weight of 1: the 0 decides, not the weight. Unloading drops the effectors
  // in the active list, but idle ones must stay valid for whoever holds a pointer to them.
  p.setEndEffectorWeight(idle, 0, 1);
  EXPECT_EQ(node->unload(1), 0);
  EXPECT_TRUE(p.activeEffectors.empty());
  EXPECT_EQ(p.hasEndEffector(idle), 2);
}

TEST_F(RenderInstanceTest, AnEffectThatEndsDestroysTheInstancesObject) {
  RenderInstanceNode* node = instance("");
  node->orFlags(RIF_UPDATEABLE);
  Effect* effect = node->part().attachEffect(nullptr, nullptr, nullptr);
  EXPECT_EQ(effect->boundTo, node);
  EXPECT_EQ(node->wantsUpdate(0), 1);
  // The first update uses one step and asks for another by setting RIF_UPDATEWTN; the second finds
  // the effect at its end, removes it with its flags and asks the host to destroy the object.
  effect->stepsLeft = 2;
  host.time = 3;
  node->updateWorldTreeNode();
  EXPECT_NE(node->flags() & RIF_UPDATEWTN, 0u) << "built again next time";
  EXPECT_EQ(effect->lastTime, 3.0f);
  EXPECT_TRUE(host.destroyed.empty());
  node->updateWorldTreeNode();
  EXPECT_EQ(node->part().effect, nullptr);
  EXPECT_EQ(node->part().flags & RNF_EFFECT, 0u);
  EXPECT_EQ(node->flags() & RIF_UPDATEABLE, 0u);
  ASSERT_EQ(host.destroyed.size(), 1u);
  EXPECT_EQ(host.destroyed[0], node);
}

TEST_F(RenderInstanceTest, ACallbackEffectGivesItsBoundsAndEndsByItsState) {
  RenderInstanceNode* node = instance("");
  CallbackEffect* trail = node->part().attachCallbackEffect(nullptr, nullptr, nullptr, nullptr);
  trail->bounds.setCentreExtent({1, 2, 3}, 4);
  trail->idleFlag = true;
  // Cleared first, so that the check shows that an idle effect does not ask for another update.
  node->clearFlags(RIF_UPDATEWTN);
  node->updateWorldTreeNode();
  EXPECT_EQ(node->bounds.radius(), 4.0f);
  EXPECT_EQ(node->flags() & RIF_UPDATEWTN, 0u) << "idle";
  // A negative state ends the effect even though it still counts an item.
  trail->state = -1;
  trail->items = 1;
  node->updateWorldTreeNode();
  EXPECT_EQ(node->part().callbackEffect, nullptr);
  EXPECT_EQ(host.destroyed.size(), 1u);
}

TEST_F(RenderInstanceTest, CreateRenderInstanceBindsBonesToTheGivenNodes) {
  // Called only to write the pack; the instance under test is made further down.
  instance("");
  FakeBody* first = body(5);
  // Set before the creation, which takes the new instance's bounds from the first body.
  first->bounds.setCentreExtent({1, 2, 3}, 7);
  const ResourceId ids[] = {local(5)->id(), local(6)->id()};
  ResRef parent, type;
  parent.setNode(local(8));
  type.setNode(local(3));
  RenderInstanceNode* node = createRenderInstance(parent, type, "ignored", 2, ids);
  ASSERT_NE(node, nullptr);
  const RenderInstancePart& p = node->part();
  EXPECT_TRUE(node->loaded());
  EXPECT_NE(node->flags() & RIF_UPDATEABLE, 0u);
  EXPECT_NE(node->flags() & RIF_UPDATEWTN, 0u);
  EXPECT_EQ(p.instanceKind, kInstanceLight);
  EXPECT_EQ(p.selfLink.target(), node);
  const auto* bone0 = static_cast<BoneRecord*>(p.bodyBones.first(kChain2));
  ASSERT_NE(bone0, nullptr);
  EXPECT_STREQ(bone0->name, "bone00");
  EXPECT_EQ(bone0->attached.target(), first);
  const auto* bone1 = static_cast<BoneRecord*>(bone0->next(kChain2));
  ASSERT_NE(bone1, nullptr);
  EXPECT_EQ(bone1->attached.target(), local(6));
  Vec3 centre;
  EXPECT_EQ(node->bounds.centerRadius(centre), 7.0f);
  EXPECT_EQ(centre.z, 3.0f);
  // Only the first body gets the link, although both are bound to bones.
  ASSERT_EQ(first->linked.size(), 1u);
  EXPECT_EQ(first->linked[0], node);
  EXPECT_TRUE(body(6)->linked.empty());
}

TEST_F(RenderInstanceTest, CreateRenderInstanceWithoutBonesTakesItsParentsBoundsAndTheMeshsSize) {
  instance("");
  local(2);
  auto* parentNode = static_cast<BoundedNode*>(local(8));
  // The radius of 1 must not survive: only the centre comes from the parent.
  parentNode->bounds.setCentreExtent({5, 5, 5}, 1);
  static_cast<MeshNode*>(local(4))->part().bounds.setBox({0, 0, 0}, {3, 4, 0});
  ResRef parent, type;
  parent.setNode(parentNode);
  type.setNode(local(2));
  RenderInstanceNode* node = createRenderInstance(parent, type, nullptr, 0, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->part().instanceKind, kInstanceRenderType);
  EXPECT_EQ(node->bounds.centre.x, 5.0f);
  // The square root of 3 x 3 + 4 x 4 + 0 is 5.
  EXPECT_EQ(node->bounds.radius(), 5.0f) << "the length of the box's half extents";
}

}  // namespace
}  // namespace res
