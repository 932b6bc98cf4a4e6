/*
 * Drives the cockpit items through whole animation frames and judges them by what is left in the
 * scene: live handles, child nodes, printed texts, colours and bone matrices. A test adds items,
 * sets fields of the car, calls frame() and then reads an item by the order in which it was added,
 * so the order of the addItem calls matters. The conversion test needs no car and calls the parser
 * directly. Tests that change a camera's option, the gear letters or the engine's smallTarget put
 * the old value back themselves.
 */
#include "vehicles/cockpit_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "render/scene/gfx_engine.h"
#include "resources/render_instance_node.h"
#include "vehicles/car_animation.h"
#include "vehicles/cockpit_items_test.h"
#include "vehicles/vehicle_instances.h"

namespace vehicles::test {
namespace {

// "%%" is a literal percent sign and counts as text without a conversion, while "100%" ends right
// after its percent sign, so no letter follows and the result is -1. "%999f" and "%.123f" fail by
// one digit too many.
TEST(CockpitItemFormat, OnlyOneSafeConversionIsPrinted) {
  struct Case {
    const char* text;
    int32_t conversion;
  } cases[] = {{"%.0f", 'f'}, {"%c", 'c'}, {"%3d km", 'd'}, {"%%", 0}, {"", 0}, {"abc", 0}, {"%s", 's'},
               {"%f%f", -1}, {"%n", -1}, {"%999f", -1}, {"%.123f", -1}, {"%", -1}, {"100%", -1}};
  for (const Case& c : cases) EXPECT_EQ(cockpit_items::formatConversion(c.text), c.conversion) << c.text;
}

TEST_F(CockpitItems, EveryItemIsMadeOnceAndThenOnlyUpdated) {
  addItem(28, kOsdNeedle);
  addItem(27, kOsdText, 0x11, "%.0f");
  addItem(25, kOsdText, 0x11, "%c");
  addItem(26, 0);
  addItem(34, kOsdLamp);
  addItem(1, kOsdColour);
  // The lamp takes its value from this status bit; without it item 4 would have no instance to
  // find below.
  car().status |= car_animation::kStatusAbsActing;
  frame();
  const OsdItem* items = type().osdItems;
  // Needle, gauge, lamp and colour item have a render instance each; texts are the host's.
  const int instances[] = {0, 3, 4, 5};
  for (int i : instances) EXPECT_EQ(shown(osd_, items[i]), 1) << "item " << i;
  EXPECT_EQ(texts_.made, 2);
  // Node addresses, the number of texts made and the child count are all compared after ten frames
  // of changing values, so an item that is destroyed and made again shows up.
  res::ResourceNode* first[6];
  for (int i = 0; i < 6; ++i) first[i] = handle(i).target();
  const uint32_t children = osd_->childCount();
  for (int f = 0; f < 10; ++f) {
    car().engineSpeed = 100.0f * float(f);
    car().gear = f % 7;
    frame();
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(handle(i).target(), first[i]) << "item " << i;
  EXPECT_EQ(texts_.made, 2);
  EXPECT_EQ(osd_->childCount(), children);
  // The last pass has f = 9, so the gear is 9 % 7 = 2 and the text prints the gear letter at index
  // 2.
  EXPECT_EQ(text(2), "2");
  car().status &= ~car_animation::kStatusAbsActing;
  frame();
  EXPECT_EQ(shown(osd_, items[4]), 0) << "a lamp that goes out loses its instance";
  EXPECT_FALSE(handle(4));
}

TEST_F(CockpitItems, TextsPrintOnlyFormatsThatAreSafe) {
  car().handbrake = 0.5f;
  const struct {
    const char* format;
    const char* text;
  } cases[] = {{"%.1f", "0.5"}, {"%d%%", "0%"}, {"brake", "brake"}, {"%s", ""}, {"%f%f", ""}, {"%99999f", ""}};
  // An item's index equals its row, which the check below relies on. The handbrake value 0.5
  // becomes an integer for "%d" and prints 0.
  for (const auto& c : cases) addItem(36, kOsdText, 0x11, c.format);
  frame();
  for (int i = 0; i < int(std::size(cases)); ++i) EXPECT_EQ(text(i), cases[i].text) << cases[i].format;
}

TEST_F(CockpitItems, TimeScaleZeroStillUpdatesTheItems) {
  addItem(28, kOsdNeedle);
  // Calls animate directly because frame() passes a time scale of 1.
  car_animation::animate(type(), car(), 0.05f, 0);
  EXPECT_TRUE(handle(0));
}

TEST_F(CockpitItems, TheGearTextShowsTheLetterRedWhileWarned) {
  OsdItem& gear = addItem(25, kOsdText, 0x11, "%c");
  gear.option = int32_t(0xFF00FF00u);
  struct Case {
    const char* letters;
    int32_t gear;
    bool warned;
    const char* text;
    uint32_t colour;
  } cases[] = {{"N123456R", 7, false, "R", 0xFF00FF00u},
               {"N123456R", 7, true, "R", car_animation::kGearWarningColour},
               {"N123456R", 0, false, "N", 0xFF00FF00u},
               {"N12", 5, false, "", 0xFF00FF00u}};
  // The gear indexes the letters: 7 in "N123456R" is R, while 5 lies past the end of "N12" and
  // prints nothing. The warning bit changes the colour alone; without it the colour comes from the
  // item's option.
  for (const Case& c : cases) {
    std::strcpy(type().gearLetters, c.letters);
    car().gear = c.gear;
    car().status = c.warned ? car().status | car_animation::kStatusGearWarning
                            : car().status & ~car_animation::kStatusGearWarning;
    frame();
    EXPECT_EQ(text(0), c.text) << c.letters << " " << c.gear;
    EXPECT_EQ(colour(0), c.colour) << c.letters << " " << c.gear;
  }
  std::strcpy(type().gearLetters, "N123456R");
}

TEST_F(CockpitItems, ANeedleBeyondItsRangeStopsAtItsEnd) {
  OsdItem& needle = addItem(36, kOsdNeedle);  // the handbrake, 0..1
  // The value is multiplied by range[1], held between range[2] and range[3], and added to the roll
  // in ypr[2]. A handbrake of 0.1 gives 0.2 and a roll of 0.45; 1 gives 2, held at 0.5, so 0.75;
  // -3 gives -6, held at -0.5, so -0.25.
  needle.range[0] = 0;
  needle.range[1] = 2;
  needle.range[2] = -0.5f;
  needle.range[3] = 0.5f;
  needle.ypr[2] = 0.25f;
  needle.position = {0.1f, 0.2f, 0.3f};
  struct Case {
    float handbrake, roll;
  } cases[] = {{0.1f, 0.45f}, {1, 0.75f}, {-3, -0.25f}};
  for (const Case& c : cases) {
    car().handbrake = c.handbrake;
    frame();
    EXPECT_TRUE(placedAt(0, {0, 0, c.roll})) << c.handbrake;
  }
}

TEST_F(CockpitItems, ItemsShowOnlyInTheirKindOfView) {
  addItem(26, 0, 0x11);  // plain views
  const OsdItem& optionItem = addItem(26, 0, 0x21);  // views whose camera has option bit 3
  frame();
  EXPECT_TRUE(handle(0));
  EXPECT_FALSE(handle(1));
  ASSERT_NE(car().params, nullptr);
  CameraDef& camera = car().params->cameras[0];
  const uint32_t option = camera.option;
  camera.option |= 0x8;
  // The osd node merely serves as a live view camera here; the index picks the camera definition
  // whose option decides between the two layers.
  car().seats[0].viewCamera.setNode(osd_);
  car().seats[0].viewCameraIndex = 0;
  frame();
  EXPECT_FALSE(handle(0)) << "hidden: destroyed";
  EXPECT_TRUE(handle(1));
  EXPECT_EQ(shown(osd_, optionItem), 1);
  camera.option = option;
  car().seats[0].viewCamera.release();
  car().seats[0].viewCameraIndex = -1;
}

TEST_F(CockpitItems, ItemsOnTheCarHangOnItsNodeAndTheNeedlesFollowTheOwner) {
  const OsdItem& rpm = addItem(28, kOsdNeedle, 0x12);
  const OsdItem& handbrake = addItem(36, kOsdNeedle, 0x12);
  addItem(26, 0, 0x10);  // on neither node: skipped
  frame();
  res::ResourceNode* self = car().object.target();
  EXPECT_EQ(shown(self, rpm) + shown(self, handbrake), 2);
  EXPECT_FALSE(handle(2));
  // Both needles share layer and value kind, so the difference in attached id comes from the item
  // kind.
  auto attached = [&](int32_t item) {
    return res::partOf<res::RenderInstancePart>(handle(item), res::LOCK_DEFAULT)->attachedId[0];
  };
  EXPECT_EQ(attached(0), car().ownerId) << "RPM needle";
  EXPECT_EQ(attached(1), 0u) << "handbrake needle";
}

TEST_F(CockpitItems, GearLeverAndPlateShowWhileTheHandIsOnTheShifter) {
  const OsdItem& plate = addItem(20, 0);
  const OsdItem& lever = addItem(21, 0);
  const OsdItem& mirror = addItem(19, 0);
  frame();
  EXPECT_FALSE(handle(0));
  EXPECT_FALSE(handle(1));
  EXPECT_FALSE(handle(2)) << "no mirror target";
  // The lever time governs items 20 and 21, whereas item 19 follows smallTarget. That flag belongs
  // to the engine singleton and would carry over into later tests if left set.
  car().leverTime = 1;
  GfxEngine::instance().smallTarget = true;
  frame();
  for (const OsdItem* item : {&plate, &lever, &mirror}) EXPECT_EQ(shown(osd_, *item), 1) << item->itemKind;
  GfxEngine::instance().smallTarget = false;
  car().leverTime = -1;
  frame();
  EXPECT_EQ(shown(osd_, plate) + shown(osd_, lever) + shown(osd_, mirror), 0);
}

}  // namespace
}  // namespace vehicles::test
