/*
 * Turns the text of a track description into racing lines and writes segment records back out as
 * text. buildTrack strips comments, splits each line into words and hands them to one Builder,
 * which keeps the current line, position, heading and attributes from one command to the next.
 * Straights and arcs move that position and append records. When the next line begins, or the text
 * ends, the records are fitted one by one into the line's spline. The first failure stops the work
 * and leaves a message.
 */
#include "tools/racingline/track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace racingline {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxArcStep = 22.5;      // degrees per segment
constexpr double kCloseTolerance = 0.01;  // metres, and degrees of heading
constexpr double kMaxPiece = 100000.0;    // metres
constexpr float kMinSegmentLength = 0.01f;

struct Attributes {
  float widthA = 6.0f, widthB = 6.0f;
  float limitA = 0.0f, limitB = 0.0f;
  bool limitGiven = false;
  uint32_t lineClass = 0;
  int32_t type = -1;
};

// A piece's own options.
struct PieceOptions {
  uint32_t flags = 0;
  double bank = 0.0;
  double ramp = 0.0;  // metres at each end over which the bank grows from 0

  // The bank s metres into a piece of the length.
  double bankAt(double s, double length) const {
    // The smallest of the three terms wins, so the bank rises, holds and falls. With a bank of
    // 0.1, a ramp of 20 and a length of 100 it is 0.05 at 10 m, 0.1 at 50 m and 0.05 again at 90
    // m.
    return ramp > 0 ? bank * std::min({1.0, s / ramp, (length - s) / ramp}) : bank;
  }
  // The piece's parts in order: without a ramp the whole piece, else the ramp in, the
  // full bank (none when the ramps about meet: halves then) and the ramp out, as shares
  // of the piece.
  std::vector<double> parts(double length) const {
    if (ramp <= 0) return {1.0};
    // A middle part this short would fall under the minimum length that endLine demands of a
    // segment, so it is shared out between the two ramps.
    if (length - 2 * ramp < kMinSegmentLength) return {0.5, 0.5};
    // For a ramp of 20 in a length of 100 the shares are 0.2, 0.6 and 0.2.
    const double r = ramp / length;
    return {r, 1 - 2 * r, r};
  }
};

// Exact zeros where double rounding leaves dust (cos 90 degrees), so the text is short.
float toFloat(double v) { return std::fabs(v) < 1e-9 ? 0.0f : float(v); }

bool parseNumber(const std::string& token, double& out) {
  if (token.empty()) return false;
  char* end = nullptr;
  out = std::strtod(token.c_str(), &end);
  // The whole token must be used up, which refuses "6m", and the finite test refuses "inf", "nan"
  // and values too large for a double.
  return *end == '\0' && std::isfinite(out);
}

bool parseInteger(const std::string& token, long min, long max, long& out) {
  double v;
  // Reading through a double means "3.0" and "1e1" count as integers. The range is tested before
  // the cast, so the value is known to fit a long.
  if (!parseNumber(token, v) || v != std::trunc(v) || v < double(min) || v > double(max)) return false;
  out = long(v);
  return true;
}

bool parseHex(const std::string& token, uint32_t& out) {
  const char* first = token.c_str();
  // from_chars takes no 0x prefix, so it is skipped here. A bare "0x" keeps its prefix and then
  // fails, because reading stops at the x. Values beyond 32 bits fail through ec.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) first += 2;
  const char* last = token.c_str() + token.size();
  auto [ptr, ec] = std::from_chars(first, last, out, 16);
  return ec == std::errc() && ptr == last && first != last;
}

// Holds the state of the line being described and runs one command at a time. The helpers return
// false through fail, which sets the message, so callers only pass the false on. Call finish after
// the last command, since nothing else ends the last line.
class Builder {
public:
  Builder(std::vector<TrackLine>& lines, std::string& error) : lines_(lines), error_(error) {}

  bool command(const std::vector<std::string>& words, int lineNumber);
  bool finish();

private:
  bool fail(const std::string& text) {
    error_ = "line " + std::to_string(lineNumber_) + ": " + text;
    return false;
  }
  bool needLine() { return line_ || fail("'" + word_ + "' before 'line'"); }
  bool needStart() {
    if (!needLine()) return false;
    return started_ || fail("'" + word_ + "' before 'start'");
  }
  bool args(const std::vector<std::string>& words, size_t count, double* out);
  bool options(const std::vector<std::string>& words, size_t first, PieceOptions& piece);
  bool fitsRamp(const PieceOptions& piece, double length);
  bool straight(double length, const PieceOptions& piece);
  bool arc(double radius, double degrees, const PieceOptions& piece);
  // Segments of an arc's part, s metres into the arc so far.
  void arcPart(double radius, double degrees, double arcLength, const PieceOptions& piece, double& s);
  bool close();
  bool endLine();
  Vec3 position() const { return {toFloat(x_), toFloat(y_), toFloat(z_)}; }
  Vec3 direction(double degrees) const {
    double h = degrees * kPi / 180.0;
    return {toFloat(std::cos(h)), 0.0f, toFloat(std::sin(h))};
  }
  void emit(Vec3 p0, Vec3 p1, Vec3 dir0, Vec3 dir1, const PieceOptions& piece, float rake0, float rake1);

  std::vector<TrackLine>& lines_;
  std::string& error_;
  // Points into lines_, whose elements may move when it grows, so the address is taken afresh
  // after each push_back. Null until the first 'line' and again once endLine succeeds.
  TrackLine* line_ = nullptr;
  // Grows in step with the current line's records, so index i means the same segment in both.
  std::vector<int> sources_;  // the description line of each record
  Attributes attributes_;
  bool started_ = false, closed_ = false;
  // Kept in double and rounded to float only for the records, so the rounding of one joint does
  // not carry into the next.
  double x_ = 0, y_ = 0, z_ = 0, heading_ = 0;
  double startX_ = 0, startY_ = 0, startZ_ = 0, startHeading_ = 0;
  int lineNumber_ = 0;
  std::string word_;
};

// The caller's array must hold count numbers. Words after them are not looked at here, because a
// piece's options follow there.
bool Builder::args(const std::vector<std::string>& words, size_t count, double* out) {
  if (words.size() < count + 1) return fail("'" + word_ + "' needs " + std::to_string(count) + " numbers");
  for (size_t i = 0; i < count; ++i)
    if (!parseNumber(words[i + 1], out[i])) return fail("'" + words[i + 1] + "' is not a number");
  return true;
}

// Reads name and value pairs from index first on. An option given twice keeps its last value.
bool Builder::options(const std::vector<std::string>& words, size_t first, PieceOptions& piece) {
  for (size_t i = first; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) return fail("option '" + words[i] + "' has no value");
    if (words[i] == "flags") {
      if (!parseHex(words[i + 1], piece.flags)) return fail("'" + words[i + 1] + "' is not a hexadecimal word");
    } else if (words[i] == "bank") {
      if (!parseNumber(words[i + 1], piece.bank) || std::fabs(piece.bank) >= kPi / 2)
        return fail("bank '" + words[i + 1] + "' is not an angle below pi/2");
    } else if (words[i] == "ramp") {
      // Zero is refused because a ramp of 0 in PieceOptions stands for no ramp at all.
      if (!parseNumber(words[i + 1], piece.ramp) || !(piece.ramp > 0 && piece.ramp <= kMaxPiece))
        return fail("ramp '" + words[i + 1] + "' is not a length in (0, 100000]");
    } else {
      return fail("unknown option '" + words[i] + "'");
    }
  }
  return true;
}

// The ramps may meet but not overlap: 20 m at both ends needs at least 40 m. Without a ramp the
// test passes for a positive length.
bool Builder::fitsRamp(const PieceOptions& piece, double length) {
  if (2 * piece.ramp <= length) return true;
  return fail("a ramp of " + std::to_string(piece.ramp) + " m at both ends does not fit " + std::to_string(length) + " m");
}

void Builder::emit(Vec3 p0, Vec3 p1, Vec3 dir0, Vec3 dir1, const PieceOptions& piece, float rake0, float rake1) {
  cSplineSegment r;
  r.init();
  r.p0 = p0;
  r.p1 = p1;
  r.t0 = dir0;
  r.t1 = dir1;
  r.widthA0 = r.widthA1 = attributes_.widthA;
  r.widthB0 = r.widthB1 = attributes_.widthB;
  // Decided for each record, so until a 'limit' is given the limits follow later changes of
  // 'width'.
  r.limitA0 = r.limitA1 = attributes_.limitGiven ? attributes_.limitA : attributes_.widthA;
  r.limitB0 = r.limitB1 = attributes_.limitGiven ? attributes_.limitB : attributes_.widthB;
  r.rake0 = rake0;
  r.rake1 = rake1;
  // The shift binds tighter than the OR, so the class is moved into its bits first and then merged
  // with the piece's own flags.
  r.flags = piece.flags | attributes_.lineClass << kSplineLineClassShift;
  r.type = attributes_.type;
  line_->records.push_back(r);
  sources_.push_back(lineNumber_);
}

// Emits one segment per part. Heading and y_ stay as they are, so a straight runs level. A length
// of 100 with a ramp of 20 gives segments of 20, 60 and 20 m.
bool Builder::straight(double length, const PieceOptions& piece) {
  if (!(length > 0 && length <= kMaxPiece)) return fail("a straight's length must lie in (0, 100000]");
  if (!fitsRamp(piece, length)) return false;
  const Vec3 dir = direction(heading_);
  const double h = heading_ * kPi / 180.0;
  double s = 0;
  for (double share : piece.parts(length)) {
    const Vec3 p0 = position();
    const double part = share * length;
    x_ += std::cos(h) * part;
    z_ += std::sin(h) * part;
    // Taken before s moves on. The next part starts from the same s, so the rakes agree where two
    // segments meet.
    const float rake0 = toFloat(piece.bankAt(s, length));
    s += part;
    emit(p0, position(), dir, dir, piece, rake0, toFloat(piece.bankAt(s, length)));
  }
  return true;
}

bool Builder::arc(double radius, double degrees, const PieceOptions& piece) {
  if (!(radius > 0 && radius <= kMaxPiece)) return fail("an arc's radius must lie in (0, 100000]");
  if (!(degrees != 0 && std::fabs(degrees) <= 360)) return fail("an arc turns by 0 to 360 degrees, not 0");
  // The arc length, which the ramps are measured along: a radius of 50 and 90 degrees give about
  // 78.54 m.
  const double length = radius * std::fabs(degrees) * kPi / 180.0;
  if (!fitsRamp(piece, length)) return false;
  double s = 0;
  // A share of the signed angle keeps the turn's direction, while s runs on through the parts so
  // that the bank is looked up over the whole arc.
  for (double share : piece.parts(length)) arcPart(radius, share * degrees, length, piece, s);
  return true;
}

void Builder::arcPart(double radius, double degrees, double arcLength, const PieceOptions& piece, double& s) {
  // The inside of the turn is lower: side B when turning towards it.
  const double sign = degrees > 0 ? 1.0 : -1.0;
  // Rounds up to keep steps within the limit: 100 degrees give 5 steps of 20. The small
  // subtraction stops a quotient such as 4.0000000001 from costing an extra segment.
  const int n = int(std::ceil(std::fabs(degrees) / kMaxArcStep - 1e-9));
  const double step = degrees / n;
  const double stepLength = radius * std::fabs(step) * kPi / 180.0;
  for (int i = 0; i < n; ++i) {
    const Vec3 p0 = position(), dir0 = direction(heading_);
    // Along the chord: 2 R sin(step / 2) at the mean heading.
    const double chord = 2.0 * radius * std::sin(std::fabs(step) * kPi / 360.0);
    const double mean = (heading_ + step / 2) * kPi / 180.0;
    x_ += std::cos(mean) * chord;
    z_ += std::sin(mean) * chord;
    heading_ += step;
    const float rake0 = toFloat(sign * piece.bankAt(s, arcLength));
    s += stepLength;
    emit(p0, position(), dir0, direction(heading_), piece, rake0, toFloat(sign * piece.bankAt(s, arcLength)));
  }
}

bool Builder::close() {
  if (line_->records.empty()) return fail("'close' before any piece");
  const double off = std::sqrt((x_ - startX_) * (x_ - startX_) + (y_ - startY_) * (y_ - startY_) +
                               (z_ - startZ_) * (z_ - startZ_));
  // The heading is never wrapped, so a full lap leaves it 360 degrees off. The remainder brings
  // that to 0, and 359.995 to -0.005.
  const double turn = std::remainder(heading_ - startHeading_, 360.0);
  if (off > kCloseTolerance) return fail("the line ends " + std::to_string(off) + " m from its start");
  if (std::fabs(turn) > kCloseTolerance) return fail("the line ends turned by " + std::to_string(turn) + " degrees");
  // Exactly closed: the speed plan tests the ends for closure.
  cSplineSegment& last = line_->records.back();
  // Only the last record's end point and direction are replaced. Its widths and rake stay as
  // emitted.
  last.p1 = line_->records.front().p0;
  last.t1 = line_->records.front().t0;
  closed_ = true;
  return true;
}

bool Builder::endLine() {
  if (!line_) return true;
  if (line_->records.empty()) return fail("line '" + line_->name + "' has no pieces");
  for (size_t i = 0; i < line_->records.size(); ++i) {
    const cSplineSegment& r = line_->records[i];
    // The fit runs on a copy, so the record keeps the unit directions that lineText writes.
    cSplineSegment s = r;
    if (!s.set(r.p0, r.p1, r.t0, r.t1, false) || !(s.length >= kMinSegmentLength)) {
      // By now the current command is a later one, so the message is pointed back at the command
      // that made the segment.
      lineNumber_ = sources_[i];
      return fail("segment " + std::to_string(i) + " of line '" + line_->name + "' cannot be fitted");
    }
    line_->spline.appendSegment(s);
  }
  line_ = nullptr;
  return true;
}

bool Builder::command(const std::vector<std::string>& words, int lineNumber) {
  lineNumber_ = lineNumber;
  // Remembered for the messages of the helpers. The caller must pass at least one word.
  word_ = words[0];
  double v[4];
  if (closed_ && word_ != "line") return fail("'" + word_ + "' after 'close'");
  if (word_ == "line") {
    if (words.size() != 2) return fail("'line' needs one name");
    const std::string& name = words[1];
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
      return fail("a line name is letters, digits, '_' and '-'");
    for (const TrackLine& other : lines_)
      if (other.name == name) return fail("line '" + name + "' is defined twice");
    // Must come before the push_back, which may move the line that line_ still points to.
    if (!endLine()) return false;
    lines_.push_back({name, {}, {}});
    line_ = &lines_.back();
    sources_.clear();
    // Widths, limits, class and type fall back to their defaults, so nothing carries over from the
    // line before.
    attributes_ = Attributes();
    started_ = closed_ = false;
    return true;
  }
  if (word_ == "start") {
    if (!needLine() || !args(words, 4, v)) return false;
    if (started_) return fail("a second 'start'");
    x_ = startX_ = v[0];
    y_ = startY_ = v[1];
    z_ = startZ_ = v[2];
    heading_ = startHeading_ = v[3];
    started_ = true;
    return true;
  }
  if (word_ == "width" || word_ == "limit") {
    if (!needLine() || !args(words, 2, v)) return false;
    if (!(v[0] >= 0 && v[1] >= 0)) return fail("widths are not negative");
    if (word_ == "width") {
      attributes_.widthA = float(v[0]);
      attributes_.widthB = float(v[1]);
    } else {
      attributes_.limitA = float(v[0]);
      attributes_.limitB = float(v[1]);
      attributes_.limitGiven = true;
    }
    return true;
  }
  if (word_ == "class" || word_ == "type") {
    long n;
    if (!needLine()) return false;
    if (words.size() != 2) return fail("'" + word_ + "' needs one number");
    if (word_ == "class") {
      if (!parseInteger(words[1], 0, 15, n)) return fail("a line class is 0 to 15");
      attributes_.lineClass = uint32_t(n);
    } else {
      if (!parseInteger(words[1], -1, 30, n)) return fail("a surface type is -1 to 30");
      attributes_.type = int32_t(n);
    }
    return true;
  }
  if (word_ == "straight" || word_ == "arc") {
    const size_t count = word_ == "straight" ? 1 : 2;
    PieceOptions piece;
    // Options start after the command word and its numbers, at index 2 for a straight and 3 for an
    // arc.
    if (!needStart() || !args(words, count, v) || !options(words, count + 1, piece)) return false;
    return count == 1 ? straight(v[0], piece) : arc(v[0], v[1], piece);
  }
  if (word_ == "close") {
    if (!needStart()) return false;
    if (words.size() != 1) return fail("'close' takes nothing");
    return close();
  }
  return fail("unknown command '" + word_ + "'");
}

bool Builder::finish() {
  if (lines_.empty()) {
    error_ = "the description has no line";
    return false;
  }
  return endLine();
}

void appendFloat(std::string& out, float v) {
  // Large enough for a float at either extreme: the largest has 39 digits before the point, and
  // the tiniest need fewer than 60 characters.
  char buffer[64];
  // Fixed notation, the shortest text that reads back as the same float.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

// Empties lines first. After a failure it may still hold the lines begun before the error.
bool buildTrack(const std::string& description, std::vector<TrackLine>& lines, std::string& error) {
  lines.clear();
  Builder builder(lines, error);
  std::istringstream in(description);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    // Blank and comment lines count too, so the number in a message matches the text.
    ++number;
    // Without a '#' find returns npos, and substr then keeps the whole line.
    text = text.substr(0, text.find('#'));
    std::istringstream tokens(text);
    std::vector<std::string> words;
    for (std::string word; tokens >> word;) words.push_back(word);
    if (!words.empty() && !builder.command(words, number)) return false;
  }
  return builder.finish();
}

std::string lineText(const std::vector<cSplineSegment>& records) {
  std::string out;
  for (const cSplineSegment& r : records) {
    const float head[] = {r.p0.x,    r.p0.y,    r.p0.z,    r.t0.x,    r.t0.y,    r.t0.z,  r.p1.x,  r.p1.y, r.p1.z,
                          r.t1.x,    r.t1.y,    r.t1.z,    r.widthA0, r.widthB0, r.widthA1, r.widthB1, r.rake0, r.rake1};
    for (float v : head) {
      appendFloat(out, v);
      out += ' ';
    }
    char word[32];
    // The flags are hexadecimal without a prefix, the type is decimal. The loop before has already
    // written the space in front.
    std::snprintf(word, sizeof word, "%x %d", unsigned(r.flags), int(r.type));
    out += word;
    for (float v : {r.limitA0, r.limitB0, r.limitA1, r.limitB1}) {
      out += ' ';
      appendFloat(out, v);
    }
    out += '\n';
  }
  return out;
}

}  // namespace racingline
