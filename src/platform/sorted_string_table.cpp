/*
 * Stores strings in one block and finds them by bisection. add trims the text, searches for it
 * and, on a miss, hands the complement of the search result to insert as the place for the new
 * entry. entries_ is in sorted order while offsets_ is indexed by id, so both must grow by one per
 * string. Positions shift as strings are added, ids do not.
 */
#include "platform/sorted_string_table.h"

#include <climits>
#include <cstring>

#include "platform/text_bytes.h"

namespace {

constexpr size_t kBlockStep = 16384;
constexpr size_t kEntryStep = 100;

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n'; }

template <typename T>
void reserveInSteps(std::vector<T>& v, size_t needed, size_t step) {
  // Rounds the capacity up to a whole number of steps: 101 entries with a step of 100 reserve 200.
  if (needed > v.capacity()) v.reserve((needed + step - 1) / step * step);
}

}  // namespace

// Answers -1 when the entry sorts before the text. Length decides first, so "b" comes before "aa".
// The folded pass must precede the cased one: it keeps case variants next to each other, so a
// search with exact false can bisect the same order and meet one of them.
int SortedStringTable::compare(const Entry& entry, const char* text, int length, bool exact) const {
  if (entry.length != length) return entry.length < length ? -1 : 1;
  const char* own = block_.data() + entry.offset;
  for (int i = 0; i < length; ++i) {
    int a = signedByte(lowerAscii(own[i])), b = signedByte(lowerAscii(text[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (!exact) return 0;
  for (int i = 0; i < length; ++i) {
    int a = signedByte(own[i]), b = signedByte(text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

int SortedStringTable::search(const char* text, int length, bool exact) const {
  int low = 0, high = count();
  while (low < high) {
    int middle = low + (high - low) / 2;
    int order = compare(entries_[middle], text, length, exact);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // The complement is negative even for position 0 (~0 is -1), so a miss cannot be taken for a
  // hit.
  return ~low;
}

int SortedStringTable::find(const char* text, bool exact) const {
  if (!text) return -1;
  size_t length = std::strlen(text);
  if (length > INT_MAX) return -1;
  int position = search(text, static_cast<int>(length), exact);
  return position < 0 ? -1 : entries_[position].id;
}

int SortedStringTable::add(const char* text, bool exact) {
  if (!text) return -1;
  size_t length = std::strlen(text);
  while (length && isTrimmed(*text)) {
    ++text;
    --length;
  }
  while (length && isTrimmed(text[length - 1])) --length;
  // Offsets and lengths are ints: a text that would not fit the block is refused.
  if (length >= INT_MAX - block_.size()) return -1;
  int position = search(text, static_cast<int>(length), exact);
  if (position >= 0) return entries_[position].id;
  return insert(~position, text, static_cast<int>(length));
}

int SortedStringTable::insert(int position, const char* text, int length) {
  int id = count();
  int offset = static_cast<int>(block_.size());
  reserveInSteps(entries_, entries_.size() + 1, kEntryStep);
  reserveInSteps(offsets_, offsets_.size() + 1, kEntryStep);
  entries_.insert(entries_.begin() + position, Entry{id, offset, length});
  offsets_.push_back(offset);
  // The text may lie in the block itself (a part of an earlier string): find it
  // again after the block has grown.
  const char* base = block_.data();
  bool inBlock = base && text >= base && text < base + block_.size();
  size_t textOffset = inBlock ? static_cast<size_t>(text - base) : 0;
  // Reserving may move the block; the resize below then stays within the capacity, so text remains
  // valid for the copy.
  reserveInSteps(block_, block_.size() + length + 1, kBlockStep);
  if (inBlock) text = block_.data() + textOffset;
  block_.resize(offset + length + 1);
  std::memcpy(block_.data() + offset, text, length);
  block_[offset + length] = 0;
  return id;
}

void SortedStringTable::clear() {
  // Swapping with an empty vector gives the memory back, which the vector's own clear would keep.
  std::vector<char>().swap(block_);
  std::vector<Entry>().swap(entries_);
  std::vector<int>().swap(offsets_);
}

const char* SortedStringTable::text(int id) const {
  if (id < 0 || id >= count()) return nullptr;
  return block_.data() + offsets_[id];
}

int SortedStringTable::idAt(int position) const {
  if (position < 0 || position >= count()) return -1;
  return entries_[position].id;
}
