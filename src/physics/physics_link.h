#pragma once
#include <cstdint>

#include "physics/ref_link.h"
#include "platform/intrusive_list.h"

// A force link between two body-tree nodes, kept in a world's link list when it acts
// every step. Destroying it empties the links that point at it and takes it out of its
// list.
class PhysicsLink : public IntrusiveListNode {
public:
  ~PhysicsLink() override = default;
  // Takes the link out of whatever holds it. The classes kept in a link list (the
  // spring) unlink, uncount and destroy themselves here.
  virtual int detach() { return 0; }
  // One step's work; a negative answer asks the world to drop the link.
  virtual int apply() { return 0; }
  virtual int reserved() { return 0; }
  virtual int hasEnd(const class PhysicsNode*) { return 0; }
  virtual int isComplete() { return 0; }

  RefTarget backLinks;
  int32_t kind = 0;
  RefLink nodeA, nodeB;
};
