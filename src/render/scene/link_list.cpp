/*
 * Splices entries into and out of the two chains of a list. Head and tail are entries themselves,
 * so inserting needs no special case for an empty chain.
 */
#include "render/scene/link_list.h"

#include <initializer_list>

LinkListEntry::~LinkListEntry() {
  unlink(kChain1);
  unlink(kChain2);
}

void LinkListEntry::unlink(LinkChain chain) {
  Links& l = links_[chain];
  // Head and tail each have a null link, so their own destructors join nothing here.
  if (l.next && l.prev) {
    l.prev->links_[chain].next = l.next;
    l.next->links_[chain].prev = l.prev;
  }
  l.next = nullptr;
  l.prev = nullptr;
}

void LinkList::init() {
  for (LinkChain chain : {kChain1, kChain2}) {
    head_.links_[chain] = {&tail_, nullptr};
    tail_.links_[chain] = {nullptr, &head_};
  }
}

void LinkList::moveToEnd(LinkChain chain, LinkListEntry* entry) {
  // Must come before reading the tail's link: an entry already last would otherwise be linked to
  // itself.
  entry->unlink(chain);
  LinkListEntry* last = tail_.links_[chain].prev;
  entry->links_[chain] = {&tail_, last};
  last->links_[chain].next = entry;
  tail_.links_[chain].prev = entry;
}

void LinkList::insertBefore(LinkChain chain, LinkListEntry* entry, LinkListEntry* before) {
  if (!before) {
    moveToEnd(chain, entry);
    return;
  }
  // Unlinked first because the entry may already stand right before `before`.
  entry->unlink(chain);
  LinkListEntry* previous = before->links_[chain].prev;
  entry->links_[chain] = {before, previous};
  previous->links_[chain].next = entry;
  before->links_[chain].prev = entry;
}

void LinkList::unlinkAll() {
  // Leaving chain 1 is what moves this loop on to the next entry.
  while (LinkListEntry* entry = first(kChain1)) {
    entry->unlink(kChain1);
    entry->unlink(kChain2);
  }
  while (LinkListEntry* entry = first(kChain2)) entry->unlink(kChain2);
  init();
}
