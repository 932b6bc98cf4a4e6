/*
 * Exercises a seat figure's set-up, wheel grips, hand blending, shifter pose, head motion, level
 * choice and removal on a sample car. The fixture gives a render type a small skeleton, instances
 * it as the figure and puts that into seat 0. A typical test changes the car's parameters, runs
 * seatFigureSetup and then reads back bone positions and effector weights from the figure's render
 * part. The weight tests need that set-up first, because it creates the records that they read.
 * The steering wheel is attached only where a test calls withWheel(), which decides between wheel
 * grips and hand slots.
 */
#include "vehicles/driver_figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/scene/skeleton.h"
#include "resources/node_creation.h"
#include "resources/render_instance_node.h"
#include "resources/render_type_node.h"
#include "testsupport/test_support.h"
#include "vehicles/car_animation.h"
#include "vehicles/car_scene_test.h"
#include "vehicles/cockpit_view.h"

namespace {

using namespace driver_figure;

// The sample car's driver seat (camera 0) with a figure whose skeleton has the biped's
// bones, and a steering-wheel instance.
class DriverFigure : public vehicles::test::CarSceneTest {
protected:
  void SetUp() override {
    CarSceneTest::SetUp();
    // The tests take for granted that seat 0 is the driver's seat and looks through camera 0. A
    // failed ASSERT here ends SetUp, and gtest then skips the test body.
    ASSERT_GE(type().seatCount, 1);
    ASSERT_EQ(type().driverSeat, 0);
    ASSERT_EQ(firstCamera(type(), car(), 0), 0);
    auto* renderType = static_cast<res::RenderTypeNode*>(res::registerDynamic(nullptr, res::RESTYPE_RENDER_OBJECT, 0));
    res::setLoadedFull(renderType);
    renderType->part().skeleton = std::make_unique<Skeleton>();
    // These are the joints that the expected chains and the head effector refer to by name. They
    // start at identity, so a position read back later comes from the posing code and not from the
    // skeleton.
    for (const char* bone : {"Bip01", "Bip01 Neck", "Bip01 Head", "Bip01 L Foot", "Bip01 R Foot", "Bip01 L Hand",
                             "Bip01 R Hand"})
      renderType->part().skeleton->joints.push_back({bone, Mat44::identity()});
    // Borrowed pointer: the render type's part owns the skeleton, so it is valid only while that
    // part keeps it.
    skeleton_ = renderType->part().skeleton.get();
    res::ResRef typeHandle;
    typeHandle.setNode(renderType);
    figure_ = res::createRenderInstance(res::ResRef(), typeHandle, "figure", 0, nullptr);
    ASSERT_NE(figure_, nullptr);
    wheel_ = res::createRenderInstance(res::ResRef(), res::ResRef(), "wheel", 0, nullptr);
    seat().figure.setNode(figure_);
  }

  SeatState& seat() const { return car().seats[0]; }
  res::RenderInstancePart& part() const { return figure_->part(); }
  // The figure bone's placed position in metres (bones keep renderer units, ten to a metre).
  Vec3 bone(const char* name) const {
    // An EXPECT, because ASSERT cannot be used in a function that returns a value; a missing bone
    // is reported and read as the zero vector.
    const res::BoneRecord* b = part().findBone(name);
    EXPECT_NE(b, nullptr) << name;
    // Row 3 of the matrix holds the translation, so a bone at 1.9 units reads as 0.19 m.
    return b ? Vec3{b->local.m[3][0], b->local.m[3][1], b->local.m[3][2]} * 0.1f : Vec3{};
  }
  struct Effector {
    int32_t chain;
    std::string bone;
    float weight;
  };
  // Lists the active effectors in list order, which the set-up test compares entry by entry. A key
  // without a bone gives the name "?", so it shows up as a mismatch instead of a crash.
  std::vector<Effector> effectors() const {
    std::vector<Effector> out;
    const IntrusiveList& list = part().activeEffectors;
    for (IntrusiveListNode* at = list.first(); at; at = list.next(at)) {
      const auto* e = static_cast<const res::EndEffector*>(at);
      const res::BoneRecord* b = part().findBoneEntry(e->boneKey);
      out.push_back({e->boneIndex, b ? b->name : "?", e->weight});
    }
    return out;
  }
  // Gives -1 for a target without a record; no test expects that weight, so a missing target fails
  // its comparison instead of dereferencing null.
  float weightOf(Target t) const { return seat().targets[t].record ? seat().targets[t].record->weight : -1; }
  void withWheel() { car().steerInstance.setNode(wheel_); }

  Skeleton* skeleton_ = nullptr;
  res::RenderInstanceNode* figure_ = nullptr;
  res::RenderInstanceNode* wheel_ = nullptr;
};

TEST_F(DriverFigure, TheChainsAndTheirFirstWeightsFollowTheTable) {
  withWheel();
  car().params->shifter.position.x = car().params->seat.position.x;  // at the seat's x: left
  seatFigureSetup(type(), car(), 0);
  // The thumb chains hang on the hand bones: x is the hand's 0.8 plus sin(0.5) = 0.479426, and y
  // is cos(0.5) = 0.877583, negative on the left and positive on the right.
  struct Request {
    const char* name;
    const char* bone;
    Vec3 offset;
    int length;
  } requests[] = {
      {"H", "Bip01 Neck", {0.7f, 0, 0}, 3},
      {"LF", "Bip01 L Foot", {0, 0, 0}, 2},
      {"RF", "Bip01 R Foot", {0, 0, 0}, 2},
      {"LH", "Bip01 L Hand", {0.8f, 0, -0.2f}, 3},
      {"LHC", "Bip01 L Hand", {1.279426f, -0.877583f, -0.27f}, 0},
      {"RH", "Bip01 R Hand", {0.8f, 0, -0.2f}, 3},
      {"RHC", "Bip01 R Hand", {1.279426f, 0.877583f, -0.27f}, 0},
  };
  // Has to be an ASSERT, since the loop below indexes both arrays with the same counter.
  ASSERT_EQ(skeleton_->endEffectors.size(), std::size(requests));
  for (size_t i = 0; i < std::size(requests); ++i) {
    const Skeleton::EndEffectorRequest& r = skeleton_->endEffectors[i];
    EXPECT_EQ(r.name, requests[i].name);
    EXPECT_EQ(r.text, requests[i].bone) << r.name;
    EXPECT_EQ(r.length, requests[i].length) << r.name;
    EXPECT_FLOAT_EQ(r.point.x, requests[i].offset.x) << r.name;
    EXPECT_FLOAT_EQ(r.point.y, requests[i].offset.y) << r.name;
    EXPECT_FLOAT_EQ(r.point.z, requests[i].offset.z) << r.name;
  }
  const SeatState& s = seat();
  // The left hand's chain has three targets, the two grips and the shifter, and only the first
  // grip starts with weight 1. The order matters: the shifter target comes last, after both hands.
  const std::vector<Effector> expected = {
      {s.chains[kChainHead], "Bip01 Head", 1}, {s.chains[kChainLeftFoot], "lfbone", 1},
      {s.chains[kChainRightFoot], "rfbone", 1}, {s.chains[kChainLeftHand], "lhbone", 1},
      {s.chains[kChainLeftHand], "lhbone2", 0}, {s.chains[kChainLeftThumb], "ltbone", 1},
      {s.chains[kChainLeftThumb], "ltbone2", 0}, {s.chains[kChainRightHand], "rhbone", 1},
      {s.chains[kChainRightHand], "rhbone2", 0}, {s.chains[kChainRightThumb], "rtbone", 1},
      {s.chains[kChainRightThumb], "rtbone2", 0}, {s.chains[kChainLeftHand], "gsbone", 0},
  };
  const std::vector<Effector> got = effectors();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].chain, expected[i].chain) << i;
    EXPECT_EQ(got[i].bone, expected[i].bone) << i;
    EXPECT_EQ(got[i].weight, expected[i].weight) << i;
  }
  EXPECT_NE(s.targets[kLeftShifter].record, nullptr) << "the left hand takes the shifter";
  EXPECT_EQ(s.targets[kRightShifter].record, nullptr);
  EXPECT_TRUE(car().status & kStatusFigureChanged);
  EXPECT_EQ(part().attachedId[0], car().ownerId);

  seatFigureSetup(type(), car(), 0);
  EXPECT_EQ(effectors().size(), expected.size()) << "a second set-up rebuilds, adds nothing";
}

TEST_F(DriverFigure, TheGripsSitOnTheRim) {
  withWheel();
  CarParams& p = *car().params;
  p.rimRadius = 0.19f;
  p.handHeight = 0.03f;
  steeringGrips(car(), seat().figure);
  const float r = 0.19f, x = 0.03f;
  // u is the angle along the rim from its top, and the second grips lie 3.14 further round. The
  // thumb is 0.1 along the tangent from its hand. For u = 1 the hand is at y = -0.160, z = 0.103
  // and the thumb at y = -0.106, z = 0.187, so it points towards the top.
  struct Case {
    const char* hand;
    const char* thumb;
    float u, side;
  } cases[] = {{"lhbone", "ltbone", 1.0f, 1},
               {"rhbone", "rtbone", -1.0f, -1},
               {"lhbone2", "ltbone2", 1.0f - 3.14f, 1},
               {"rhbone2", "rtbone2", -1.0f + 3.14f, -1}};
  for (const Case& c : cases) {
    const Vec3 hand = bone(c.hand), thumb = bone(c.thumb);
    EXPECT_NEAR(hand.x, x, 1e-6f) << c.hand;
    EXPECT_NEAR(hand.y, -r * std::sin(c.u), 1e-6f) << c.hand;
    EXPECT_NEAR(hand.z, r * std::cos(c.u), 1e-6f) << c.hand;
    EXPECT_NEAR(thumb.y, -r * std::sin(c.u) + c.side * 0.1f * std::cos(c.u), 1e-6f) << c.thumb;
    EXPECT_NEAR(thumb.z, r * std::cos(c.u) + c.side * 0.1f * std::sin(c.u), 1e-6f) << c.thumb;
  }
}

TEST_F(DriverFigure, TheHeadStaysAtTheFigureDistanceFromTheSeat) {
  CarParams& p = *car().params;
  const Vec3 seatPoint = p.seat.position;
  // Near and far cameras must give the same head distance. The last one equals the seat point,
  // which leaves no direction to scale along, so there the head is expected exactly on the camera.
  for (const Vec3& camera : {Vec3{-0.35f, 0.55f, 0.1f}, Vec3{3, -2, 7}, Vec3{-0.4f, 0.3f, 0}, seatPoint}) {
    p.cameras[0].position = camera;
    seatFigureSetup(type(), car(), 0);
    const Vec3 head = bone("Bip01 Head");
    if (length(camera - seatPoint) == 0) {
      EXPECT_EQ(length(head - camera), 0.0f) << "the unscaled point";
      continue;
    }
    EXPECT_NEAR(length(head - seatPoint), seat().figureDistance, 1e-6f);
  }
}

TEST_F(DriverFigure, ASeatCameraTheCarLacksCountsAsNone) {
  SeatDef& def = type().seats[0];
  const int32_t kept = def.cameras[0];
  // One index without a camera on the sample car, one just past the largest valid index and the
  // explicit "none"; with each of them the set-up must leave the figure without effectors.
  for (int32_t index : {1, kMaxCameras, -1}) {
    def.cameras[0] = index;
    EXPECT_EQ(firstCamera(type(), car(), 0), -1) << index;
    seatFigureSetup(type(), car(), 0);
    EXPECT_TRUE(effectors().empty()) << index;
  }
  def.cameras[0] = kept;
}

TEST_F(DriverFigure, MissingSlotsAreFatal) {
  SeatDef& def = type().seats[0];
  const SeatDef kept = def;
  struct Case {
    const char* message;
    void (*name)(SeatDef&);
  } cases[] = {
      {"Missing seat slot #77!", [](SeatDef& d) { d.seatSlot = 77; }},
      {"Missing pedal slot #77!", [](SeatDef& d) { d.pedalSlots[1] = 77; }},
      {"Missing hand slot #77!", [](SeatDef& d) { d.handSlots[0] = 77; }},
  };
  for (const Case& c : cases) {
    // Starts from the intact definition again, so that exactly one slot is missing and the message
    // can only come from that one.
    def = kept;
    c.name(def);
    try {
      seatFigureSetup(type(), car(), 0);
      ADD_FAILURE() << c.message;
    } catch (const crvn::test::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  def = kept;
}

TEST_F(DriverFigure, WithoutASteeringWheelTheDriverRestsItsHandsOnTheSlots) {
  SeatDef& def = type().seats[0];
  def.handSlots[0] = 403;
  def.handSlots[1] = 404;
  seatFigureSetup(type(), car(), 0);
  const SeatState& s = seat();
  EXPECT_EQ(weightOf(kLeftGrip), 1.0f);
  EXPECT_EQ(weightOf(kRightGrip), 1.0f);
  EXPECT_EQ(s.targets[kLeftThumb].record, nullptr) << "no wheel grips";
  EXPECT_NEAR(bone("lhbone").x, -0.4f, 1e-6f) << "slot 403";
  EXPECT_NEAR(bone("rhbone").x, 0.4f, 1e-6f) << "slot 404";
  def.handSlots[0] = def.handSlots[1] = 0;
}

TEST_F(DriverFigure, TheLeftHandCrossesOverOnlyPastItsReach) {
  withWheel();
  seatFigureSetup(type(), car(), 0);
  CarParams& p = *car().params;
  // The wheel angle w is steering times this turn, so a steering of 1.3 gives w = 2.6 and the sums
  // in the table below.
  p.steeringWheelTurn = 2;
  struct Frame {
    float steering;
    float left, right;
  } frames[] = {
      {1.0f, 0, 0},        // w + 1 = 3 exactly, w - 1 = 1: neither crosses
      {1.3f, 0.2f, 0.2f},  // w + 1 = 3.6 > 3; w - 1 = 1.6 > 1.5
      {0, 0, 0},           // both fall back by dt x 10 (0.02 x 10 = 0.2)
      {-1.3f, 0.2f, 0.2f}, // w + 1 = -1.6 < -1.5; w - 1 = -3.6 < -3
  };
  // The frames build on each other: a blend moves by at most 0.2 per frame from where the last one
  // left it, so their order counts.
  for (const Frame& f : frames) {
    car().steering = f.steering;
    handBlendStep(car(), 0, 0.02f);
    EXPECT_NEAR(seat().leftCross, f.left, 1e-6f) << f.steering;
    EXPECT_NEAR(seat().rightCross, f.right, 1e-6f) << f.steering;
    EXPECT_NEAR(weightOf(kLeftGrip), 1 - f.left, 1e-6f) << f.steering;
    EXPECT_NEAR(weightOf(kLeftGrip2), f.left, 1e-6f) << f.steering;
    EXPECT_NEAR(weightOf(kLeftThumb), 1 - f.left, 1e-6f) << f.steering;
  }
}

TEST_F(DriverFigure, AFigureThatLostItsTargetsIsLetGo) {
  withWheel();
  seatFigureSetup(type(), car(), 0);
  // Empties the list behind the seat's back, so the records that the seat still points to are no
  // longer in use. The next blend step has to notice this and drop the figure together with those
  // pointers.
  part().clearEndEffectors();
  handBlendStep(car(), 0, 0.02f);
  EXPECT_FALSE(seat().figure);
  for (const EffectorTarget& t : seat().targets) EXPECT_EQ(t.record, nullptr);
}

TEST_F(DriverFigure, TheShifterPoseMovesTheKnobAndWeighsTheShiftingHand) {
  withWheel();
  CarParams& p = *car().params;
  p.shifterFlag = 1;
  p.shifter.position = {0.1f, -0.1f, -0.2f};  // right of the seat
  seatFigureSetup(type(), car(), 0);
  car().stickX = 1;
  car().stickY = -1;
  // A hand's weights share out 1: the shifter takes 0.25, and the remaining 0.75 is split by the
  // crossing of 0.5 into 0.375 for each grip.
  seat().rightShift = 0.25f;
  seat().rightCross = 0.5f;
  const float before = PhysicsWorld::instance().simulationTime();
  shifterPose(car());
  EXPECT_FLOAT_EQ(car().leverTime, before + p.transmissionTimes[6]);
  const Vec3 knob = bone("gsbone");
  // A full stick deflection moves the knob by 0.05 m: 0.1 + 0.05 in x for stickX = 1, and -0.2 -
  // 0.05 in z for stickY = -1.
  EXPECT_NEAR(knob.x, 0.15f, 1e-6f);
  EXPECT_NEAR(knob.z, -0.25f, 1e-6f);
  EXPECT_EQ(weightOf(kRightThumb), 0.0f);
  EXPECT_EQ(weightOf(kRightThumb2), 0.0f);
  EXPECT_FLOAT_EQ(weightOf(kRightGrip), 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(weightOf(kRightGrip2), 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(weightOf(kRightShifter), 0.25f);
  EXPECT_EQ(weightOf(kLeftThumb), 1.0f) << "the other hand stays";
}

TEST_F(DriverFigure, TheAnimationPassMovesTheHeadOfAHeadMotionCamera) {
  withWheel();
  CarParams& p = *car().params;
  seatFigureSetup(type(), car(), 0);
  const Vec3 placed = bone("Bip01 Head");
  car_animation::animate(type(), car(), 0.02f, 1);
  EXPECT_EQ(length(bone("Bip01 Head") - placed), 0.0f) << "without head motion the pass leaves the head";
  p.cameras[0].option |= cockpit_view::kCameraHeadMotion;
  car().steering = 1.3f;  // past the left hand's reach
  // Each step halves the remaining way to the wanted head position, so five leave 1/32 of it if
  // the goal stands still; the check below therefore has a wide tolerance.
  for (int i = 0; i < 5; ++i) car_animation::animate(type(), car(), 0.02f, 1);
  EXPECT_NEAR(length(bone("Bip01 Head") - p.seat.position), seat().figureDistance, 0.05f);
  EXPECT_GT(seat().leftCross, 0.0f) << "the hands blend in the head step";
  EXPECT_LT(weightOf(kLeftGrip), 1.0f);
}

TEST_F(DriverFigure, TheFigureViewTakesTheFirstFartherLevelThatTheMaskAdmits) {
  ::car& t = type();
  // The level table is edited in place in the type, so the overwritten entries are kept here and
  // put back at the end.
  const int32_t keptCount = t.lodCount;
  const uint32_t keptMasks[3] = {t.lodMasks[0], t.lodMasks[1], t.lodMasks[2]};
  const float keptDistances[3] = {t.lodDistances[0], t.lodDistances[1], t.lodDistances[2]};
  t.lodCount = 3;
  const float distances[3] = {1, 2, 4};
  const uint32_t masks[3] = {1, 2, 4};
  std::copy(distances, distances + 3, t.lodDistances);
  std::copy(masks, masks + 3, t.lodMasks);
  // For value 3 the first greater distance is 4, at level 2. Mask 1 admits neither level 2 nor
  // level 1, so the answer is 0, while mask 3 stops at level 1. Value 5 exceeds every distance, so
  // the search starts at the count 3 and steps down to 2.
  struct Case {
    float value;
    uint32_t mask;
    int32_t level;
  } cases[] = {
      {0.5f, 7, 0}, {1, 7, 1},  // the distance must exceed the value
      {3, 7, 2},    {5, 7, 2},  // beyond every level: the last that the mask admits
      {3, 1, 0},    {3, 3, 1},  // stepped down to a level of the mask
      {0.5f, 0, 0},             // never below 0
  };
  for (const Case& c : cases) {
    car().lodMask = c.mask;
    EXPECT_EQ(figureLevel(t, car(), c.value), c.level) << c.value << " " << c.mask;
  }
  t.lodCount = keptCount;
  std::copy(keptMasks, keptMasks + 3, t.lodMasks);
  std::copy(keptDistances, keptDistances + 3, t.lodDistances);
}

TEST_F(DriverFigure, RemovalDetachesTheFigureAndClearsItsTargets) {
  withWheel();
  seatFigureSetup(type(), car(), 0);
  figureRemove(car(), 0);
  EXPECT_TRUE(effectors().empty());
  // Set-up had stored the car's owner id here; 0 marks the figure as attached to nothing.
  EXPECT_EQ(part().attachedId[0], 0u);
  for (const EffectorTarget& t : seat().targets) EXPECT_EQ(t.record, nullptr);
  EXPECT_TRUE(seat().figure) << "the seat keeps its figure";
}

}  // namespace
