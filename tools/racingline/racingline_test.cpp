/*
 * Tests the path from a track description through buildTrack to records, a spline, racing-line
 * text and the ground mesh. Some tests load the sample ring and check its geometry, its line
 * classes, projections onto it and its speed plan. The others write short descriptions of their
 * own, where expected numbers can be worked out by hand, and cover error messages, flags, banking
 * and ground. Splines are copied or held as non-const wherever they are queried, since queries
 * move a segment cache inside them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ai/car_performance_model.h"
#include "ai/test_lines.h"
#include "tools/racingline/ground_mesh.h"
#include "tools/racingline/track.h"

namespace {

using racingline::buildTrack;
using racingline::GroundMesh;
using racingline::TrackLine;

// RING_TRACK is the sample's path, supplied by the build. A failed build is recorded with its
// error text but does not stop the caller, so the tests that compare several lines assert the
// count of 3 before they index.
std::vector<TrackLine> ring() {
  std::ifstream in(RING_TRACK);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<TrackLine> lines;
  std::string error;
  EXPECT_TRUE(buildTrack(text.str(), lines, error)) << error;
  return lines;
}

// Reads racing-line text as its format says and builds the segments with set.
std::vector<cSplineSegment> readLineText(const std::string& text) {
  std::vector<cSplineSegment> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    cSplineSegment s;
    s.init();
    // The order of the 24 fields is the text format itself. Flags are read as hexadecimal and the
    // type as decimal; a short or malformed line shows as a lower count.
    const int n = std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %x %d %f %f %f %f",
                              &s.p0.x, &s.p0.y, &s.p0.z, &s.t0.x, &s.t0.y, &s.t0.z, &s.p1.x, &s.p1.y, &s.p1.z,
                              &s.t1.x, &s.t1.y, &s.t1.z, &s.widthA0, &s.widthB0, &s.widthA1, &s.widthB1, &s.rake0,
                              &s.rake1, &s.flags, &s.type, &s.limitA0, &s.limitB0, &s.limitA1, &s.limitB1);
    EXPECT_EQ(n, 24) << line;
    // The text holds end points and tangents; set works out the rest of the segment from them.
    EXPECT_TRUE(s.set(s.p0, s.p1, s.t0, s.t1, false));
    out.push_back(s);
  }
  return out;
}

// The angle between two directions on the ground plane, without height and without sign. The clamp
// matters because rounding can lift the cosine of parallel directions just above 1, where acos
// gives NaN. Neither direction may be vertical, or the divisor is zero.
float headingChange(const Vec3& a, const Vec3& b) {
  return std::acos(std::fmin(1.0f, (a.x * b.x + a.z * b.z) / std::sqrt((a.x * a.x + a.z * a.z) * (b.x * b.x + b.z * b.z))));
}

TEST(RacingLineTest, TheSampleRingIsAClosedCircuitOfItsDescription) {
  const std::vector<TrackLine> lines = ring();
  ASSERT_EQ(lines.size(), 3u);
  const TrackLine& race = lines[0];
  EXPECT_EQ(race.name, "race");
  const cSpline& line = race.spline;
  EXPECT_EQ(line.segmentCount(), 38);
  EXPECT_NEAR(line.totalLength, 1590, 5);
  const cSplineSegment& first = line.segments.front();
  const cSplineSegment& last = line.segments.back();
  // Compares bytes, so the ring has to close exactly and not just within a tolerance.
  EXPECT_EQ(std::memcmp(&first.p0, &last.p1, sizeof(Vec3)), 0);

  int rough = 0, banked = 0, branchNear = 0, switchZones = 0;
  float largestBank = 0;
  float smallest = 1e9f, largest = 0;
  for (const cSplineSegment& s : race.records) {
    EXPECT_EQ(s.widthA0, 6);
    EXPECT_EQ(s.widthB1, 6);
    EXPECT_EQ(s.limitA1, 4);
    EXPECT_EQ(s.limitB0, 4);
    // The line class sits in the top bits of the flags, above the piece's own flags such as
    // kSplineRough.
    const uint32_t lineClass = s.flags >> kSplineLineClassShift;
    EXPECT_TRUE(lineClass == 0 || lineClass == 2 || lineClass == 3) << lineClass;
    branchNear += lineClass == 3 ? 1 : 0;
    switchZones += lineClass == 2 ? 1 : 0;
    rough += s.flags & kSplineRough ? 1 : 0;
    banked += s.rake0 != 0 || s.rake1 != 0 ? 1 : 0;
    largestBank = std::max({largestBank, s.rake0, s.rake1});
    const float turn = headingChange(s.t0, s.t1);
    // An arc is cut into segments that turn by 22.5 degrees at most, so a 90-degree corner needs
    // at least four.
    EXPECT_LE(turn, 22.5f * 3.14159265f / 180 + 1e-5f);
    // Straights are skipped, since their turn is near zero and the division would give no useful
    // radius.
    if (turn > 0.01f) {
      // A chord is 2 r sin(turn / 2), solved here for r. A radius of 30 turned by 22.5 degrees has
      // a chord of about 11.7 m.
      const float radius = length(s.p1 - s.p0) / (2 * std::sin(turn / 2));
      smallest = std::min(smallest, radius);
      largest = std::max(largest, radius);
    }
  }
  EXPECT_EQ(rough, 1);
  EXPECT_EQ(branchNear, 1);
  EXPECT_EQ(switchZones, 2);
  EXPECT_EQ(banked, 6);  // ramps of two segments at both ends of the banked corner
  EXPECT_FLOAT_EQ(largestBank, 0.15f);
  EXPECT_NEAR(smallest, 30, 0.01f);
  EXPECT_NEAR(largest, 80, 0.01f);
}

// The shortcut leaves the race line beside its class-3 stretch and rejoins it: both
// ends lie on the race line, heading its way, and the branch is the shorter way.
TEST(RacingLineTest, TheSampleShortcutBranchesOffTheRaceLineAndRejoinsIt) {
  const std::vector<TrackLine> lines = ring();
  ASSERT_EQ(lines.size(), 3u);
  cSpline race = lines[0].spline, branch = lines[2].spline;
  EXPECT_EQ(lines[2].name, "shortcut");
  EXPECT_FALSE(branch.isClosed());
  const std::vector<cSplineSegment>& records = lines[2].records;
  EXPECT_EQ(records.front().flags >> kSplineLineClassShift, 6u) << "where cars rejoin";
  EXPECT_EQ(records.back().flags >> kSplineLineClassShift, 4u) << "where cars leave";
  for (size_t i = 1; i + 1 < records.size(); ++i) EXPECT_EQ(records[i].flags >> kSplineLineClassShift, 5u) << i;
  float ends[2];
  for (int end : {0, 1}) {
    // Checks the branch's start on the first pass and its end on the second, and keeps the race
    // line distance of both for the length comparison below.
    const float at = end == 0 ? 0 : branch.totalLength;
    float d = 0, lateral = 0;
    ASSERT_TRUE(race.project(branch.getPos(at, 0), d, lateral));
    EXPECT_NEAR(lateral, 0, 0.01f);
    // For unit directions a product above 0.999 means they differ by less than about 2.6 degrees.
    // It also rules out a branch that joins against the driving direction.
    EXPECT_GT(dot(race.getDir(d), branch.getDir(at)), 0.999f);
    ends[end] = d;
  }
  float d = 0, lateral = 0;
  // Looks 15 m before the branch's end, where it has already parted from the race line, and asks
  // for the class of the race line beside that point.
  ASSERT_TRUE(race.project(branch.getPos(branch.totalLength - 15, 0), d, lateral));
  EXPECT_EQ(race.getFlags(d) >> kSplineLineClassShift, 3u) << "the race line's class 3 beside the entry";
  // The stretch of race line between the two joints must be more than 200 m longer than the
  // branch. The subtraction needs the branch to start and end within one lap, without the race
  // line's zero distance between them.
  EXPECT_LT(branch.totalLength, ends[1] - ends[0] - 200);
}

// The catch-up line is the circuit again, shorter, and lies on the race line in its
// switch zones (class 2 on both), where a bot can change between them.
TEST(RacingLineTest, TheSampleCatchUpLineSharesTheSwitchZonesOfTheRaceLine) {
  const std::vector<TrackLine> lines = ring();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].name, "catchup");
  cSpline race = lines[0].spline, catchUp = lines[1].spline;
  EXPECT_TRUE(catchUp.isClosed());
  EXPECT_LT(catchUp.totalLength, race.totalLength - 10);
  int inZones = 0;
  // Samples every metre, so inZones is roughly the length of the zones in metres. The minimum
  // after the loop keeps the test from passing when no sample falls in a zone.
  for (float at = 0; at < catchUp.totalLength; at += 1) {
    if (catchUp.getFlags(at) >> kSplineLineClassShift != 2) continue;
    ++inZones;
    float d = 0, lateral = 0;
    ASSERT_TRUE(race.project(catchUp.getPos(at, 0), d, lateral));
    EXPECT_NEAR(lateral, 0, 0.01f) << at;
    EXPECT_EQ(race.getFlags(d) >> kSplineLineClassShift, 2u) << at;
  }
  EXPECT_GE(inZones, 150);
}

// The comparison is on bytes, so the text must carry enough digits to give back the very same
// floats, and set must derive the same values from them.
TEST(RacingLineTest, TheTextReadsBackIntoTheSameSegments) {
  const TrackLine race = ring()[0];
  const std::string text = racingline::lineText(race.records);
  std::vector<cSplineSegment> back = readLineText(text);
  ASSERT_EQ(back.size(), race.spline.segments.size());
  for (size_t i = 0; i < back.size(); ++i) {
    cSplineSegment expected = race.spline.segments[i];
    // The start is a segment's place within its line, which segments read one by one do not have,
    // so it is cleared on both sides.
    expected.start = back[i].start = 0;
    EXPECT_EQ(std::memcmp(&back[i], &expected, sizeof expected), 0) << "segment " << i;
  }
}

TEST(RacingLineTest, ProjectionsBesideTheRingConverge) {
  cSpline line = ring()[0].spline;
  int projected = 0;
  // Steps of 2.9 m over about 1590 m with five lateral offsets make some 2740 samples. The points
  // float 0.4 m above the surface, so the projection has to cope with an offset in height as well.
  for (float d = 0.3f; d < line.totalLength; d += 2.9f) {
    for (float lateral : {-8.0f, -2.5f, 0.0f, 3.0f, 7.5f}) {
      const Vec3 pos = line.getPos(d, lateral) + Vec3{0, 0.4f, 0};
      float dist, side;
      ASSERT_TRUE(line.project(pos, dist, side));
      // A point that projectNearest gives up on is skipped, not failed; the count after the loop
      // limits how often that may happen.
      if (!line.projectNearest(pos, dist, side)) continue;
      ++projected;
      float local = dist;
      // Goes in as a distance along the line and comes back as the distance within the segment
      // found, which is why dist is copied first.
      const cSplineSegment& s = line.segments[size_t(line.findSegment(local))];
      // At the nearest point the offset is square to the tangent, so its part along the tangent is
      // close to zero. A result at either end of a segment is accepted without this, because the
      // nearest point may be the joint itself.
      const float along = dot(s.getTangent(local), pos - s.getPoint(local));
      EXPECT_TRUE(std::fabs(along) < 0.05f || local <= 0.0011f || local >= s.length - 0.0011f) << d << " " << lateral;
    }
  }
  EXPECT_GT(projected, 2500);
}

TEST(RacingLineTest, TheRingGetsASpeedPlan) {
  cSpline line = ring()[0].spline;
  const CarPerformanceModel car = ai_test::carModel(5, 13);
  // The same grip for every surface type, so that the expected speeds depend on radius alone.
  float grip[cSpline::kTypeGripCount];
  for (float& g : grip) g = 1.1f;
  line.buildSpeedProfile(grip, car, 1.0f);
  // Slowest in the chicane (radius 30), fastest on the main straight; the closed line
  // joins at distance 0, after the last corner (radius 40).
  EXPECT_NEAR(line.minProfileSpeed, std::sqrt(30 * 9.81f * 1.1f), 0.5f);
  EXPECT_GT(line.getTargetSpeed(150), 50);
  // A radius of 40 allows about 20.8 m/s, and 0.957 of that is about 19.9.
  EXPECT_NEAR(line.getProfileSpeed(0), 0.957f * std::sqrt(40 * 9.81f * 1.1f), 0.5f);
  EXPECT_GT(line.lapTime, 40);
  EXPECT_LT(line.lapTime, 90);
}

TEST(RacingLineTest, DescriptionErrorsNameTheirLine) {
  struct Case {
    const char* description;
    const char* error;
  };
  // The messages are compared whole, including the line number, so rewording one in the builder
  // means changing it here. Some errors surface later than their cause: a line without pieces is
  // reported at the next 'line' command, and a gap at 'close'.
  const Case cases[] = {
      {"", "the description has no line"},
      {"start 0 0 0 0", "line 1: 'start' before 'line'"},
      {"line a\nstraight 10", "line 2: 'straight' before 'start'"},
      {"line a\nstart 0 0 0\n", "line 2: 'start' needs 4 numbers"},
      {"line a\nstart 0 0 0 0\nbend 3", "line 3: unknown command 'bend'"},
      {"line a\nstart 0 0 0 0\narc 10 0", "line 3: an arc turns by 0 to 360 degrees, not 0"},
      {"line a\nstart 0 0 0 0\narc -10 90", "line 3: an arc's radius must lie in (0, 100000]"},
      {"line a\nstart 0 0 0 0\nstraight 1e9", "line 3: a straight's length must lie in (0, 100000]"},
      {"line a\nstart 0 0 0 0\nstraight nan", "line 3: 'nan' is not a number"},
      {"line a\nstart 0 0 0 0\nstraight 5 flags 0xq", "line 3: '0xq' is not a hexadecimal word"},
      {"line a\nstart 0 0 0 0\narc 5 90 bank 2", "line 3: bank '2' is not an angle below pi/2"},
      {"line a\nstart 0 0 0 0\nstraight 5 flags", "line 3: option 'flags' has no value"},
      {"line a\nstart 0 0 0 0\nstraight 5 ramp -1", "line 3: ramp '-1' is not a length in (0, 100000]"},
      {"line a\nstart 0 0 0 0\nstraight 5 bank 0.1 ramp 3", "line 3: a ramp of 3.000000 m at both ends does not fit 5.000000 m"},
      {"line a\nstart 0 0 0 0\nstraight 5\nclose", "line 4: the line ends 5.000000 m from its start"},
      {"line a\nstart 0 0 0 0\narc 5 360\nclose\nstraight 1", "line 5: 'straight' after 'close'"},
      {"line a\nclass 16", "line 2: a line class is 0 to 15"},
      {"line a\ntype 31", "line 2: a surface type is -1 to 30"},
      {"line a\nwidth 3 -1", "line 2: widths are not negative"},
      {"line a\nstart 0 0 0 0\nstraight 1\nline a", "line 4: line 'a' is defined twice"},
      {"line a/b", "line 1: a line name is letters, digits, '_' and '-'"},
      {"line a\nstart 0 0 0 0\nline b\nstart 0 0 0 0\nstraight 1", "line 3: line 'a' has no pieces"},
      {"line a\nstart 0 0 0 0\nstraight 0.001", "line 3: segment 0 of line 'a' cannot be fitted"},
  };
  for (const Case& c : cases) {
    std::vector<TrackLine> lines;
    std::string error;
    EXPECT_FALSE(buildTrack(c.description, lines, error)) << c.description;
    EXPECT_EQ(error, c.error) << c.description;
  }
}

TEST(RacingLineTest, ClassesFlagsAndBanksReachTheRecords) {
  const char* description =
      "line main\nstart 1 2 3 90\nclass 3\ntype 5\nwidth 2 3\n"
      "straight 10 flags 0x41\narc 20 -30 bank 0.1\n"
      "line other # a second line\nstart 0 0 0 0\nstraight 5\n";
  std::vector<TrackLine> lines;
  std::string error;
  ASSERT_TRUE(buildTrack(description, lines, error)) << error;
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<cSplineSegment>& r = lines[0].records;
  // One record for the straight and two for the arc, as 30 degrees is more than a single segment
  // may turn.
  ASSERT_EQ(r.size(), 3u);
  // Class 3 fills the top four bits and the piece's 0x41 the low ones. The flags option holds for
  // its own piece, so the arc after it has the class alone.
  EXPECT_EQ(r[0].flags, 0x30000041u);
  EXPECT_EQ(r[1].flags, 0x30000000u);
  EXPECT_EQ(r[0].type, 5);
  EXPECT_EQ(r[0].limitA0, 2);  // limits default to the side widths
  EXPECT_EQ(r[0].limitB1, 3);
  EXPECT_FLOAT_EQ(r[1].rake0, -0.1f);  // turning towards side A: A is the inside
  // A heading of 90 runs along +z, so 10 m from z = 3 ends at 13. The x part of the tangent must
  // be exactly 0, with no remainder from the cosine.
  EXPECT_NEAR(r[0].p1.z, 13, 1e-5f);
  EXPECT_EQ(r[0].t0.x, 0);
  // Pins the text format: the shortest decimals, flags in hexadecimal without a prefix, and the
  // four limits last.
  EXPECT_EQ(racingline::lineText({r[0]}), "1 2 3 0 0 1 1 2 13 0 0 1 2 3 2 3 0 0 30000041 5 2 3 2 3\n");
  EXPECT_EQ(lines[1].spline.segmentCount(), 1);
}

// A ramped bank grows from 0 at the piece's ends to the full bank and back, with no
// step between segments; the full bank holds where the ramps end.
TEST(RacingLineTest, ARampedBankGrowsSmoothlyFromTheEndsOfItsPiece) {
  // Segment counts follow from the 22.5-degree cap. On a radius of 50 a 20 m ramp turns 22.9
  // degrees and needs two segments; the 38.5 m left between the ramps turns 44.2 degrees and needs
  // two more, so 2 + 2 + 2 = 6.
  const struct {
    const char* piece;
    float length, ramp, bank;
    size_t segments;
  } cases[] = {
      {"arc 50 90 bank 0.15 ramp 20", 78.54f, 20, 0.15f, 6},  // ramps of 2, the full bank of 2 segments
      {"arc 50 -90 bank 0.15 ramp 39.2699", 78.54f, 39.27f, -0.15f, 4},  // the ramps meet: two halves
      {"straight 30 bank 0.1 ramp 5", 30, 5, 0.1f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(buildTrack(std::string("line a\nstart 0 0 0 0\nstraight 10\n") + c.piece + "\nstraight 10\n", lines, error))
        << error;
    const std::vector<cSplineSegment>& r = lines[0].records;
    // The two extra records are the 10 m straights before and after the piece, which are level and
    // show that the bank starts and ends at 0.
    ASSERT_EQ(r.size(), c.segments + 2);
    EXPECT_EQ(r.front().rake1, 0);
    EXPECT_EQ(r[1].rake0, 0);
    EXPECT_EQ(r[r.size() - 2].rake1, 0);
    for (size_t i = 1; i + 1 < r.size(); ++i) EXPECT_NEAR(r[i].rake1, r[i + 1].rake0, 1e-6f) << i;
    cSpline& line = lines[0].spline;
    for (float s = 0; s <= c.length; s += 0.5f) {
      // The bank follows the nearer end until it is full: with a ramp of 20 and a bank of 0.15, 10
      // m into the piece gives 0.075. The 10 added below is the leading straight.
      const float expected = c.bank * std::min({1.0f, s / c.ramp, (c.length - s) / c.ramp});
      EXPECT_NEAR(line.getRake(10 + s), expected, 0.002f) << s;
    }
  }
}

Vec3 vertex(const MeshArrays& m, int32_t i) { return {m.vertices[size_t(i) * 3], m.vertices[size_t(i) * 3 + 1], m.vertices[size_t(i) * 3 + 2]}; }

// The ground's road is the line's banked surface; every triangle faces up; a closed line's
// rows join; a ramped bank gives the ground no step, a bank without a ramp a step of
// the road's width times its sine.
TEST(RacingLineTest, TheGroundFollowsTheLineAndItsBank) {
  // The side B edge lies 6 + 2 = 8 m out. A 20 m ramp moves it about 0.06 m per 1 m row, under the
  // 0.08 allowed, while a sudden bank moves it 8 sin 0.15 = 1.20 m at once, over the 1.1 demanded.
  // The bound of 100 sets no real limit.
  const struct {
    const char* name;
    const char* corner;
    float largestRise, leastRise;  // the largest height change between neighbouring rows
  } cases[] = {
      {"ramped", "arc 50 90 bank 0.15 ramp 20", 0.08f, 0.0f},
      {"stepped", "arc 50 90 bank 0.15", 100.0f, 1.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrackLine> lines;
    std::string error;
    const std::string text = std::string("line a\nstart 0 0 0 0\nwidth 5 6\nstraight 100\n") + c.corner +
                             "\nstraight 100\narc 50 90\nstraight 100\narc 50 90\nstraight 100\narc 50 90\nclose\n";
    ASSERT_TRUE(buildTrack(text, lines, error)) << error;
    cSpline& line = lines[0].spline;
    const racingline::GroundShape shape;
    const GroundMesh g = racingline::groundMesh(line, shape);
    // A closed line has as many rows as intervals, each with four points and three quads, hence
    // six triangles, leading on to the next row.
    const int rows = int(std::ceil(line.totalLength / shape.step));
    ASSERT_EQ(g.mesh.vertexCount(), rows * 4);
    ASSERT_EQ(g.mesh.triangleCount(), rows * 6);
    float lowest = 0, largestRise = 0;
    for (int i = 0; i < rows; ++i) {
      const float d = line.totalLength * float(i) / float(rows);
      // Columns 1 and 2 are the road's edges; 0 and 3 are the outer points, which must lie at the
      // land's height.
      for (int k : {1, 2}) {
        const Vec3 p = vertex(g.mesh, i * 4 + k);
        const Vec3 expected = line.getPos(d, k == 1 ? -(5 + shape.verge) : 6 + shape.verge);
        EXPECT_LT(length(p - expected), 1e-4f) << d;
        lowest = std::min(lowest, p.y);
        // The remainder compares the last row with the first, so a step at the seam of the closed
        // line would count too.
        largestRise = std::max(largestRise, std::fabs(p.y - vertex(g.mesh, (i + 1) % rows * 4 + k).y));
      }
      EXPECT_EQ(vertex(g.mesh, i * 4).y, g.land);
      EXPECT_EQ(vertex(g.mesh, i * 4 + 3).y, g.land);
    }
    EXPECT_FLOAT_EQ(g.land, lowest - shape.drop);
    // The corner turns towards side B, so that edge sinks, by 8 sin 0.15 = 1.196 m. The straights
    // are level at 0.
    EXPECT_NEAR(lowest, -(6 + shape.verge) * std::sin(0.15f), 1e-3f) << "the inside of the banked corner";
    EXPECT_LE(largestRise, c.largestRise);
    EXPECT_GE(largestRise, c.leastRise);
    for (int32_t t = 0; t < g.mesh.triangleCount(); ++t) {
      const int32_t* v = &g.mesh.triangles[size_t(t) * 3];
      const Vec3 a = vertex(g.mesh, v[0]);
      // The normal's y is positive when the corners run counter-clockwise seen from above. A
      // triangle without area would fail as well.
      const Vec3 n = cross(vertex(g.mesh, v[1]) - a, vertex(g.mesh, v[2]) - a);
      EXPECT_GT(n.y, 0) << "triangle " << t;
    }
  }
}

TEST(RacingLineTest, AnOpenLinesGroundEndsAtItsEnds) {
  std::vector<TrackLine> lines;
  std::string error;
  ASSERT_TRUE(buildTrack("line a\nstart 0 0 0 0\nstraight 10.5\n", lines, error)) << error;
  const GroundMesh g = racingline::groundMesh(lines[0].spline);
  // 10.5 m at the default step of 1 m is 11 intervals. An open line keeps a row at both ends, so
  // there are 12 rows, and the last one lies at x = 10.5 exactly at the line's end.
  EXPECT_EQ(g.mesh.vertexCount(), 12 * 4);
  EXPECT_EQ(g.mesh.triangleCount(), 11 * 6);
  EXPECT_NEAR(vertex(g.mesh, 11 * 4 + 1).x, 10.5f, 1e-4f);
  // A line without segments gives an empty mesh before it is sampled.
  EXPECT_EQ(racingline::groundMesh(cSpline()).mesh.vertexCount(), 0);
}

}  // namespace
