#pragma once
#include <cstdint>

class cSpline;

// Reads racing-line text, one Hermite segment a line ("\n" or a zero byte ends a line),
// and appends its segments to the line. A line of fewer than 12 fields, with a field out
// of range or not finite, longer than 1023 characters, or whose segment is degenerate
// (no horizontal direction, no converged fit, under 0.01 m) is skipped; one warning
// counts them and names the first ones' line numbers ("\n" counted), at the message
// position of `file` (the text's file, if it has one). Text that would make the line
// longer than 100 km appends nothing. Answers whether at least one segment was appended.
bool loadAISplineText(const char* text, int32_t length, cSpline& line, const char* file = nullptr);
