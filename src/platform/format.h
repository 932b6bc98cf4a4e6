#pragma once
#include <cstdarg>
#include <cstddef>

// The engine's own printf. Conversions: %d %i %x %X %c %s %f %% with an optional
// "0" fill, a width and a precision; "l", "h" and "L" are skipped. Rules of its own
// that data and messages rely on:
//  - a %s width pads with blanks on the right;
//  - a %f width applies to the integer part only; %f writes at most 8 decimals, cut
//    rather than rounded, and without a precision trims trailing zeros down to one;
//  - an unknown conversion letter (or a flag other than "0") writes nothing, takes no
//    argument, and the rest of the format goes on as ordinary text.
// Output that does not fit the buffer is fatal ("Buffer overrun in RLOutput!").

constexpr int kRLFormatSize = 1024;

// Writes nothing when buffer or format is missing; else always terminates. Answers 0.
int RLOutput(char* buffer, const char* format, va_list args, int size);
int RLFormat(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int RLFormatN(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The conversion steps of RLOutput, usable alone. Each writes at `out`, never past
// `end` (one byte is always kept for the terminator), and answers the new end of text,
// or nullptr when the text did not fit.
char* RLPrintInt(char* out, char* end, int value, int width, char fill);
char* RLPrintHex(char* out, char* end, unsigned value, int width, char fill, bool upper);
char* RLPrintFloat(char* out, char* end, double value, int width, char fill, int precision);

// Wide formatting over UTF-16 script text, with the standard printf semantics
// (flags "-+ #0", width and precision including "*", the length letters, conversions
// d i u o x X c s f F e E g G p n %). For texts, %s and %ls take a UTF-16 text and
// %hs an 8-bit one; %c and %lc a UTF-16 unit. Never writes past `size` units and
// always terminates when size > 0; answers the length written.
int RLWFormat(char16_t* buffer, size_t size, const char16_t* format, va_list args);
int RLWFormatF(char16_t* buffer, size_t size, const char16_t* format, ...);
