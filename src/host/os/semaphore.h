#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace host::os {

// A counting semaphore with a maximum count, as the engine's locks expect:
// a release beyond the maximum is refused.
class Semaphore {
public:
  virtual ~Semaphore() = default;
  // Waits up to ms milliseconds (negative: without limit); true when acquired.
  virtual bool wait(int64_t ms) = 0;
  // False when the count would pass the maximum or the system refuses.
  virtual bool post() = 0;

  // An in-process semaphore; nullptr for counts outside 0 <= initial <= maximum, maximum > 0.
  static std::unique_ptr<Semaphore> create(int initial, int maximum);
  // A semaphore shared by every process under the given name; nullptr when refused.
  static std::unique_ptr<Semaphore> createNamed(const std::string& name, int initial,
                                                int maximum);
};

// The in-process kind, also used for auto-reset events.
class LocalSemaphore final : public Semaphore {
public:
  LocalSemaphore(int initial, int maximum) : count_(initial), maximum_(maximum) {}
  bool wait(int64_t ms) override;
  bool post() override;

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
  int maximum_;
};

}  // namespace host::os
