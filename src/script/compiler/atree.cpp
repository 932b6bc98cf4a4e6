/*
 * Builds and edits syntax trees whose siblings form a doubly linked list between two sentinel
 * links, head_ and tail_. A node owns its children through a list made on first need, and deleting
 * the node deletes them. The insert methods detach a node from its old place first, so each of
 * them also serves as a move. New nodes take their line from a shared pointer set through
 * setLineSource, and encode turns a single node into bytes.
 */
#include "script/compiler/atree.h"

#include <cstring>

namespace script {

namespace {
// Borrowed, not owned: it is read at each node construction, so the variable behind it must live
// as long as it is set.
const int32_t* gLineSource = nullptr;
}

void ATreeLink::unlink() {
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  next_ = prev_ = nullptr;
  parent_ = nullptr;
}

// The link given must be in a list and not be its tail, since its next_ is followed. The parent is
// left for the caller to set.
void ATreeLink::linkAfter(ATreeLink* link) {
  next_ = link->next_;
  prev_ = link;
  link->next_->prev_ = this;
  link->next_ = this;
}

ATreeList::ATreeList() {
  head_.next_ = &tail_;
  tail_.prev_ = &head_;
}

ATreeList::~ATreeList() {
  // A child's children move up into this list before it goes, so that a deep tree (a
  // long sum) is freed without one host frame per level.
  while (ATree* child = first()) {
    // Unlinking also clears the parent, so moved nodes don't point at the child about to be
    // deleted.
    if (ATreeList* grand = child->children())
      while (ATree* g = grand->first()) {
        g->unlink();
        g->linkAfter(tail_.prev_);
      }
    // Its own list is empty by now, so the destructor nested in this delete has no nodes to free.
    delete child;
  }
  head_.next_ = nullptr;
  tail_.prev_ = nullptr;
}

// In an empty list head_.next_ is the tail sentinel, which is no ATree and must not be cast to
// one.
ATree* ATreeList::first() const { return empty() ? nullptr : static_cast<ATree*>(head_.next_); }
ATree* ATreeList::last() const { return empty() ? nullptr : static_cast<ATree*>(tail_.prev_); }

ATree::ATree(uint16_t type) : type_(type), line_(currentLine()) {}
ATree::ATree(uint16_t type, int32_t value) : type_(type), line_(currentLine()) { value_.i = value; }
ATree::ATree(uint16_t type, float value) : type_(type), line_(currentLine()) { value_.f = value; }

ATree::~ATree() {
  delete children_;
  children_ = nullptr;
}

// Gives a replacement node the line of the code it stems from instead of the line being read now.
ATree* ATree::madeFor(const ATree& origin, uint16_t type, int32_t value) {
  ATree* node = new ATree(type, value);
  node->line_ = origin.line_;
  return node;
}

// Walks in preorder without recursion, climbing by parent links, and returns the first node more
// than limit levels below this one, or null. With limit 1, children are passed over and the first
// grandchild, at depth 2, is returned.
const ATree* ATree::deeperThan(int limit) const {
  int depth = 0;
  for (const ATree* n = this;;) {
    if (depth > limit) return n;
    if (const ATree* child = n->firstChild()) {
      n = child;
      ++depth;
      continue;
    }
    while (n != this && !n->next()) {
      n = n->parent();
      --depth;
    }
    if (n == this) return nullptr;
    n = n->next();
  }
}

// Recurses once per level. The copy has no parent, and its target_ is the original's, not a copied
// node.
ATree* ATree::copy(const ATree& node) {
  ATree* result = new ATree(node.type_);
  result->line_ = node.line_;
  if (node.hasOperand()) result->value_ = node.value_;
  result->target_ = node.target_;
  for (ATree* child = node.firstChild(); child; child = child->next())
    result->appendChild(copy(*child));
  return result;
}

ATreeList* ATree::ensureChildren() {
  if (!children_) children_ = new ATreeList;
  return children_;
}

void ATree::appendChild(ATree* child) {
  if (!child) return;
  ATreeList* list = ensureChildren();
  // Detaching comes before tail_.prev_ is read; otherwise a child that is already last would be
  // linked after itself.
  child->detach();
  child->linkAfter(list->tail_.prev_);
  child->parent_ = this;
}

void ATree::prependChild(ATree* child) {
  if (!child) return;
  ATreeList* list = ensureChildren();
  child->detach();
  child->linkAfter(&list->head_);
  child->parent_ = this;
}

void ATree::insertAfter(ATree* node) {
  // A null next_ means this node is in no list; node then stays where it was and still belongs to
  // its holder.
  if (!node || !next_) return;
  node->detach();
  node->linkAfter(this);
  node->parent_ = parent_;
}

void ATree::insertBefore(ATree* node) {
  if (!node || !prev_) return;
  node->detach();
  node->linkAfter(prev_);
  node->parent_ = parent_;
}

void ATree::detach() { unlink(); }

// Moves the nodes over in order and leaves list empty. This node must be in a list itself, or
// insertAfter would move nothing.
void ATree::spliceAfter(ATreeList& list) {
  ATree* at = this;
  while (ATree* node = list.first()) {
    at->insertAfter(node);
    at = node;
  }
}

// On true this node owns list and will delete it; on false, when it already has a list, the caller
// keeps it.
bool ATree::addAsChildren(ATreeList* list) {
  if (children_) return false;
  children_ = list;
  for (ATree* child = list->first(); child; child = child->next()) child->parent_ = this;
  return true;
}

ATree* ATree::next() const {
  // Only the tail sentinel has a null next_ while linked, so a neighbour without one is the end,
  // not a node.
  return next_ && next_->next_ ? static_cast<ATree*>(next_) : nullptr;
}

ATree* ATree::prev() const {
  return prev_ && prev_->prev_ ? static_cast<ATree*>(prev_) : nullptr;
}

int ATree::childCount() const {
  int count = 0;
  for (ATree* child = firstChild(); child; child = child->next()) ++count;
  return count;
}

ATree* ATree::findChild(uint16_t type) const {
  for (ATree* child = firstChild(); child; child = child->next())
    if (child->type_ == type) return child;
  return nullptr;
}

bool ATree::hasOperand() const {
  uint16_t k = kind();
  return k == AT_INT || k == AT_FLOAT || k == AT_POOL;
}

// Must agree with encode: one type byte, plus four for an operand.
int ATree::encodedSize() const { return hasOperand() ? 5 : 1; }

void ATree::encode(std::vector<uint8_t>& out) const {
  out.push_back(static_cast<uint8_t>(type_ & 0xFF));
  if (!hasOperand()) return;
  uint32_t bits;
  std::memcpy(&bits, &value_, sizeof bits);
  // Low byte first: an int operand of 258 gives 2, 1, 0, 0. Floats go out as their bit pattern.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

// Returns the previous source so that a caller can put it back when done.
const int32_t* ATree::setLineSource(const int32_t* line) {
  const int32_t* previous = gLineSource;
  gLineSource = line;
  return previous;
}

int32_t ATree::currentLine() { return gLineSource ? *gLineSource : 0; }

}  // namespace script
