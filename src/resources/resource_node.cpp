/*
 * Keeps the tree of resource nodes and the handles that point into it. A handle resolves an id
 * through the current engine and joins a linked list headed by its node, so a dying node can empty
 * the handles still on it. Locking a node loads it if needed, runs its pending updates and touches
 * it in the engine. Changes to links, ranking flags, use count or flush factors are passed to the
 * engine, because they can alter which node is unloaded first. Copies are new nodes added through
 * the engine, and bounded nodes also hold a world root that relinking keeps in step with their
 * parent.
 */
#include "resources/resource_node.h"

#include <new>

#include "platform/messages.h"
#include "platform/strings.h"
#include "render/scene/scene.h"
#include "resources/render_type_node.h"
#include "resources/resource_engine.h"

namespace res {

// A length of 0 still gets one byte, so a null result means only that memory ran out. The bytes
// are not initialised, and the block must go back through freeNodeData, which uses the matching
// array delete.
uint8_t* allocNodeData(uint32_t length) { return new (std::nothrow) uint8_t[length ? length : 1]; }

void freeNodeData(uint8_t* data) { delete[] data; }

// The old node is let go before the lookup, so an id of 0, a missing engine or a failed search all
// leave the handle empty rather than on its former node.
ResourceNode* ResRef::set(ResourceId id) {
  if (target_ && target_->id() == id) return target_;
  release();
  if (id == 0) return nullptr;
  ResourceEngine* engine = ResourceEngine::current();
  setNode(engine ? engine->findNode(id, 0) : nullptr);
  return target_;
}

ResourceNode* ResRef::setTyped(ResourceId id, uint32_t type, uint32_t flags) {
  // A matching id ends the call early, so `type` and `flags` matter only when a new lookup is
  // made.
  if (target_ && target_->id() == id) return target_;
  release();
  if (id == 0) return nullptr;
  ResourceEngine* engine = ResourceEngine::current();
  setNode(engine ? engine->findNode(id, type, flags) : nullptr);
  return target_;
}

namespace {

// Both masks carry LOCK_NO_UPDATE, so lockAndPrepare leaves pending updates for a later lock.
constexpr uint32_t kFractionLock = LOCK_DEFAULT | LOCK_NO_UPDATE | 1;
constexpr uint32_t kListedLock = LOCK_DEFAULT | LOCK_NO_UPDATE;

// The requested detail of a listed resource, locked; 0 when it is missing.
float listedDetail(const ResRef& ref, int wait) {
  ResourceNode* node = ref.target();
  if (!node) return 0.0f;
  // The lock is taken to get a load going. The value returned is the level asked for, not the
  // level already loaded.
  node->lock(kListedLock, wait);
  return node->reqDetail;
}

}  // namespace

// Multiplies the requested detail of the mesh and of every texture: a mesh at 1.0 with two
// textures at 0.5 gives 0.25, and one missing part makes the whole product 0. Nodes that are not
// render types count as 1 once locked. A `noWait` of exactly 0 makes the locks wait.
float ResRef::loadFraction(float noWait, float threshold) {
  if (!target_) return 0.0f;
  const int wait = noWait == 0.0f ? LOCK_WAIT : 0;
  auto* renderType = dynamic_cast<RenderTypeNode*>(target_);
  if (!renderType) {
    target_->lock(kFractionLock, wait);
    return 1.0f;
  }
  // With a threshold below 1, an unloaded render type is handed to the engine for a recursive load
  // and reported as 1 without looking at its parts. A node already in the load queue is not
  // requested twice.
  if (threshold < 1.0f && !target_->loaded()) {
    target_->setFlags(RIF_LOADRECURSIVE);
    ResourceEngine* engine = ResourceEngine::current();
    if (engine && !(target_->flags() & RIF_IN_LOAD_QUEUE)) engine->loadNode(target_, wait);
    return 1.0f;
  }
  // The part is read only after a successful lock; a negative result gives 1 before the mesh and
  // texture lists are used.
  if (target_->lock(kFractionLock, wait) < 0) return 1.0f;
  const RenderTypePart& part = renderType->part();
  float fraction = listedDetail(part.mesh, wait);
  for (int32_t i = 0; i < part.textureCount; ++i) fraction *= listedDetail(part.textures[i], wait);
  return fraction;
}

float ResRef::requestedDetail() const { return target_ ? target_->reqDetail : 0.0f; }

// Returns 1 when the child ends up under the parent, including when it was there already, and 0
// when a handle is empty or the tree refuses the move.
int ResRef::setParent(const ResRef& newParent) {
  ResourceNode* child = target_;
  ResourceNode* parent = newParent.target();
  if (!child || !parent) return 0;
  ResourceNode* previous = child->parent();
  // Parents are compared by id as well as by pointer, so moving between two nodes that share an id
  // changes nothing.
  if (parent == previous || (previous && parent->id() == previous->id())) return 1;
  // The old parent is captured before relinking, since child->parent() gives the new one
  // afterwards and parentChanged needs both.
  ResRef previousRef;
  previousRef.setNode(previous);
  if (!child->linkAsLastChildOf(parent)) {
    RLWarning("setParent: 0x%08X cannot go under 0x%08X (the root, a detached node, or one in its own subtree)",
              child->id(), parent->id());
    return 0;
  }
  // A game instance must be loaded before its part can be told of the move, hence the waiting
  // lock. If the lock fails, the move still stands and 1 is returned.
  if (child->type() == INSTANCE_GAME && child->lock(LOCK_DEFAULT | LOCK_NO_UPDATE, LOCK_WAIT) >= 0) {
    if (TypePart* part = child->typePart()) part->parentChanged(newParent, previousRef);
  }
  return 1;
}

// Takes the handle out of its node's list. A null prev_ marks the head of the list, so the node's
// own head pointer has to move on; target_ must not be null in that case.
void ResRef::unlink() {
  if (prev_)
    prev_->next_ = next_;
  else
    target_->handles_ = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  target_ = nullptr;
}

TypePart* ResRef::typePart() const { return target_ ? target_->typePart() : nullptr; }

namespace {

// A null node empties `out` and gives 0. Callers work out the node before `out` changes, so a
// handle may be passed as its own output, as in ref.getParent(ref).
ResourceId pointAt(ResRef& out, ResourceNode* node) {
  out.setNode(node);
  return node ? node->id() : 0;
}

// Leaves `out` alone when there is no such node.
ResourceId pointAtIfAny(ResRef& out, ResourceNode* node) {
  if (node) return pointAt(out, node);
  return out.target() ? out.target()->id() : 0;
}

// ResRef::duplicate copies only these four types; any other falls through to its warning.
bool clonable(uint32_t type) {
  return type == RESOURCE_MESH || type == RESOURCE_TEXTURE || type == RESTYPE_RENDER_LIGHT ||
         type == RESTYPE_RENDER_OBJECT;
}

}  // namespace

ResourceId ResRef::getParent(ResRef& out) const { return pointAt(out, target_ ? target_->parent() : nullptr); }

// Nodes without bounds have no world root, so they empty `out` and return 0.
ResourceId ResRef::getWTRoot(ResRef& out) const {
  auto* bounded = dynamic_cast<BoundedNode*>(target_);
  return pointAt(out, bounded ? bounded->worldRef.target() : nullptr);
}

ResourceId ResRef::worldTreeRootId() const {
  auto* bounded = dynamic_cast<BoundedNode*>(target_);
  ResourceNode* root = bounded ? bounded->worldRef.target() : nullptr;
  return root ? root->id() : 0;
}

ResourceId ResRef::firstChild(ResRef& out) const {
  return pointAtIfAny(out, target_ ? target_->firstChild() : nullptr);
}

// At the last sibling `out` stays where it is and its own id comes back, so a caller has to
// compare ids, not test for 0, to notice the end.
ResourceId ResRef::nextSibling(ResRef& out) const {
  return pointAtIfAny(out, target_ ? target_->nextSibling() : nullptr);
}

// On success the handle holds a new node and 1 is returned. On failure it shares the source node
// and returns 0, so later changes made through it reach the source too. The source node is read
// first, which lets a handle duplicate itself.
int ResRef::duplicate(const ResRef& source) {
  ResourceNode* from = source.target();
  if (from && clonable(from->type())) {
    if (ResourceNode* copy = from->clone()) {
      // Every clone keeps its type: another one is an engine fault.
      if (copy->type() != from->type()) RLFatal("Duplicate error 1! type %d->%d", int(from->type()), int(copy->type()));
      setNode(copy);
      return 1;
    }
  }
  RLWarning("Cannot duplicate res.type %d (id=0x%08X)!", from ? int(from->type()) : 0, from ? from->id() : 0u);
  setNode(from);
  return 0;
}

TypePart::TypePart(ResourceNode* owner, uint32_t kind) : ownerId(owner ? owner->id() : 0), owner(owner), kind(kind) {}

// The base part reports failure, which makes ResourceNode::clone() delete the new node. A type can
// be cloned only if its part overrides this and returns nonzero.
int TypePart::copyTo(TypePart*) { return 0; }

// The data block pointer is taken over, not copied; the destructor frees it when the id is
// dynamic.
ResourceNode::ResourceNode(const NodeInfo& info)
    : id_(info.id),
      alive_(this),
      dataOffset_(info.dataOffset),
      dataLength_(info.dataLength),
      dataBlock_(info.dataBlock) {
  lockState().flags = info.flags;
  lockState().type = info.type;
  RLStrCopyN(name_, info.name, kNodeNameSize);
  ResourceEngine* engine = ResourceEngine::current();
  uint32_t frame = engine ? engine->frame() : 0;
  // Starting one frame back makes the first requestDetail() of this frame count as a new request.
  // At frame 0 this wraps to 0xFFFFFFFF, and the signed difference taken there is still 1.
  lastUse = frame - 1;
  lastRequest = frame - 1;
  if (engine) ++engine->nodeCount_;
}

// The order matters: the node leaves the engine's list and its parent first, then destroys its
// children while its own child links are still valid, because each child's destructor unlinks
// itself from them.
ResourceNode::~ResourceNode() {
  ResourceEngine* engine = ResourceEngine::current();
  if (engine) engine->leaveList(this);
  unlinkFromParent();
  destroyChildren();
  if (engine) engine->nodeDestroyed(this);
  // Only nodes with a dynamic id own their block. For the others the pointer is merely dropped.
  if (isDynamicId(id_)) freeNodeData(dataBlock_);
  dataBlock_ = nullptr;
  // Handles still pointing here are emptied instead of left dangling. The next pointer is read
  // before the links are cleared, or the walk would stop after one handle.
  for (ResRef* ref = handles_; ref;) {
    ResRef* next = ref->next_;
    ref->prev_ = ref->next_ = nullptr;
    ref->target_ = nullptr;
    ref = next;
  }
  handles_ = nullptr;
  alive_ = nullptr;
}

// Only sets links and the child count. The child must already be detached, and serial, top and
// unload order are left to the caller.
void ResourceNode::appendChild(ResourceNode* child) {
  child->parent_ = this;
  child->prevSibling_ = lastChild_;
  child->nextSibling_ = nullptr;
  if (lastChild_)
    lastChild_->nextSibling_ = child;
  else
    firstChild_ = child;
  lastChild_ = child;
  ++childCount_;
}

// Does nothing for a node without a parent, so the destructor can call it for the root as well.
void ResourceNode::unlinkFromParent() {
  if (!parent_) return;
  if (prevSibling_)
    prevSibling_->nextSibling_ = nextSibling_;
  else
    parent_->firstChild_ = nextSibling_;
  if (nextSibling_)
    nextSibling_->prevSibling_ = prevSibling_;
  else
    parent_->lastChild_ = prevSibling_;
  --parent_->childCount_;
  parent_ = prevSibling_ = nextSibling_ = nullptr;
}

bool ResourceNode::linkAsFirstChildOf(ResourceNode* newParent) { return relinkUnder(newParent, true); }

bool ResourceNode::linkAsLastChildOf(ResourceNode* newParent) { return relinkUnder(newParent, false); }

// Moves a node with its whole subtree. All refusals come before the first change, so a false
// result leaves the tree as it was.
bool ResourceNode::relinkUnder(ResourceNode* newParent, bool first) {
  ResourceEngine* engine = ResourceEngine::current();
  if (!engine || !parent_ || !newParent) return false;
  // Climbs from the new parent to the root. Meeting this node on the way means the move would
  // close a loop; this also catches a node put under itself.
  for (const ResourceNode* n = newParent; n; n = n->parent_) {
    if (n == this) return false;
  }
  unlinkFromParent();
  // If the present first child has serial 7, the new front gets 6. Under a childless parent there
  // is nothing to count down from, so the engine's next serial is used.
  if (first) {
    parent_ = newParent;
    nextSibling_ = newParent->firstChild_;
    if (nextSibling_) {
      nextSibling_->prevSibling_ = this;
    } else {
      newParent->lastChild_ = this;
    }
    newParent->firstChild_ = this;
    ++newParent->childCount_;
    // Sibling order is link order: the front takes a serial below every sibling's.
    serial_ = nextSibling_ ? nextSibling_->serial_ - 1 : ++engine->linkSerial_;
  } else {
    newParent->appendChild(this);
    serial_ = ++engine->linkSerial_;
  }
  // A node directly under the root is its own top; deeper ones share their parent's. Moving B from
  // root/A to root/C changes the top from A to C for B and everything below it, while a move
  // inside A skips the walk.
  ResourceNode* top = newParent == engine->root_ ? this : newParent->top_;
  if (top != top_) {
    for (ResourceNode* n = this; n; n = n->nextBelow(this)) n->top_ = top;
  }
  unloadMark_.parentIdZero = newParent->id_ == 0;
  // The engine is told only once links, serial, top and mark have their new values.
  engine->unloadOrderChanged(this);
  // Remembered answers were worked out for the old places (typed lookups go by `top`,
  // nodes sharing an id by depth-first order).
  engine->findCache_.clear();
  auto* bounded = dynamic_cast<BoundedNode*>(this);
  if (bounded && typeWorldTree(type())) {
    ResRef root;
    root.setNode(bounded->worldRootUnder(newParent));
    // The scene calls and the walk over the descendants are needed only when the world root really
    // changes.
    if (root.target() != bounded->worldRef.target()) {
      bounded->setWorldTreeParent(root);
      bounded->propagateWorldTreeParent();
    }
  }
  return true;
}

// Leaves first, climbing back after each one, so that no destructor recurses into
// a deep subtree.
void ResourceNode::destroyChildren() {
  ResourceNode* node = firstChild_;
  while (node) {
    while (node->firstChild_) node = node->firstChild_;
    // The parent is read before the delete, whose destructor unlinks the leaf, so the parent's
    // first child is then the next sibling or null. For A with children B and C the order is B, C,
    // A, and the loop ends when this node has no first child left.
    ResourceNode* up = node->parent_;
    delete node;
    node = up == this ? firstChild_ : up;
  }
}

int ResourceNode::wantsUpdate(uint32_t) { return 1; }

void ResourceNode::requestDetail(float level) {
  if (level < 0) level = 0;
  if (level > 1) level = 1;
  ResourceEngine* engine = ResourceEngine::current();
  uint32_t frame = engine ? engine->frame() : 0;
  if (static_cast<int32_t>(frame - lastRequest) > 0 || level > reqDetail) reqDetail = level;
  lastRequest = frame;
}

int ResourceNode::unload(uint32_t) {
  Scene::forgetResourceInAll(id_);
  return 0;
}

const uint32_t* ResourceNode::touchFrame_ = &kNoFrame;

void ResourceNode::touchInEngine(NodeLockState& s) {
  if (ResourceEngine* engine = ResourceEngine::current()) engine->touchDue(this, s);
}

// Loads first, then updates, then tests whether the node is loaded. Updates can therefore run even
// when the result is kLockNotLoaded.
int32_t ResourceNode::lockAndPrepare(uint32_t flags, int wait) {
  ResourceEngine* engine = ResourceEngine::current();
  // A queued node is requested again only if the caller waits, since a caller that does not wait
  // gains nothing from a second request.
  if (!(state() & NODE_LOADED) && !(flags & LOCK_NO_LOAD) && !(state() & NODE_NEVER_LOAD) &&
      !((flagWord() & RIF_IN_LOAD_QUEUE) && wait == 0) && engine) {
    engine->loadNode(this, wait);
  }
  if (!(flags & LOCK_NO_UPDATE)) {
    if (flagWord() & RIF_IN_UPDATE_QUEUE) {
      // Each flag is cleared before its update runs, so an update that asks for another one is not
      // forgotten.
      flagWord() &= ~RIF_IN_UPDATE_QUEUE;
      update(nullptr);
    }
    if (flagWord() & RIF_UPDATEWTN) {
      flagWord() &= ~RIF_UPDATEWTN;
      updateWorldTreeNode();
    }
  }
  if (!(state() & NODE_LOADED)) return kLockNotLoaded;
  // A LOCK_NO_LOAD lock also skips the touch, so merely looking at a node does not count as using
  // it.
  if (!(flags & LOCK_NO_LOAD) && engine) engine->touch(this);
  return 0;
}

// A release too many is ignored, which keeps the count from going below 0.
void ResourceNode::release() {
  if (useCount_ <= 0) return;
  // A node no longer held may now be the better unload candidate.
  if (--useCount_ == 0) {
    if (ResourceEngine* engine = ResourceEngine::current()) engine->unloadOrderChanged(this);
  }
}

// The root flag takes precedence when several scene flags are set together. The scene is told even
// if the bits were set before, whereas flagsChanged acts only on a real difference.
uint32_t ResourceNode::setFlags(uint32_t bits) {
  uint32_t before = flagWord();
  flagWord() |= bits;
  if (typeWorldTree(type())) {
    if (bits & RIF_WORLDTREEROOT)
      tellScene(1);
    else if (bits & (RIF_WORLDTREELEAF | RIF_UNREPRODUCABLE | RIF_SOUNDINFRUSTUM))
      tellScene(0);
  }
  flagsChanged(before);
  return flagWord();
}

uint32_t ResourceNode::clearWatchedFlags(uint32_t bits) {
  uint32_t before = flagWord();
  flagWord() &= ~bits;
  if (typeWorldTree(type()) && (bits & kSceneFlags)) tellScene(0);
  flagsChanged(before);
  return flagWord();
}

void ResourceNode::tellScene(int always) {
  if (auto* bounded = dynamic_cast<BoundedNode*>(this))
    Scene::removeNode(Scene::find(bounded->worldRef.target()), this, always);
}

// The flags that decide whether an idle node may be unloaded.
void ResourceNode::flagsChanged(uint32_t before) {
  // The XOR keeps just the bits that changed: 0x5 to 0x7 leaves 0x2, and the order is refreshed
  // only if that bit is a ranking flag.
  if ((before ^ flagWord()) & kRankingFlags) {
    if (ResourceEngine* engine = ResourceEngine::current()) engine->unloadOrderChanged(this);
  }
}

void ResourceNode::setFlushWeight(float weight) { setKeyFactor(&NodeLockState::flushWeight, weight); }

void ResourceNode::setFlushPriority(float priority) { setKeyFactor(&NodeLockState::flushPriority, priority); }

// A used node may still wait for its move, which counts it by its key: the moves are
// done before the key changes.
void ResourceNode::setKeyFactor(float NodeLockState::*factor, float value) {
  ResourceEngine* engine = ResourceEngine::current();
  if (engine && (state() & NODE_IN_USED)) engine->finishPromotions(type());
  // The old key has to be taken before the write, because keyChanged needs it and it cannot be
  // worked out afterwards.
  const float before = UnloadOrder::key(this);
  lockState().*factor = value;
  if (engine) engine->keyChanged(this, before);
}

// Makes a loaded copy with a new id beside the original, under the same parent. Nodes without a
// parent cannot be cloned, and a null result leaves no copy behind.
ResourceNode* ResourceNode::clone() {
  auto* bounded = dynamic_cast<BoundedNode*>(this);
  ResourceEngine* engine = ResourceEngine::current();
  if (!engine || !parent_) return nullptr;
  ResourceId id = engine->allocId();
  if (idIndex(id) == 0) return nullptr;
  ResourceNode* copy =
      addCopy(id, parent_, bounded ? &bounded->bounds : nullptr, bounded ? bounded->worldRef.target() : nullptr);
  if (!copy) return nullptr;
  // The source must be loaded before copyTo can read its part, so this lock waits.
  lock(LOCK_DEFAULT, LOCK_WAIT);
  TypePart* from = typePart();
  TypePart* to = copy->typePart();
  if (!loaded() || !from || !to || !from->copyTo(to)) {
    delete copy;
    return nullptr;
  }
  copy->orFlags(RIF_UPDATEABLE);
  // The contents came from the source's part, so the copy is marked loaded without a load of its
  // own. setLoaded does not fill in `detail`, which is why it follows separately.
  copy->setLoaded(1);
  copy->detail = detail;
  if (copy->flagWord() & RIF_UNREPRODUCABLE) engine->requestUpdate(copy, 0);
  return copy;
}

ResourceNode* ResourceNode::duplicate(const ResRef& parent) { return duplicateUnder(parent.target()); }

ResourceNode* ResourceNode::duplicateUnder(ResourceNode* parent) { return copyUnder(parent, nullptr, nullptr); }

// Adds a node with the same type, name and flags but, unlike clone(), copies no part contents
// itself. A null parent means the root.
ResourceNode* ResourceNode::copyUnder(ResourceNode* parent, const BoundingVolume* bounds, ResourceNode* worldRoot) {
  ResourceEngine* engine = ResourceEngine::current();
  if (!engine) return nullptr;
  if (!parent) parent = engine->root();
  if (!parent) return nullptr;
  // Copies of dynamic nodes are dynamic too; a pack's own copy counter would hand
  // out ids that the dynamic-id stack also hands out.
  ResourceId id = 0;
  if (isDynamicId(id_)) {
    id = engine->allocId();
  } else if (ResourcePack* pack = engine->pack(idSlot(id_))) {
    id = makeId(idSlot(id_), pack->takeDupIndex());
  }
  // The id is still 0 when the pack is absent, and a zero index also means none could be had. Both
  // end here before anything is added.
  if (idIndex(id) == 0) return nullptr;
  ResourceNode* copy = addCopy(id, parent, bounds, worldRoot);
  if (copy && typeCacheClass(type())) engine->touchNode(copy);
  return copy;
}

// Callers must have checked that the engine and parent exist. This method takes charge of the id:
// if the node cannot be added, the id is given back here and the caller must not free it.
ResourceNode* ResourceNode::addCopy(ResourceId id, ResourceNode* parent, const BoundingVolume* bounds,
                                    ResourceNode* worldRoot) {
  ResourceEngine* engine = ResourceEngine::current();
  NodeInfo info;
  info.type = type();
  info.id = id;
  info.flags = flagWord();
  info.name = name_;
  ResourceNode* copy = engine->addNodeToParent(id, parent->id(), info, parent, bounds, worldRoot);
  if (!copy) {
    engine->freeId(id);
    return nullptr;
  }
  // The copy takes the source's last use in place of the constructor's value of one frame back.
  copy->lastUse = lastUse;
  return copy;
}

void ResourceNode::describe(char* buffer, int size) const { describeBase(buffer, size); }

// Returns the end of the text so that an override can append to it. The name buffer allows 24
// characters per flag, separator included; every name is preceded by a semicolon, so the list
// starts with one.
char* ResourceNode::describeBase(char* buffer, int size) const {
  char flagNames[32 * 24 + 1] = {};
  for (int bit = 0; bit < 32; ++bit) {
    if (flags() & (1u << bit)) {
      RLStrCatN(flagNames, ";", sizeof flagNames);
      RLStrCatN(flagNames, kFlagNames[bit], sizeof flagNames);
    }
  }
  RLFormatN(buffer, size, "%08x;typeof=%s;dataoffset=%08x;datalen=%d;alias=%s;loaded=%d;detail=%f;reqdetail=%f;flags=(%08x) %s",
            id_, typeName(type()), dataOffset_, static_cast<int>(dataLength_), name_, static_cast<int>(state()), detail,
            reqDetail, flags(), flagNames);
  return buffer + RLStrLen(buffer);
}

void ResourceNode::aliasText(char* buffer, int size) const {
  if (buffer && size > 0) buffer[0] = 0;
}

void ResourceNode::load(const uint8_t*, uint32_t, int) {}

int ResourceNode::update(std::vector<ResourceNode*>*) { return 1; }

// Keeps the loaded bit and the engine's lists in agreement. Loading moves a node from the unloaded
// list to the idle one; unloading cancels a queued load, moves the node back and resets its
// detail.
void ResourceNode::setLoaded(int loaded) {
  ResourceEngine* engine = ResourceEngine::current();
  if (loaded) {
    state() |= NODE_LOADED;
    if ((state() & NODE_IN_UNLOADED) && !(state() & NODE_IN_IDLE) && engine)
      engine->moveToList(this, ResourceEngine::kIdleList);
  } else {
    state() &= ~NODE_LOADED;
    if ((flagWord() & RIF_IN_LOAD_QUEUE) && engine) engine->cancelLoad(this);
    if (!(state() & NODE_IN_UNLOADED) && engine) engine->moveToList(this, ResourceEngine::kUnloadedList);
    detail = 0;
  }
}

// Whether the node owns its block depends on the old id, so the block is freed before the id
// changes. The old id is given back only if it differs, as otherwise it is still in use.
void ResourceNode::setId(ResourceId id) {
  ResourceEngine* engine = ResourceEngine::current();
  ResourceId old = id_;
  if (isDynamicId(old)) {
    freeNodeData(dataBlock_);
    dataBlock_ = nullptr;
  }
  if (engine) {
    engine->changeId(this, id);
    if (old != id) engine->freeId(old);
  } else {
    id_ = id;
  }
  dataOffset_ = 0;
  dataLength_ = 0;
}

// Gives the next node in depth-first order within the subtree of `top`, or null at its end. With
// children A and C, and B under A, the walk is A, B, C, null. This node must be `top` or lie below
// it, or the climb would run past the root.
ResourceNode* ResourceNode::nextBelow(const ResourceNode* top) const {
  if (firstChild_) return firstChild_;
  const ResourceNode* node = this;
  while (node != top && !node->nextSibling_) node = node->parent_;
  return node == top ? nullptr : node->nextSibling_;
}

// Includes the starting node. If several nodes share the id, the first in depth-first order wins.
ResourceNode* ResourceNode::findById(ResourceId id) {
  for (ResourceNode* node = this; node; node = node->nextBelow(this)) {
    if (node->id_ == id) return node;
  }
  return nullptr;
}

// The type limits only which direct children are searched. The starting node and anything deeper
// match by id alone.
ResourceNode* ResourceNode::findByIdType(ResourceId id, uint32_t type) {
  if (id_ == id) return this;
  for (ResourceNode* child = firstChild_; child; child = child->nextSibling_) {
    if (child->type() != type) continue;
    if (ResourceNode* found = child->findById(id)) return found;
  }
  return nullptr;
}

int ResourceNode::handleCount() const {
  int n = 0;
  for (const ResRef* ref = handles_; ref; ref = ref->next_) ++n;
  return n;
}

// Without given bounds the node counts as unbounded. The type's default flags are added to those
// in `info`, not put in their place.
BoundedNode::BoundedNode(const NodeInfo& info, const BoundingVolume* given, ResourceNode* worldRoot)
    : ResourceNode(info) {
  bounds.kind = BoundingVolume::Everything;
  if (given) bounds = *given;
  orFlags(typeDefaultFlags(info.type));
  worldRef.setNode(worldRoot);
}

// The scenes drop the node while its id and world root are still there; the base destructor then
// deals with links and children.
BoundedNode::~BoundedNode() {
  Scene::forgetResourceInAll(id());
  worldRef.release();
}

ResourceNode* BoundedNode::clone() { return withDetail(ResourceNode::clone()); }

// A null or unbounded copy passes through untouched, so callers need not check for a failed copy
// first.
ResourceNode* BoundedNode::withDetail(ResourceNode* copy) const {
  if (auto* bounded = dynamic_cast<BoundedNode*>(copy)) {
    bounded->detailBias = detailBias;
    bounded->detailScale = detailScale;
  }
  return copy;
}

// The first call needs the scene of the old root and the second that of the new one, so the
// reference has to change between them.
void BoundedNode::setWorldTreeParent(const ResRef& ref) {
  Scene::removeNode(Scene::find(worldRef.target()), this, 1);
  worldRef.setNode(ref.target());
  Scene::removeNode(Scene::find(worldRef.target()), this, 1);
}

// A node is its own root if it carries the root flag, or if the parent is unbounded or outside the
// world tree. Otherwise it inherits the parent's root, which may be null.
ResourceNode* BoundedNode::worldRootUnder(const ResourceNode* parent) {
  auto* bparent = dynamic_cast<const BoundedNode*>(parent);
  const bool inherit = bparent && typeWorldTree(parent->type()) && !(flags() & RIF_WORLDTREEROOT);
  return inherit ? bparent->worldRef.target() : this;
}

// Each node below takes the root of its parent, which is this node's root by the time
// the walk reaches it.
void BoundedNode::propagateWorldTreeParent() {
  for (ResourceNode* node = firstChild(); node; node = node->nextBelow(this)) {
    if (auto* bounded = dynamic_cast<BoundedNode*>(node)) bounded->worldRef.setNode(worldRef.target());
  }
}

// Unlike the base version, this hands on the source's bounds and world root, also when the copy
// goes under another parent.
ResourceNode* BoundedNode::duplicateUnder(ResourceNode* parent) {
  return withDetail(copyUnder(parent, &bounds, worldRef.target()));
}

void BoundedNode::describe(char* buffer, int size) const {
  char* end = describeBase(buffer, size);
  // The bounds text gets only the space the base text left: with a size of 256 and 200 characters
  // written, 56 remain.
  int left = size - static_cast<int>(end - buffer);
  const Vec3& c = bounds.centre;
  const Vec3& e = bounds.extent;
  switch (bounds.kind) {
    // A sphere keeps its radius in extent.x alone, while a box uses all three components.
    case BoundingVolume::Sphere:
      RLFormatN(end, left, ";boundmode=%s;boundcenter=%f %f %f;boundradius=%f", "sphere", c.x, c.y, c.z, e.x);
      break;
    case BoundingVolume::Box:
      RLFormatN(end, left, ";boundmode=%s;boundcenter=%f %f %f;boundradius=%f %f %f", "AABB", c.x, c.y, c.z, e.x, e.y,
                e.z);
      break;
    case BoundingVolume::Everything:
      RLFormatN(end, left, ";boundmode=%s", "#INF");
      break;
    default:  // bounded by planes, which the node type keeps
      RLFormatN(end, left, ";boundmode=%s", "planes");
      break;
  }
}

}  // namespace res
