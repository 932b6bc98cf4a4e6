#pragma once
// Racing lines from a short track description, for tests and the sample data.
//
// The description is text, one command per line, '#' starts a comment:
//   line NAME               starts a line (written as NAME.txt)
//   start X Y Z HEADING     its first point and heading in degrees (0 = +x, 90 = +z)
//   width A B               side widths of the pieces that follow (default 6 6)
//   limit A B               limit widths of the pieces that follow (default: the side widths)
//   class N                 line class 0..15 (the top four flag bits) of what follows
//   type N                  surface type of what follows (default -1)
//   straight LENGTH [OPTION...]
//   arc RADIUS DEGREES [OPTION...]   positive degrees turn towards side B; split
//                                    into segments of at most 22.5 degrees
//   close                   the line ends where it started, heading the same way
// OPTIONs of a piece: "flags HEX" (ORed with the class), "bank RADIANS" (an arc's
// inside is that much lower; a straight's side B) and "ramp LENGTH" (the bank grows
// from 0 over the piece's first LENGTH metres and falls back to 0 over its last, so
// that a banked corner's ground has no step; without it the whole piece is banked).
// Pieces follow the line's own distance order; cars drive it from its end to its start.
#include <string>
#include <vector>

#include "ai/spline.h"

namespace racingline {

struct TrackLine {
  std::string name;
  // The segments as the line text holds them: directions (unit) in t0 and t1, every
  // limit width given.
  std::vector<cSplineSegment> records;
  // The line built from the records the way the text's reader does.
  cSpline spline;
};

// Parses and builds every line of a description; false with a message naming the
// description's line number on the first error.
bool buildTrack(const std::string& description, std::vector<TrackLine>& lines, std::string& error);

// The racing-line text of records: one line of 24 fields per segment.
std::string lineText(const std::vector<cSplineSegment>& records);

}  // namespace racingline
