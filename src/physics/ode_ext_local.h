#pragma once
// The layer's tables, shared by its source files. Only ode_ext*.cpp include this.
#include <ode/ode.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "physics/ode_ext.h"

namespace ode_ext::detail {

// Slots live in a deque so records keep their addresses (ODE holds pointers to the
// feedback blocks). A dead slot's generation has moved on; it returns to the free list
// only when its ODE object is gone.
template <typename Rec>
class SlotTable {
public:
  template <typename H>
  H add() {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      recs_[index] = Rec();
    } else {
      index = static_cast<uint32_t>(recs_.size());
      recs_.emplace_back();
      generations_.push_back(1);
    }
    recs_[index].live = true;
    return H{index + 1, generations_[index]};
  }
  template <typename H>
  Rec* get(H h) {
    if (h.slot == 0 || h.slot > recs_.size()) return nullptr;
    uint32_t i = h.slot - 1;
    return generations_[i] == h.generation && recs_[i].live ? &recs_[i] : nullptr;
  }
  Rec* at(uint32_t slot) { return slot && slot <= recs_.size() && recs_[slot - 1].live ? &recs_[slot - 1] : nullptr; }
  template <typename H>
  H handle(uint32_t slot) const { return H{slot, generations_[slot - 1]}; }
  // Every handle to the slot answers absent from now on.
  void kill(uint32_t slot) {
    recs_[slot - 1].live = false;
    ++generations_[slot - 1];
  }
  // The record is cleared when its slot is taken again; only a mesh it shares is let
  // go at once.
  void release(uint32_t slot) {
    if constexpr (requires(Rec r) { r.mesh.reset(); }) recs_[slot - 1].mesh.reset();
    free_.push_back(slot - 1);
  }
  uint32_t size() const { return static_cast<uint32_t>(recs_.size()); }

private:
  std::deque<Rec> recs_;
  std::vector<uint32_t> generations_;
  std::vector<uint32_t> free_;
};

struct WorldRec {
  bool live = false;
  dWorldID id = nullptr;
  // Contact joints live in two joint groups (no allocation per joint): new ones go
  // into the fresh group; each contact-joint pass moves the survivors of the other one
  // over and empties it, and the two change roles.
  dJointGroupID groups[2] = {nullptr, nullptr};
  uint8_t fresh = 0;
  std::vector<JointRef> contacts;  // in creation order; dead ones until compacted
  int passDepth = 0;
};

struct BodyRec {
  bool live = false;
  dBodyID id = nullptr;
  uint32_t world = 0;  // world slot; 0 is limbo
  uint32_t data = 0;
};

struct JointRec {
  bool live = false;
  dJointID id = nullptr;
  JointKind kind = JointKind::None;
  uint32_t world = 0;
  bool feedbackOn = false;
  dJointFeedback feedback{};
  // Fixed joints: the bodies' poses when fixed, so that a re-created joint keeps the
  // relative pose ODE does not answer.
  Pose fixedPose[2];
  bool fixedSet = false;
  // Contact joints.
  uint8_t group = 0;
  ContactRecord contact;
  uint32_t flags = 0;
  double forceLimit = 0;
};

struct MeshData {
  std::vector<double> vertices;
  std::vector<dTriIndex> indices;
  std::vector<int> surfaces;
  dTriMeshDataID data = nullptr;
  ~MeshData() {
    if (data) dGeomTriMeshDataDestroy(data);
  }
};

struct MeshRec {
  bool live = false;
  std::shared_ptr<MeshData> mesh;
};

enum class Payload : uint8_t { None, Node, MeshOwner, Gatherer, Word };

struct GeomRec {
  bool live = false;
  bool dying = false;  // destruction deferred: dead to every caller, ODE's still
  dGeomID id = nullptr;
  bool space = false;
  bool attachable = false;
  uint32_t attachedBody = 0;  // body slot + generation of an attachable space
  uint32_t attachedGeneration = 0;
  Payload payload = Payload::None;
  uint32_t word = 0;  // node, owner resource id or data word
  int gatherKind = 0;
  GatherFn gather = nullptr;
  void* gatherUser = nullptr;
  bool held = false;
  BodyRef holderBody;
  GeomRef holderGeom;  // a static holder
  Pose local;
  int lockCount = 0;  // spaces: collisions under way
  std::shared_ptr<MeshData> mesh;
};

struct Layer {
  bool started = false;
  SlotTable<WorldRec> worlds;
  SlotTable<BodyRec> bodies;
  SlotTable<JointRec> joints;
  SlotTable<GeomRec> geoms;
  SlotTable<MeshRec> meshes;
  dWorldID limbo = nullptr;
  int bridgeClass = -1;
  int gathererClass = -1;
  int collisionDepth = 0;
  std::vector<std::function<void()>> deferred;
};
Layer& layer();

dWorldID odeWorld(uint32_t worldSlot);
inline BodyRec* body(BodyRef b) { return layer().bodies.get(b); }
inline GeomRec* geom(GeomRef g) { return layer().geoms.get(g); }
inline JointRec* joint(JointRef j) { return layer().joints.get(j); }
inline WorldRec* world(WorldRef w) { return layer().worlds.get(w); }
// The handle of an ODE object the layer made (its data pointer holds the slot).
BodyRef bodyOf(dBodyID b);
GeomRef geomOf(dGeomID g);
uint32_t slotOf(dGeomID g);

// Geoms: frees the slot and the ODE geom (whose data pointer must still be set).
void forgetGeom(uint32_t slot);
void destroyJointRecord(uint32_t slot);
// Re-creates a joint in another world with its whole state; bodies it is attached to
// are replaced by their new ones (old, new).
using BodyMap = std::vector<std::pair<dBodyID, dBodyID>>;
void recreateJoint(uint32_t slot, uint32_t worldSlot, const BodyMap& map);
// Whether a body can be joined in the world (ODE joins bodies of one world only).
bool inWorld(BodyRef b, uint32_t worldSlot);
void registerUserClasses();
// Destroys a body's contact joints, for a body that leaves its world.
void dropContactJoints(dBodyID b);

// True while a collision under way has locked a space that the geom's changes reach.
bool changeLocked(dGeomID g);
// The same for a space itself (adding to it, destroying it).
bool spaceLocked(dSpaceID s);
bool bodyChangeLocked(dBodyID b);
void defer(std::function<void()> op);

void toOde(const Mass& m, dMass* out);
Mass fromOde(const dMass& m);

// ODE leaks an offset geom's own pose block when the geom changes bodies, so the offset
// is cleared first (callers restore it).
inline void setOdeBody(dGeomID g, dBodyID b) {
  if (dGeomIsOffset(g)) dGeomClearOffset(g);
  dGeomSetBody(g, b);
}

inline Vector vec(const dReal* v) { return {v[0], v[1], v[2]}; }

}  // namespace ode_ext::detail
