/*
 * Ties nodes together in two ways: an intrusive list of links, which holds no reference, and
 * counted references from parent to child. Destroying a node detaches its links and releases its
 * children, which may delete them in turn.
 */
#include "net/net_node.h"

#include "net/net_game.h"

void NetLink::attach(Net_Node* to) {
  if (node) detach();
  if (!to) return;
  node = to;
  next = to->links;
  to->links = this;
  ++to->linkCount;
}

Net_Node* NetLink::detach() {
  if (!node) return nullptr;
  // Walking the addresses of the pointers lets the head and inner links be removed alike.
  for (NetLink** at = &node->links; *at; at = &(*at)->next) {
    if (*at != this) continue;
    *at = next;
    --node->linkCount;
    Net_Node* was = node;
    node = nullptr;
    next = nullptr;
    return was;
  }
  return nullptr;
}

Net_Node::~Net_Node() {
  while (links) links->detach();
  for (Net_Node* child : children_) child->release();
}

int Net_Node::ownerIndex() const {
  const NetGame& game = NetGame::instance();
  const Net_Session* peers = game.peers();
  return peers && game.getRoot() ? peers->peerIndex(game.nodeOwner(*this).peerId) : -1;
}

void Net_Node::release() {
  if (--references_ <= 0) delete this;
}

void Net_Node::addChild(Net_Node* child) {
  child->retain();
  children_.push_back(child);
}

void Net_Node::postMessage(std::unique_ptr<Net_QueueEntry> entry) { outgoing_.push_back(std::move(entry)); }

void Net_DynamicNode::allocFields(uint32_t updateFlags) {
  updateFlags_ = updateFlags;
  // Zeroes every field, so a repeated call discards stored values and can invalidate pointers from
  // fieldPtr.
  storage_.assign(fieldKinds_.size() * kFieldSize, 0);
}

void* Net_DynamicNode::fieldPtr(int index) {
  if (index < 0 || size_t(index) * kFieldSize >= storage_.size()) return nullptr;
  return storage_.data() + size_t(index) * kFieldSize;
}
