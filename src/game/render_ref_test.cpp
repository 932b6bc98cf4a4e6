/*
 * Tests the RenderRef functions directly from C++, without script calls in between. Each test
 * works on one render instance held by the fixture, places its bones through ids or names, and
 * reads back the bone record, the part's flags and frame stamps, and the node's flags. Followed
 * nodes are checked from their own side as well, since a link record is kept on them. Positions go
 * in at one tenth of the size at which the matrices hold them.
 */
#include "game/render_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_test_fixture.h"
#include "game/script_calls.h"
#include "physics/physics_resource_nodes.h"
#include "physics/physics_world.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/view_nodes.h"
#include "script/natives/config.h"

namespace game::test {
namespace {

using res::BoneRecord;
using res::RenderInstancePart;
using res::ResRef;

// Four rows of four, with the translation in the last row: elements 12, 13 and 14 are x, y and z.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Gives each test a fresh render instance without parent or type, a physics world, and a machine
// with its configuration loaded.
class RenderRefs : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    // The physics world is up before a test can make a physics instance for a bone to follow.
    PhysicsWorld::Init();
    startMachine();
    script::Class* config = vm->findClass("java.util.Config");
    ASSERT_NE(config, nullptr);
    Config::bind(config);
    // The script's init runs after the class is bound; the mounted camera test later reads its
    // expected planes through Config::getFloat.
    callScriptStatic(config, "init", "()V", 0, kVMArgEnd);
    h.setNode(res::createRenderInstance(ResRef(), ResRef(), "r", 0, nullptr));
    ASSERT_NE(h.target(), nullptr);
    // A known frame number, which the tests look for in lastTouchFrame and matrixFrame.
    engine.setFrame(40);
  }
  void TearDown() override {
    // The handle lets go of its node while the engine is still up. Left to the destructor, that
    // would happen only after the whole teardown below.
    h.release();
    Config::bind(nullptr);
    PhysicsWorld::Shutdown();
    GameTest::TearDown();
  }
  // The cast is right only while h holds a render instance, which SetUp sees to and no test
  // changes.
  RenderInstancePart& part() { return static_cast<res::RenderInstanceNode*>(h.target())->part(); }
  BoneRecord* bone(int32_t id) { return part().findBoneEntry(id); }
  PhysicsInstanceNode* body() { return static_cast<PhysicsInstanceNode*>(addNode(res::INSTANCE_PHYSICS)); }

  ResRef h;
};

TEST_F(RenderRefs, BoneIdsIgnoreCaseAndFollowNameOrder) {
  EXPECT_EQ(RenderRef::getBoneId(h, "Wheel"), RenderRef::getBoneId(h, "wheel"));
  // Made in the order b, a, c but numbered a, b, c: the ids depend on the names and not on when
  // the bones were made.
  const int32_t b = RenderRef::getBoneId(h, "b"), a = RenderRef::getBoneId(h, "a"), c = RenderRef::getBoneId(h, "c");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(RenderRef::findBoneId(h, "A"), a);
  EXPECT_EQ(RenderRef::findBoneId(h, "d"), 0) << "finding makes no record";
  EXPECT_EQ(RenderRef::getBoneId(h, nullptr), 0);
  // Asked a second time because a record made by mistake in the first lookup would be found now.
  EXPECT_EQ(RenderRef::findBoneId(h, "d"), 0);
  EXPECT_EQ(RenderRef::getBoneId(ResRef(), "a"), 0);
}

TEST_F(RenderRefs, PlacingWithoutOtherDetachesAndDropsTheLinkOnTheFollowedNode) {
  const int32_t root = RenderRef::getBoneId(h, "bone00");
  PhysicsInstanceNode* followed = body();
  ResRef other;
  other.setNode(followed);
  const Vec3 pos{1, 2, 3}, ypr{0.5f, 0, 0};
  ASSERT_EQ(RenderRef::setBoneMatrix(h, root, &other, &pos, &ypr), 1);
  EXPECT_EQ(bone(root)->attached.target(), followed);
  // Following leaves one link record on the followed node, and the instance is registered for
  // updates while it follows.
  EXPECT_EQ(followed->followers.count(), 1u);
  EXPECT_TRUE(h.target()->flags() & res::RIF_REGISTEREDUPDATE);
  // A null target must undo both: the link on the other node and the registration. The null
  // rotation stands for no turn.
  ASSERT_EQ(RenderRef::setBoneMatrix(h, root, nullptr, &pos, nullptr), 1);
  const BoneRecord* placed = bone(root);
  EXPECT_EQ(placed->attached.target(), nullptr);
  EXPECT_EQ(followed->followers.count(), 0u);
  EXPECT_FALSE(h.target()->flags() & res::RIF_REGISTEREDUPDATE);
  const Mat44 expected = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
  // The position {1, 2, 3} is stored as {10, 20, 30} in the last row. The comparison is of bytes,
  // so even a negative zero in the matrix would fail it.
  EXPECT_EQ(std::memcmp(&placed->local, &expected, sizeof expected), 0) << "identity rotation at pos";
  EXPECT_TRUE(h.target()->flags() & res::RIF_UPDATEWTN);
  EXPECT_EQ(part().lastTouchFrame, 40u);
}

TEST_F(RenderRefs, TheFullMatrixSetsTheIdentityBitAndATranslationClearsIt) {
  const int32_t root = RenderRef::getBoneId(h, "bone00");
  RenderRef::setBoneMatrixFull(h, root, nullptr, kIdentity);
  // The bit says that the local matrix is the identity, so it has to be worked out anew on each
  // write; a stale one would hide a later move.
  EXPECT_TRUE(bone(root)->boneFlags & res::BONE_LOCAL_IDENTITY);
  EXPECT_EQ(part().matrixFrame, 40u);
  float moved[16];
  std::memcpy(moved, kIdentity, sizeof moved);
  // Element 14 is the z translation. With the rotation still the identity, this single value has
  // to clear the bit.
  moved[14] = 1;
  RenderRef::setBoneMatrixFull(h, root, nullptr, moved);
  EXPECT_FALSE(bone(root)->boneFlags & res::BONE_LOCAL_IDENTITY);
}

TEST_F(RenderRefs, ARotationWithoutPositionChangesOnlyTheAttachment) {
  const int32_t root = RenderRef::getBoneId(h, "bone00");
  // Cleared so that a bit found set afterwards can only come from the call under test.
  part().flags = 0;
  ResRef other;
  other.setNode(body());
  const Mat34 turned = Mat34::identity().fromYprValues(1, 0, 0);
  // The rotation is given without a position, so it is dropped whole while the attachment to the
  // other node still takes place.
  ASSERT_EQ(RenderRef::setBoneMatrixPosOri(h, root, &other, nullptr, &turned), 1);
  EXPECT_EQ(bone(root)->attached.target(), other.target());
  EXPECT_EQ(part().flags & res::RNF_BONES_CHANGED, 0u) << "no matrix queued";
  // The local matrix is still the identity that a new record starts with, with no trace of the
  // turn.
  EXPECT_EQ(std::memcmp(&bone(root)->local, kIdentity, sizeof kIdentity), 0);
}

TEST_F(RenderRefs, BoneMatricesAreReadOnlyFromRecords) {
  ResRef outHandle;
  // The 7 marks the buffer: it is still there if the failed read wrote nothing.
  float out[16] = {7};
  EXPECT_EQ(RenderRef::getBoneMatrix(h, 12345, &outHandle, out), 0);
  EXPECT_EQ(out[0], 7.0f) << "outputs untouched";
  // An empty handle is answered before the outputs matter, so null outputs are allowed here.
  EXPECT_EQ(RenderRef::getBoneMatrix(ResRef(), 1, nullptr, nullptr), 0);
  const int32_t root = RenderRef::getBoneId(h, "bone00");
  ResRef other;
  other.setNode(body());
  const Vec3 pos{0, 0, 1};
  RenderRef::setBoneMatrix(h, root, &other, &pos, nullptr);
  EXPECT_EQ(RenderRef::getBoneMatrix(h, root, &outHandle, out), 1);
  EXPECT_EQ(outHandle.target(), other.target());
  // The z position 1 comes back as 10 in element 14, from the matrix just queued.
  EXPECT_EQ(out[14], 10.0f);
}

TEST_F(RenderRefs, ASetterOnAnIdWithoutRecordOnlyStampsThePlacementFrame) {
  // Node flags are only compared, part flags are set to zero, so a change in either shows at the
  // end.
  const uint32_t flags = h.target()->flags();
  part().flags = 0;
  const Vec3 pos{1, 1, 1};
  // The answer 1 speaks for the handle and not for the bone: it is given although id 99 has no
  // record and nothing was placed.
  EXPECT_EQ(RenderRef::setBoneMatrix(h, 99, nullptr, &pos, nullptr), 1);
  EXPECT_EQ(RenderRef::setBoneMatrixFull(h, 99, nullptr, kIdentity), 1);
  EXPECT_EQ(part().lastTouchFrame, 40u);
  // Setters that take an id do not make bones; only the ones that take a name do.
  EXPECT_EQ(part().firstBone(), nullptr);
  EXPECT_EQ(part().flags, 0u);
  EXPECT_EQ(h.target()->flags(), flags);
  EXPECT_EQ(RenderRef::setBoneMatrix(ResRef(), 1, nullptr, &pos, nullptr), 0) << "an empty handle";
}

// The one-lock forms of the natives (by name, and of the root) leave what getBoneId and
// setBoneMatrix leave, on a bone they make and on one that is there.
TEST_F(RenderRefs, PlacingByNameIsPlacingByTheId) {
  ResRef byId;
  byId.setNode(res::createRenderInstance(ResRef(), ResRef(), "r", 0, nullptr));
  RenderInstancePart& idPart = static_cast<res::RenderInstanceNode*>(byId.target())->part();
  const Vec3 pos{1, 2, 3}, ypr{0.5f, 0.25f, -1};
  // "wheel" makes a bone and "Wheel" must find that same one; the first "bone00" makes the root
  // and the second finds it. So each path runs once on a new record and once on an existing one.
  for (const char* name : {"wheel", "Wheel", "bone00", "bone00"}) {
    // One instance is placed in two steps, id first and matrix second, and serves as the model for
    // the other, placed in one call.
    EXPECT_EQ(RenderRef::setBoneMatrix(byId, RenderRef::getBoneId(byId, name), nullptr, &pos, &ypr), 1);
    if (std::strcmp(name, res::kRootBoneName) == 0)
      EXPECT_EQ(RenderRef::setRootMatrix(h, nullptr, &pos, &ypr), 1);
    else
      EXPECT_EQ(RenderRef::setBoneMatrixOfName(h, name, nullptr, &pos, &ypr), 1);
    const BoneRecord* expected = idPart.findBone(name);
    const BoneRecord* placed = part().findBone(name);
    ASSERT_NE(placed, nullptr);
    // Both instances hold the same names after each round, so ids that follow name order must be
    // equal.
    EXPECT_EQ(placed->key, expected->key);
    EXPECT_EQ(std::memcmp(&placed->local, &expected->local, sizeof expected->local), 0);
    EXPECT_EQ(placed->boneFlags, expected->boneFlags);
    EXPECT_EQ(part().flags, idPart.flags);
    EXPECT_EQ(part().lastTouchFrame, idPart.lastTouchFrame);
    EXPECT_EQ(part().matrixFrame, idPart.matrixFrame);
    EXPECT_EQ(h.target()->flags(), byId.target()->flags());
  }
  EXPECT_EQ(RenderRef::setBoneMatrixOfName(ResRef(), "wheel", nullptr, &pos, nullptr), 0) << "an empty handle";
  EXPECT_EQ(RenderRef::setRootMatrix(ResRef(), nullptr, &pos, nullptr), 0) << "an empty handle";
  byId.release();
}

TEST_F(RenderRefs, NodesOfOtherTypesTakeTheNeutralPath) {
  const Vec3 pos{1, 2, 3};
  GameTypeNode* type = addType(new RecorderKind);
  // The viewport is made directly and not through addNode, so it is deleted at the end of the
  // test.
  res::ResourceNode* nodes[] = {addObject(type), addNode(res::RESOURCE_TEXTURE),
                                res::createViewportNode(0, 0, 0, 0, 1, 1)};
  for (res::ResourceNode* node : nodes) {
    ResRef other;
    other.setNode(node);
    const uint32_t flags = node->flags();
    // The target is a real render instance, so only the type of the placed node stands in the way.
    // The answer is still 1, because the handle is not empty.
    EXPECT_EQ(RenderRef::setBoneMatrix(other, 1, &h, &pos, &pos), 1) << node->type();
    EXPECT_EQ(RenderRef::setBoneMatrixNamed(other, 1, &h, "b", &pos, nullptr), 1);
    // No record can be made on these nodes, so asking for a bone that would otherwise be created
    // gives 0.
    EXPECT_EQ(RenderRef::getBoneId(other, "bone00"), 0);
    EXPECT_EQ(RenderRef::setBoneMatrixOfName(other, "bone00", nullptr, &pos, &pos), 1);
    EXPECT_EQ(RenderRef::setRootMatrix(other, nullptr, &pos, &pos), 1);
    EXPECT_EQ(RenderRef::getBoneMatrix(other, 1, nullptr, nullptr), 0);
    const Vec3 ypr = RenderRef::orientation(other);
    EXPECT_EQ(ypr.x + ypr.y + ypr.z, 0.0f);
    EXPECT_EQ(node->flags(), flags);
  }
  delete nodes[2];
}

TEST_F(RenderRefs, TheNamedFormFollowsABoneOfAnotherInstanceWithoutALink) {
  const int32_t root = RenderRef::getBoneId(h, "bone00");
  ResRef leader;
  leader.setNode(res::createRenderInstance(ResRef(), ResRef(), "l", 0, nullptr));
  part().flags = 0;
  const Vec3 pos{0, 0, 0};
  RenderRef::setBoneMatrixNamed(h, root, &leader, "hand", &pos, nullptr);
  EXPECT_EQ(bone(root)->followed.target(), leader.target());
  EXPECT_STREQ(bone(root)->followedBone, "hand");
  // Compared with the whole mask and not just tested for non-zero, so that every bit in it has to
  // be set.
  EXPECT_EQ(part().flags & res::RNF_FOLLOWS_NAMED, res::RNF_FOLLOWS_NAMED);
  // The named form leaves the attached handle alone; the two ways of following are kept in
  // separate fields.
  EXPECT_EQ(bone(root)->attached.target(), nullptr);
  // A new name for the node already followed is ignored: "hand" stays until the attachment is
  // cleared, as the next call does.
  RenderRef::setBoneMatrixNamed(h, root, &leader, "foot", &pos, nullptr);
  EXPECT_STREQ(bone(root)->followedBone, "hand") << "the same target: nothing changes";
  RenderRef::setBoneMatrixNamed(h, root, &leader, nullptr, &pos, nullptr);
  EXPECT_STREQ(bone(root)->followedBone, "") << "no name clears it, also on the same target";
  EXPECT_EQ(part().flags & res::RNF_FOLLOW_BONES, 0u);
  // A name without a node follows nothing, and the followed handle ends up empty.
  RenderRef::setBoneMatrixNamed(h, root, nullptr, "hand", &pos, nullptr);
  EXPECT_EQ(bone(root)->followed.target(), nullptr);
}

TEST_F(RenderRefs, TheOrientationIsTheFirstBonesTransposedRotation) {
  // The only record on the instance, so it is the first one, which is the one the orientation is
  // read from.
  BoneRecord* first = bone(RenderRef::getBoneId(h, "a"));
  Mat34 r;
  r.fromYprValues(0.5f, 0.25f, 0.125f);
  // Written straight into the world matrix, past the setters, which shows that the result comes
  // from there and not from the local matrix.
  first->world.fromRotPos(r, {0, 0, 0});
  const Vec3 ypr = RenderRef::orientation(h);
  // Three different angles, so that swapped axes or a wrong sign would show. The tolerance covers
  // rounding on the way through the matrix and back.
  EXPECT_NEAR(ypr.x, 0.5f, 1e-5);
  EXPECT_NEAR(ypr.y, 0.25f, 1e-5);
  EXPECT_NEAR(ypr.z, 0.125f, 1e-5);
}

TEST_F(RenderRefs, MountedCamerasTakeTheOptionsForMissingPlanesAndFollowTheObject) {
  // The same game object serves as the parent of the camera instance and as the node it follows.
  GameInstanceNode* object = addObject(addType(new RecorderKind));
  ResRef parent, objectRef, camera;
  parent.setNode(object);
  objectRef.setNode(object);
  const Vec3 offset{0, 1, 2}, turn{0, 0, 0};
  // Zero and NAN both count as missing. NAN fails every ordered comparison, so a check for "zero
  // or less" would let it through.
  for (float missing : {0.0f, NAN}) {
    ASSERT_EQ(RenderRef::createMountedCamera(camera, parent, objectRef, offset, turn, 60, 1, missing, missing), 1);
    auto* instance = static_cast<res::RenderInstanceNode*>(camera.target());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->parent(), object);
    // The instance's render type is the camera description, and it holds the planes and the angle.
    auto* description = static_cast<res::CameraNode*>(instance->part().renderType.target());
    ASSERT_NE(description, nullptr);
    // The configuration's distances are scaled by ten like positions, while the field of view is
    // stored as given.
    EXPECT_FLOAT_EQ(description->part().nearPlane, 10 * Config::getFloat("camera_int_clipplane"));
    EXPECT_FLOAT_EQ(description->part().farPlane, 10 * Config::getFloat("camera_int_viewrange"));
    EXPECT_FLOAT_EQ(description->part().aov, 60);
    const BoneRecord* root = instance->part().findBone("bone00");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->attached.target(), object);
    // The z offset of 2 becomes 20 on the root bone, which follows the object.
    EXPECT_EQ(root->local.m[3][2], 20.0f);
  }
  ResRef texture;
  texture.setNode(addNode(res::RESOURCE_TEXTURE));
  res::ResourceNode* before = camera.target();
  // A texture is no native game object, so the call gives 0 although the planes are valid, and the
  // camera of the last round must stay in the receiver.
  EXPECT_EQ(RenderRef::createMountedCamera(camera, parent, texture, offset, turn, 60, 1, 1, 1), 0);
  EXPECT_EQ(camera.target(), before) << "the receiver as it was";
}

}  // namespace
}  // namespace game::test
