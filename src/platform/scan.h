#pragma once
#include <cstdarg>

// The engine's own scanf. Conversions %c %d %u %x %f %s (letters in either case)
// with widths; "%*" converts without storing (and still counts); "%#" makes the
// answer the number of text characters consumed instead of the conversion count.
// %d and %u also read "0x" hexadecimal, %x requires "0x", %u skips a minus sign,
// %f takes no exponent, %s stops at whitespace, at its width, or at the format
// character that follows the conversion.
//
// A %s conversion writes up to its width plus a terminator: every caller passes a
// width no larger than its buffer minus one.

int RLScan(const char* text, const char* format, ...);
int RLScanV(const char* text, const char* format, va_list args);
// "%d" / "%f" of the text; 0 when nothing was read.
int RLScanInt(const char* text);
float RLScanFloat(const char* text);

// Wide scanning of UTF-16 script text with the standard scanf semantics (whitespace,
// literal matching, "*", widths, length letters, conversions d i u o x f e g a c s [
// n %). %s and %ls store UTF-16 text, %hs 8-bit text; %c a UTF-16 unit. Answers the
// number of stored conversions, or -1 when the text ended before the first one.
int RLWScan(const char16_t* text, const char16_t* format, ...);
int RLWScanV(const char16_t* text, const char16_t* format, va_list args);
