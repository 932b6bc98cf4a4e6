#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The scanner's name table: the texts of identifiers and string literals, and the
// resource constants, numbered in the order they are first added. The class model's
// constant pool offers the same adds; the compiler reaches it only through this
// interface, so that pool plugs in here.

namespace crvn::script {

class NameTable {
public:
  virtual ~NameTable() = default;
  // The index of an equal text, searched from the newest entry back, else of a new
  // entry. A null text adds nothing and answers -1. Texts are zero-terminated in the
  // class file, so a text is cut at its first zero byte.
  virtual int addText(const char* text, int length) = 0;
  // -1 when absent.
  virtual int findText(const char* text) const = 0;
  virtual int addResource(int packNameIndex, int number) = 0;
  // Null for an index that is not a text entry.
  virtual const char* text(int index) const = 0;
  // False for an index that is not a resource entry.
  virtual bool resource(int index, int& packNameIndex, int& number) const = 0;
};

// A plain table, for compiling on its own and for tests.
class TextTable : public NameTable {
public:
  int addText(const char* text, int length) override;
  int findText(const char* text) const override;
  int addResource(int packNameIndex, int number) override;
  const char* text(int index) const override;
  bool resource(int index, int& packNameIndex, int& number) const override;
  int size() const { return static_cast<int>(entries_.size()); }

private:
  struct Entry {
    bool isText;
    std::string text;
    int pack;
    int number;
  };
  int find(const char* text, size_t length) const;
  std::vector<Entry> entries_;
};

// The length of a text as the class file keeps it: up to its first zero byte.
int textLengthBeforeZero(const char* text, int length);

}  // namespace crvn::script
