/*
 * Tests the controller natives from the script side: a small Java class calls each native on an
 * object passed as its argument, and the results are compared with the state of the C++ controller
 * behind it. The fixture starts a machine with that class and makes two receivers, one whose kind
 * has a controller and one whose kind has none. The cases cover axis limits, the mapping table,
 * the axis settings, missing controllers and repeated registration.
 */
#include <gtest/gtest.h>

#include "game/game_packages.h"
#include "input/controller.h"
#include "script/natives/native_test.h"

namespace script::test {
namespace {

// The control is fixed at 2 in both add and rem, so a mapping made by one can be found by the
// other from axis and device alone.
const char* const kCtl =
    "package t;\n"
    "import java.io.Controller;\n"
    "public class Ctl {\n"
    "  public static int add(Controller c, int axis, int device) { return c.addMapping(axis, device, 2, 0, 1, -1, 1); }\n"
    "  public static int rem(Controller c, int axis, int device) { return c.remMapping(axis, device, 2); }\n"
    "  public static float get(Controller c, int axis) { return c.getAxisValue(axis); }\n"
    "  public static void set(Controller c, int axis, float v) { c.setAxisValue(axis, v); }\n"
    "  public static int smooth(Controller c, int axis) { return c.setAxisSmooth(axis, 0.2, 0.3, 0.4, 0.5, 0.6, 2.0); }\n"
    "  public static void speed(Controller c, int axis, float s) { c.setAxisSpeed(axis, s); }\n"
    "  public static void clear(Controller c) { c.clearAllMapping(); }\n"
    "  public static void force(Controller c, int axis) { c.setAxisForce(axis, 0.5, 0.25); }\n"
    "}\n";

constexpr const char* kC = "(Ljava.io.Controller;)V";
constexpr const char* kCI = "(Ljava.io.Controller;I)V";
constexpr const char* kCII = "(Ljava.io.Controller;II)I";

class ControllerNatives : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    start({{"t.Ctl", kCtl}});
    kind->controller.init();
    player = addObject(addType(kind), "java.io.Controller")->part().scriptObject;
    // This receiver is a valid Java Controller whose game object has no controller behind it, so
    // lookups fail at the last step, not at the handle.
    noController = addObject(addType(new game::test::RecorderKind), "java.io.Controller")->part().scriptObject;
  }
  // A zero receiver stands for the player, so passing 0 can't test a null receiver here.
  int32_t add(int32_t axis, int32_t device, Ref c = 0) {
    return int32_t(run("t.Ctl", "add", kCII, {c ? c : player, uint32_t(axis), uint32_t(device)}));
  }
  float get(int32_t axis) { return real(run("t.Ctl", "get", "(Ljava.io.Controller;I)F", {player, uint32_t(axis)})); }
  Controller& controller() { return kind->controller; }

  game::test::ControllerKind* kind = new game::test::ControllerKind;  // the type node owns it
  Ref player = 0, noController = 0;
};

TEST_F(ControllerNatives, AxesOutsideTheTableAreNeutral) {
  run("t.Ctl", "set", "(Ljava.io.Controller;IF)V", {player, 5, bits(0.75f)});
  EXPECT_EQ(get(5), 0.75f);
  // 84 is the first index past the table, since 83 is the last valid axis; -1 and 200 cover the
  // other side and a distant value.
  for (int32_t axis : {84, -1, 200}) {
    run("t.Ctl", "set", "(Ljava.io.Controller;IF)V", {player, uint32_t(axis), bits(1.0f)});
    run("t.Ctl", "speed", "(Ljava.io.Controller;IF)V", {player, uint32_t(axis), bits(3.0f)});
    run("t.Ctl", "force", kCI, {player, uint32_t(axis)});
    EXPECT_EQ(get(axis), 0.0f) << axis;
    EXPECT_EQ(add(axis, 1), 0) << axis;
    EXPECT_EQ(run("t.Ctl", "smooth", "(Ljava.io.Controller;I)I", {player, uint32_t(axis)}), 1u) << axis;
  }
  // Only the earlier write to axis 5 may remain. A rejected index that landed in a neighbouring
  // axis would show up here.
  for (int axis = 0; axis < Controller::kAxisCount; ++axis)
    EXPECT_EQ(controller().getAxisValue(axis), axis == 5 ? 0.75f : 0.0f) << axis;
  EXPECT_EQ(add(0, 1), 0) << "axis 0 would mark its slot free under a live mapping";
  EXPECT_EQ(controller().mappingCount(), 0);
}

TEST_F(ControllerNatives, MappingTable) {
  // A bad device answers -1, unlike the 0 for a bad axis or a full table.
  EXPECT_EQ(add(3, -1), -1);
  // 1 + slot % 83 stays within axes 1 to 83 and so avoids axis 0, which is refused. Slot 1 gets
  // axis 2, slot 83 gets axis 1 and slot 168 gets axis 3.
  for (int slot = 1; slot <= Controller::kMappingCount; ++slot) ASSERT_EQ(add(1 + slot % 83, 1), slot);
  EXPECT_EQ(add(7, 1), 0) << "the 169th";
  // Slots 1, 84 and 167 all hold axis 2 with this device and control. The count falls by just one,
  // so a call removes a single mapping, the first that matches.
  EXPECT_EQ(run("t.Ctl", "rem", kCII, {player, 2, 1}), 0u);
  EXPECT_EQ(controller().mappingCount(), Controller::kMappingCount - 1);
  EXPECT_EQ(add(7, 1), 1) << "the freed slot is the first free one";
  run("t.Ctl", "clear", kC, {player});
  EXPECT_EQ(controller().mappingCount(), 0);
  EXPECT_TRUE(controller().isAxisAnalog(7)) << "cleared axes are analog";
}

TEST_F(ControllerNatives, AxisSettings) {
  EXPECT_EQ(run("t.Ctl", "smooth", "(Ljava.io.Controller;I)I", {player, 4}), 1u);
  EXPECT_EQ(controller().axisSmooth(4).nearRange, 0.2f);
  EXPECT_EQ(controller().axisSmooth(4).exponent, 2.0f);
  run("t.Ctl", "speed", "(Ljava.io.Controller;IF)V", {player, 4, bits(3.0f)});
  EXPECT_EQ(controller().axisSpeed(4), 3.0f);
  // Damping 9 and constant 1 are set first, so that the script call below can prove that it keeps
  // the one and resets the other.
  controller().setAxisForce(4, 0, 0, 9, 1);
  run("t.Ctl", "force", kCI, {player, 4});
  Controller::Force f = controller().axisForce(4);
  // This depends on the smooth call at the top of the test, which gave axis 4 its exponent.
  EXPECT_EQ(f.target, 0.75f) << "shaped by the axis's exponent 2";
  EXPECT_EQ(f.strength, 0.25f);
  EXPECT_EQ(f.damping, 9) << "-1 keeps the damping";
  EXPECT_EQ(f.constant, 0);
}

TEST_F(ControllerNatives, ObjectsWithoutAControllerAnswerZero) {
  EXPECT_EQ(add(3, 1, noController), 0);
  EXPECT_EQ(run("t.Ctl", "smooth", "(Ljava.io.Controller;I)I", {noController, 4}), 0u);
  EXPECT_EQ(real(run("t.Ctl", "get", "(Ljava.io.Controller;I)F", {noController, 4})), 0.0f);
  // A missing controller is an ordinary answer and raises no script error.
  EXPECT_TRUE(reports().empty());
}

TEST_F(ControllerNatives, RegisteredOncePerMachine) {
  size_t rows = vm->natives().size();
  vm_register_controller(*vm);
  EXPECT_EQ(vm->natives().size(), rows);
  EXPECT_NE(vm->findNative("java.io.Controller", "setAxisForce", "(IFF)V"), nullptr);
}

}  // namespace
}  // namespace script::test
