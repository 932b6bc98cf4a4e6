#pragma once
#include <string>
#include <unordered_set>

namespace crvn::script {

// The machine's 8-bit name pool: equal texts intern to one pointer, which lives as long
// as the pool, so pooled type texts compare by pointer. The machine's own pool plugs
// in here.
class NamePool {
public:
  virtual ~NamePool() = default;
  virtual const char* intern(const char* text, size_t length) = 0;
};

// A plain pool, for compiling on its own and for tests.
class SimpleNamePool : public NamePool {
public:
  const char* intern(const char* text, size_t length) override {
    return texts_.emplace(text, length).first->c_str();
  }

private:
  std::unordered_set<std::string> texts_;  // nodes never move: the pointers stay valid
};

}  // namespace crvn::script
