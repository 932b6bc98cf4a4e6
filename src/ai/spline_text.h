#pragma once
#include <cstdint>

class cSpline;

// Reads racing-line text, one Hermite segment a line, and appends its segments to the
// line. Lines of fewer than 12 fields, and segments whose fit does not converge, are
// skipped. Answers whether at least one segment was appended.
bool loadAISplineText(const char* text, int32_t length, cSpline& line);
