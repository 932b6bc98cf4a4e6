/*
 * Tests how a car type is built from configuration text, mostly by comparing text dumps of the
 * finished type. One sample car is loaded in two ways, as a whole text through loadType and line
 * by line through configureType, and both must give the same dump. Other tests look at single
 * fields, at limits and defaults for short or overlong lines, at the warnings for bad ones and at
 * types built on a script node. The last ones reload a type, compare the world's type count before
 * and after destruction, and run the keyword table against extreme arguments.
 */
#include "vehicles/car_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "physics/physics_test_support.h"
#include "vehicles/car_type.h"
#include "vehicles/part_definition.h"
#include "vehicles/type_construction.h"
#include "vehicles/type_dump.h"
#include "game/game_nodes.h"

namespace {

// The last line ends in CRLF. std::getline cuts only the line feed, so the line-by-line path hands
// over a trailing carriage return that the parser itself has to drop. The order of lines matters:
// a type line adds a wheel, and a wheel line with no type line before it adds none.
const char* const kSampleLines =
    "body 0 0 0 0 0 0 1200 box 0.9 0.3 2.1\nbone\nmass 1200\ncenter 0 0 0\n"
    "type 20 tyre 0.32 0 0\nwheel -0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\nwheel_friction 1 1\n"
    "type 20 tyre 0.32 0 0\nwheel 0.8 0 -1.3 0 0 0 1 0 1 0 1 1 0\nspring 0.15 0.08 0.1\n"
    "ratios 5 3.5 2.2 1.5 1.1 0.9 0 -3.4\nrearendratio 3.9\ntorque 5 1000:0.5 2500:0.9 4500:1 6500:0.85 7500:0\n"
    "enginepower 250 0.15 8 0 0.05 1.2\nrpm_idle 900\nclutch 600\nbrakepower 1000 1500\nmaxsteer 0.6 0 2.7\n"
    "rollbar 0 1 8000 500\nwing 4 0 0.5 0 0 1 0 2\ncamera 0 0.8 0.2 0 0 0 1\ncontroller 0\ndriver 0\n"
    "slot 0 0 -1 0 0 0 101\nslottype 101\nosd_gear 17 0 0 0 0 1 PRND123 %d\nsfx_horn 0 2 -2\nai_info fast\r\n";

// One field of a loaded type against its expected value.
struct Row {
  // A template, so that ints, floats and plain enums all become doubles and can share one table
  // and one tolerance.
  template <class V>
  Row(const char* w, V v, double e) : what(w), value(double(v)), expected(e) {}
  const char* what;
  double value, expected;
};

class CarDefinitions : public physics::test::WorldTest {
protected:
  // A loaded type of the text, as the kind's loadType reads it.
  std::unique_ptr<car> load(const std::string& text) {
    auto c = std::make_unique<car>();
    c->configName = "-";
    c->configText = text;
    c->loadType();
    return c;
  }
  // The same lines one by one, as a script type gets them.
  std::unique_ptr<car> configure(const std::string& text) {
    // Here the caller must do the framing that loadType does by itself: defaults before the first
    // line, and finishLoad after the last.
    auto c = std::make_unique<car>();
    c->setDefaults();
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) c->configureType(l.c_str());
    c->finishLoad();
    return c;
  }
};

TEST_F(CarDefinitions, PartRowsAreThePartParsers) {
  int rows = 0;
  for (const CfgKeyword* row = kCarKeywords; std::strcmp(row->keyword, "eof"); ++row, ++rows) {
    // Where both tables hold a keyword, the car row must use the very same handler as the part
    // row. The keywords wing, rollbar and material are exempt, so their handlers may differ.
    for (const CfgKeyword* p = kPartKeywords; std::strcmp(p->keyword, "eof"); ++p)
      if (!std::strcmp(p->keyword, row->keyword) && std::strcmp(row->keyword, "wing") &&
          std::strcmp(row->keyword, "rollbar") && std::strcmp(row->keyword, "material")) {
        EXPECT_EQ(row->handler, p->handler) << row->keyword;
      }
  }
  // The loop stops before the "eof" row, so the 1 adds that terminator: 109 keyword rows and 110
  // in total. Adding a keyword means changing this number.
  EXPECT_EQ(rows + 1, 110);
}

TEST_F(CarDefinitions, BothPathsGiveTheSameType) {
  std::string viaFile = dumpVehicleType(*load(kSampleLines));
  EXPECT_EQ(viaFile, dumpVehicleType(*configure(kSampleLines)));
  EXPECT_NE(viaFile.find("ai info \"fast\""), std::string::npos) << "CRLF keeps no '\\r'";
}

TEST_F(CarDefinitions, LineTable) {
  auto c = load(kSampleLines);
  const CarParams& p = *c->params;
  // The expected values are those after finishing, not the raw words. For example, idle speed 900
  // is stored as 900 * 0.10471976 = 94.25, turns per minute made radians per second. The wheel's
  // brake share 1 becomes 1000 by "brakepower 1000", after which the power itself reads 1. The
  // first camera's height 0.8 gives a seat at 0.25.
  const Row rows[] = {
      {"rpm_idle 900", p.idleSpeed, 900 * 0.10471976},
      {"gear count", p.gearCount, 5},
      {"reverse", p.gearRatios[7], -3.4},
      {"final drive", p.finalDrive, 3.9},
      {"torque points", p.torque.count(), 5},
      {"torque 4500", p.torque.points[2].x, 4500},
      {"torque factors", p.torqueFactors[1], 250},
      {"wheel inertia", p.wheelInertia, 1.2},
      {"brake 1 scaled by 1000", c->wheels[0].brake, 1000},
      {"handbrake of a steered wheel", c->wheels[0].handbrake, 0},
      {"brake power consumed", p.brakePower, 1},
      {"handbrake power consumed", p.handbrakePower, 1},
      {"spring b", c->wheels[1].suspension[1], 0.08},
      {"wheel radius", c->wheels[1].radius, 0.32},
      {"wheel friction after type", c->wheels[1].friction[0], 1},
      {"controller then driver", c->driverSeat, 0},
      {"seats", c->seatCount, 2},
      {"rollbar stiffness", p.rollbars[0].stiffness, 8000},
      {"flat plate c1", c->carWings[0].coefficients[0], -0.2},
      {"camera fov 1 x 1", p.cameras[0].fov, 1},
      {"seat from the first camera", p.seat.position.y, 0.8 - 0.55},
      {"osd_gear kind", c->osdItems[0].itemKind, 25},
      {"osd_gear value kind", c->osdItems[0].valueKind, kOsdText},
      {"horn -2 takes number 2", p.hornPitch[2], 2},
      {"one rising engine sound", p.engineUp.count, 1},
      {"its low pitch", p.engineUp.entries[0].pitchLow, 1.0 / 5000},
      {"falling engine sound", p.engineDown.entries[0].pitchHigh, 400},
      {"impact sounds", p.impacts.count, 1},
      {"own params with slots", c->carFlags & kCarOwnParams, 1},
      {"load count", c->loadCount, 2},
      {"default tyre c11", c->defaultTyre[11], 8000},
  };
  // The tolerance grows with the expected value: about 0.0001 for an expected 0, and about 0.8 for
  // 8000.
  for (const Row& r : rows) EXPECT_NEAR(r.value, r.expected, 1e-4 * (1 + std::fabs(r.expected))) << r.what;
  EXPECT_STREQ(c->gearLetters, "PRND123");
  EXPECT_STREQ(c->osdItems[0].text, "%d");

  // The first finish left the brake power at 1, so a second pass has nothing more to multiply in;
  // with the power still at 1000 the wheel would end at 1000000.
  c->finishLoad();
  EXPECT_EQ(c->wheels[0].brake, 1000) << "a second finishLoad does not scale again";
}

TEST_F(CarDefinitions, EdgeCases) {
  struct Case {
    const char* text;
    std::function<void(const car&)> check;
  };
  // These strings must outlive the case table and stay unchanged once it is built, since the table
  // keeps only their c_str() pointers.
  std::string nineTypes, seventeenCameras, manyWings;
  // Each text goes one past its limit: 9 types for 8 wheels, 17 cameras for 16 and 33 wings for
  // 32. The surplus line must be dropped while the earlier ones stay.
  for (int i = 0; i < 9; ++i) nineTypes += "type 20 t 0.3\n";
  for (int i = 0; i < 17; ++i) seventeenCameras += "camera 0 0 0 0 0 0 1\n";
  for (int i = 0; i < 33; ++i) manyWings += "wing 1 0 0 0 0 1 0 1\n";
  // Each text is loaded alone, so fields it does not name show their defaults. A bare "rpm_idle"
  // gives 83.775808, which is 800 * 0.10471976, and "driver 0" without a controller line leaves no
  // driver seat. A bad count in a torque line is settled by what was read: 9 announced with two
  // pairs gives two points, while no readable pair keeps the default curve of five.
  const Case cases[] = {
      {"rpm_idle 1000\n", [](const car& c) { EXPECT_FLOAT_EQ(c.params->idleSpeed, 104.71976f); }},
      {"rpm_idle\n", [](const car& c) { EXPECT_FLOAT_EQ(c.params->idleSpeed, 83.775808f); }},
      {nineTypes.c_str(), [](const car& c) { EXPECT_EQ(c.wheelCount, 8); }},
      {seventeenCameras.c_str(), [](const car& c) { EXPECT_EQ(c.params->cameraCount, 16); }},
      {manyWings.c_str(), [](const car& c) { EXPECT_EQ(c.carWingCount, 32); }},
      {"wheel 1 2 3\n", [](const car& c) { EXPECT_EQ(c.wheelCount, 0); }},
      {"driver 0\n", [](const car& c) { EXPECT_EQ(c.driverSeat, -1); }},
      {"maxsteer 0.5 2 -3\n", [](const car& c) { EXPECT_FLOAT_EQ(c.params->steeringWheelTurn, 1.5f); }},
      {"osd_gear\n", [](const car& c) { EXPECT_EQ(c.osdItems[0].itemKind, 0); }},
      {"osd_gear 17\n", [](const car& c) { EXPECT_EQ(c.osdItems[0].itemKind, 0); }},
      {"osd_gear 17 0\n", [](const car& c) {
         EXPECT_EQ(c.osdItems[0].itemKind, 25);
         EXPECT_STREQ(c.osdItems[0].text, "%c");
       }},
      {"osd_abs 17\n", [](const car& c) { EXPECT_EQ(c.osdItems[0].itemKind, 34); }},
      {"cockpit_speed\n", [](const car& c) {
         EXPECT_EQ(c.osdItems[0].layer, 34);
         EXPECT_EQ(c.osdItems[0].range[1], -0.02f);
       }},
      {"ai_info fast", [](const car& c) { EXPECT_EQ(c.aiInfo, "fast"); }},
      {"ai_info\n", [](const car& c) { EXPECT_EQ(c.aiInfo, ""); }},
      {"turn 1 2 3\n", [](const car& c) { EXPECT_EQ(c.turn.y, -2); }},
      {"steerspeed 1 2 3\n", [](const car& c) { EXPECT_EQ(c.steerSpeed[2], 1); }},
      {"head_params 1 2 3 4 5 6\n", [](const car& c) { EXPECT_EQ(c.params->headSeat[9], 6); }},
      {"pedals 1 0 0\n", [](const car& c) { EXPECT_FLOAT_EQ(c.params->pedals[1].position.x, 1.1f); }},
      {"sfx_horn 0 3 6\n", [](const car& c) { EXPECT_EQ(c.params->hornPitch[2], 3); }},
      {"wheelpars 1 2 3 4 5 6 7 8 9\n", [](const car& c) { EXPECT_EQ(c.defaultTyre[16], 9); }},
      {"torque 2 100:1 200:2\n", [](const car& c) { EXPECT_EQ(c.params->torque.count(), 2); }},
      {"torque 9 100:1 200:2\n", [](const car& c) {
         // An assertion, not an expectation, because the next line reads point 1 and must not run
         // if fewer points were stored.
         ASSERT_EQ(c.params->torque.count(), 2) << "the pairs that were read";
         EXPECT_EQ(c.params->torque.points[1].y, 2);
       }},
      {"torque 3 x\n", [](const car& c) { EXPECT_EQ(c.params->torque.count(), 5) << "the old curve stays"; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    k.check(*load(k.text));
  }
}

TEST_F(CarDefinitions, BadLinesWarnAndChangeNothing) {
  // A null warning marks a line that only has to load; its messages and its dump are not checked.
  struct Case {
    const char* line;
    const char* warning;
  };
  const Case cases[] = {
      {"pedal 2 1 1 1", "Invalid .cfg line ignored: pedal 2 1 1 1"},
      {"pedal -1 1 1 1", "Invalid .cfg line ignored: pedal -1 1 1 1"},
      {"slot_seat 5 0 0", "Invalid .cfg line ignored: slot_seat 5 0 0"},
      {"slot_pedal 5 0", "Invalid .cfg line ignored: slot_pedal 5 0"},
      {"slot_hand 5 0 9", "Invalid .cfg line ignored: slot_hand 5 0 9"},
      {"driver 0 16", "Invalid .cfg line ignored: driver 0 16"},
      {"controller 99", "Invalid .cfg line ignored: controller 99"},
      {"lod 16 0", nullptr},
      {"ratios 7 1 2 3 4 5 6 -1", "Invalid .cfg line ignored: ratios 7 1 2 3 4 5 6 -1"},
      {"rollbar 0 9", "Invalid .cfg line ignored: rollbar 0 9"},
  };
  // The type of an empty text is the reference: a rejected line must leave the dump exactly as if
  // it had not been there.
  std::string reference = dumpVehicleType(*load(""));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // A fresh capture for each case, so that the count of one below belongs to this line alone.
    crvn::test::MessageCapture capture;
    auto c = load(std::string(k.line) + "\n");
    if (!k.warning) continue;
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, k.warning);
    // These two lines warn but are not compared with the untouched type. The ratios line, for one,
    // still takes effect in part: 7 gears are cut to 6, as checked after the loop.
    if (std::strncmp(k.line, "ratios", 6) && std::strncmp(k.line, "rollbar", 7)) {
      EXPECT_EQ(dumpVehicleType(*c), reference);
    }
  }
  auto clamped = load("ratios 7 1 2 3 4 5 6 -1\n");
  EXPECT_EQ(clamped->params->gearCount, 6);
  // Out-of-range numbers inside the lines, -5 and 99, do not stop the entries from being counted.
  auto dirt = load("dirt_texture 0 -5 1 2\ndirt_texture 0 99 1 2\n");
  EXPECT_EQ(dirt->dirtTextureCount, 2);
  // With a body present the lod line has something to act on, and its index 16 must leave bits 16
  // to 23 of the body's flags clear.
  auto lods = load("body 0 0 0 0 0 0 1 box 1 1 1\nlod 16 0\n");
  EXPECT_EQ(lods->bodies[0].flags & 0xFF0000u, 0u);
}

}  // namespace

namespace {

TEST_F(CarDefinitions, ScriptTypesOnTheirNode) {
  installGameNodes(engine);
  res::ResourceNode* node = addNode(res::RESTYPE_GAME);
  ASSERT_TRUE(gameTypePart(node));
  // The type comes back as a plain part pointer, and the cast below proves that a car was made.
  // The node's game part and the type's owner must refer to each other's side.
  part* type = beginNativeType(node, true);
  ASSERT_TRUE(dynamic_cast<car*>(type));
  EXPECT_EQ(gameTypePart(node)->gameType, type);
  EXPECT_EQ(type->owner.target(), node);
  EXPECT_TRUE(static_cast<car*>(type)->params) << "the defaults are set";
  std::istringstream lines(kSampleLines);
  for (std::string l; std::getline(lines, l);) configureNativeType(node, l.c_str());
  // A null line must be ignored, since the dump compared below has to equal that of the sample
  // text.
  configureNativeType(node, nullptr);
  endNativeType(node);
  EXPECT_EQ(dumpVehicleType(*type), dumpVehicleType(*load(kSampleLines)));
  // Once endNativeType has run the type is closed, so the mass stays at the sample's 1200 and does
  // not become 5.
  configureNativeType(node, "mass 5");
  EXPECT_EQ(static_cast<car*>(type)->mass, 1200) << "lines after the end are ignored";
  // An instance node is no place for a type, so the call has to return null.
  EXPECT_EQ(beginNativeType(addNode(res::INSTANCE_GAME), false), nullptr);
}

}  // namespace

namespace {

TEST_F(CarDefinitions, AReloadGivesTheSameType) {
  // The extra lines fill lists that the second text does not mention, so anything unloadType
  // leaves behind would show up in the second dump.
  auto c = load(std::string(kSampleLines) + "colors 2 1 2\nlinked 1 2 3 4\nwheelbones\nhub 1 2 3\n");
  std::string first = dumpVehicleType(*c);
  c->unloadType();
  // One loadType brings the count to 2, and a single unloadType must take it back to 0 and release
  // the parameters.
  EXPECT_EQ(c->loadCount, 0);
  EXPECT_FALSE(c->params);
  c->configText = kSampleLines;
  c->loadType();
  std::string second = dumpVehicleType(*c);
  EXPECT_NE(second.find("colours 0 linked 0"), std::string::npos);
  EXPECT_EQ(second, dumpVehicleType(*load(kSampleLines)));
}

}  // namespace

namespace {

TEST_F(CarDefinitions, UnloadGivesEveryShapeBack) {
  // Taken before the first type exists. Each type dies at the end of its loop pass with no
  // unloadType call, so destruction alone must bring the count back to this value.
  size_t before = world().types.count();
  for (bool isCar : {true, false}) {
    std::unique_ptr<part> type;
    if (isCar)
      type = std::make_unique<car>();
    else
      type = std::make_unique<part>();
    type->configName = "-";
    type->configText = std::string(kSampleLines) + "wheelbones\nclick 7\nsteering 0 0 0 0 0 0 5 ball 1\n";
    type->loadType();
    EXPECT_GT(world().types.count(), before);
  }
  EXPECT_EQ(world().types.count(), before);
}

}  // namespace

namespace {

// Every row with nothing, words, and the extreme numbers in every place: a fatal end
// the definitions name, or the line taken or warned about, never memory trouble.
TEST_F(CarDefinitions, EveryRowWithEmptyAndExtremeArguments) {
  // Each entry is glued straight onto the keyword, hence the leading spaces; the empty one tests
  // the bare keyword. Six entries against 109 rows make 654 loads.
  const std::string extremes[] = {"", " x y z", " 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647",
                                  " -2147483648 -2147483648 -2147483648 -2147483648 -2147483648 -2147483648 -1 -1",
                                  " 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
                                  " 99999 1e30 -1e30 1e30 1:1 2:2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"};
  // Takes in the many warnings these lines raise, which are not checked here.
  crvn::test::MessageCapture quiet;
  for (const CfgKeyword* row = kCarKeywords; std::strcmp(row->keyword, "eof"); ++row) {
    for (const std::string& arguments : extremes) {
      // The tested line comes after the full sample, so it meets a car that already has a body,
      // wheels, cameras and seats.
      std::string text = std::string(kSampleLines) + row->keyword + arguments + "\n";
      std::string fatal = crvn::test::fatalText([&] { load(text); });
      if (fatal == "(no fatal error)") continue;
      // These are the only fatal ends accepted. The last two are compared by their beginning,
      // because the rest of the message may vary.
      EXPECT_TRUE(fatal == "Invalid mass!" || fatal == "Suspicious mass!" || fatal.rfind("Invalid flapdef!", 0) == 0 ||
                  fatal.rfind("Fatal! Missing mesh file", 0) == 0)
          << row->keyword << arguments << ": " << fatal;
    }
  }
}

}  // namespace
