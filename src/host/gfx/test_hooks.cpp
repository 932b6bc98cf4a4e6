/*
 * Holds the test switches and the wrong-thread handler, each in a function-local static built at
 * first use and shared by the whole process.
 */
#include "host/gfx/test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace host::gfx {
namespace {

struct WrongThread {
  std::mutex lock;
  WrongThreadHandler handler;
};
WrongThread& wrongThread() {
  static WrongThread w;
  return w;
}

}  // namespace

TestHooks& testHooks() {
  static TestHooks hooks;
  return hooks;
}

WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler) {
  std::lock_guard<std::mutex> hold(wrongThread().lock);
  // The previous handler is returned so that the caller can restore it.
  return std::exchange(wrongThread().handler, std::move(handler));
}

void reportWrongThread(const char* call) {
  WrongThreadHandler handler;
  {
    // Copied under the lock but called after it: a handler may then call setWrongThreadHandler
    // without deadlock.
    std::lock_guard<std::mutex> hold(wrongThread().lock);
    handler = wrongThread().handler;
  }
  if (handler) {
    handler(call);
    return;
  }
  std::fprintf(stderr, "host/gfx: %s called from another thread than the device's\n", call);
  std::abort();
}

}  // namespace host::gfx
