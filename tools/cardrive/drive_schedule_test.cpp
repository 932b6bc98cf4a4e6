/*
 * Checks the schedule reader through its public function: the built-in text must read, good rows
 * must keep their values, and bad input must give the exact message and leave no rows. The
 * expected messages are compared as whole strings, so a change of wording or of a range in the
 * reader has to be made here too.
 */
#include "tools/cardrive/drive_schedule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cardrive {
namespace {

// Passes the size along, so a zero byte inside the text reaches the reader.
bool read(const std::string& text, Schedule& out, std::string& error) {
  return readSchedule(text.data(), text.size(), out, error);
}

TEST(DriveSchedule, TheDefaultReads) {
  Schedule s;
  std::string error;
  // An ASSERT, because front() and back() below must not run on an empty vector.
  ASSERT_TRUE(readSchedule(kDefaultSchedule, std::strlen(kDefaultSchedule), s, error)) << error;
  EXPECT_EQ(s.rows.front().action, ScheduleRow::Action::kPhase);
  EXPECT_EQ(s.rows.back().action, ScheduleRow::Action::kEnd);
}

TEST(DriveSchedule, RowsKeepTheirValues) {
  Schedule s;
  std::string error;
  // One text covers a comment line, a blank line, a tail comment, a CRLF ending and a last line
  // without a newline.
  ASSERT_TRUE(read("# a comment\n\n1.5 axis 28 -0.5  # tail\n+2 transmission 2\r\nstop abs 1.25\n+0 speed -1\n"
                   "3 phase circle\n4 end",
                   s, error))
      << error;
  ASSERT_EQ(s.rows.size(), 6u);
  const ScheduleRow& axis = s.rows[0];
  EXPECT_EQ(axis.when, ScheduleRow::When::kAt);
  EXPECT_EQ(axis.time, 1.5f);
  EXPECT_EQ(axis.axis, 28);
  EXPECT_EQ(axis.value, -0.5f);
  EXPECT_EQ(axis.line, 3);
  EXPECT_EQ(s.rows[1].when, ScheduleRow::When::kAfter);
  EXPECT_EQ(s.rows[1].axis, 2);
  EXPECT_EQ(s.rows[2].when, ScheduleRow::When::kStop);
  EXPECT_EQ(s.rows[2].action, ScheduleRow::Action::kAbs);
  EXPECT_EQ(s.rows[3].value, -1) << "speed off";
  EXPECT_EQ(s.rows[4].phase, Phase::kCircle);
}

TEST(DriveSchedule, BadInputNamesItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 axis 84 0\n2 end\n", "line 1: axis 84 outside 0..83"},
      {"1 end\n2 axis 1 2\n", "line 2: axis value 2 outside -1..1"},
      {"x axis 1 0\n", "line 1: bad time \"x\" (seconds, +seconds or stop)"},
      {"+ end\n", "line 1: bad time \"\" (seconds, +seconds or stop)"},
      {"-1 end\n", "line 1: time outside 0..3600 s"},
      {"1 jump\n", "line 1: unknown action \"jump\" (axis, speed, transmission, abs, asr, esp, phase, end)"},
      {"1 axis 1\n", "line 1: missing axis value"},
      {"1 axis 1 0.5 7\n", "line 1: unexpected \"7\""},
      {"1 axis 1 nan\n", "line 1: bad axis value \"nan\""},
      {"1 transmission 1.5\n", "line 1: bad transmission mask \"1.5\""},
      {"1 phase lap\n", "line 1: unknown phase \"lap\" (none, settle, throttle, brake, circle)"},
      {"1 axis 1 0\n", "line 1: the schedule has no end row"},
  };
  for (const auto& c : cases) {
    Schedule s;
    std::string error;
    EXPECT_FALSE(read(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(s.rows.empty());
  }
  Schedule s;
  std::string error;
  EXPECT_FALSE(read("1 end\n" + std::string(300, 'x') + "\n", s, error));
  EXPECT_EQ(error, "line 2: longer than 256 characters");
  // The explicit length of 12 keeps the bytes after the zero; a plain literal would end at it.
  EXPECT_FALSE(read(std::string("1 end\n2 e\0d\n", 12), s, error));
  EXPECT_EQ(error, "line 2: a zero byte");
}

}  // namespace
}  // namespace cardrive
