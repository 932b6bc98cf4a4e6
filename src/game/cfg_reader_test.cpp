/*
 * Checks the .cfg reader on single lines, on buffers and on files. Handlers write what they
 * receive into a Seen object passed through the reader's untyped pointer, and the tests compare
 * those calls in order. Tests that need real files use a fixture with a temporary folder, and the
 * warning tests listen through a message observer that also notes the current file and line.
 */
#include "game/cfg_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/messages.h"
#include "testsupport/test_support.h"

namespace {

// What the handlers saw: "keyword|arguments" per call.
struct Seen {
  std::vector<std::string> calls;
};

void record(const char* name, char* line, void* object) {
  static_cast<Seen*>(object)->calls.push_back(std::string(name) + "|" + CfgArguments(line));
}

// The lambdas capture nothing because CfgHandler is a plain function pointer; state reaches them
// only through the object. The null handler is never called, since the search stops at the "eof"
// row.
const CfgKeyword kTable[] = {
    {"friction", [](char* line, void* o) { record("friction", line, o); }},
    {"path", [](char* line, void* o) { record("path", line, o); }},
    {"mass", [](char* line, void* o) { record("mass", line, o); }},
    {"eof", nullptr},
};

std::vector<std::string> read(const std::string& text) {
  Seen seen;
  // The size is passed separately, so a zero byte inside the text does not end it.
  EXPECT_EQ(ReadCfgBuffer(text.data(), int32_t(text.size()), kTable, &seen), 1);
  return seen.calls;
}

using Calls = std::vector<std::string>;

TEST(CfgReader, LinesReachTheirRows) {
  struct Case {
    const char* name;
    std::string text;
    Calls calls;
  };
  // 255 characters is the most the reader keeps of a line, so this keyword leaves no room for a
  // delimiter.
  const std::string longKeyword(255, 'k');
  const Case cases[] = {
      {"blanks, mixed case and a comment", "  Friction 0.8 ; x\n", {"friction|0.8 "}},
      {"the first row wins, unknown keywords are ignored", "unknown 1\nMASS 2\r\n", {"mass|2\r\n"}},
      {"eof in the middle", "mass 1\neof\nmass 2\n", {"mass|1\n"}},
      {"eof in capitals", "mass 1\nEOF\nmass 2\n", {"mass|1\n"}},
      {"a slash cuts a path", "path data/cars/x.cfg\n", {"path|data"}},
      {"'#' and ';' cut too", "mass 3 # x\nmass 4;y\n", {"mass|3 ", "mass|4"}},
      {"a last line without a line end", "mass 1\nmass", {"mass|1\n", "mass|"}},
      {"empty and comment lines", "\n   \n; all comment\n\tmass\t5\n", {"mass|5\n"}},
      {"a keyword that fills the copy", longKeyword + "\nmass 6\n", {"mass|6\n"}},
      {"a zero byte ends a line and counts as used", std::string("mass 7", 6) + '\0' + "mass 8\n",
       {"mass|7", "mass|8\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.calls) << c.name;
}

TEST(CfgReader, KeywordFillingTheLineGetsEmptyArguments) {
  const std::string keyword(255, 'z');
  // The start value differs from the expected empty text, so a handler that never ran would fail
  // the test.
  std::string seen = "unset";
  const CfgKeyword table[] = {
      {keyword.c_str(), [](char* line, void* o) { *static_cast<std::string*>(o) = CfgArguments(line); }},
      {"eof", nullptr},
  };
  // The tail is dropped by the copy. The keyword's terminator sits at index 255, so the arguments
  // start at index 256, the extra zero of the working copy.
  EXPECT_EQ(ParseCfgLine((keyword + "tail beyond the copy").c_str(), table, &seen), 0);
  EXPECT_EQ(seen, "");
}

TEST(CfgReader, LongLineIsCutAndItsRestSkipped) {
  // 300 characters: the rest after 255 would read as "mass 9" if it were not skipped.
  std::string line = "mass 1" + std::string(249, ' ') + "mass 9" + std::string(39, ' ') + "\n";
  // 6 + 249 characters fill the 255 that are kept; 6 + 39 more and the line end make 301. The line
  // end lies in the skipped part, so the first call's arguments end without "\n".
  ASSERT_EQ(line.size(), 301u);
  EXPECT_EQ(read(line + "mass 2\n"), (Calls{"mass|1" + std::string(249, ' '), "mass|2\n"}));
}

TEST(CfgReader, ParseCfgLineAnswers) {
  Seen seen;
  EXPECT_EQ(ParseCfgLine(nullptr, kTable, &seen), 0);
  EXPECT_EQ(ParseCfgLine("  eof  ", kTable, &seen), 1);
  EXPECT_EQ(ParseCfgLine("   ", kTable, &seen), 0);
  EXPECT_TRUE(seen.calls.empty());
}

// The file tables are set up after the temporary folder and closed before it is torn down.
class CfgFile : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
  }
  void TearDown() override {
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
};

TEST_F(CfgFile, ReadsAFileAndAnEmptyOne) {
  writeFile("car.cfg", "friction 0.5\nmass 1200\n");
  writeFile("empty.cfg", "");
  Seen seen;
  EXPECT_EQ(ReadCfgFile("car.cfg", kTable, &seen), 1);
  EXPECT_EQ(seen.calls, (Calls{"friction|0.5\n", "mass|1200\n"}));
  // Cleared so that the calls of the first file cannot hide what the empty one does: its size of 0
  // is no failure, and no line is read.
  seen.calls.clear();
  EXPECT_EQ(ReadCfgFile("empty.cfg", kTable, &seen), 1);
  EXPECT_TRUE(seen.calls.empty());
}

// The warnings given while a text is read, as "file:line: text" ("-" for no file).
std::vector<std::string> warningsOf(const std::function<void()>& read) {
  std::vector<std::string> seen;
  MessageObserver before = RLSetMessageObserver([&seen](int, const std::string& text) {
    // The position is asked for inside the observer, because it holds only while the text is being
    // read.
    MessagePosition at = RLMessagePosition();
    seen.push_back((at.file ? std::string(at.file) : "-") + ":" + std::to_string(at.line) + ": " + text);
  });
  read();
  // The observer refers to the local list, so the earlier one must be back in place before this
  // function returns.
  RLSetMessageObserver(before);
  return seen;
}

const CfgKeyword kWarningTable[] = {
    {"warn", [](char* line, void*) { RLWarning("bad %s", CfgArguments(line)); }},
    {"eof", nullptr},
};

TEST_F(CfgFile, WarningsCarryTheFileAndLineBeingRead) {
  // Blank and comment lines count; a zero byte splits a line without starting another;
  // the rest of an over-long line is part of it.
  std::string text = "warn 1\n\n; note\nbogus 2\nwarn 3";
  text += '\0';
  text += "warn 4\n" + std::string(300, 'x') + "\nwarn 5\n";
  writeFile("car.cfg", text);
  Seen seen;
  EXPECT_EQ(warningsOf([&] { ReadCfgFile("car.cfg", kWarningTable, &seen); }),
            (Calls{"car.cfg:1: bad 1\n", "car.cfg:4: Unknown .cfg keyword ignored: bogus", "car.cfg:5: bad 3",
                   "car.cfg:5: bad 4\n",
                   "car.cfg:6: Unknown .cfg keyword ignored: " + std::string(255, 'x'), "car.cfg:7: bad 5\n"}));
  EXPECT_EQ(warningsOf([&] { ReadCfgBuffer("\nwarn 2\n", 8, kWarningTable, &seen); }), (Calls{"-:2: bad 2\n"}));
  EXPECT_EQ(warningsOf([] { RLWarning("after"); }), (Calls{"-:0: after"})) << "the position ends with the read";
}

TEST_F(CfgFile, MissingFileIsFatal) {
  Seen seen;
  EXPECT_EQ(crvn::test::fatalText([&] { ReadCfgFile("missing.cfg", kTable, &seen); }),
            "Fatal! Cannot open .cfg file:\r\n missing.cfg");
}

}  // namespace
