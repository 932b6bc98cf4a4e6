/*
 * Forwards questions about peers to the current session and posts events on nodes. The peer
 * queries need both a root and a peer table and give a neutral answer without them, while
 * sendEvent needs only the root.
 */
#include "net/net_game.h"

#include <memory>
#include <string>

#include "net/net_node.h"
#include "platform/messages.h"

NetGame& NetGame::instance() {
  static NetGame game;
  return game;
}

Net_Session::Owner NetGame::nodeOwner(const Net_Node& node) const {
  return root_ && peers_ ? peers_->ownerOf(node) : Net_Session::Owner{};
}

int NetGame::ownerPriority(uint32_t peerId) const { return root_ && peers_ ? peers_->ownerPriority(peerId) : 0; }

int NetGame::dropOwner(uint32_t peerId) {
  if (!root_ || !peers_) return 0;
  // Index 0 is this process.
  return peers_->peerIndex(peerId) >= 1 ? peers_->dropOwner(peerId) : 0;
}

float NetGame::peerTimeDiff(int index) const { return root_ && peers_ ? peers_->peerTimeDiff(index) : 0.0f; }

int NetGame::sendEvent(Net_Node& node, const void* bytes, uint32_t length, int32_t value, uint32_t mask) {
  if (!root_) return 0;
  if (node.owner) {
    // The text may lack its terminating zero: it is printed with its length.
    RLWarning("NetEvent for external node! %s", std::string(static_cast<const char*>(bytes), length).c_str());
    return 0;
  }
  // The peers present are fixed at posting time; without a peer table the mask becomes 0.
  if (mask == ~0u) mask = peers_ ? peers_->presentMask() : 0;
  // The mask object is made even for 0, because null recipients would mean every peer.
  auto entry = std::make_unique<Net_QEData>(length, std::make_unique<Net_PeerMask>(Net_PeerMask{mask}));
  entry->append(bytes, length);
  entry->value = uint32_t(value);
  node.postMessage(std::move(entry));
  return 1;
}
