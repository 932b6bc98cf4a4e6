#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "resources/resource_node.h"

class Net_QEData;

// A resource id as it travels between peers: the sender's own id, with the file name of
// its pack while the peer may not know the pack yet. Which form to send and how the
// receiver maps the sender's pack slot to its own are the session's dictionary's.
struct NetResId {
  // The first-use form starts with this word; the sender's id and the pack name follow.
  static constexpr uint32_t kFirstUse = 0xFFFFFFFFu;
  static constexpr size_t kMaxPackName = 255;

  uint32_t id = 0;
  // Empty: the known-pack form (4 bytes).
  std::string pack;

  size_t encodedSize() const { return pack.empty() ? 4 : 9 + pack.size(); }
};

// Appends the id in its form. A pack name longer than kMaxPackName is cut there.
void appendNetResId(Net_QEData& out, const NetResId& id);
// The bytes the id takes at the start of `in`, or -1 when they end first, the name has
// no terminating zero within kMaxPackName + 1 bytes, or the first-use form names no pack.
int readNetResId(std::span<const uint8_t> in, NetResId& out);

// The id of a node of a pack registered under that file name (either slash), from its
// index in the pack; 0 when no such pack is registered. A peer's name never registers
// or opens a pack.
res::ResourceId registeredPackNode(const char* packName, uint32_t localId);
// The sender's id in this process's slots: the first-use form by its pack's name. The
// known-pack form needs the session's pack dictionary, which no session keeps yet: 0.
res::ResourceId resolveNetResId(const NetResId& id);
