#pragma once
#include <cstdint>
#include <vector>

#include <deque>

#include "physics/node_pair_link.h"
#include "physics/ode_ext.h"
#include "physics/physics_host.h"
#include "physics/physics_type.h"
#include "physics/stage_profile.h"
#include "platform/intrusive_list.h"
#include "platform/math.h"
#include "resources/resource_node.h"

class PhysicsLink;
class PhysicsNode;

// A sensor node (flag 0x1000) touching another tree, kept while contacts go on.
struct TouchRecord : IntrusiveListNode {
  static constexpr int32_t kNew = 1;
  int32_t flags = kNew;
  float time = 0;  // world time of the last contact
  NodeLink sensor;
  NodeLink other;  // the other node's body-owning node
  res::ResRef sensorOwner;
  res::ResRef otherOwner;  // the owner of the node touched
};

// The physics world. One object, the singleton, is the world of everything outside the
// grounds, owns the global ODE world that steps single loose trees, and keeps the list
// of registered grounds; every ground owns another object of this class with its own
// ODE world and collision space.
//
// The frame order of a step (Step): the singleton's own pass (advance: its force links,
// then the drive pass of the objects in no ground), then for each registered ground:
// its pass (advance), and when that ran, with the accumulated length: the ODE step,
// space collision, the contact cache flush, the moved-object pass, the touch records
// and the contact-joint pass. Contact joints made by step N's collision are used by
// the ODE step of step N+1 and reported and destroyed right after it.
class PhysicsWorld {
public:
  static constexpr float kStepLength = 0.02f;
  // Steps shorter than this accumulate until they reach it.
  static constexpr float kMinStep = 0.0001f;

  PhysicsWorld() = default;
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  static PhysicsWorld& instance();
  // The singleton's start: a second Init while it lives is fatal ("Physics: double
  // init!") and leaves it as it was.
  static void Init();
  static void Shutdown();
  // The moved-object pass after the last sub-step of a frame.
  static void FlushMoved();
  static PhysicsHost& host();
  // Null puts the null host back.
  static void setHost(PhysicsHost* host);

  bool exists() const { return ode_ext::alive(globalWorld_); }
  float simulationTime() const { return time; }

  // Defaults and a new root node (a cleared world first).
  void Reset();
  // Simulation time 0 again, the step clock and the pending time with it.
  void restartClock();
  // Destroys what the world holds. The loose trees hung under the root are their
  // owners' to destroy: they are unhung, not destroyed.
  void clear();
  // Always 1.
  int Step(float dt);
  // 0 when dt was only added to the pending time, 1 when a pass of the accumulated
  // length ran.
  int advance(float dt, const res::ResRef& world);
  void applyLinks();
  void addLink(PhysicsLink* link);
  // Unlinks, uncounts and destroys the link.
  void removeLink(PhysicsLink* link);
  int AddWorld(const res::ResRef& ground);
  int RemoveWorld(const res::ResRef& ground);
  // One loose tree alone, on a scratch body of the global world; 0 below kMinStep or
  // when the node's body has joints.
  int StepSingle(float dt, PhysicsNode* node);

  PhysicsType* CreateType(float mass, int32_t kind, float a, float b, float c, const char* meshFile);
  // Shares the resource's shape record; null when the node cannot be locked or holds
  // none.
  PhysicsType* CreateTypeFromResource(float mass, const res::ResRef& handle);
  static void ReleaseType(PhysicsType* type);
  // A node with its own geom (and body when the type has mass) at the world pose,
  // merged into the parent unless the parent's type keeps its children's bodies. A
  // parent without geom gives a node with neither.
  PhysicsNode* CreateNode(PhysicsNode* parent, PhysicsType* type, const Vec3& pos, const Mat34* rot);
  // 0 for null, else 1.
  int DestroyNode(PhysicsNode* node);

  // The water volume. SetWater takes each vector that is given (the normal made unit
  // length unless it is 0) and drops the limit planes; AddWaterLimit answers the new
  // plane's index, or -1 when there is no room for it.
  void SetWater(float first, float second, const Vec3* normal, const Vec3* point, const Vec3* flow);
  int AddWaterLimit(const Vec3& point, const Vec3& normal);
  // The depth of p below the surface plus the margin: <= 0 when dry or outside a limit
  // plane.
  float WaterDepth(const Vec3& p, float margin) const;
  // The world of the ground a game object is in (its water among it); null without.
  static PhysicsWorld* groundWorldOf(const res::ResourceNode* object);

  // The largest number of contacts asked of a pair of the engine's geom classes.
  static int contactLimit(int classA, int classB);
  static int contactLimit(ode_ext::GeomRef a, ode_ext::GeomRef b);
  // Contact joints in the stepped ground's ODE world from count records of one pair,
  // with the surface mixed from both sides.
  void ProcessContacts(ode_ext::ContactRecord* first, int count);
  // The node whose shape gives a contact on this geom its surface: the geom's own
  // node, or for a static triangle mesh the material node of its owner.
  PhysicsNode* contactNode(ode_ext::GeomRef geom);
  // The material node of a static mesh's owner, through the material-owner cache.
  PhysicsNode* findMaterialNode(ode_ext::GeomRef mesh);

  // A sensor's contact with another node. A sensor with 0x1000 keeps a touch record
  // in the stepped world; any other sends one touch event (mask 32) with the points
  // (in each node's frame) and the normal, queued while the space is collided and
  // delivered when the collision returns. Answers 0.
  int reportTouch(PhysicsNode* node, PhysicsNode* other, int32_t value, const Vec3* p1, const Vec3* p2,
                  const Vec3* normal, int32_t extra);
  // Begins and ends the touch records of this world.
  void updateTouches();
  void endTouch(TouchRecord* record);

  struct WaterLimit {
    Vec3 point, normal;
  };
  struct StepContext {
    PhysicsWorld* world = nullptr;
    ode_ext::WorldRef odeWorld;
    float dt = 0;
  };

  float time = 0;
  float nextTime = 0;
  float pendingTime = 0;
  float nominalStep = kStepLength;
  float lastStep = kStepLength;
  int32_t nodeCount = 0;
  int32_t linkCount = 0;
  int32_t touchCount = 0;
  int32_t typeCount = 0;
  int32_t ownedShapeCount = 0;
  int32_t waterEnabled = 0;
  PhysicsNode* root = nullptr;
  IntrusiveList links;
  IntrusiveList touches;
  IntrusiveList types;
  Vec3 gravity{0, -9.81f, 0};
  float gravityLength = 9.81f;
  float airDensity = 1.2928f;
  Vec3 waterPoint{0, -7, 0};
  Vec3 waterNormal{0, -1, 0};
  std::vector<WaterLimit> waterLimits;
  Vec3 waterFlow{};
  float waterFirst = 300;
  float waterSecond = 550;

  // The singleton's.
  float stepSize = kStepLength;
  IntrusiveList worlds;  // ObjectLinks to the registered grounds, in order
  IntrusiveList moved;   // ObjectLinks to the game objects queued for re-sorting
  uint32_t stepCounter = 0;  // passes run by every world
  StepContext stepContext;
  // The owner of the static meshes last asked for and its material node.
  struct MaterialOwnerCache {
    res::ResRef owner;
    NodeLink node;
  } materialOwner;
  // The last Step's stage times and counts.
  StageProfile profile;
  // The event records, reused for every delivery.
  NodePairLink contactReport, touchEvent, impactEvent;

private:
  void stepGround(const PhysicsHost::Ground& ground);
  static void NearCallback(void* user, ode_ext::GeomRef a, ode_ext::GeomRef b);
  static void afterCollideGeom(void* user, ode_ext::GeomRef geom);
  static void perGeomPassDone(void* user);
  static void reportImpact(void* user, ode_ext::JointRef joint);
  // The contact cache's records become contact joints.
  void flushContacts();
  // Re-sorts every queued object still alive and empties the queue.
  void movedObjectPass();
  // Empties the queue, re-sorting each object still alive when asked to.
  void emptyMovedQueue(bool resortNodes);
  // Contacts of a node with a contact handler go to the handler.
  void reportContacts(PhysicsNode* a, PhysicsNode* b, int classA, int classB, const ode_ext::ContactRecord* first,
                      int count);
  void deliverPendingTouches();
  void sendTouchEvents(TouchRecord& record, uint32_t mask);
  void pointMaterialCache(res::ResourceId owner);
  // The world list without entries whose ground is gone.
  void dropDeadWorlds();

  // One-shot touch events waiting for the space collision to return.
  struct PendingTouch {
    NodeLink sensor, other;
    Vec3 p1, p2, normal;
    int32_t value, extra;
  };
  std::deque<PendingTouch> pendingTouches_;
  // The closing speed of each contact joint (by its slot) when it was made. Read
  // after the step that solved the contact, the bodies no longer close.
  std::vector<double> closingSpeeds_;
  // When the ground's per-geom pass began: it is timed whole, a clock read a geom
  // would cost more than the pass.
  std::chrono::steady_clock::time_point perGeomStart_;

  // The simulation clock as a sum in f64; `time` is its f32 reading.
  double clock_ = 0;
  ode_ext::WorldRef globalWorld_;
  ode_ext::BodyRef scratchBody_;
};

// The collision groups: {collide bits, category bits} by row.
struct CollisionGroup {
  uint32_t collide, category;
};
constexpr CollisionGroup CollisionGroupTable[9] = {
    {0xFEFE, 0x001}, {0xFE9F, 0x002}, {0xFEDF, 0x004}, {0xFE46, 0x008}, {0xFEC6, 0x010},
    {0xFE01, 0x020}, {0xFE9D, 0x040}, {0xFE46, 0x080}, {0x008, 0x100}};
void setCollisionGroup(ode_ext::GeomRef geom, int row);

// Contact-joint flags.
constexpr FlagName kContactJointFlagNames[] = {
    {ode_ext::kContactUsed, "used by the last step"}, {ode_ext::kContactKept, "kept without stepping"},
    {ode_ext::kRequestFirstHook, "first hook"}, {ode_ext::kRequestSecondHook, "second hook"},
    {ode_ext::kRequestThirdHook, "third hook"}};

// Queues a game object whose bodies moved for re-sorting, once: 0 for no game
// instance, else the node's flags.
int queueMovedObject(const res::ResRef& handle);
// The bounding box of a game object from the geoms of its physics instances; left as
// it was when none is switched on.
void computeChildBounds(res::ResourceNode* node);
// Moves the object to the smallest branch of the world tree that holds it; 1 when it
// moved.
int updateSpatialParent(res::ResourceNode* node);
