/*
 * Drives the racing-line natives through a small script class, so argument passing and native
 * lookup are exercised along with the answers. The fixture writes the script and a one-segment
 * line file, starts the machine, and passes arguments and results as raw 32-bit words. Some checks
 * look at the slots directly from C++, because script and test share the same table. That table
 * outlives a test, so the fixture empties it at the end of each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/spline.h"
#include "ai/spline_text.h"
#include "game/driving_lines.h"
#include "game/game_test_fixture.h"
#include "script/accessors.h"
#include "script/script_thread.h"

namespace game::test {
namespace {

// Thin wrappers that take and return only ints and floats, so the C++ side never has to build a
// script object. Vectors are made in the script at height 0, and null arguments are written there
// too.
const char* const kLines =
    "package t;\n"
    "import java.lang.Vector3;\n"
    "import java.lang.Ypr;\n"
    "import java.util.resource.GroundRef;\n"
    "public class Lines {\n"
    "  static GroundRef g() { return new GroundRef(); }\n"
    "  static Vector3 v(float x, float y, float z) {\n"
    "    Vector3 a = new Vector3(); a.x = x; a.y = y; a.z = z; return a;\n"
    "  }\n"
    "  public static int load(int i, int missing) {\n"
    "    if (missing == 1) return g().loadSpline(i, \"missing.txt\");\n"
    "    return g().loadSpline(i, \"line.txt\");\n"
    "  }\n"
    "  public static void clear(int i) { g().clearSpline(i); }\n"
    "  public static float length(int i) { return g().getSplineLength(i); }\n"
    "  public static int nearest(float x, float z) { return g().getNearestSpline(v(x, 0, z)); }\n"
    "  public static int nearestIn(float x, float z, int a, int b) { return g().getNearestSpline(v(x, 0, z), a, b); }\n"
    "  public static int nearestNull() { return g().getNearestSpline(null); }\n"
    "  public static float along(int i, float x, float z) { return g().getSplineVal(i, v(x, 0, z)); }\n"
    "  public static float perp(int i, float x, float z) { return g().getSplinePerp(i, v(x, 0, z)); }\n"
    "  public static float perpNull(int i) { return g().getSplinePerp(i, null); }\n"
    "  public static float dist(int i, float x, float z, float a, float l) { return g().getSplineDist(i, v(x, 0, z), a, l); }\n"
    "  public static float distNull(int i) { return g().getSplineDist(i, null, 1, 0); }\n"
    "  public static float posX(int i, float a, float l) { return g().getSplinePos(i, a, l).x; }\n"
    "  public static float posZ(int i, float a, float l) { return g().getSplinePos(i, a, l).z; }\n"
    "  public static int posNull(int i) { if (g().getSplinePos(i, 0, 0) == null) return 1; return 0; }\n"
    "  public static float dirX(int i, float a) { return g().getSplineDir(i, a).x; }\n"
    "  public static float width(int i, float a, float s) { return g().getSplineWidth(i, a, s); }\n"
    "  public static float rake(int i, float a) { return g().getSplineRake(i, a); }\n"
    "  public static int materials(int i) { float[] m = g().getSplineMaterials(i); if (m == null) return -1; return m.length; }\n"
    "  public static float material(int i, int k) { return g().getSplineMaterials(i)[k]; }\n"
    "  public static void move(int i, float x, float f) { Ypr r = new Ypr(); g().transformSpline(i, v(x, 0, 0), r, f); }\n"
    "  public static void moveNull(int i) { Ypr r = new Ypr(); g().transformSpline(i, null, r, 2); g().transformSpline(i, v(1, 0, 0), null, 2); }\n"
    "}\n";

// Along x from 0 to 20: side A (negative lateral) 3 wide, side B 4 wide, rake 0.25, type 2.
const char* const kStraight = "0 0 0 1 0 0 20 0 0 1 0 0 3 4 3 4 0.25 0.25 0 2\n";

class RacingLineNatives : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    writeFile("t/Lines.java", kLines);
    writeFile("line.txt", kStraight);
    startMachine();
  }
  // Without this a line left in slot 0 would still be there for the next test, and load(-1) would
  // no longer pick the slot it expects.
  void TearDown() override {
    for (int32_t i = 0; i < kDrivingLineCount; ++i) drivingLine(i)->clear();
    GameTest::TearDown();
  }

  // Each argument is one word: ints are cast, while floats must go through bits(), since a plain
  // cast would pass the integer's pattern. The result is the raw word as well, which query() turns
  // back into a float.
  uint32_t run(const char* method, const char* descriptor, std::vector<uint32_t> args = {}) {
    return runStatic(*vm, "t.Lines", method, descriptor, std::move(args));
  }
  static uint32_t bits(float f) { return script::vmFloatBits(f); }
  static float value(uint32_t w) { return script::vmBitsFloat(w); }
  int32_t load(int32_t index, bool missing = false) {
    return int32_t(run("load", "(II)I", {uint32_t(index), missing ? 1u : 0u}));
  }
  float query(const char* method, const char* descriptor, std::vector<uint32_t> args) {
    return value(run(method, descriptor, std::move(args)));
  }
  size_t reported(const std::string& part) const {
    size_t n = 0;
    for (const auto& m : capture.messages) n += m.text.find(part) != std::string::npos;
    return n;
  }

  crvn::test::MessageCapture capture;
};

TEST_F(RacingLineNatives, LoadingPicksTheFirstFreeSlotAndKeepsASlotOnAMissingFile) {
  EXPECT_EQ(load(0), 0);
  EXPECT_EQ(load(1), 1);
  EXPECT_EQ(load(-1), 2);
  EXPECT_NEAR(query("length", "(I)F", {2}), 20, 0.05);
  EXPECT_EQ(load(5, true), 5);
  EXPECT_EQ(drivingLine(5)->segmentCount(), 0);
  // Slot 5 is still empty after the failed load, so filling 3 to 31 on top of 0, 1 and 2 takes the
  // whole table.
  for (int32_t i = 3; i < kDrivingLineCount; ++i) load(i);
  EXPECT_EQ(load(-1), -1) << "all 32 in use";
  // An index past the table is handed back unchanged, and clearing it must not be taken for the
  // negative index that clears everything; slot 31 proves that.
  EXPECT_EQ(load(40), 40);
  run("clear", "(I)V", {40});
  EXPECT_EQ(drivingLine(31)->segmentCount(), 1);
  run("clear", "(I)V", {uint32_t(-1)});
  for (int32_t i = 0; i < kDrivingLineCount; ++i) EXPECT_EQ(drivingLine(i)->segmentCount(), 0) << i;
}

TEST_F(RacingLineNatives, IndexChecksGiveTheNeutralAnswers) {
  EXPECT_FLOAT_EQ(query("length", "(I)F", {32}), -1.0f);
  EXPECT_FLOAT_EQ(query("length", "(I)F", {3}), 0.0f) << "the stored length of an unused slot";
  EXPECT_FLOAT_EQ(query("perp", "(IFF)F", {3, bits(1), bits(1)}), 100000000.0f);
  // Negative means every slot only to clearSpline; for a query it is simply outside the table.
  EXPECT_FLOAT_EQ(query("perp", "(IFF)F", {uint32_t(-1), bits(1), bits(1)}), -1.0f);
  EXPECT_FLOAT_EQ(query("along", "(IFF)F", {3, bits(1), bits(1)}), 0.0f);
  EXPECT_FLOAT_EQ(query("width", "(IFF)F", {33, bits(1), bits(1)}), -1.0f);
  EXPECT_EQ(run("posNull", "(I)I", {3}), 1u);
  EXPECT_EQ(run("posNull", "(I)I", {99}), 1u);
  EXPECT_EQ(int32_t(run("materials", "(I)I", {3})), -1);
  EXPECT_EQ(int32_t(run("nearest", "(FF)I", {bits(0), bits(0)})), -1);
}

TEST_F(RacingLineNatives, QueriesReadTheLine) {
  ASSERT_EQ(load(4), 4);
  EXPECT_NEAR(query("along", "(IFF)F", {4, bits(5), bits(2)}), 5, 0.05);
  // Which side counts as positive is left open here, so the size is compared and the signed value
  // is fed back to getSplinePos, which must return to x 5, z 2.
  const float lateral = query("perp", "(IFF)F", {4, bits(5), bits(2)});
  EXPECT_NEAR(std::fabs(lateral), 2, 0.05);
  EXPECT_NEAR(query("posX", "(IFF)F", {4, bits(5), bits(lateral)}), 5, 0.05);
  EXPECT_NEAR(query("posZ", "(IFF)F", {4, bits(5), bits(lateral)}), 2, 0.05);
  // The point at along 5, lateral 0 is x 5, z 0, which is 2 from the given position.
  EXPECT_NEAR(query("dist", "(IFFFF)F", {4, bits(5), bits(2), bits(5), bits(0)}), 2, 0.05);
  EXPECT_NEAR(std::fabs(query("dirX", "(IF)F", {4, bits(5)})), 1, 1e-3);
  EXPECT_FLOAT_EQ(query("width", "(IFF)F", {4, bits(5), bits(-1)}), 3);
  EXPECT_FLOAT_EQ(query("width", "(IFF)F", {4, bits(5), bits(1)}), 4);
  EXPECT_FLOAT_EQ(query("width", "(IFF)F", {4, bits(5), bits(0.005f)}), 3) << "the smaller width";
  EXPECT_FLOAT_EQ(query("rake", "(IF)F", {4, bits(5)}), 0.25f);
  EXPECT_EQ(run("materials", "(I)I", {4}), 32u);
  EXPECT_NEAR(query("material", "(II)F", {4, 2}), 1, 1e-4);
  // Factor 2 turns length 20 into 40, and offset 100 puts the start at x 100. This comes last
  // because it changes the line the checks above rely on.
  run("move", "(IFF)V", {4, bits(100), bits(2)});
  EXPECT_NEAR(query("length", "(I)F", {4}), 40, 0.1);
  EXPECT_NEAR(query("posX", "(IFF)F", {4, bits(0), bits(0)}), 100, 0.1);
}

// 2 inside a line scores below 1, 6 outside 6 + 1 - width (at least 3).
TEST_F(RacingLineNatives, TheNearestLineHasTheLowestScoreAndTiesGoToTheLowerSlot) {
  cSpline line;
  ASSERT_TRUE(loadAISplineText(kStraight, int32_t(std::strlen(kStraight)), line));
  *drivingLine(7) = line;
  *drivingLine(3) = line;
  // Moved only after slots 7 and 3 have their copies, so those stay at z 0 and slot 1 gets the
  // line at z 8.
  line.translate(0, 0, 8);
  *drivingLine(1) = line;
  EXPECT_EQ(int32_t(run("nearest", "(FF)I", {bits(5), bits(2)})), 3) << "3 and 7 tie";
  // The range leaves out slots 1 and 3, so 7 wins; its end past the table must do no harm.
  EXPECT_EQ(int32_t(run("nearestIn", "(FFII)I", {bits(5), bits(2), 4, 40})), 7);
  EXPECT_EQ(int32_t(run("nearest", "(FF)I", {bits(5), bits(6)})), 1) << "2 inside line 1 beats 6 outside";
  EXPECT_EQ(int32_t(run("nearestNull", "()I")), -1);
}

TEST_F(RacingLineNatives, NullArgumentsAreReportedAndLeaveTheLine) {
  ASSERT_EQ(load(2), 2);
  EXPECT_FLOAT_EQ(query("distNull", "(I)F", {2}), -1.0f);
  // Calls the native twice, once with a null offset and once with a null rotation, hence two
  // reports below. Had either call gone through, factor 2 would have changed the length of 20.
  run("moveNull", "(I)V", {2});
  EXPECT_NEAR(query("posX", "(IFF)F", {2, bits(0), bits(0)}), 0, 0.05);
  EXPECT_NEAR(query("length", "(I)F", {2}), 20, 0.05);
  EXPECT_EQ(reported("GroundRef.getSplineDist: a null or not finite argument (.\\Game\\Natives@"), 1u);
  EXPECT_EQ(reported("GroundRef.transformSpline: a null or not finite argument (.\\Game\\Natives@"), 2u);
  EXPECT_FLOAT_EQ(query("perpNull", "(I)F", {2}), 100000000.0f);
}

}  // namespace
}  // namespace game::test
