/*
 * Checks the two parts of the tool messages that work without an engine: taking --quiet out of the
 * arguments and composing a warning line. Both tests run through a table of cases, and the first
 * builds a real argv for each, because takeQuietOption edits the array and the count in place.
 */
#include "tools/tool_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ToolMessages, QuietIsTakenOutOfTheArgumentsItMayStandIn) {
  struct Case {
    std::vector<std::string> args;
    int scan;
    bool quiet;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"a.cfg"}, INT_MAX, false, {"a.cfg"}},
      {{"--quiet", "a.cfg", "--quiet"}, INT_MAX, true, {"a.cfg"}},
      {{"--part", "--quiet", "a.cfg"}, INT_MAX, true, {"--part", "a.cfg"}},
      // Past the scanned ones it is an argument like any other (a script's text).
      {{"--quiet", "folder", "--quiet"}, 1, true, {"folder", "--quiet"}},
      {{"folder", "--quiet"}, 1, false, {"folder", "--quiet"}},
      {{"--quieter"}, INT_MAX, false, {"--quieter"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = c.args;
    texts.insert(texts.begin(), "tool");
    std::vector<char*> argv;
    // The pointers lead into the strings of texts, so texts must not grow or change from here on.
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    int argc = int(argv.size()) - 1;
    EXPECT_EQ(tools::takeQuietOption(argc, argv.data(), c.scan), c.quiet);
    // argc is now the shortened count; entry 0, the tool's name, is left out.
    std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[size_t(argc)], nullptr);
  }
}

TEST(ToolMessages, AWarningShowsWhatItsPositionHolds) {
  struct Case {
    MessagePosition at;
    const char* text;
    const char* line;
  };
  // A null file or a line of 0 drops that part. Only trailing line ends go: "a\nb\r\n\n" keeps its
  // inner one.
  const Case cases[] = {
      {{"car.cfg", 3}, "Unknown .cfg keyword ignored: wheelz", "cfgdump: car.cfg: line 3: warning: Unknown .cfg keyword ignored: wheelz\n"},
      {{"ring.txt", 0}, "Racing line: 1 lines skipped (line 4)", "cfgdump: ring.txt: warning: Racing line: 1 lines skipped (line 4)\n"},
      {{nullptr, 7}, "a\nb\r\n\n", "cfgdump: line 7: warning: a\nb\n"},
      {{nullptr, 0}, "", "cfgdump: warning: \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tools::printedWarning("cfgdump", c.at, c.text), c.line);
}

}  // namespace
