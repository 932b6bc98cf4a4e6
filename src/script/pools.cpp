#include "script/pools.h"

#include <cstring>

namespace script {

namespace {

template <typename Unit>
uint32_t poolKey(const Unit* s, size_t n) {
  if (n == 0) return 0;
  if (n < 4) return uint32_t(s[0]) + uint32_t(n);
  return (uint32_t(s[n - 4]) + uint32_t(s[3])) * 73u + uint32_t(s[n - 2]) + uint32_t(n);
}

}  // namespace

uint32_t nameKey(const char* text, size_t n) {
  return poolKey(reinterpret_cast<const signed char*>(text), n);
}

uint32_t stringKey(const char16_t* text, size_t n) { return poolKey(text, n); }

const char* NamePool::intern(const char* text, size_t length) {
  uint32_t key = nameKey(text, length);
  Entry* e = table_.findIf(key, [&](Entry* v) {
    return v->text.size() == length && std::memcmp(v->text.data(), text, length) == 0;
  });
  if (!e) {
    entries_.push_back(std::make_unique<Entry>(Entry{std::string(text, length)}));
    e = entries_.back().get();
    table_.insert(key, e);
  }
  return e->text.c_str();
}

const char* NamePool::find(const char* text) const {
  size_t length = std::strlen(text);
  Entry* e = table_.findIf(nameKey(text, length), [&](Entry* v) {
    return v->text.size() == length && std::memcmp(v->text.data(), text, length) == 0;
  });
  return e ? e->text.c_str() : nullptr;
}

StringPool::~StringPool() { clear(); }

void StringPool::clear() {
  index_.clear();
  table_.forEach([](StringEntry* e) { delete e; });
  table_.clear();
  count_ = 0;
}

StringEntry* StringPool::find(const char16_t* text, size_t length) {
  auto it = index_.find(std::u16string_view(text, length));
  return it == index_.end() ? nullptr : it->second;
}

StringEntry* StringPool::intern(const char16_t* text, size_t length, Ref owner) {
  if (StringEntry* e = find(text, length)) {
    ++e->refs;
    return e;
  }
  StringEntry* e = new StringEntry{std::u16string(text, length), 1, owner};
  table_.insert(stringKey(text, length), e);
  index_.emplace(std::u16string_view(e->text), e);
  ++count_;
  return e;
}

void StringPool::release(StringEntry* entry) {
  if (--entry->refs > 0) return;
  index_.erase(std::u16string_view(entry->text));
  table_.remove(stringKey(entry->text.data(), entry->text.size()), entry);
  --count_;
  delete entry;
}

}  // namespace script
