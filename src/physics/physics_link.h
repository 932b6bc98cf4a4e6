#pragma once
#include <cstdint>

#include "physics/ref_link.h"
#include "platform/intrusive_list.h"

class PhysicsNode;
class NodePairLink;

// A link to a body-tree node that the node's destruction empties.
struct NodeLink {
  // The node while the link is set, else null.
  PhysicsNode* get() const { return link.target ? node_ : nullptr; }
  // Whether the node it was set to has gone (a link never set has lost nothing).
  bool lost() const { return node_ && !link.target; }
  // Null empties the link.
  void set(PhysicsNode* node);
  void release();

  RefLink link;

private:
  PhysicsNode* node_ = nullptr;  // valid only while link is set
};

// A force link between two body-tree nodes, kept in a world's link list when it acts
// every step. Destroying it empties the links that point at it and takes it out of its
// list.
class PhysicsLink : public IntrusiveListNode {
public:
  ~PhysicsLink() override { detachAll(); }
  // Empties every holder of the link (each uncounted), then leaves its list with the
  // neighbours joined: what still holds the link finds nothing.
  void detachAll();
  // Takes the link out of whatever holds it. The classes kept in a link list (the
  // spring) unlink, uncount and destroy themselves here.
  virtual int detach() { return 0; }
  // One step's work; a negative answer asks the world to drop the link.
  virtual int apply() { return 0; }
  virtual int reserved() { return 0; }
  virtual int hasEnd(const PhysicsNode*) { return 0; }
  virtual int isComplete() { return 0; }

  RefTarget backLinks;
  int32_t kind = 0;
  NodeLink nodeA, nodeB;
};

// What a node's contact handler (the car wheel) is given instead of contact joints.
// It is called while the ground's collision space is being collided: it only reads
// the report and the simulation state, keeps neither the report nor its nodes, and
// changes no body, geom or tree.
class ContactHandler {
public:
  virtual ~ContactHandler() = default;
  virtual void contact(const NodePairLink& report) = 0;
};
