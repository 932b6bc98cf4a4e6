/*
 * Turns racing-line text into spline segments and appends them to a line as one batch.
 * loadAISplineText cuts the text into lines and hands each to parseSegment, which lets readFields
 * pull the numbers through a SplineFieldReader and then fits the curve. Widths, rakes, flags and
 * type are written straight into the segment, so whatever the text leaves out keeps the value that
 * init gave it. Good segments wait in a local vector until the total length has been checked, so a
 * refused text leaves the line as it was.
 */
#include "ai/spline_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "ai/spline.h"
#include "platform/messages.h"

namespace {

constexpr size_t kLineCapacity = 1023;
constexpr float kShortestSegment = 0.01f;
constexpr float kLongestLine = 100000.0f;
// The range is inclusive; a type outside it becomes -1 and the line is kept.
constexpr int32_t kLowestType = -1, kHighestType = 30;
// A file of garbage must not make a warning of thousands of numbers.
constexpr int kNamedSkippedLines = 10;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The fields of one line by the standard scanf rules, without the C library's locale:
// each read skips blanks; a field that does not match ends the line's fields, one out
// of range or not finite makes the line malformed.
class SplineFieldReader {
public:
  SplineFieldReader(const char* begin, const char* end) : at_(begin), end_(end) {}

  bool malformed() const { return malformed_; }

  bool readFloat(float& out) {
    if (!start()) return false;
    const char* from = at_;
    // from_chars takes no leading plus, so it is stepped over here; "+-1" keeps its plus and fails
    // to match instead of reading as -1.
    if (*from == '+' && from + 1 < end_ && from[1] != '-') ++from;
    float value = 0;
    const auto [ptr, ec] = std::from_chars(from, end_, value, std::chars_format::general);
    // from_chars also accepts "nan" and "inf", which finish turns into a malformed line.
    return finish(ptr, ec, std::isfinite(value), [&] { out = value; });
  }
  bool readInt(int32_t& out) {
    if (!start()) return false;
    const char* from = at_;
    if (*from == '+' && from + 1 < end_ && from[1] != '-') ++from;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(from, end_, value, 10);
    return finish(ptr, ec, true, [&] { out = value; });
  }
  bool readHex(uint32_t& out) {
    if (!start()) return false;
    const char* from = at_;
    // Needs a character after the prefix; a "0x" that ends the line reads as 0 and leaves the
    // reader at the x.
    if (end_ - from > 2 && from[0] == '0' && (from[1] == 'x' || from[1] == 'X')) from += 2;
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(from, end_, value, 16);
    return finish(ptr, ec, true, [&] { out = value; });
  }

private:
  bool start() {
    while (at_ < end_ && isBlank(*at_)) ++at_;
    return !malformed_ && at_ < end_;
  }
  template <typename Store>
  bool finish(const char* ptr, std::errc ec, bool usable, Store store) {
    if (ec == std::errc::invalid_argument) return false;
    if (ec != std::errc() || !usable) {
      malformed_ = true;
      return false;
    }
    store();
    // Only a stored field moves the reader, and it stops right after the matched characters: "1-2"
    // gives the two fields 1 and -2.
    at_ = ptr;
    return true;
  }

  const char* at_;
  const char* end_;
  bool malformed_ = false;
};

struct SegmentFields {
  Vec3 p0{}, d0{}, p1{}, d1{};
  float limits[4] = {};
};

// The fields in text order; the count read, or -1 for a malformed line.
int readFields(SplineFieldReader& r, SegmentFields& f, cSplineSegment& s) {
  float* const floats[] = {&f.p0.x,    &f.p0.y,    &f.p0.z,    &f.d0.x,    &f.d0.y,  &f.d0.z,
                           &f.p1.x,    &f.p1.y,    &f.p1.z,    &f.d1.x,    &f.d1.y,  &f.d1.z,
                           &s.widthA0, &s.widthB0, &s.widthA1, &s.widthB1, &s.rake0, &s.rake1};
  int count = 0;
  for (float* field : floats) {
    if (!r.readFloat(*field)) return r.malformed() ? -1 : count;
    ++count;
  }
  if (!r.readHex(s.flags)) return r.malformed() ? -1 : count;
  if (!r.readInt(s.type)) return r.malformed() ? -1 : count + 1;
  count += 2;
  for (float& limit : f.limits) {
    if (!r.readFloat(limit)) return r.malformed() ? -1 : count;
    ++count;
  }
  return count;
}

bool horizontal(const Vec3& d) { return d.x != 0 || d.z != 0; }

// One text line into a segment; false for a line that makes none.
bool parseSegment(const char* begin, const char* end, cSplineSegment& s) {
  s.init();
  SplineFieldReader reader(begin, end);
  SegmentFields f;
  const int fields = readFields(reader, f, s);
  // Also catches the -1 of a malformed line.
  if (fields < 12) return false;
  if (s.type < kLowestType || s.type > kHighestType) s.type = -1;
  // The 21st to 24th fields are the limits, so each is taken only if it was read; a line of 21
  // fields sets limitA0 and takes the other three from the widths.
  s.limitA0 = fields > 20 ? f.limits[0] : s.widthA0;
  s.limitB0 = fields > 21 ? f.limits[1] : s.widthB0;
  s.limitA1 = fields > 22 ? f.limits[2] : s.widthA1;
  s.limitB1 = fields > 23 ? f.limits[3] : s.widthB1;
  // The text holds point, direction, point, direction, while set takes both points first.
  if (!horizontal(f.d0) || !horizontal(f.d1) || !s.set(f.p0, f.p1, f.d0, f.d1, false)) return false;
  return s.length >= kShortestSegment;
}

bool blank(const char* begin, const char* end) {
  for (const char* c = begin; c < end; ++c)
    if (!isBlank(*c)) return false;
  return true;
}

}  // namespace

bool loadAISplineText(const char* text, int32_t length, cSpline& line, const char* file) {
  if (!text || length <= 0) return false;
  ScopedMessagePosition position(file);
  std::vector<cSplineSegment> read;
  int skipped = 0;
  std::string skippedLines;
  float total = 0;
  const char* const end = text + length;
  int number = 1;
  for (const char* at = text; at < end;) {
    const char* stop = at;
    while (stop < end && *stop != '\n' && *stop != '\0') ++stop;
    cSplineSegment s;
    if (size_t(stop - at) > kLineCapacity || !parseSegment(at, stop, s)) {
      // Blank lines fail to parse too but are not counted; skipped goes on counting after the
      // tenth, while the names stop there.
      if (!blank(at, stop) && ++skipped <= kNamedSkippedLines)
        skippedLines += (skipped > 1 ? ", " : "") + std::to_string(number);
    } else {
      read.push_back(s);
      total += s.length;
    }
    if (stop < end && *stop == '\n') ++number;
    at = stop + 1;
  }
  if (skipped > 0)
    RLWarning("Racing line: %d lines skipped (%s %s%s)", skipped, skipped > 1 ? "lines" : "line",
              skippedLines.c_str(), skipped > kNamedSkippedLines ? ", ..." : "");
  // A line already holding 60 km refuses a text of 50 km, whole.
  if (total + line.getLength(false) > kLongestLine) {
    RLWarning("Racing line longer than %.0f m refused", double(kLongestLine));
    return false;
  }
  for (const cSplineSegment& s : read) line.appendSegment(s);
  if (!read.empty()) line.lineId = cSpline::newLineId();
  return !read.empty();
}
