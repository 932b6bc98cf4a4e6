/*
 * Keeps texts in one map under numeric handles until they are taken or dropped. Every access to
 * the map holds the same mutex, and a take erases the entry as it moves the text out, so of two
 * threads asking for one handle just one gets it.
 */
#include "game/memory_texts.h"

#include <mutex>
#include <unordered_map>

#include "platform/format.h"

namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<uint32_t, std::string> texts;
  uint32_t last = 0;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

uint32_t putMemoryText(std::string text) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  // Handles stay positive 32-bit integers, as the creation texts print them; they wrap
  // after 2^31 - 1 texts, stepping over one still waiting.
  do {
    // Counting starts from 0, so the first handle is 1; after 0x7FFFFFFF it returns to 1, and 0 is
    // never given out.
    t.last = t.last >= 0x7FFFFFFFu ? 1 : t.last + 1;
  } while (t.texts.count(t.last));
  t.texts.emplace(t.last, std::move(text));
  return t.last;
}

bool takeMemoryText(uint32_t handle, std::string& out) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto at = t.texts.find(handle);
  if (at == t.texts.end()) return false;
  out = std::move(at->second);
  t.texts.erase(at);
  return true;
}

void dropMemoryText(uint32_t handle) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.texts.erase(handle);
}

std::string memoryTextName(uint32_t handle, size_t length) {
  char text[48];
  RLFormatN(text, sizeof text, "- %d %d", static_cast<int>(handle), static_cast<int>(length));
  return text;
}

size_t memoryTextCount() {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.texts.size();
}
