#pragma once

// FLZD: the engine's one compression format, LZW with a fixed code width w of 9 to
// 13 bits, codes packed most significant bit first.
//   0..255         literal bytes
//   256..2^w-3     dictionary strings
//   2^w-2          reset: the dictionary starts again at 256
//   2^w-1          end, followed by one zero code so that all its bits reach a byte
// A packed block is a 13-byte header, all little-endian:
//   "FLZD" | code stream length + 4 (u32) | unpacked size (u32) | width (u8)
// followed by the code stream. Network packets carry the bare code stream.
//
// Every call answers a negative number instead of reading or writing outside the
// buffers it was given; a corrupt stream is an answer, never a crash.

constexpr int kFlzdHeaderSize = 13;
constexpr int kFlzdMinWidth = 9;
constexpr int kFlzdMaxWidth = 13;
constexpr int kFlzdClassWidth = 11;    // class files; also bare streams read without a header
constexpr int kFlzdNetworkWidth = 9;   // bare streams of network packets

// Fills the dictionary size table; must run once before any other call here.
void InitLZW();

// Unpacked size of an FLZD block (reads only the header): -1 when the data does not
// begin with "FLZD", -2 when it is shorter than the header plus its code stream, -3
// when the width is outside 9..13.
int LZW_expand_size(const void* data, int length);

// The bare code stream of length (> 0) bytes: its length in bytes, or -1 when it
// does not fit the capacity or memory runs out.
int LZW_compress(const void* source, int length, void* target, int capacity, int width);

// Decodes a bare code stream: the bytes written, or -1 when the output would pass
// the capacity, the stream is corrupt or ends without its end code, or memory runs
// out. Target bytes past the answer, up to the capacity, may be overwritten.
int LZW_expand(const void* source, int length, void* target, int capacity, int width);

// The header and the code stream: the block's length (code stream + 13), or -1.
int LZW_pack(const void* source, int length, void* target, int capacity, int width);

// An FLZD block is checked (-1 when its code stream is longer than the data or does
// not decode to exactly the unpacked size, -2 when the capacity is below the
// unpacked size, -3 for a bad width) and decoded with the header's width; any other
// source is decoded as a bare stream of the default width. The bytes written or -1.
int LZW_unpack(const void* source, int length, void* target, int capacity, int defaultWidth);
