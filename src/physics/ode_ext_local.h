#pragma once
// The layer's tables, shared by its source files. Only ode_ext*.cpp include this.
#include <ode/ode.h>

#include <cstddef>
#include <functional>
#include <span>
#include <memory>
#include <type_traits>
#include <vector>

#include "physics/ode_ext.h"

namespace ode_ext::detail {

// Slots live in fixed chunks so records keep their addresses (ODE holds pointers to the
// feedback blocks) and neighbours share cache lines. A dead slot's generation has moved
// on; it returns to the free list only when its ODE object is gone.
// A table may keep a second record per slot (Cold), apart from the first, for the
// fields that few passes touch: the passes over the first then read one line a slot.
template <typename Rec, typename Cold = void>
class SlotTable {
public:
  template <typename H>
  H add() {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      Rec& r = slot(index).rec;
      if constexpr (requires { r.reuse(); }) {
        r.reuse();
      } else {
        std::destroy_at(&r);
        std::construct_at(&r);
      }
    } else {
      index = size_++;
      if (index % kChunk == 0) {
        chunks_.push_back(std::make_unique<Slot[]>(kChunk));
        if constexpr (kHasCold) coldChunks_.push_back(std::make_unique<ColdRec[]>(kChunk));
      }
    }
    Slot& s = slot(index);
    s.rec.live = true;
    return H{index + 1, s.generation};
  }
  template <typename H>
  Rec* get(H h) {
    if (h.slot - 1 >= size_) return nullptr;  // slot 0 wraps round
    Slot& s = slot(h.slot - 1);
    return s.generation == h.generation && s.rec.live ? &s.rec : nullptr;
  }
  Rec* at(uint32_t index) {
    if (index - 1 >= size_) return nullptr;
    Rec& r = slot(index - 1).rec;
    return r.live ? &r : nullptr;
  }
  template <typename H>
  H handle(uint32_t index) { return H{index, slot(index - 1).generation}; }
  // Every handle to the slot answers absent from now on.
  void kill(uint32_t index) {
    Slot& s = slot(index - 1);
    s.rec.live = false;
    ++s.generation;
  }
  // The record is cleared when its slot is taken again; only a mesh it shares is let
  // go at once.
  void release(uint32_t index) {
    if constexpr (requires(Rec r) { r.mesh.reset(); }) slot(index - 1).rec.mesh.reset();
    free_.push_back(index - 1);
  }
  uint32_t size() const { return size_; }
  // The prefetching calls are always inlined: the compiler takes a function that only
  // prefetches for one without effects and drops its calls.
  // Asks for the line of a slot (index as for at()) that is about to be read.
  [[gnu::always_inline]] void prefetch(uint32_t index) {
    if (index - 1 < size_) __builtin_prefetch(&slot(index - 1));
  }
  // Asks for the lines of the slot that add() hands out after `ahead` more adds, to be
  // written, so that a caller making records in a row does not wait for each.
  [[gnu::always_inline]] void prefetchFree(size_t ahead) {
    if (free_.size() <= ahead) return;
    const uint32_t i = free_[free_.size() - 1 - ahead];
    prefetchLines(&slot(i), sizeof(Slot));
    if constexpr (kHasCold) prefetchLines(&coldChunks_[i / kChunk][i % kChunk], sizeof(ColdRec));
  }
  // The slot's second record (index as for at()); not cleared when the slot is reused.
  auto& cold(uint32_t index) requires(!std::is_void_v<Cold>) {
    return coldChunks_[(index - 1) / kChunk][(index - 1) % kChunk];
  }

private:
  struct alignas(64) Slot {
    uint32_t generation = 1;
    Rec rec;
  };
  static constexpr uint32_t kChunk = 256;
  static constexpr bool kHasCold = !std::is_void_v<Cold>;
  struct NoCold {};
  using ColdRec = std::conditional_t<kHasCold, Cold, NoCold>;
  Slot& slot(uint32_t i) { return chunks_[i / kChunk][i % kChunk]; }
  // Every line of [first, first + bytes), which need not start on one.
  [[gnu::always_inline]] static void prefetchLines(const void* first, size_t bytes) {
    const auto* at = static_cast<const char*>(first);
    const auto* end = at + bytes;
    for (at -= reinterpret_cast<uintptr_t>(at) % 64; at < end; at += 64) __builtin_prefetch(at, 1);
  }

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::vector<std::unique_ptr<ColdRec[]>> coldChunks_;
  std::vector<uint32_t> free_;
  uint32_t size_ = 0;
};

struct WorldRec {
  bool live = false;
  dWorldID id = nullptr;
  // New contact joints go into one joint group (no allocation per joint), which each
  // step empties right after it: a joint the step used is spent (its record lives on
  // until the contact-joint pass), and one it did not step (its bodies sleep, and it
  // may stay for many steps) is dormant: only its record is left, so that ODE's steps
  // do not walk it, and it is made again, on its own, before a step that can reach it.
  dJointGroupID group = nullptr;
  std::vector<JointRef> contacts;  // in creation order; dead ones until compacted
  // Contacts from this position on were made after the last step (it is never past the
  // first of them): a pass without a first hook has nothing to tell them, and keeps
  // them unread.
  size_t unstepped = 0;
  uint64_t steps = 0;
  uint32_t dormant = 0;       // dormant contact joints
  bool spentJoints = false;   // from the last step until the pass
  // The dormant joints as the last step left them, in list order (some may have gone
  // since), so that the wake-up does not walk the whole list.
  std::vector<JointRef> dormantJoints;
  // The wake-up's scratch, kept for its capacity: the dormant joints' slots, and a
  // union-find over body slots with the sets that can wake.
  std::vector<uint32_t> dormantSlots;
  std::vector<uint32_t> bodySets;
  std::vector<uint8_t> wakes;
  int passDepth = 0;
};

struct BodyRec {
  bool live = false;
  dBodyID id = nullptr;
  uint32_t world = 0;  // world slot; 0 is limbo
  uint32_t data = 0;
  uint32_t dormantJoints = 0;  // in no ODE joint list
};

// Ordered so that a slot with its generation takes one cache line: the step and the
// contact-joint pass read one a contact joint.
struct JointRec {
  dJointID id = nullptr;  // contact joints: none once spent
  double forceLimit = 0;
  BodyRef bodies[2];  // contact joints
  // Fixed joints: the bodies' poses when fixed (kept apart: few joints have them), so
  // that a re-created joint keeps the relative pose ODE does not answer.
  std::unique_ptr<std::array<Pose, 2>> fixedPose;
  uint32_t world = 0;
  uint32_t flags = 0;
  bool live = false;
  JointKind kind = JointKind::None;
  bool feedbackOn = false;
  // Contact joints: made on their own rather than in the world's group; switched on.
  bool alone = false;
  bool enabled = true;

  void reuse() {
    kind = JointKind::None;
    feedbackOn = alone = false;
    enabled = true;
    world = 0;
    id = nullptr;
    flags = 0;
    forceLimit = 0;
    bodies[0] = bodies[1] = {};
    fixedPose.reset();
  }
};
static_assert(sizeof(JointRec) <= 64 - sizeof(uint32_t) - 4, "a joint slot outgrows its cache line");

// A joint's fields that only its users read, written whole by them: ODE writes the
// feedback of used contact joints and of joints with feedback switched on. Not padded
// to whole lines: contact joints are made in a row, and the fewer lines the table
// takes, the fewer it pushes out of the cache.
struct JointData {
  dJointFeedback feedback;
  ContactRecord contact;  // contact joints
};

struct MeshData {
  std::vector<double> vertices;
  std::vector<dTriIndex> indices;
  std::vector<int> surfaces;
  dTriMeshDataID data = nullptr;
  // The collision bridge's shape over these arrays, made when a pair first needs it;
  // declared last, so it goes before the arrays.
  std::shared_ptr<void> convexBridgeShape;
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
  int8_t engineClass = kOtherClass;  // without the held flag; fixed once made
  bool held = false;  // beside the class: a pair's class look-up reads one line
  uint32_t attachedBody = 0;  // body slot + generation of an attachable space
  uint32_t attachedGeneration = 0;
  Payload payload = Payload::None;
  uint32_t word = 0;  // node, owner resource id or data word
  // Triangle meshes; on the slot's first line, which every pair reads.
  std::shared_ptr<MeshData> mesh;
  int gatherKind = 0;
  GatherFn gather = nullptr;
  void* gatherUser = nullptr;
  BodyRef holderBody;
  GeomRef holderGeom;  // a static holder
  Pose local;
  int lockCount = 0;  // spaces: collisions under way
};
static_assert(offsetof(GeomRec, mesh) + sizeof(GeomRec::mesh) <= 64 - alignof(GeomRec),
              "a geom slot's first line (after its generation) misses the fields of a pair");

struct Layer {
  bool started = false;
  SlotTable<WorldRec> worlds;
  SlotTable<BodyRec> bodies;
  SlotTable<JointRec, JointData> joints;
  SlotTable<GeomRec> geoms;
  SlotTable<MeshRec> meshes;
  dWorldID limbo = nullptr;
  int bridgeClass = -1;
  int gathererClass = -1;
  int collisionDepth = 0;
  std::vector<std::function<void()>> deferred;
};
// Constant-initialised, so that no call pays for a first-use check, and never
// destroyed: nodes destroyed after shutdown, even during static destruction, still ask
// the tables.
union LayerStorage {
  Layer layer;
  constexpr LayerStorage() : layer() {}
  ~LayerStorage() {}
};
inline constinit LayerStorage layerStorage;
inline Layer& layer() { return layerStorage.layer; }

dWorldID odeWorld(uint32_t worldSlot);
inline BodyRec* body(BodyRef b) { return layer().bodies.get(b); }
inline GeomRec* geom(GeomRef g) { return layer().geoms.get(g); }
inline JointRec* joint(JointRef j) { return layer().joints.get(j); }
inline WorldRec* world(WorldRef w) { return layer().worlds.get(w); }
inline JointData& jointData(uint32_t slot) { return layer().joints.cold(slot); }
// The handle of an ODE object the layer made (its data pointer holds the slot).
inline BodyRef bodyOf(dBodyID b) {
  if (!b) return {};
  auto slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dBodyGetData(b)));
  return layer().bodies.at(slot) ? layer().bodies.handle<BodyRef>(slot) : BodyRef{};
}
inline uint32_t slotOf(dGeomID g) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dGeomGetData(g))); }
inline GeomRef geomOf(dGeomID g) {
  if (!g) return {};
  uint32_t slot = slotOf(g);
  return layer().geoms.at(slot) ? layer().geoms.handle<GeomRef>(slot) : GeomRef{};
}

// A kept contact joint whose ODE joint is gone until a step can reach it.
inline bool isDormant(const JointRec& r) {
  return r.kind == JointKind::Contact && !r.id && (r.flags & kContactKept);
}
// Counts a joint's becoming dormant (+1) or leaving that state (-1) for its world and
// its bodies.
inline void countDormant(const JointRec& r, int delta) {
  Layer& l = layer();
  if (WorldRec* w = l.worlds.at(r.world)) w->dormant += delta;
  for (BodyRef b : r.bodies) {
    if (BodyRec* rec = body(b)) rec->dormantJoints += delta;
  }
}

// Geoms: frees the slot and the ODE geom (whose data pointer must still be set).
void forgetGeom(uint32_t slot);
void destroyJointRecord(uint32_t slot);
// Re-creates a joint in another world with its whole state; bodies it is attached to
// are replaced by their new ones (old, new).
using BodyMap = std::vector<std::pair<dBodyID, dBodyID>>;
void recreateJoint(uint32_t slot, uint32_t worldSlot, const BodyMap& map);
// Whether a body can be joined in the world (ODE joins bodies of one world only).
inline bool inWorld(BodyRef b, uint32_t worldSlot) {
  BodyRec* r = body(b);
  return !b || (r && r->world == worldSlot);
}
void registerUserClasses();
// The class data of the two user classes: the box answered for collision culling and,
// for a bridge geom, its hull (owned, freed with the geom).
struct UserClassData {
  dReal half[3];
  void* hull;
};
inline UserClassData& userData(dGeomID g) { return *static_cast<UserClassData*>(dGeomGetClassData(g)); }

// ---- The convex collision bridge (ode_ext_convex.cpp) ----
// The class-8 collider (ODE calls it with the bridge geom as o1).
int collideConvex(dGeomID o1, dGeomID o2, int flags, dContactGeom* contacts, int stride);
// A bridge geom's hull from points in its frame; null for none. The culling box is
// set from the points.
void* makeConvexHull(std::span<const Vector> points, dReal half[3]);
void freeConvexHull(void* hull);
// Drops the pair records of a geom that is going.
void forgetConvexPairs(uint32_t geomSlot);
// One point of a pair's manifold: the witness points on A and B, B's normal, the
// signed distance (negative: penetrating).
struct ConvexPoint {
  Vector onA, onB, normalOnB;
  double distance;
};
// The penetrating points as ODE contacts of (o1, o2): at most max, the deeper of the
// later ones replacing the first when full; normals times sign. Answers the count.
int copyConvexContacts(const ConvexPoint* points, int count, double sign, dGeomID o1, dGeomID o2, int max,
                       dContactGeom* out, int stride);
// World vertices of the triangles (in range) of a triangle-mesh geom at its present pose.
class MeshTriangles {
public:
  explicit MeshTriangles(const GeomRec& r);
  std::array<Vector, 3> operator()(int triangle) const;

private:
  const MeshData& mesh_;
  const dReal* p_;
  const dReal* R_;
  bool identity_;
};
// Destroys a body's contact joints, for a body that leaves its world.
void dropContactJoints(BodyRef b);
inline dBodyID odeBody(BodyRef b) {
  BodyRec* r = body(b);
  return r ? r->id : nullptr;
}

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
