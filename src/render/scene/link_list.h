#pragma once

// Link lists tie objects of two kinds together many-to-many through small entries: an
// entry sits at once in chain 1 of the list of the object that owns it and in chain 2
// of the list of the object it registers with.
//
// Rules:
//  - Each chain runs from `head` to `tail`; the backward links of `head` and the
//    forward links of `tail` are always null, which is how a walk knows its end. An
//    empty chain has head.next == &tail and tail.prev == &head.
//  - An entry is never in one chain twice; an entry whose two links of a chain are
//    null is not in that chain.
//  - By convention chain 1 holds the entries the list's owner made and owns (it
//    deletes them, each destructor unlinking itself, before its list goes), chain 2
//    the entries of others registered with the owner.
enum LinkChain { kChain1 = 0, kChain2 = 1 };

class LinkListEntry {
public:
  LinkListEntry() = default;
  LinkListEntry(const LinkListEntry&) = delete;
  LinkListEntry& operator=(const LinkListEntry&) = delete;
  // Leaves chain 1, then chain 2.
  virtual ~LinkListEntry();

  // Joins the neighbours only when both links of the chain are set; both links become
  // null in every case.
  void unlink(LinkChain chain);
  bool linked(LinkChain chain) const { return links_[chain].next && links_[chain].prev; }
  // The next entry of the chain, or null at the tail.
  LinkListEntry* next(LinkChain chain) const {
    LinkListEntry* n = links_[chain].next;
    return n && n->links_[chain].next ? n : nullptr;
  }
  // The entry before this one in the chain, or null at the head.
  LinkListEntry* previous(LinkChain chain) const {
    LinkListEntry* p = links_[chain].prev;
    return p && p->links_[chain].prev ? p : nullptr;
  }

private:
  friend class LinkList;
  struct Links {
    LinkListEntry* next = nullptr;
    LinkListEntry* prev = nullptr;
  };
  Links links_[2];  // next1, prev1, next2, prev2
};

class LinkList {
public:
  LinkList() { init(); }
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;
  virtual ~LinkList() { unlinkAll(); }

  // Both chains empty.
  void init();
  // The entry goes to the end of the chain (leaving wherever it was in that chain).
  // Inline for an entry already last, as a change queued on every call is.
  void append(LinkChain chain, LinkListEntry* entry) {
    if (entry->links_[chain].next != &tail_) moveToEnd(chain, entry);
  }
  // The entry goes before `before`, a member of the chain (to the end when null).
  void insertBefore(LinkChain chain, LinkListEntry* entry, LinkListEntry* before);
  // The first entry of a chain, or null when it is empty.
  LinkListEntry* first(LinkChain chain) const { return head_.next(chain); }
  LinkListEntry* last(LinkChain chain) const { return tail_.previous(chain); }
  bool empty(LinkChain chain) const { return head_.links_[chain].next == &tail_; }
  // Takes every entry of chain 1 out of both of its chains (deleting none of them),
  // then every entry left in chain 2 out of chain 2, so that no entry keeps a link
  // into a list that is going; the list is left empty.
  void unlinkAll();
  // The same, for the owners that hold the list as a member.
  void destroy() { unlinkAll(); }

private:
  void moveToEnd(LinkChain chain, LinkListEntry* entry);

  LinkListEntry head_;
  LinkListEntry tail_;
};
