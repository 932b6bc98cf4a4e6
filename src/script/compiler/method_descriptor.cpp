#include "script/compiler/method_descriptor.h"

#include <cstring>

namespace script {

namespace {

// The end of the class type starting at `at`: behind its ';', or the end of the text.
size_t classTypeEnd(const char* text, size_t at, size_t length) {
  const void* semicolon = std::memchr(text + at, ';', length - at);
  return semicolon ? static_cast<size_t>(static_cast<const char*>(semicolon) - text) + 1 : length;
}

}  // namespace

MethodDescriptor::MethodDescriptor(NamePool& pool, const char* text)
    : pool_(pool), text_(pool.intern(text, std::strlen(text))) {}

// Characters outside the descriptor alphabet are stepped over. An array type takes all
// its "[" and its element type, so parameters of two or more dimensions stay one entry.
const std::vector<const char*>& MethodDescriptor::types() {
  if (parsed_) return types_;
  parsed_ = true;
  size_t length = std::strlen(text_);
  size_t i = length > 0 && text_[0] == '(' ? 1 : 0;
  while (i < length) {
    size_t start = i;
    char c = text_[i];
    if (c == 'I' || c == 'F' || c == 'V') {
      i += 1;
    } else if (c == 'L') {
      i = classTypeEnd(text_, i, length);
    } else if (c == '[') {
      while (i < length && text_[i] == '[') ++i;
      if (i < length) i = text_[i] == 'L' ? classTypeEnd(text_, i, length) : i + 1;
    } else {
      ++i;
      if (c == ')' && i == length) types_.push_back(pool_.intern("", 0));
      continue;
    }
    types_.push_back(pool_.intern(text_ + start, i - start));
  }
  return types_;
}

int MethodDescriptor::paramCount() {
  size_t n = types().size();
  return n > 0 ? static_cast<int>(n) - 1 : 0;
}

const char* MethodDescriptor::returnType() {
  return types().empty() ? pool_.intern("", 0) : types().back();
}

const char* MethodDescriptor::paramType(int i) {
  return i >= 0 && i < paramCount() ? types()[i] : nullptr;
}

int MethodDescriptor::matchScore(MethodDescriptor& requested, const ParameterScore& score) {
  if (types().size() != requested.types().size()) return -1;
  int sum = 0;
  for (int i = 0; i < paramCount(); ++i) {
    int one = score(types_[i], requested.types_[i]);
    if (one < 0) return -1;
    sum += one;
  }
  return sum;
}

}  // namespace script
