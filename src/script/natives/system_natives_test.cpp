/*
 * Loads a small script class whose methods forward to the System natives, runs them through the
 * virtual machine and checks the answers from C++. A value set by script is often read back on the
 * C++ side: sync writes the game time, and timeOfDay, isTimeOfDayBetween and isNight read it. The
 * command line, game time, distance measure and render texture counter are reached through free
 * functions and not through the fixture, so tests that change them put them back at the end. The
 * loading tests drive the fixture's engine and the shared AsyncLoader, while the process tests
 * write shell scripts and start them, which needs /bin/sh.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/async_loader.h"
#include "render/scene/compatible_resource.h"
#include "script/natives/command_line.h"
#include "script/natives/game_time.h"
#include "script/natives/native_test.h"
#include "script/natives/system_natives.h"

namespace script::test {
namespace {

// The wrappers let a test reach the natives by the same call path a script uses. The natives
// called in quiet give nothing to compare, so its 5 just shows that control came back from the
// last of them. The third argument of execute is fixed at 7 here.
const char* const kSystemProbe =
    "package t;\n"
    "public class Sys {\n"
    "  public static int tokens() { return System.getCommandLineParameters().length; }\n"
    "  public static String token(int i) { return System.getCommandLineParameters()[i]; }\n"
    "  public static void sync(float t) { System.syncGameTime(t); }\n"
    "  public static void measure(float unit) { System.setMeasure(unit); }\n"
    "  public static int open(String name) { return System.openLib(name); }\n"
    "  public static int run(String program, String arguments) { return System.execute(program, arguments, 7); }\n"
    "  public static int stop(int handle) { return System.abort(handle); }\n"
    "  public static void end(String text) { System.exitNoDump(text); }\n"
    "  public static int build() { return System.buildNumber(); }\n"
    "  public static int date(int i) { return System.dateTime()[i]; }\n"
    "  public static int dates() { return System.dateTime().length; }\n"
    "  public static float seconds() { return System.currentTime(); }\n"
    "  public static int zulu() { return System.zuluTime(); }\n"
    "  public static int loading() { return System.isLoading(); }\n"
    "  public static void reset() { System.isLoadingReset(); }\n"
    "  public static int quiet() {\n"
    "    System.log_(\"a\"); System.profileStartTimer(\"b\"); System.profileStopTimer(\"b\");\n"
    "    System.profileAddToCounter(\"c\", 3); System.listMemAllocators(); System.listMemoryUsage();\n"
    "    return 5;\n"
    "  }\n"
    "}\n";

// The helpers turn C++ values into the 32-bit words that run takes: a float by its bit pattern, a
// string as a reference to a new script string.
class SystemNatives : public NativeTest {
protected:
  void SetUp() override {
    NativeTest::SetUp();
    start({{"t.Sys", kSystemProbe}});
  }
  // Sets the line first, then asks for the count and for one token at a time; token(i) fetches the
  // array again on each call, so the line must not change in between.
  std::vector<std::u16string> parameters(const char* line) {
    setScriptCommandLine(line);
    std::vector<std::u16string> out;
    uint32_t n = run("t.Sys", "tokens");
    for (uint32_t i = 0; i < n; ++i) out.push_back(text(run("t.Sys", "token", "(I)Ljava.lang.String;", {i})));
    return out;
  }
  void sync(float t) { run("t.Sys", "sync", "(F)V", {bits(t)}); }
  int32_t open(const char* name) {
    return int32_t(run("t.Sys", "open", "(Ljava.lang.String;)I", {vm->newString(name)}));
  }
  // A null arguments pointer is passed as reference 0, the script's null, which differs from an
  // empty string.
  int32_t execute(const char* program, const char* arguments) {
    return int32_t(run("t.Sys", "run", "(Ljava.lang.String;Ljava.lang.String;)I",
                       {vm->newString(program), arguments ? vm->newString(arguments) : 0}));
  }
  int32_t abort(int32_t handle) { return int32_t(run("t.Sys", "stop", "(I)I", {uint32_t(handle)})); }
};

TEST_F(SystemNatives, CommandLineTokens) {
  using Tokens = std::vector<std::u16string>;
  // Quotes keep blanks inside a token. In the last one the opening quote starts the token afresh,
  // so the x before it is lost and y z remains.
  EXPECT_EQ(parameters("-window \"my file\" x\"y z\""), (Tokens{u"-window", u"my file", u"y z"}));
  EXPECT_EQ(parameters("a \"b c"), (Tokens{u"a"})) << "an unclosed quote drops its token";
  // A pair of quotes with nothing between them still counts as a token, while the empty line below
  // gives none.
  EXPECT_EQ(parameters("\"\""), (Tokens{u""}));
  EXPECT_EQ(parameters(" \t a\tb  "), (Tokens{u"a", u"b"}));
  EXPECT_EQ(parameters("\"ab\"cd"), (Tokens{u"ab", u"cd"})) << "the closing quote ends the token";
  EXPECT_EQ(parameters(""), Tokens{});
  setScriptCommandLine("");
}

TEST_F(SystemNatives, TimeOfDayTakesTheNonNegativeRemainder) {
  // 90000 is one day and an hour: 90000 - 86400 = 3600.
  sync(90000);
  EXPECT_EQ(timeOfDay(), 3600);
  // A start above the end means a window across midnight, here 72000 to 86400 and on to 3600. The
  // time is exactly 3600, the excluded end.
  EXPECT_EQ(isTimeOfDayBetween(72000, 3600), 0);
  sync(1800);
  // 1800 lies in the part of the same window after midnight.
  EXPECT_EQ(isTimeOfDayBetween(72000, 3600), 1);
  EXPECT_EQ(isTimeOfDayBetween(1800, 1801), 1);
  EXPECT_EQ(isTimeOfDayBetween(0, 1800), 0) << "the end is outside the window";
  sync(-10);
  // A plain remainder would be -10; a day is added, giving 86400 - 10 = 86390.
  EXPECT_EQ(timeOfDay(), 86390);
  // Neither value is taken over, so the time set before them still stands.
  sync(NAN);
  sync(INFINITY);
  EXPECT_EQ(timeOfDay(), 86390);
  sync(1e10f);
  // 1e10f is exact as a float, and 10000000000 - 115740 * 86400 = 64000.
  EXPECT_EQ(timeOfDay(), 64000);
  sync(-1e30f);
  // Floats of this size lie much further apart than a day, so the test checks the range and not
  // one particular second.
  EXPECT_GE(timeOfDay(), 0);
  EXPECT_LT(timeOfDay(), 86400);
  sync(12.9f);
  // The fraction is dropped, not rounded.
  EXPECT_EQ(timeOfDay(), 12);
  sync(0);
}

TEST_F(SystemNatives, NightRunsFrom75600ToBefore21600) {
  // The pairs sit on both sides of each bound: 75599 is day and 75600 night, 21599 is night and
  // 21600 day. Whole numbers this small convert to float exactly.
  for (auto [seconds, night] : {std::pair{75599, 0}, {75600, 1}, {86399, 1}, {0, 1}, {21599, 1}, {21600, 0}, {43200, 0}}) {
    sync(float(seconds));
    EXPECT_EQ(isNight(), night) << seconds;
  }
  sync(0);
}

TEST_F(SystemNatives, MeasureIgnoresUnitsThatAreNotPositive) {
  // Kept so that the last line can restore the unit for later tests.
  DistanceMeasure before = distanceMeasure();
  // Infinity is positive but is refused too, as is NaN, for which each ordered comparison is
  // false.
  for (float unit : {0.0f, -5.0f, NAN, INFINITY}) {
    run("t.Sys", "measure", "(F)V", {bits(unit)});
    EXPECT_EQ(distanceMeasure().unit, before.unit) << unit;
  }
  run("t.Sys", "measure", "(F)V", {bits(1000)});
  EXPECT_EQ(distanceMeasure().unit, 1000.0f);
  // For a unit of 1000 this is 1000 / 3600, and the value below equals 10 / 1000.
  EXPECT_FLOAT_EQ(distanceMeasure().perHour, 0.2777778f);
  EXPECT_FLOAT_EQ(distanceMeasure().tenths, 0.01f);
  run("t.Sys", "measure", "(F)V", {bits(before.unit)});
}

TEST_F(SystemNatives, OpenLibAnswersTheSlotOfAReadPack) {
  writePack("lib.rpk", "node 1 type=RESTYPE_GAME name=a\n");
  int32_t slot = open("lib.rpk");
  EXPECT_GE(slot, 0);
  // The second call must find the same slot and not take another one for the same name.
  EXPECT_EQ(open("lib.rpk"), slot) << "read once, then answered at once";
  EXPECT_EQ(open("missing.rpk"), -1);
}

TEST_F(SystemNatives, OpenLibWithoutAFreeSlotIsMinusOne) {
  // The work is in the condition: an unknown name takes a slot, so p0.rpk, p1.rpk and so on use
  // them up until the answer reaches kPackSlots, which means none was left.
  for (uint32_t i = 0; engine.findPack(std::string("p").append(std::to_string(i)).append(".rpk").c_str()) < res::kPackSlots; ++i) {
  }
  // The file does exist, so the -1 below comes from the full table and not from a failed search.
  writePack("late.rpk", "node 1 type=RESTYPE_GAME name=a\n");
  EXPECT_EQ(open("late.rpk"), -1);
}

TEST_F(SystemNatives, ClocksAndFixedAnswers) {
  EXPECT_EQ(run("t.Sys", "build"), 1183u);
  EXPECT_EQ(run("t.Sys", "dates"), 6u);
  // Element 0 is the year and element 1 the month, counted from 1.
  int32_t year = int32_t(run("t.Sys", "date", "(I)I", {0}));
  int32_t month = int32_t(run("t.Sys", "date", "(I)I", {1}));
  EXPECT_GE(year, 2020);
  EXPECT_TRUE(month >= 1 && month <= 12);
  clock.advanceMs(2500);
  // Comparing two readings keeps the test independent of where the clock started; 1500 ms must
  // show as 1.5 seconds.
  float before = real(run("t.Sys", "seconds", "()F"));
  clock.advanceMs(1500);
  EXPECT_NEAR(real(run("t.Sys", "seconds", "()F")) - before, 1.5f, 1e-3f);
  EXPECT_GT(int32_t(run("t.Sys", "zulu")), 1600000000);
  EXPECT_EQ(run("t.Sys", "quiet"), 5u);
  EXPECT_TRUE(reports().empty());
}

TEST_F(SystemNatives, ExitNoDumpShowsItsTextVerbatim) {
  // The text holds printf directives on purpose: used as a format string it would come out
  // changed.
  EXPECT_EQ(crvn::test::fatalText([&] { run("t.Sys", "end", "(Ljava.lang.String;)V", {vm->newString("%s%n")}); }),
            "%s%n");
}

TEST_F(SystemNatives, IsLoadingCountsQueuedReadsAndRenderResources) {
  EXPECT_EQ(run("t.Sys", "loading"), 0u);
  writePack("load.rpk", "node 1 type=RESOURCE_MESH\n> s\n");
  res::ResourceNode* mesh = engine.findNode(engine.findByName("load.rpk", 1));
  ASSERT_NE(mesh, nullptr);
  // The lock queues the node's read. This test does not run the load queue, so the node goes on
  // adding 1 to the counts below.
  mesh->lock(res::LOCK_DEFAULT, 0);
  ASSERT_EQ(engine.pendingLoads(), 1u);
  EXPECT_EQ(run("t.Sys", "loading"), 1u) << "a queued node";

  AsyncLoader::instance().start();
  writeFile("a.dds", "aaaa");
  std::unique_ptr<CompatibleResource> texture(CompatibleResource::Create(CRT_TEXTURE_DDS, 1, "a.dds", 0, 1));
  EXPECT_NE(texture, nullptr);
  EXPECT_EQ(run("t.Sys", "loading"), 2u) << "a render resource being read";
  // The texture is released while the loader is still running; after that the queued node alone is
  // left, 2 - 1 = 1.
  texture.reset();
  AsyncLoader::instance().stop();
  EXPECT_EQ(run("t.Sys", "loading"), 1u);

  setPendingRenderTextures([] { return int32_t(3); });
  // 1 queued node + 3 textures = 4.
  EXPECT_EQ(run("t.Sys", "loading"), 4u) << "the device's render textures";
  setPendingRenderTextures([] { return int32_t(-2); });
  EXPECT_EQ(run("t.Sys", "loading"), 1u) << "a negative count adds nothing";
  // The hook is not part of the fixture, so it is removed here for the tests that follow.
  setPendingRenderTextures(nullptr);
}

TEST_F(SystemNatives, IsLoadingResetFillsEveryAllowanceWithTheLoadRate) {
  engine.settings().loadRate = 5;
  run("t.Sys", "reset", "()V");
  // Each of the 32 allowances holds the rate 5, 160 in all. With nothing queued, this sum and the
  // peak of 1 are what make isLoading answer 1.
  EXPECT_EQ(engine.completionSum(), 32u * 5u);
  EXPECT_EQ(engine.pendingPeak(), 1u);
  EXPECT_EQ(run("t.Sys", "loading"), 1u);
  // Each quiet frame takes one allowance back; the last one ends the loading.
  for (uint32_t frame = 1; frame < res::kLoadRing; ++frame) engine.processLoadQueue();
  // 31 frames have taken 31 * 5 = 155 of the 160.
  EXPECT_EQ(engine.completionSum(), 5u);
  EXPECT_EQ(run("t.Sys", "loading"), 1u);
  engine.processLoadQueue();
  EXPECT_EQ(run("t.Sys", "loading"), 0u);
}

// The test's program: each argument on a line of args.txt, then it waits or ends.
void writeProgram(const std::filesystem::path& path, const char* then) {
  // The list is written under another name and then moved, so args.txt appears complete and a
  // waiting test cannot read half of it. With no arguments the redirection still creates the file,
  // empty.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp\nmv args.tmp args.txt\n"
                      << then << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Polls up to 300 times, 10 ms apart, about 3 seconds. A file that never appears gives an empty
// string, the same as an empty file.
std::string waitForFile(const char* name) {
  for (int i = 0; i < 300 && !std::filesystem::exists(name); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SystemNatives, ExecuteHandsTheArgumentsOverWithoutAShell) {
  writeProgram("echo.sh", "exit 0");
  int32_t handle = execute("echo.sh", "a \"b c\" $(x)");
  ASSERT_GT(handle, 0);
  // The quoted b c stays one argument, and $(x) arrives as typed, which a shell would have
  // expanded.
  EXPECT_EQ(waitForFile("args.txt"), "a\nb c\n$(x)\n");
  EXPECT_EQ(execute("missing.sh", "a"), -1);
}

TEST_F(SystemNatives, AbortEndsOnlyProcessesThatExecuteStarted) {
  // With exec the sleep takes the place of the shell, so the handle's process is the sleep itself
  // and aborting it leaves no child behind.
  writeProgram("wait.sh", "exec sleep 30");
  int32_t handle = execute("wait.sh", nullptr);
  ASSERT_GT(handle, 0);
  // Waits until the script has got past its argument loop before the handle is tried.
  EXPECT_EQ(waitForFile("args.txt"), "");
  for (int32_t other : {12345, 0, -1, handle + 1}) EXPECT_EQ(abort(other), 0) << other;
  EXPECT_NE(abort(handle), 0);
  EXPECT_EQ(abort(handle), 0) << "ended and waited for: forgotten";
}

}  // namespace
}  // namespace script::test
