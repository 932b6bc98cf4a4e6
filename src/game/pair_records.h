#pragma once
#include <cstdint>

#include "game/checked_handles.h"

class NodePairLink;

// Live pair records by handle, as event texts carry them.
using PairRecordTable = CheckedHandles<NodePairLink>;

// The text of a pair event, "%f,%x": a value and a pair-record handle in hexadecimal,
// with or without "0x". False when either is missing or the handle is too long.
bool scanPairValue(const char* text, float* value, uint32_t* handle);
