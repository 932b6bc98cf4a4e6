#pragma once
#include <cstdint>

#include "resources/resource_node.h"

namespace res {

// The 32 most recent answers of findNode, most recent first. Entries hold ResRefs, so
// a destroyed node leaves a dead entry, which the next walk recycles.
class FindCache {
public:
  static constexpr int kEntries = 32;

  FindCache();
  // On a hit sets *answered and answers the node, or null when a type is asked for
  // and the node's type differs. A miss leaves *answered false.
  ResourceNode* lookup(ResourceId id, uint32_t type, bool* answered);
  // Puts the node first, in a free entry or the least recently used one.
  void remember(ResourceNode* node);
  // Keeps the entries of a node whose id changed true to it.
  void idChanged(const ResourceNode* node);
  // Empties every entry.
  void clear();

private:
  struct List {
    int head = -1;
    int tail = -1;
  };
  // The id is a copy of the target's, so that a walk does not touch the nodes.
  struct Entry {
    ResRef ref;
    ResourceId id = 0;
    int prev = -1;
    int next = -1;
  };
  void unlink(List& list, int i);
  void pushFront(List& list, int i);
  void pushBack(List& list, int i);

  Entry entries_[kEntries];
  List used_;
  List free_;
};

}  // namespace res
