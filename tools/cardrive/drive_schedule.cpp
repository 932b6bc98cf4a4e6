/*
 * Turns schedule text into ScheduleRow values and holds the text of the default drive.
 * readSchedule cuts the text into lines, and readLine passes one LineReader through readWhen,
 * readAction and finished, which take the words in their order on the line. The first reader that
 * fails writes the message into the shared error string, and its false travels up to readSchedule,
 * which empties the rows. A caller therefore gets either a whole schedule with an end row or none
 * at all.
 */
#include "tools/cardrive/drive_schedule.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cardrive {

// A "+0" row fires with the row before it, so each phase sets its axes at its own start. The
// circle phase lasts 0.5 + 19.5 = 20 s from the stop.
const char kDefaultSchedule[] =
    "# time  action\n"
    "0      phase settle\n"
    "2      phase throttle\n"
    "+0     transmission 5\n"
    "+0     axis 51 0.143   # direct selection of gear 1\n"
    "+0     axis 28 1\n"
    "20     phase brake\n"
    "+0     axis 28 0\n"
    "+0     axis 29 1\n"
    "stop   phase circle\n"
    "+0     axis 29 0\n"
    "+0     axis 51 0       # neutral, then gear 1 again\n"
    "+0.5   axis 51 0.143\n"
    "+0     axis 1 0.1\n"
    "+0     speed 40\n"
    "+19.5  end\n";

namespace {

// Counted in bytes before the comment is cut off, so a long comment can also exceed it.
constexpr size_t kMaxLine = 256;
constexpr int32_t kAxisCount = 84;

// A cursor over one line. Each read takes its word off the front of rest_, so the calls must
// follow the order of the words. It holds views and a reference: the text and the error string
// must outlive it.
class LineReader {
public:
  LineReader(std::string_view line, int32_t number, std::string& error) : rest_(line), number_(number), error_(error) {}

  // Answers false with an empty view at the line's end and sets no message, so the caller can say
  // what is missing.
  bool word(std::string_view& out) {
    skipSpace();
    size_t end = 0;
    while (end < rest_.size() && rest_[end] != ' ' && rest_[end] != '\t') ++end;
    out = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return !out.empty();
  }

  // Writes `out` only on success; a failure leaves the row's default there.
  bool number(float& out, float low, float high, const char* what) {
    std::string_view w;
    if (!word(w)) return fail(std::string("missing ") + what);
    float v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // The whole word must be used up: "1.5x" stops at the x and is refused. from_chars also
    // accepts "nan" and "inf", and a NaN would pass both range comparisons below, hence isfinite.
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v))
      return fail(std::string("bad ") + what + " \"" + std::string(w) + "\"");
    if (v < low || v > high) return fail(std::string(what) + " " + std::string(w) + " outside " + range(low, high));
    out = v;
    return true;
  }

  bool integer(int32_t& out, int32_t low, int32_t high, const char* what) {
    std::string_view w;
    if (!word(w)) return fail(std::string("missing ") + what);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // For "1.5" the parse stops at the point, so it is refused and not cut to 1. A number too big
    // for int32_t is also reported as bad, not as outside the range.
    if (ec != std::errc() || end != w.data() + w.size())
      return fail(std::string("bad ") + what + " \"" + std::string(w) + "\"");
    if (v < low || v > high)
      return fail(std::string(what) + " " + std::string(w) + " outside " + range(float(low), float(high)));
    out = v;
    return true;
  }

  bool finished() {
    skipSpace();
    // fail returns false, so leftover words give both the message and the result.
    return rest_.empty() || fail("unexpected \"" + std::string(rest_) + "\"");
  }

  bool fail(const std::string& message) {
    error_ = "line " + std::to_string(number_) + ": " + message;
    return false;
  }

private:
  static std::string range(float low, float high) {
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", double(low), double(high));
    return text;
  }
  // Trims both ends, which drops the '\r' of a CRLF line before it can stick to the last word.
  void skipSpace() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\r'))
      rest_.remove_prefix(1);
    while (!rest_.empty() && (rest_.back() == ' ' || rest_.back() == '\t' || rest_.back() == '\r'))
      rest_.remove_suffix(1);
  }

  std::string_view rest_;
  int32_t number_;
  std::string& error_;
};

// Needs a non-empty `w`, since it looks at the first character; readLine has checked that.
bool readWhen(LineReader& r, std::string_view w, ScheduleRow& row) {
  if (w == "stop") {
    row.when = ScheduleRow::When::kStop;
    return true;
  }
  const bool after = w.front() == '+';
  if (after) w.remove_prefix(1);
  float t = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), t);
  // A lone "+" is empty once its sign is removed and ends here.
  if (w.empty() || ec != std::errc() || end != w.data() + w.size() || !std::isfinite(t))
    return r.fail("bad time \"" + std::string(w) + "\" (seconds, +seconds or stop)");
  // The limit holds for this row's own number, not for the sum of several "+" rows. The message
  // spells out kMaxScheduleTime, so the two must change together.
  if (t < 0 || t > kMaxScheduleTime) return r.fail("time outside 0..3600 s");
  row.when = after ? ScheduleRow::When::kAfter : ScheduleRow::When::kAt;
  row.time = t;
  return true;
}

bool readPhase(LineReader& r, ScheduleRow& row) {
  // A new phase needs an entry here and its name in the message below.
  static constexpr struct {
    const char* name;
    Phase phase;
  } kPhases[] = {{"none", Phase::kNone},
                 {"settle", Phase::kSettle},
                 {"throttle", Phase::kThrottle},
                 {"brake", Phase::kBrake},
                 {"circle", Phase::kCircle}};
  std::string_view w;
  if (!r.word(w)) return r.fail("missing phase name");
  for (const auto& p : kPhases) {
    if (w == p.name) {
      row.phase = p.phase;
      return true;
    }
  }
  return r.fail("unknown phase \"" + std::string(w) + "\" (none, settle, throttle, brake, circle)");
}

bool readAction(LineReader& r, ScheduleRow& row) {
  using Action = ScheduleRow::Action;
  std::string_view w;
  if (!r.word(w)) return r.fail("missing action");
  if (w == "axis") {
    row.action = Action::kAxis;
    // && stops at the first failure, so the message about the axis is not overwritten by one about
    // its value.
    return r.integer(row.axis, 0, kAxisCount - 1, "axis") && r.number(row.value, -1, 1, "axis value");
  }
  if (w == "speed") {
    row.action = Action::kSpeed;
    return r.number(row.value, -1, 400, "speed");
  }
  if (w == "transmission") {
    row.action = Action::kTransmission;
    // The mask shares the `axis` field; 0..31 allows five bits, and the default schedule's 5 sets
    // bits 0 and 2.
    return r.integer(row.axis, 0, 31, "transmission mask");
  }
  static constexpr struct {
    const char* name;
    Action action;
  } kAssists[] = {{"abs", Action::kAbs}, {"asr", Action::kAsr}, {"esp", Action::kEsp}};
  for (const auto& a : kAssists) {
    if (w == a.name) {
      row.action = a.action;
      return r.number(row.value, 0, 1000, a.name);
    }
  }
  if (w == "phase") {
    row.action = Action::kPhase;
    return readPhase(r, row);
  }
  if (w == "end") {
    row.action = Action::kEnd;
    return true;
  }
  return r.fail("unknown action \"" + std::string(w) + "\" (axis, speed, transmission, abs, asr, esp, phase, end)");
}

bool readLine(std::string_view line, int32_t number, Schedule& out, std::string& error) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  LineReader r(line, number, error);
  std::string_view when;
  // A blank line or one with only a comment is good input and adds no row.
  if (!r.word(when)) return true;
  ScheduleRow row;
  row.line = number;
  if (!readWhen(r, when, row) || !readAction(r, row) || !r.finished()) return false;
  // Blank lines don't count towards the limit, as only parsed rows get this far.
  if (out.rows.size() >= kMaxScheduleRows) return r.fail("more than 10000 rows");
  out.rows.push_back(row);
  return true;
}

}  // namespace

bool readSchedule(const char* text, size_t size, Schedule& out, std::string& error) {
  out.rows.clear();
  std::string_view all(text, size);
  int32_t number = 0;
  while (!all.empty()) {
    ++number;
    const size_t end = all.find('\n');
    const std::string_view line = all.substr(0, end);
    // Without a final newline `end` is npos: substr has taken the rest, and end + 1 would wrap to
    // 0 and never finish the loop.
    all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
    bool ok = true;
    if (line.size() > kMaxLine) {
      error = "line " + std::to_string(number) + ": longer than 256 characters";
      ok = false;
    } else if (line.find('\0') != std::string_view::npos) {
      error = "line " + std::to_string(number) + ": a zero byte";
      ok = false;
    } else {
      ok = readLine(line, number, out, error);
    }
    if (!ok) {
      out.rows.clear();
      return false;
    }
  }
  // One end row anywhere is enough; it need not be the last.
  for (const ScheduleRow& row : out.rows)
    if (row.action == ScheduleRow::Action::kEnd) return true;
  error = "line " + std::to_string(number) + ": the schedule has no end row";
  out.rows.clear();
  return false;
}

}  // namespace cardrive
