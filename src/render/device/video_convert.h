#pragma once
#include <cstdint>

#include "render/device/video.h"

// The picture copies of C3DLowVideo::CopyFrame: into a locked target of `width` x
// `height` pixels, rows `pitch` bytes apart; each copies min(frame, target) rows and
// columns.

// Kind 1 into X8R8G8B8.
void CopyPackedRows(const VideoFrame& frame, int frameWidth, int frameHeight, uint8_t* target,
                    int pitch, int width, int height);
// 4:2:0 into X8R8G8B8 in 16.16 fixed point; the fourth byte is kept.
void ConvertToBgrx(const VideoFrame& frame, uint8_t* target, int pitch, int width, int height);
// 4:2:0 into pairs Y0 U Y1 V (yuy2) or U Y0 V Y1.
void PackYuvPairs(const VideoFrame& frame, bool yuy2, uint8_t* target, int pitch, int width,
                  int height);
// One pixel of the fixed-point conversion: blue, green, red.
void YuvToBgr(int y, int u, int v, uint8_t out[3]);
