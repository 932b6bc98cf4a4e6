/*
 * Encodes values into the tagged byte list and decodes them again, both driven by a string of
 * letters. Building converts each value to its letter's type and appends tag and bytes to a fresh
 * vector that replaces the old list. Reading walks the list with one offset and checks that an
 * entry lies whole inside the size before touching its value. A failed read keeps the targets
 * already filled and answers how many values were read.
 */
#include "platform/typed_args.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/endian.h"
#include "platform/messages.h"

namespace {

// 0 marks an unknown letter and is also the end tag, so the two must be told apart when reading.
int tagOf(char letter) {
  switch (letter) {
    case 'i': return 1;
    case 'f': return 2;
    case 'd': return 3;
    case 's': return 4;
    case 'b': return 5;
    case 'w': return 6;
  }
  return 0;
}

// Leaves room for at least one zero: length 2 gives 4, length 3 gives 4, length 4 gives 8.
size_t paddedTextLength(size_t length) { return (length + 4) & ~size_t(3); }

// Integers keep their bits (cut to the letter's width); floating values convert,
// saturating at the limits of 64 bits and NaN giving 0.
int64_t integerOf(const TypedArgs::Value& value) {
  if (!value.floating) return value.integer;
  if (std::isnan(value.number)) return 0;
  // 9.2e18 lies just below 2^63, so the cast further down stays in range; converting a double
  // outside it would be undefined.
  if (value.number >= 9.2e18) return INT64_MAX;
  if (value.number <= -9.2e18) return INT64_MIN;
  return int64_t(value.number);
}

double numberOf(const TypedArgs::Value& value) { return value.floating ? value.number : double(value.integer); }

void append(std::vector<uint8_t>& out, const void* bytes, size_t count) {
  auto* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + count);
}

void appendValue(std::vector<uint8_t>& out, char letter, const TypedArgs::Value& value) {
  uint8_t word[8];
  out.push_back(uint8_t(tagOf(letter)));
  switch (letter) {
    case 'i':
      WriteU32LE(word, uint32_t(integerOf(value)));
      append(out, word, 4);
      break;
    case 'f':
      WriteF32LE(word, float(numberOf(value)));
      append(out, word, 4);
      break;
    case 'd':
      WriteF64LE(word, numberOf(value));
      append(out, word, 8);
      break;
    case 's': {
      assert(value.text && "a text goes with the letter s");
      const char* text = value.text ? value.text : "";
      const size_t length = strlen(text);
      const size_t padded = paddedTextLength(length);
      // The padded length is stored, not the text's own; the reader finds the end by the first
      // zero.
      WriteU32LE(word, uint32_t(padded));
      append(out, word, 4);
      append(out, text, length);
      out.insert(out.end(), padded - length, 0);
      break;
    }
    case 'b':
      // Keeps the low eight bits: 300 (0x12C) is stored as 44 (0x2C).
      out.push_back(uint8_t(integerOf(value)));
      break;
    case 'w':
      WriteU16LE(word, uint16_t(integerOf(value)));
      append(out, word, 2);
      break;
  }
}

// Copies the text of an s entry (its padded bytes at data) into the target, cut to
// fit and terminated; false when the bytes hold no terminated text.
bool readText(const uint8_t* data, size_t padded, const TypedArgs::Target& target) {
  // The search stops at the padded length, so a text without a zero cannot lead the read into the
  // next entry.
  const void* zero = memchr(data, 0, padded);
  if (!zero) return false;
  if (target.pointer && target.capacity > 0) {
    size_t length = size_t(static_cast<const uint8_t*>(zero) - data);
    // One byte is kept for the terminator: a capacity of 2 turns "ab" into "a".
    if (length > target.capacity - 1) length = target.capacity - 1;
    auto* text = static_cast<char*>(target.pointer);
    memcpy(text, data, length);
    text[length] = 0;
  }
  return true;
}

void readNumber(const uint8_t* data, const TypedArgs::Target& target) {
  if (!target.pointer) return;
  switch (target.letter) {
    case 'i': *static_cast<int32_t*>(target.pointer) = int32_t(ReadU32LE(data)); break;
    case 'f': *static_cast<float*>(target.pointer) = ReadF32LE(data); break;
    case 'd': *static_cast<double*>(target.pointer) = ReadF64LE(data); break;
    case 'b': *static_cast<uint8_t*>(target.pointer) = data[0]; break;
    // Serves int16_t targets as well; C++ allows access through the unsigned twin of a type.
    case 'w': *static_cast<uint16_t*>(target.pointer) = ReadU16LE(data); break;
  }
}

size_t valueSize(char letter) {
  switch (letter) {
    case 'i':
    case 'f': return 4;
    case 'd': return 8;
    case 'b': return 1;
    case 'w': return 2;
  }
  return 4;  // s: the padded length comes first
}

}  // namespace

void TypedArgs::buildList(const char* letters, const Value* values, size_t count) {
  // Built aside and moved in at the end, so a text value pointing into the current list stays
  // readable while it is copied.
  std::vector<uint8_t> out;
  size_t used = 0;
  for (const char* letter = letters; *letter; ++letter) {
    if (!tagOf(*letter)) continue;
    assert(used < count && "a value for every letter");
    if (used == count) break;
    appendValue(out, *letter, values[used++]);
  }
  out.push_back(0);
  bytes_ = std::move(out);
}

int TypedArgs::getList(const uint8_t* list, size_t size, const char* letters, const Target* targets, size_t count) {
  size_t at = 0;
  int read = 0;
  for (size_t i = 0; letters[i]; ++i) {
    assert(i < count && "a target for every letter");
    if (i == count) break;
    const char letter = letters[i];
    const Target& target = targets[i];
    assert((!target.letter || target.letter == letter) && "the target's type matches its letter");
    // With asserts off a target of the wrong type ends the read here, before a value of another
    // width is written through its pointer.
    if (target.letter && target.letter != letter) break;
    if (at >= size) {
      if (list) RLWarning("TypedArgs: the value list has no end tag\n");
      break;
    }
    // The test for 0 is needed besides the comparison: an unknown letter has tag 0 and would
    // otherwise match the end tag.
    if (list[at] == 0 || list[at] != tagOf(letter)) break;
    size_t fixed = valueSize(letter);
    // at is below size here, so the subtraction cannot wrap.
    if (size - at - 1 < fixed) {
      RLWarning("TypedArgs: the value list ends inside a value\n");
      break;
    }
    const uint8_t* value = list + at + 1;
    if (letter == 's') {
      const size_t padded = ReadU32LE(value);
      // The length comes from the list and may be anything up to 32 bits. It is compared with the
      // bytes left, not added to the offset, and readText runs after that check passes.
      if (size - at - 1 - fixed < padded || !readText(value + fixed, padded, target)) {
        RLWarning("TypedArgs: the value list holds a broken text\n");
        break;
      }
      fixed += padded;
    } else {
      readNumber(value, target);
    }
    // Steps over tag, fixed part and text. For "ifs" with 7, 1.5, "ab" the offset goes 0, 5, 10,
    // 19, where the end tag lies.
    at += 1 + fixed;
    ++read;
  }
  return read;
}
