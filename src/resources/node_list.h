#pragma once
#include <cstdint>

#include "resources/resource_node.h"

namespace res {

// A list of nodes through their own last-use links; a node is in at most one list,
// which its state bits name.
class NodeList {
public:
  void pushBack(ResourceNode* node);
  void remove(ResourceNode* node);
  ResourceNode* first() const { return head_; }
  static ResourceNode* next(const ResourceNode* node) { return node->lruLink_.next; }
  uint32_t count() const { return count_; }

private:
  ResourceNode* head_ = nullptr;
  ResourceNode* tail_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace res
