/*
 * Feeds small .cfg texts to the part and flap keyword tables and checks the fields of the part
 * that results: limits, defaults, row order and frames. The fixture supplies a physics world,
 * since body rows create shape types in it. Fatal errors and warnings are caught as text and
 * compared.
 */
#include "vehicles/part_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "physics/physics_test_support.h"
#include "vehicles/part_type.h"

namespace {

class PartDefinitions : public physics::test::WorldTest {
protected:
  void read(part& p, const std::string& text) {
    ReadCfgBuffer(text.data(), int32_t(text.size()), kPartKeywords, &p);
  }
  static SlotDef* slot(part& p, int index) {
    IntrusiveListNode* n = p.slots.first();
    while (n && index-- > 0) n = p.slots.next(n);
    return static_cast<SlotDef*>(n);
  }
  // The part rows and the flap rows that the car table adds.
  void readFlaps(part& p, const std::string& text) {
    static const CfgKeyword flaps[] = {{"flap", parseFlap}, {"flapsfx", parseFlapSfx}, {"eof", nullptr}};
    ReadCfgBuffer(text.data(), int32_t(text.size()), flaps, &p);
  }
  // The same text runs through both tables in turn on one part, so the slot rows have taken effect
  // before the flap rows are read.
  std::string fatal(const std::string& text) {
    return crvn::test::fatalText([&] {
      part p;
      p.setDefaults();
      read(p, text);
      readFlaps(p, text);
    });
  }
};

void expectVec(const Vec3& v, Vec3 expected, const char* what) {
  EXPECT_NEAR(v.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(v.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(v.z, expected.z, 1e-5f) << what;
}

TEST_F(PartDefinitions, BodyMassLimits) {
  EXPECT_EQ(fatal("body 0 0 0 0 0 0 0 box 1 1 1\n"), "Invalid mass!");
  EXPECT_EQ(fatal("body 0 0 0 0 0 0 -5 box 1 1 1\n"), "Invalid mass!");
  EXPECT_EQ(fatal("body 0 0 0 0 0 0 100000 box 1 1 1\n"), "Suspicious mass!");
  EXPECT_EQ(fatal("body 0 0 0 0 0 0 99999 box 1 1 1\n"), "(no fatal error)");
  // Nine numbers are the least a flap row may have. The next line has eight, and its message shows
  // the arguments without the line end.
  EXPECT_EQ(fatal("slot 0 0 0 0 0 0 1\nflap 1 2 3 0 1 0 1 0 0 \n"), "(no fatal error)");
  EXPECT_EQ(fatal("slot 0 0 0 0 0 0 1\nflap 1 2 3 0 1 0 1 0\n"), "Invalid flapdef! (1 2 3 0 1 0 1 0)");
}

TEST_F(PartDefinitions, Bodies) {
  part p;
  p.setDefaults();
  // The second body is already a sensor when the bone row is read, so bone finds no physical body
  // and the root stays at index 0.
  read(p, "body 0 0 0 0 0 0 10 box 0 0 0\n"
          "body 1 2 3 0 0 0 5 ball 0.5\n"
          "trigger\nbone\n"
          "body 0 0 0 0 0 0 5 rodz 0.2 1\n"
          "nocollision\nfriction\nflexible 0.2 0.3 9\n");
  ASSERT_EQ(p.bodyCount, 3);
  ShapeRecord* box = p.bodies[0].shape.type->shape();
  PhysicsType* small = world().CreateType(10, kShapeBox, 0.01f, 0.01f, 0.01f, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box->dims[i], small->shape()->dims[i]) << "box 0 0 0 is 0.01 cubed";
  EXPECT_EQ(box->friction, 0.4f);
  EXPECT_EQ(box->bounce, 0.5f);
  EXPECT_EQ(box->softness, 0.00005f);
  EXPECT_EQ(p.rootBody, 0) << "the first body; bone on a trigger body does nothing";
  EXPECT_EQ(p.bodies[1].kind, kBodySensor);
  EXPECT_EQ(p.bodies[1].flags & kBodyRoot, 0u);
  EXPECT_EQ(p.bodies[2].shape.type->shape()->kind, kShapeCapsuleZ);
  EXPECT_TRUE(p.bodies[2].flags & kBodyNoCollision);
  EXPECT_TRUE(p.bodies[2].shape.type->flags & kTypeNoCollision);
  EXPECT_EQ(p.bodies[2].shape.type->shape()->friction, 0) << "a missing number sets 0";
  EXPECT_EQ(p.bodies[2].shape.type->shape()->softness, 0.2f);
  EXPECT_EQ(p.bodies[2].shape.type->shape()->bounce, 0.3f);
  EXPECT_EQ(p.currentTarget, 2);
  p.finishLoad();
  EXPECT_EQ(p.multiBody, 1);
  EXPECT_EQ(p.loadCount, 1);
  // finishLoad has raised loadCount to 1, so category is skipped, while friction has no such
  // check.
  read(p, "friction 0.9\ncategory 7\n");
  EXPECT_EQ(p.bodies[2].shape.type->shape()->friction, 0.9f) << "friction applies after load";
  EXPECT_EQ(p.category, 0) << "other rows do not";
}

TEST_F(PartDefinitions, LodsTable) {
  struct Case {
    const char* line;
    int32_t count;
    float fourth;
  };
  // Three distances below 1 get a closing 1 at index 3. With 1.5 as the third, that entry closes
  // the table itself and index 3 stays 0.
  for (Case c : {Case{"lods 3 0.2 0.5 0.9", 3, 1}, {"lods 3 0.2 0.5 1.5", 2, 0}, {"lods -4 0.2", 0, 0},
                 {"lods 0", 0, 0}}) {
    part p;
    read(p, std::string(c.line) + "\n");
    EXPECT_EQ(p.lodCount, c.count) << c.line;
    EXPECT_EQ(p.lodDistances[3], c.fourth) << c.line;
  }
  crvn::test::MessageCapture capture;
  part p;
  // The distance at index 14 is still 0 and so below 1, which puts the closing 1 at index 15.
  read(p, "lods 20 0.1 0.2\n");
  EXPECT_EQ(p.lodCount, 15) << "cut to 15; the distances not on the line stay 0";
  EXPECT_EQ(p.lodDistances[15], 1);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, "Too many LODs in .cfg (00000000)");
  EXPECT_EQ(p.lodMasks[0], 0xFFFFFFFFu) << "a missing mask keeps all bits";
}

TEST_F(PartDefinitions, SlotsAndTables) {
  vehicleSettings().wheelDeformation = 0.7f;
  part p;
  p.setDefaults();
  std::string wings;
  // The kinds run from 0 to 8, one wing more than fits; kind 4 is the one with its own default for
  // the first coefficient.
  for (int i = 0; i < 9; ++i) wings += "wing " + std::to_string(i) + " 0 0 0 0 1 0 1\n";
  read(p, wings + "rollbar 0 1\nrollbar 2 3 500 5\nrollbar 4 5\n"
                  "slot 0 0 0 0 0 0 7\nslottype 150\nattach 1 2\ncompatible 3\n"
                  "slot 0 0 0 0 0 0 8\nslottype 401\nslotturn 2 0.5 0 0 3 1\n");
  readFlaps(p, "flap 0 0 0 0 2 0 0 0 4\nflap 1 1 1 0 0 1 1 0 0\nflapsfx 0 0\n");
  EXPECT_EQ(p.wingCount, 8) << "a ninth wing is ignored";
  EXPECT_EQ(p.wings[4].kind, 4);
  EXPECT_EQ(p.wings[4].coefficients[0], -0.2f) << "the flat plate's default";
  EXPECT_EQ(p.wings[3].coefficients[0], 0);
  EXPECT_EQ(p.wings[3].coefficients[1], 2);
  EXPECT_EQ(p.wings[3].area, -1);
  EXPECT_EQ(p.rollbarCount, 2) << "a third roll bar is ignored";
  EXPECT_EQ(p.rollbars[0].stiffness, 10000);
  EXPECT_EQ(p.rollbars[1].secondConstant, 5);
  ASSERT_EQ(p.slotCount, 2);
  EXPECT_EQ(slot(p, 0)->deformation, 0.7f) << "slot type 150 takes the wheel deformation";
  EXPECT_EQ(slot(p, 0)->attach.count(), 1u);
  EXPECT_EQ(static_cast<SlotPair*>(slot(p, 0)->compatible.first())->first, 3);
  SlotDef* turning = slot(p, 1);
  EXPECT_EQ(turning->deformation, 0) << "401 keeps 0";
  // 0x280000 is the turning bit with its option bit, added to type 401 because slotturn follows
  // slottype.
  EXPECT_EQ(turning->typeAndFlags, 401u | 0x280000u);
  expectVec(turning->moveAxis, {0, 0, 1}, "turn axis");
  ASSERT_TRUE(turning->flap);
  expectVec(turning->flap->axis, {0, 0, 1}, "the second flap replaced the first");
  // The settings outlive this test, so the defaults go back for the tests that follow.
  vehicleSettings() = VehicleSettings{};
}

TEST_F(PartDefinitions, FramesOfARotatedRootBody) {
  part p;
  p.setDefaults();
  read(p, "body 1 0 0 1.5707963 0 0 10 box 1 1 1\n"
          "slot 1 2 3 0 0 0 1\n"
          "wing 1 1 2 3 0 0 2 0.5 0.1 0.3\n");
  // Slots are stored as given and only brought into the body's frame by finishLoad; the wing is
  // placed while its row is read.
  p.finishLoad();
  // Rows of the yaw: (0 0 1) (0 1 0) (-1 0 0); c = (1 0 0).
  SlotDef* s = slot(p, 0);
  // (1, 2, 3) minus (1, 0, 0) is (0, 2, 3), and the rows above turn that into (3, 2, 0).
  expectVec(s->position, {3, 2, 0}, "slot position R (p - c)");
  EXPECT_NEAR(s->rotation.m[0][2], 1, 1e-6f);
  EXPECT_NEAR(s->rotation.m[2][0], -1, 1e-6f);
  expectVec(p.wings[0].point, {2, 2, -1}, "wing point R (p - Rt c)");
  expectVec(p.wings[0].normal, {-1, 0, 0}, "wing normal Rt n, normalised");
  EXPECT_EQ(p.wings[0].area, -0.5f);
}

TEST_F(PartDefinitions, BadLinesChangeNothing) {
  part p;
  p.setDefaults();
  crvn::test::MessageCapture capture;
  // With no body and no slot yet, these rows have nothing to change.
  read(p, "bone\nfriction 1\nlinked 1 2 3 4\ncolors 2 1 2\nattach 1 1\nslottype 150\n");
  readFlaps(p, "flap 1 2 3 4 5 6 7 8 9\nflapsfx 1 2\n");
  EXPECT_EQ(p.bodyCount, 0);
  EXPECT_EQ(p.rootBody, -1);
  // colors -3 stores nothing, the next row stores 5 and 6, and linked without a fourth number
  // takes 64. use_mesh and lod need a visual body and leave this one alone.
  read(p, "body 0 0 0 0 0 0 1 box 1 1 1\n"
          "colors -3 1 2\ncolors 1000000000 5 6\nlinked 1 2 3\nuse_mesh 99 1\nlod 1 2\n");
  EXPECT_EQ(p.bodies[0].colourCount, 2) << "the values on the line, not the count";
  EXPECT_EQ(p.bodies[0].colours[1], 6);
  ASSERT_EQ(p.bodies[0].linkedCount, 1);
  EXPECT_EQ(p.bodies[0].linked[0].values[0], 3);
  EXPECT_EQ(p.bodies[0].linked[0].values[1], 64 | 0x2000000);
  EXPECT_EQ(p.bodies[0].linked[0].values[2], 1);
  EXPECT_TRUE(p.bodies[0].flags & kBodyHasLinked);
  EXPECT_TRUE(capture.messages.empty());
  // The scan keeps 63 of the 400 digits and strtol clamps even those, so the word still counts as
  // a resource id. Rows without numbers still add a slot and a second linked entry.
  std::string longWord(400, '7');
  read(p, "body 0 0 0 0 0 0 1 " + longWord + "\nslot\nslotturn\nwing\nrollbar\nlinked\n");
  EXPECT_EQ(p.bodyCount, 1) << "no resource of that id";
  EXPECT_EQ(p.slotCount, 1);
  EXPECT_EQ(p.bodies[0].linkedCount, 2);
}

}  // namespace
