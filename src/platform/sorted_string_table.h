#pragma once
#include <vector>

// A table of unique strings with stable ids 0, 1, 2... in order of first insertion.
// All texts live in one block, each with its terminating zero; the entries are kept
// sorted by (length, text ignoring ASCII case, text with case) and searched by
// bisection. With exact false, texts that differ only in case are one string.
class SortedStringTable {
public:
  // Drops leading and trailing blanks, tabs and newlines, then answers the id of the
  // text, adding it when absent. No text answers -1.
  int add(const char* text, bool exact);
  // The id of the text as given (not trimmed), or -1.
  int find(const char* text, bool exact) const;
  // The entry position of the text, or the complement of the position where it
  // would be inserted.
  int search(const char* text, int length, bool exact) const;
  void clear();

  int count() const { return static_cast<int>(entries_.size()); }
  // The text of an id (nullptr for an unknown id); valid until the next add.
  const char* text(int id) const;
  // The id at a sorted position, or -1.
  int idAt(int position) const;

private:
  struct Entry {
    int id;
    int offset;
    int length;
  };
  int compare(const Entry& entry, const char* text, int length, bool exact) const;
  int insert(int position, const char* text, int length);

  std::vector<char> block_;
  std::vector<Entry> entries_;
  std::vector<int> offsets_;
};
