/*
 * Answers repeated id lookups from a fixed array whose entries are threaded by index into two
 * lists, used_ and free_. Between calls each entry is in exactly one of them: remember puts one at
 * the front of used_, while lookup and clear give entries back to free_. remember does not check
 * for an entry the node already has, so it belongs after a lookup that missed.
 */
#include "resources/find_cache.h"

namespace res {

FindCache::FindCache() {
  for (int i = 0; i < kEntries; ++i) pushBack(free_, i);
}

void FindCache::unlink(List& list, int i) {
  Entry& e = entries_[i];
  if (e.prev >= 0)
    entries_[e.prev].next = e.next;
  else
    list.head = e.next;
  if (e.next >= 0)
    entries_[e.next].prev = e.prev;
  else
    list.tail = e.prev;
  e.prev = e.next = -1;
}

void FindCache::pushFront(List& list, int i) {
  Entry& e = entries_[i];
  e.prev = -1;
  e.next = list.head;
  if (list.head >= 0)
    entries_[list.head].prev = i;
  else
    list.tail = i;
  list.head = i;
}

void FindCache::pushBack(List& list, int i) {
  Entry& e = entries_[i];
  e.next = -1;
  e.prev = list.tail;
  if (list.tail >= 0)
    entries_[list.tail].next = i;
  else
    list.head = i;
  list.tail = i;
}

ResourceNode* FindCache::lookup(ResourceId id, uint32_t type, bool* answered) {
  *answered = false;
  for (int i = used_.head; i >= 0;) {
    Entry& e = entries_[i];
    // Read before unlink, which sets e.next to -1 and would end the walk early.
    int next = e.next;
    ResourceNode* node = e.ref.target();
    // An id of 0 counts as dead too, so a lookup of id 0 never hits.
    if (!node || e.id == 0) {
      e.ref.release();
      unlink(used_, i);
      pushBack(free_, i);
    } else if (e.id == id) {
      *answered = true;
      // The wrong type still counts as answered, but the entry keeps its place.
      if (type != 0 && node->type() != type) return nullptr;
      unlink(used_, i);
      pushFront(used_, i);
      return node;
    }
    i = next;
  }
  return nullptr;
}

void FindCache::remember(ResourceNode* node) {
  int i = free_.head;
  if (i >= 0) {
    unlink(free_, i);
  } else {
    // With free_ empty every entry is in used_, so its tail exists.
    i = used_.tail;
    unlink(used_, i);
  }
  entries_[i].ref.setNode(node);
  entries_[i].id = node->id();
  pushFront(used_, i);
}

void FindCache::idChanged(const ResourceNode* node) {
  for (int i = used_.head; i >= 0; i = entries_[i].next) {
    if (entries_[i].ref.target() == node) entries_[i].id = node->id();
  }
}

void FindCache::clear() {
  while (used_.head >= 0) {
    int i = used_.head;
    entries_[i].ref.release();
    unlink(used_, i);
    pushBack(free_, i);
  }
}

}  // namespace res
