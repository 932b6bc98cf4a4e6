#pragma once
#include "game/checked_handles.h"

class NodePairLink;

// Live pair records by handle, as event texts carry them.
using PairRecordTable = CheckedHandles<NodePairLink>;
