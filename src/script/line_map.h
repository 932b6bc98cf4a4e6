#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script/class_file.h"

namespace script {

// The line map of one class: one u32 per code block (the file offset of its line
// pairs), then each block's pairs {code offset, source line}. A pair is kept only
// where the line changes, the first instruction always having one.
std::vector<uint8_t> writeLineMap(const CCD& c);

// The source line of a code position of a block: the line of the last pair at or
// below it, 0 when none is. The caller knows the class's block count; the last
// block's pairs end at the end of the map. A short or damaged map answers 0.
uint32_t findSourceLine(const uint8_t* map, size_t size, uint32_t blockCount, uint32_t block,
                        uint32_t codeOffset);

// Fills the blocks' line pairs of a class from its map (for listings of classes
// read back); pairs outside the map are ignored. False when the map is too short.
bool readLineMap(const uint8_t* map, size_t size, CCD& c);

// The text listing of every code block, as the compiler writes it beside the class.
std::string writeCodeListing(const CCD& c);

}  // namespace script
