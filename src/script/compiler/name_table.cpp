/*
 * Keeps texts and resource constants together in one list, where an entry's position is its index.
 * Both adds look for an equal entry first, so repeats share an index, and entries are never
 * removed or reordered, which keeps the indexes already handed out valid.
 */
#include "script/compiler/name_table.h"

#include <cstring>

namespace crvn::script {

int textLengthBeforeZero(const char* text, int length) {
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  return zero ? static_cast<int>(static_cast<const char*>(zero) - text) : length;
}

int TextTable::find(const char* text, size_t length) const {
  for (int i = size() - 1; i >= 0; --i) {
    const Entry& e = entries_[i];
    if (e.isText && e.text.size() == length && std::memcmp(e.text.data(), text, length) == 0)
      return i;
  }
  return -1;
}

int TextTable::addText(const char* text, int length) {
  if (!text || length < 0) return -1;
  // The cut comes before the search, so "ab", a zero byte and "c" land on the entry of "ab".
  size_t kept = static_cast<size_t>(textLengthBeforeZero(text, length));
  int found = find(text, kept);
  if (found >= 0) return found;
  entries_.push_back({true, std::string(text, kept), -1, 0});
  return size() - 1;
}

int TextTable::findText(const char* text) const {
  return text ? find(text, std::strlen(text)) : -1;
}

int TextTable::addResource(int packNameIndex, int number) {
  for (int i = size() - 1; i >= 0; --i) {
    const Entry& e = entries_[i];
    if (!e.isText && e.pack == packNameIndex && e.number == number) return i;
  }
  entries_.push_back({false, {}, packNameIndex, number});
  return size() - 1;
}

// The pointer leads into the entry's own string: use it before the next add, since growing the
// list can move that string.
const char* TextTable::text(int index) const {
  if (index < 0 || index >= size() || !entries_[index].isText) return nullptr;
  return entries_[index].text.c_str();
}

bool TextTable::resource(int index, int& packNameIndex, int& number) const {
  if (index < 0 || index >= size() || entries_[index].isText) return false;
  packNameIndex = entries_[index].pack;
  number = entries_[index].number;
  return true;
}

}  // namespace crvn::script
