#pragma once

// The byte helpers of the platform's text functions. Sources include this header,
// headers never do: its names stay out of the libraries that include the platform's
// headers.

// Bytes order as signed 8-bit values, as in the engine's other text compares.
inline int signedByte(char c) { return static_cast<signed char>(c); }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
