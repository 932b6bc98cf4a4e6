/*
 * Packs the line pairs of a class's code blocks into a binary map, finds the source line of a code
 * position in such a map, reads the pairs back into a class, and prints the blocks as a text
 * listing. Writer and listing both thin the pairs through mapPairs, so they agree on lines. The
 * layout is known to writeLineMap, findSourceLine and readLineMap alike, so a change to it must be
 * made in all three.
 */
#include "script/line_map.h"

#include <cstring>

#include "platform/format.h"
#include "script/accessors.h"
#include "script/byte_io.h"
#include "script/opcodes.h"

namespace script {

namespace {

// The pairs of a block as the map keeps them: the first, then each change of line.
std::vector<LinePair> mapPairs(const CodeBlock& block) {
  // Only the last kept pair is compared, so a return to an earlier line gets a pair again: {0,5}
  // {3,5} {7,6} {9,5} becomes {0,5} {7,6} {9,5}.
  std::vector<LinePair> pairs;
  for (const LinePair& p : block.lines)
    if (pairs.empty() || pairs.back().line != p.line) pairs.push_back(p);
  return pairs;
}

uint32_t lineAt(const std::vector<LinePair>& pairs, uint32_t offset) {
  uint32_t line = 0;
  for (const LinePair& p : pairs) {
    // Relies on the pairs ascending by offset: the first one past the position ends the search.
    if (p.offset > offset) break;
    line = p.line;
  }
  return line;
}

// The method whose code is the block, static methods first.
bool blockOwner(const CCD& c, uint32_t block, const char*& name, const char*& descriptor) {
  // The initialisers' heads carry no descriptor.
  if (block == c.staticInit) {
    name = "<s>";
    descriptor = "";
    return true;
  }
  for (const auto* list : {&c.staticMethods, &c.instanceMethods})
    for (const MethodRecord& m : *list)
      if (m.codeBlock == block) {
        name = c.text(m.name);
        descriptor = name && !std::strcmp(name, "<i>") ? "" : c.text(m.descriptor);
        return name && descriptor;
      }
  if (block == c.instanceInit) {
    name = "<i>";
    descriptor = "";
    return true;
  }
  return false;
}

void appendInstruction(std::string& out, const uint8_t* code, uint32_t at, uint32_t line) {
  char text[kRLFormatSize];
  uint8_t op = code[at];
  const char* name = op < kOpcodeCount ? opcodeNames[op] : "N/A";
  RLFormatN(text, sizeof text, "%04X %4d %s", at, int(line), name);
  out += text;
  if (instructionLength(op) == 1) return;
  uint32_t operand = ByteReader::load32(code + at + 1);
  switch (kOpcodeInfo[op].operand) {
    // A jump counts from the start of its own instruction. The unsigned sum wraps, so backward
    // jumps work too: at 0010 an operand of -4 prints 000C.
    case OperandKind::Jump: RLFormatN(text, sizeof text, " %04X", at + operand); break;
    case OperandKind::Float: RLFormatN(text, sizeof text, " %f", double(vmBitsFloat(operand))); break;
    default: RLFormatN(text, sizeof text, " %d", int32_t(operand)); break;
  }
  out += text;
}

}  // namespace

std::vector<uint8_t> writeLineMap(const CCD& c) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  std::vector<std::vector<LinePair>> pairs;
  // The pairs start right behind the table and take 8 bytes each: two blocks with 3 and 1 pairs
  // get offsets 8 and 32 in a map of 40 bytes.
  uint32_t offset = uint32_t(c.codeBlocks.size()) * 4;
  for (const CodeBlock& b : c.codeBlocks) {
    pairs.push_back(mapPairs(b));
    w.u32(offset);
    offset += uint32_t(pairs.back().size()) * 8;
  }
  for (const auto& list : pairs)
    for (const LinePair& p : list) {
      w.u32(p.offset);
      w.u32(p.line);
    }
  return out;
}

uint32_t findSourceLine(const uint8_t* map, size_t size, uint32_t blockCount, uint32_t block,
                        uint32_t codeOffset) {
  // The whole offset table must lie inside the map before an entry is read. Dividing the size
  // avoids the overflow that multiplying the count by 4 could bring.
  if (block >= blockCount || size / 4 < blockCount) return 0;
  size_t begin = ByteReader::load32(map + 4 * block);
  size_t end = block + 1 < blockCount ? ByteReader::load32(map + 4 * (block + 1)) : size;
  // With end cut to the size, a damaged offset gives a shorter or empty range, not a read outside
  // the map.
  if (end > size) end = size;
  uint32_t line = 0;
  for (size_t at = begin; at + 8 <= end; at += 8) {
    if (ByteReader::load32(map + at) > codeOffset) break;
    line = ByteReader::load32(map + at + 4);
  }
  return line;
}

bool readLineMap(const uint8_t* map, size_t size, CCD& c) {
  uint32_t count = uint32_t(c.codeBlocks.size());
  // The count comes from the class, so its code blocks must be in place before the call. On
  // failure none of them has been changed.
  if (size / 4 < count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    size_t begin = ByteReader::load32(map + 4 * i);
    size_t end = i + 1 < count ? ByteReader::load32(map + 4 * (i + 1)) : size;
    if (end > size) end = size;
    c.codeBlocks[i].lines.clear();
    for (size_t at = begin; at + 8 <= end; at += 8)
      c.codeBlocks[i].lines.push_back({ByteReader::load32(map + at), ByteReader::load32(map + at + 4)});
  }
  return true;
}

std::string writeCodeListing(const CCD& c) {
  std::string out;
  for (uint32_t i = 0; i < c.codeBlocks.size(); ++i) {
    const CodeBlock& b = c.codeBlocks[i];
    const char* name = "?";
    const char* descriptor = "?";
    blockOwner(c, i, name, descriptor);
    out += "::";
    out += name;
    out += " ";
    out += descriptor;
    out += "\n";
    std::vector<LinePair> pairs = mapPairs(b);
    uint32_t size = uint32_t(b.code.size());
    for (uint32_t at = 0; at < size;) {
      // Lengths differ by opcode, so instruction starts are found only by walking from 0. As at is
      // below size here, the subtraction in the next test cannot wrap.
      uint32_t length = instructionLength(b.code[at]);
      if (size - at < length) break;  // a damaged block: its last instruction is cut off
      appendInstruction(out, b.code.data(), at, lineAt(pairs, at));
      out += "\n";
      at += length;
    }
    out += "\n";
  }
  return out;
}

}  // namespace script
