#pragma once
#include <string>
#include <vector>

namespace host::gfx {

// What a device refused and why, one line each, for tests and diagnostics.
class DeviceLog {
public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

private:
  std::vector<std::string> lines_;
};

}  // namespace host::gfx
