/*
 * Tests mounting one part on a slot of another and taking it off again: the resulting pose,
 * masses, joints and velocities, the messages to the vehicle and the fatal texts. A typical test
 * builds part types from .cfg text, makes a holder and a box from them, and joins the box's slot 7
 * to the holder's slot 1 or 2. Changes to a type, such as visuals, flaps or stock parts, go in
 * before the instances are made. A rigid mount leaves both parts on one physics body without a
 * joint, while a flap mount keeps two bodies and a hinge that the holder's slot refers to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/body_state.h"
#include "physics/physics_host.h"
#include "physics/physics_resource_nodes.h"
#include "testsupport/test_support.h"
#include "vehicles/part_install_test.h"
#include "vehicles/part_slots.h"
#include "vehicles/vehicle_constants.h"

namespace vehicles::test {
namespace {

TEST_F(PartInstall, AnIdentitySlotLandsExactlyOnTheTargetSlot) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  // The pose text starts with the position, followed by the turn about y in radians. The uneven
  // position and the 0.7 turn keep a wrong order of rotation and translation from passing by luck.
  PartInstance& holder = newPart(holderType, "3,1,-2,0.7,0,0,0");
  PartInstance& box = newPart(boxType, "20,0,0,0,0,0,0");
  ASSERT_EQ(install(box, 7, holder, 1), 1);
  const PhysicsNode* target = nodeOf(holder.bodyInstance);
  const PartSlot* slot = holderType.findSlot(holder, 1);
  const Vec3 expected = target->position + target->rotation.rotate(slot->position);
  // The target's rotation is the left factor: the slot's rotation is local to the holder's body,
  // so swapping the two would give another matrix.
  Mat34 rotation;
  rotation.mul(target->rotation, slot->rotation);
  const PhysicsNode* body = nodeOf(box.bodyInstance);
  // The floats are compared for exact equality, not nearness, so the expected values above have to
  // be computed with the same operations in the same order as the install uses.
  EXPECT_EQ(body->position.x, expected.x);
  EXPECT_EQ(body->position.y, expected.y);
  EXPECT_EQ(body->position.z, expected.z);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(body->rotation.m[i][j], rotation.m[i][j]) << i << j;
  EXPECT_EQ(box.installState, kPartInstalled);
  EXPECT_EQ(box.vehicle.target(), holder.object.target()) << "the loose holder is its own vehicle";
}

TEST_F(PartInstall, ComputeInstallPoseOnATurnedTarget) {
  // The target turned half round about y: its rotation is diag(-1, 1, -1).
  part& holderType = newType(kHolder);
  PartInstance& holder = newPart(holderType, "10,0,0,3.14159265,0,0,0");
  res::ResRef target;
  target.setNode(holder.object.target());
  struct Row {
    const char* cfg;
    Vec3 position;
    float xx;  // rotation element (0, 0)
  };
  // The holder's slot 1 lands at x = 9. In the first row the part turns with the target, so its
  // slot offset (0, 0, 0.5) points to -z in the world and the body sits at z = +0.5 to bring the
  // slot back to z = 0. In the second row the slot's own half turn cancels the target's: the
  // rotation is the identity, the offset points to +z and the body sits at z = -0.5.
  const Row rows[] = {
      {"body 0 0 0 0 0 0 1 box 0.1 0.1 0.1\nslot 0 0 0.5 0 0 0 7\n", {9, 0, 0.5f}, -1},
      {"body 0 0 0 0 0 0 1 box 0.1 0.1 0.1\nslot 0 0 0.5 3.14159265 0 0 7\n", {9, 0, -0.5f}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cfg);
    part& type = newType(r.cfg);
    PartInstance& p = newPart(type);
    Vec3 position{};
    Mat34 rotation;
    EXPECT_EQ(type.computeInstallPose(p, 7, target, 1, &position, &rotation), 0);
    EXPECT_NEAR(position.x, r.position.x, 1e-5);
    EXPECT_NEAR(position.y, r.position.y, 1e-5);
    EXPECT_NEAR(position.z, r.position.z, 1e-5);
    EXPECT_NEAR(rotation.m[0][0], r.xx, 1e-6);
    EXPECT_NEAR(rotation.m[1][1], 1, 1e-6);
    EXPECT_NEAR(rotation.m[2][2], r.xx, 1e-6);
  }
}

// The texts of an install and a removal: every fitting on a car (category 5), only the
// part and its end elsewhere.
TEST_F(PartInstall, MessagesToTheVehicle) {
  for (int32_t category : {5, 9}) {
    SCOPED_TRACE(category);
    RecorderVehicle* vehicle = nullptr;
    part& holderType = newType(kHolder);
    PartInstance& holder = onVehicle(holderType, category, vehicle);
    part& boxType =
        newType(std::string(kBoxPart) + "slotmove 7 0.5 0 1 0\nwing 4 0 0.5 0 0 1 0 2\nrollbar 0 1 8000 500\n");
    addVisual(boxType, 1, 0x1);
    // Linked to the slots 1 and 2 that it finds upwards (wheel -1 counts as 0).
    BodyDef& linked = addVisual(boxType, 2, kBodyHasLinked);
    // The array length and linkedCount below have to agree, since the raw array carries no size of
    // its own.
    linked.linked = std::make_unique<LinkedEntry[]>(1);
    linked.linked[0].values[2] = 1;
    linked.linked[0].values[3] = 2;
    linked.linkedCount = 1;
    PartInstance& box = newPart(boxType);
    // Drops what was recorded while the holder and the box were set up, so that the final
    // comparison sees just the install and the removal.
    vehicle->texts.clear();
    install(box, 7, holder, 1);
    EXPECT_EQ(box.vehicle.target(), holder.vehicle.target());
    EXPECT_EQ(box.ownerId, RecorderVehicle::kOwnerId);
    boxType.part_remove(box);
    EXPECT_EQ(box.installState, kPartLoose);
    // A removed part becomes its own vehicle and its own owner again, which undoes both
    // assignments checked after the install.
    EXPECT_EQ(box.vehicle.target(), box.object.target());
    EXPECT_EQ(box.ownerId, box.object.target()->id());

    ASSERT_EQ(box.renderCount, 2);
    const res::ResourceId boxId = box.object.target()->id();
    // Looks up which render entry shows visual 1, the light, instead of assuming an order; the
    // other entry, 1 - lit, is then the linked one.
    const int32_t lit = box.renderBodyIndex[0] == 1 ? 0 : 1;
    // Ids travel as signed decimals, as every "%d" of these texts.
    auto idOf = [&](int32_t entry) { return std::to_string(int32_t(box.renderInstances[entry].target()->id())); };
    // The last number packs two values: the low 16 bits of the box's id in the upper half and the
    // visual's index in the lower. An id ending in 0x0012 with index 1 gives 0x00120001, written
    // as 1179649.
    const std::string light =
        idOf(lit) + " 1 " + std::to_string(box.renderBodyIndex[lit] | int32_t((boxId & 0xFFFF) << 16));
    const std::string link = idOf(1 - lit) + " -1";
    const std::string slots = std::to_string(0x2000040) + " " + std::to_string(holderType.findSlot(holder, 1)->handle) +
                              " " + std::to_string(holderType.findSlot(holder, 2)->handle);
    const std::string wing =
        std::to_string(boxType.wings[0].handle) + " " + std::to_string(physicsNodeOf(box.bodyInstance)->id);
    const std::string mslot =
        std::to_string(box.slots[0].handle) + " " + std::to_string(boxType.findSlotDef(7)->handle);
    const std::string part = std::to_string(box.handle);
    std::vector<std::string> expected;
    // The removal repeats the texts of the install in the same order with another verb. Category 5
    // yields seven texts per verb, category 9 just the part and updatevariables.
    for (const char* verb : {"add", "rem"}) {
      const std::string v = verb;
      expected.push_back(v + "_part " + part);
      if (category == 5) {
        // The linked slots are listed on add alone; rem_linked ends after the id and the -1.
        expected.insert(expected.end(), {v + "_light " + light, v + "_wing " + wing,
                                         v + "_rollbar 0 1 8000.0 500.0", v + "_mslot " + mslot,
                                         v + "_linked " + link + (v == "add" ? " " + slots : "")});
      }
      expected.push_back("updatevariables");
    }
    EXPECT_EQ(vehicle->texts, expected);
  }
}

TEST_F(PartInstall, ARigidInstallMergesTheMassesAndUninstallRestoresThem) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  PartInstance& holder = livePart(holderType);
  PartInstance& box = livePart(boxType, "5,0,0,0,0,0,0");
  PhysicsNode* holderBody = nodeOf(holder.bodyInstance);
  PhysicsNode* boxBody = nodeOf(box.bodyInstance);
  ASSERT_NEAR(massOf(holderBody), 10, 1e-6);
  // Taken before the install, because afterwards both nodes report through one merged body and the
  // separate masses can't be read any more.
  const double holderMass = massOf(holderBody), boxMass = massOf(boxBody);
  // The holder is put to sleep first, so that finding it enabled after the install proves the
  // merge woke it.
  PhysicsNode::disableTree(holderBody);
  ASSERT_TRUE(PhysicsNode::isDisabled(holderBody));
  install(box, 7, holder, 1);
  EXPECT_EQ(boxBody->bodyOwner(), holderBody->bodyOwner());
  EXPECT_NEAR(massOf(holderBody), holderMass + boxMass, 1e-9);
  EXPECT_FALSE(PhysicsNode::isDisabled(holderBody)) << "the merged tree is enabled";
  EXPECT_EQ(holder.joinedSlots, 1);
  EXPECT_EQ(box.joinedSlots, 1);

  boxType.part_remove(box);
  EXPECT_NEAR(massOf(holderBody), holderMass, 1e-9);
  EXPECT_NEAR(massOf(boxBody), boxMass, 1e-9);
  EXPECT_NE(boxBody->bodyOwner(), holderBody->bodyOwner());
  EXPECT_EQ(holder.joinedSlots, 0);
  EXPECT_EQ(box.joinedSlots, 0);
  // The holder's slot has to come back with no flags at all, or it would still look occupied to a
  // later install.
  EXPECT_EQ(holderType.findSlot(holder, 1)->flags, 0u);
}

// Parts made under a holder that is in no world yet (a car's stock parts at its
// creation) have no geom: the merge builds one, so their mass reaches the holder's body,
// and a body kept out of collisions stays out.
TEST_F(PartInstall, APartWithoutAGeomBringsItsMassAndKeepsOutOfCollisions) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  part& ghostType = newType("body 0 0 0 0 0 0 3 box 0.2 0.2 0.2\nbone\nnocollision\nslot 0 0 0 0 0 0 7\n");
  PartInstance& holder = newPart(holderType);
  PhysicsNode* holderBody = nodeOf(holder.bodyInstance);
  // Gives the holder its shape by hand, so its mass of 10 is there before the install while the
  // two parts still have no geom.
  holderBody->buildShape({}, {});
  ASSERT_NEAR(massOf(holderBody), 10, 1e-6);
  PartInstance& box = newPart(boxType);
  PartInstance& ghost = newPart(ghostType);
  ASSERT_FALSE(ode_ext::alive(nodeOf(box.bodyInstance)->geom));
  install(box, 7, holder, 1);
  install(ghost, 7, holder, 2);
  // The holder's 10 plus 5 from the two parts together. The ghost counts too: staying out of
  // collisions doesn't take its mass away.
  EXPECT_NEAR(massOf(holderBody), 15, 1e-5);
  const struct {
    PartInstance* part;
    bool collides;
  } rows[] = {{&box, true}, {&ghost, false}};
  for (const auto& r : rows) {
    PhysicsNode* node = nodeOf(r.part->bodyInstance);
    ASSERT_TRUE(ode_ext::alive(node->geom));
    EXPECT_TRUE(ode_ext::geomBody(node->geom) == holderBody->anyBody()) << "held on the holder's body";
    EXPECT_EQ(ode_ext::geomEnabled(node->geom), r.collides);
  }
}

TEST_F(PartInstall, FallingOffTakesThePointVelocityAMoveStopsAtTheNewParent) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  PartInstance& holder = livePart(holderType);
  PhysicsNode* holderBody = nodeOf(holder.bodyInstance);
  // Both passes use the same holder and slot 1, so the second install also relies on the first
  // removal having freed the slot.
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    PartInstance& box = livePart(boxType, "5,0,0,0,0,0,0");
    PhysicsNode* boxBody = nodeOf(box.bodyInstance);
    install(box, 7, holder, 1);
    holderBody->setLinearVel({1, 0, 0});
    holderBody->setAngularVel({0, 0, 2});
    holderBody->syncFromBody();
    // Read after the install, because the merge shifts the centre of mass and ODE places a body's
    // position there. The velocity at a point has to be measured from that centre.
    const ode_ext::Vector centre = ode_ext::position(holderBody->anyBody());
    const Vec3 at = boxBody->localToWorld(nullptr);
    // Velocity of a point on a turning body: v + w x r. With w = (0, 0, 2) an offset r = (0.5, 0,
    // 0) adds (0, 1, 0), giving (1, 1, 0).
    const Vec3 expected = Vec3{1, 0, 0} + cross(Vec3{0, 0, 2}, Vec3{at.x - float(centre[0]), at.y - float(centre[1]),
                                                                     at.z - float(centre[2])});
    res::ResourceNode* shelf = newObject(typeNode(newType(kBoxPart)), "");
    // A pending parent turns the removal into a move: the part ends up under the shelf as
    // kPartRemoved and at rest, instead of loose and flying on.
    if (pending) box.pendingParent.setNode(shelf);
    boxType.part_remove(box);
    boxBody->syncFromBody();
    if (!pending) {
      EXPECT_NEAR(boxBody->linearVel.x, expected.x, 1e-6);
      EXPECT_NEAR(boxBody->linearVel.y, expected.y, 1e-6);
      EXPECT_NEAR(boxBody->angularVel.z, 2, 1e-6);
      EXPECT_EQ(box.installState, kPartLoose);
      continue;
    }
    EXPECT_EQ(lengthSq(boxBody->linearVel), 0);
    EXPECT_EQ(lengthSq(boxBody->angularVel), 0);
    EXPECT_EQ(box.installState, kPartRemoved);
    EXPECT_EQ(box.object.target()->parent(), shelf);
    auto* render = dynamic_cast<PhysicsInstanceNode*>(box.bodyInstance.target());
    ASSERT_NE(render, nullptr);
    Mat44 origin;
    // Identity rotation and zero translation, compared exactly: the move resets the local matrix
    // instead of keeping the old world pose.
    origin.fromRotPos(Mat34::identity(), {});
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(render->matrix.m[i][j], origin.m[i][j]) << "at the new parent's origin";
  }
}

TEST_F(PartInstall, AFlapSlotHingesWithinItsStops) {
  part& holderType = newType(kHolder);
  part& boxType = newType("body 0 0 0 0 0 0 2 box 0.2 0.05 0.4\nbone\nslot 0 0 -0.2 0 0 0 7\n");
  // A hinge along x from -1 to 0.5 rad at the slot.
  auto flap = std::make_unique<FlapDef>();
  flap->pivot = {0, 0, 0.5f};
  flap->axis = {1, 0, 0};
  flap->lowerAngle = -1;
  flap->upperAngle = 0.5f;
  // The flap belongs to the type's slot definition, so it is set before the holder is made from
  // that type.
  holderType.findSlotDef(2)->flap = std::move(flap);
  // The quarter turn about y moves the hinge's local x axis onto world z, so an axis left in local
  // space would fail the check below.
  PartInstance& holder = livePart(holderType, "0,0,0,1.5707964,0,0,0");
  PartInstance& box = livePart(boxType);
  PhysicsNode* holderBody = nodeOf(holder.bodyInstance);
  // The holder is held in place; the box swings on its hinge.
  const ode_ext::JointRef pin = ode_ext::createFixed(ode_ext::bodyWorld(holderBody->anyBody()));
  // An empty second body ties the joint to the world. setFixed has to follow the attachment,
  // because it records the current relative pose as the one to hold.
  ode_ext::attachJoint(pin, holderBody->anyBody(), {});
  ode_ext::setFixed(pin);
  // Mode 1 on the box's own slot, together with the flap on the target slot, makes the install
  // create a hinge; the holder's slot then reports mode 5.
  boxType.findSlot(box, 7)->jointMode = 1;
  ASSERT_EQ(install(box, 7, holder, 2), 1);
  const PartSlot* slot = holderType.findSlot(holder, 2);
  ASSERT_TRUE(slot->joint);
  EXPECT_EQ(slot->jointMode, 5);
  const ode_ext::JointRef hinge = slot->joint->joint;
  EXPECT_EQ(ode_ext::jointKind(hinge), ode_ext::JointKind::Hinge);
  // The hinge carries the flap's axis turned into the world and negated. The sign matters, since
  // it decides which way the angle counts against the stops.
  const Vec3 axis = -holderBody->rotation.rotate(holderType.findSlotDef(2)->flap->axis);
  const ode_ext::Vector got = ode_ext::hingeAxis(hinge);
  EXPECT_NEAR(got[0], axis.x, 1e-6);
  EXPECT_NEAR(got[1], axis.y, 1e-6);
  EXPECT_NEAR(got[2], axis.z, 1e-6);
  PhysicsNode* boxBody = nodeOf(box.bodyInstance);
  EXPECT_NE(boxBody->bodyOwner(), holderBody->bodyOwner()) << "a body of its own";
  // The stops are soft: an impact on them overshoots a little.
  constexpr float kStopSlack = 0.1f;
  double lowest = 0, highest = 0;
  // Two simulated seconds in steps of 0.01. The angle has to stay between -1.1 and 0.6, the stops
  // widened by the slack, and the assertions end the test at the first step outside.
  for (int step = 0; step < 200; ++step) {
    ode_ext::stepWorld(world_, 0.01);
    const double angle = ode_ext::hingeAngle(hinge);
    ASSERT_GE(angle, -1 - kStopSlack) << step;
    ASSERT_LE(angle, 0.5 + kStopSlack) << step;
    lowest = std::min(lowest, angle);
    highest = std::max(highest, angle);
  }
  EXPECT_LT(lowest, -0.9) << "the box swings down onto the low stop";
  EXPECT_GE(highest, 0);
  boxType.part_remove(box);
  EXPECT_FALSE(slot->joint);
  EXPECT_EQ(slot->jointMode, 0);
  // The pin was made by this test and isn't tied to a slot, so removing the box leaves it in place
  // and it has to be destroyed here.
  ode_ext::destroyJoint(pin);
}

// A repair re-seats a hinged mount: it joins again by its SlotDef's mode, rigidly.
TEST_F(PartInstall, ARepairMakesAHingedMountRigidAgain) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  // A flap from a .cfg line without an axis: it hinges about x.
  holderType.findSlotDef(2)->flap = std::make_unique<FlapDef>();
  PartInstance& holder = livePart(holderType);
  PartInstance& box = livePart(boxType);
  res::ResourceNode* home = box.object.target()->parent();
  boxType.findSlot(box, 7)->jointMode = 1;
  {
    // The capture lives in its own block, so its count covers the install alone: one message for
    // the flap without an axis.
    crvn::test::MessageCapture capture;
    install(box, 7, holder, 2);
    EXPECT_EQ(capture.messages.size(), 1u);
  }
  const PartSlot* slot = holderType.findSlot(holder, 2);
  ASSERT_TRUE(slot->joint);
  const ode_ext::Vector axis = ode_ext::hingeAxis(slot->joint->joint);
  // Only the direction along x is checked, as the hinge may carry its axis negated.
  EXPECT_NEAR(std::abs(axis[0]), 1, 1e-6);
  boxType.repair(box, false);
  EXPECT_FALSE(slot->joint);
  EXPECT_EQ(slot->jointMode, kJointRigid);
  // Compared for equality instead of testing a bit, so a flag left over from the hinged mount
  // would fail here.
  EXPECT_EQ(slot->flags, kSlotHoldsChild);
  EXPECT_EQ(boxType.findSlot(box, 7)->flags, kSlotOnParent);
  // Still one: the repair takes the old joint off the count before it adds the new one.
  EXPECT_EQ(holder.joinedSlots, 1);
  EXPECT_EQ(box.installState, kPartInstalled);
  EXPECT_EQ(box.object.target()->parent(), home) << "the node stays where it hung";
  EXPECT_EQ(nodeOf(box.bodyInstance)->bodyOwner(), nodeOf(holder.bodyInstance)->bodyOwner());
}

TEST_F(PartInstall, FatalTexts) {
  part& holderType = newType(kHolder);
  part& boxType = newType(kBoxPart);
  PartInstance& holder = newPart(holderType);
  PartInstance& box = newPart(boxType);
  PartInstance& loose = newPart(boxType);
  RecorderVehicle* vehicle = nullptr;
  res::ResourceNode* other = newVehicle(vehicle);
  // The first row needs a box that is already mounted; the rows on the loose part need one that
  // never was.
  install(box, 7, holder, 1);
  const std::string self = std::to_string(loose.object.target()->id());
  const std::string notAPart = std::to_string(other->id());
  struct Row {
    std::function<void()> run;
    const char* text;
  };
  // The cases are stored as callables, so that each fatal error is raised inside fatalText, which
  // returns its text. In the install commands 7 is the part's own slot, followed by the target's
  // id and the target's slot, as the "7->1" of the message shows.
  const Row rows[] = {
      {[&] { install(box, 7, holder, 2); }, "part_install: already installed!"},
      {[&] { boxType.part_remove(loose); }, "part_remove: already off!"},
      {[&] { boxType.command(loose, ("install 0 0 7 " + self + " 1").c_str()); },
       "part_install to itself! (slot 7->1)"},
      {[&] { boxType.command(loose, ("install 0 0 7 " + notAPart + " 2").c_str()); },
       "part_install: invalid target part (slot 7->2)"},
      {[&] {
         SlotQuery query;
         query.slotId = 99;
         holderType.getInfo(&holder, kInfoSlotBody, &query);
       },
       "Missing slot 99"},
  };
  for (const Row& r : rows) EXPECT_EQ(crvn::test::fatalText(r.run), r.text);
  // The refused commands must not leave the part half installed.
  EXPECT_EQ(loose.installState, kPartLoose);
}

// "install 0 <vehicle>" finds a free slot: the stock parts take the first free slots,
// one that finds none goes.
TEST_F(PartInstall, StockPartsInstallOnTheFirstFreeSlots) {
  part& boxType = newType(kBoxPart);
  part& bare = newType("body 0 0 0 0 0 0 1 box 0.1 0.1 0.1\n");
  part& holderType = newType(kHolder);
  // Two boxes fill slots 1 and 2; the bare part has no slot of its own to mount with, so it can't
  // stay.
  for (part* stock : {&boxType, &boxType, &bare}) {
    auto* entry = new StockPartEntry;
    entry->type.setNode(typeNode(*stock));
    holderType.stockParts.pushBack(entry);
  }
  // Making the holder also makes and installs its stock parts, so the list has to be complete by
  // now.
  PartInstance& holder = newPart(holderType);
  // Deletions are deferred; without the flush the rejected bare part could still be counted below.
  GameWorld::instance().flushDeletions();
  EXPECT_EQ(childrenOfType(holder.object.target(), res::INSTANCE_GAME), 2);
  EXPECT_EQ(boxType.instanceCount, 2);
  EXPECT_EQ(bare.instanceCount, 0);
  for (int32_t slotId : {1, 2}) {
    const PartSlot* slot = holderType.findSlot(holder, slotId);
    ASSERT_TRUE(slot->flags & kSlotHoldsChild) << slotId;
    EXPECT_EQ(slot->otherSlotId, 7);
    EXPECT_EQ(slot->other.target()->parent(), holder.object.target());
  }
}

TEST_F(PartInstall, WheelIndexOfSlotTypes) {
  struct Row {
    int32_t type, wheel;
  };
  // The rows fit (type - 101) % 10 for types 101 to 400, and -1 just outside that range. For
  // example 205 gives 104 % 10 = 4, and 400 gives 299 % 10 = 9.
  for (Row r : {Row{100, -1}, {101, 0}, {104, 3}, {111, 0}, {205, 4}, {400, 9}, {401, -1}})
    EXPECT_EQ(wheelIndexOfSlotType(r.type), r.wheel) << r.type;
}

}  // namespace
}  // namespace vehicles::test
