#pragma once
// The one layer over ODE. No other file includes ODE's headers: the rest of the engine
// sees value handles (an index into one of the layer's tables plus a generation). A
// handle whose object is gone answers "absent" to every call and is never dereferenced,
// so body-tree nodes may outlive the world or space that freed their objects. Ids are
// stable and never derived from addresses: they are the keys and the orders that the
// physics world builds on.
//
// Calls that ODE's own checks would end the process on (a bad mass, a zero step, a body
// given to a space, changes to a space that is being collided) are checked here first:
// bad ones are refused with a warning, and pose, space and destruction requests made
// while a space is collided are deferred and applied in request order once the
// collision returns.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace ode_ext {

using Vector = std::array<double, 3>;
using Quaternion = std::array<double, 4>;  // w, x, y, z
// A 3x3 rotation in rows of four, ODE's layout.
using Rotation = std::array<double, 12>;

struct Pose {
  Vector position{0, 0, 0};
  Quaternion rotation{1, 0, 0, 0};
};
// a then b: b is given in a's frame.
Pose compose(const Pose& a, const Pose& b);
Rotation toRotation(const Quaternion& q);

template <typename Tag>
struct Handle {
  uint32_t slot = 0;  // table index + 1; 0 is no object
  uint32_t generation = 0;
  explicit operator bool() const { return slot != 0; }
  bool operator==(const Handle&) const = default;
};
using BodyRef = Handle<struct BodyTag>;
using GeomRef = Handle<struct GeomTag>;
using JointRef = Handle<struct JointTag>;
using WorldRef = Handle<struct WorldTag>;
// A space is a geom too: both handles name the same table entry.
using SpaceRef = Handle<struct SpaceTag>;
using MeshRef = Handle<struct MeshTag>;

GeomRef asGeom(SpaceRef space);
// The space behind a geom handle, none when it is not a space.
SpaceRef asSpace(GeomRef geom);

// ---- Start-up -----------------------------------------------------------------------
// Initialises ODE once per process (its handlers report to the message sink) and
// resets the random seed that quick-step orders constraints with; every start-up of
// the layer then behaves the same. Shutdown destroys every object the layer made;
// handles stay dead across a later start-up, and calls after shutdown are no-ops.
void startLayer();
void shutdownLayer();
// ODE's process-wide seed; shared by every world.
void resetRandomSeed();

// ---- Worlds -------------------------------------------------------------------------
struct WorldParams {
  Vector gravity{0, 0, 0};
  double erp = 0.2;
  double cfm = 1e-5;
  int iterations = 20;
  double overRelaxation = 1.3;
  bool autoDisable = false;
  double linearThreshold = 0.01;
  double angularThreshold = 0.01;
  int autoDisableSteps = 10;
  double autoDisableTime = 0;
  double maxCorrectingVel = std::numeric_limits<double>::infinity();
  double surfaceLayer = 0;
};
// The ground kind's world, gravity (0, -g, 0).
WorldParams groundWorldParams(double gravity);

WorldRef createWorld(const WorldParams& params);
// The settings as the library holds them; the defaults for a dead handle.
WorldParams worldParams(WorldRef world);
// Frees every body and joint of the world; their handles become dead.
void destroyWorld(WorldRef world);
bool alive(WorldRef world);

// ---- Masses -------------------------------------------------------------------------
struct Mass {
  double mass = 0;
  Vector centre{0, 0, 0};
  std::array<double, 9> inertia{};  // row-major 3x3
};
Mass sphereMass(double density, double radius);
Mass boxMass(double density, double lx, double ly, double lz);
// direction 1, 2, 3: the axis (x, y, z) along which the shape's length lies.
Mass capsuleMass(double density, int direction, double radius, double length);
Mass cylinderMass(double density, int direction, double radius, double length);
void adjustMass(Mass& m, double total);
void translateMass(Mass& m, const Vector& by);
void rotateMass(Mass& m, const Rotation& r);
void addMass(Mass& a, const Mass& b);
// The exact inverse of addMass: a = a - b.
void subtractMass(Mass& a, const Mass& b);
// Null when a body accepts the mass: finite, mass > 0, centre at the origin,
// symmetric positive definite inertia; else what is wrong.
const char* massProblem(const Mass& m);

// ---- Bodies -------------------------------------------------------------------------
// A body made in no world lives in a limbo world that is never stepped.
BodyRef createBody(WorldRef world);
void destroyBody(BodyRef body);
bool alive(BodyRef body);
WorldRef bodyWorld(BodyRef body);  // none for the limbo world
// Re-creates the body in the other world with its whole state, its geoms (offsets
// kept) and its joints; contact joints are destroyed. ODE joins bodies of one world
// only, so every body its joints reach moves with it. The handles stay valid.
bool moveBody(BodyRef body, WorldRef world);

void setPosition(BodyRef body, const Vector& p);
void setQuaternion(BodyRef body, const Quaternion& q);
void setLinearVel(BodyRef body, const Vector& v);
void setAngularVel(BodyRef body, const Vector& v);
Vector position(BodyRef body);
Quaternion quaternion(BodyRef body);
Rotation rotation(BodyRef body);
Vector linearVel(BodyRef body);
Vector angularVel(BodyRef body);
// Refused with a warning unless massProblem answers null.
bool setMass(BodyRef body, const Mass& m);
Mass mass(BodyRef body);

void addForce(BodyRef body, const Vector& f);
void addTorque(BodyRef body, const Vector& t);
void addRelForce(BodyRef body, const Vector& f);
void addRelTorque(BodyRef body, const Vector& t);
void addForceAtPos(BodyRef body, const Vector& f, const Vector& worldPoint);
void addForceAtRelPos(BodyRef body, const Vector& f, const Vector& bodyPoint);
Vector force(BodyRef body);
Vector torque(BodyRef body);
// Replace the accumulators (to put back what a measurement added).
void setForce(BodyRef body, const Vector& f);
void setTorque(BodyRef body, const Vector& t);
Vector relPointPos(BodyRef body, const Vector& bodyPoint);
Vector posRelPoint(BodyRef body, const Vector& worldPoint);
Vector relPointVel(BodyRef body, const Vector& bodyPoint);

struct AutoDisable {
  bool on = false;
  double linearThreshold = 0;
  double angularThreshold = 0;
  int steps = 0;
  double time = 0;
};
void enableBody(BodyRef body);  // also resets its auto-disable counters
void disableBody(BodyRef body);
bool isEnabled(BodyRef body);
// Every joint attached to the body, contact joints included.
int bodyJointCount(BodyRef body);
// Destroys the body's contact joints (a teleported body's contacts hold its old place).
void destroyContactJoints(BodyRef body);
void setAutoDisable(BodyRef body, const AutoDisable& a);
AutoDisable autoDisable(BodyRef body);
void setGravityMode(BodyRef body, bool on);
bool gravityMode(BodyRef body);
void setDamping(BodyRef body, double linear, double angular);
void setFiniteRotation(BodyRef body, bool on, const Vector& axis);
void setBodyData(BodyRef body, uint32_t word);
uint32_t bodyData(BodyRef body);

// ---- Joints -------------------------------------------------------------------------
enum class JointKind : uint8_t { None, Ball, Hinge, Fixed, Contact };
// The joint parameters, in ODE's order (a parameter of the hinge or of the per-joint
// error reduction and softness of ball and fixed joints).
enum class JointParam : int {
  LoStop, HiStop, Vel, LoVel, HiVel, FMax, FudgeFactor, Bounce, Cfm, StopErp, StopCfm,
  SuspensionErp, SuspensionCfm, Erp
};
struct JointFeedback {
  Vector force1, torque1, force2, torque2;
};
JointRef createBall(WorldRef world);
JointRef createHinge(WorldRef world);
JointRef createFixed(WorldRef world);
void destroyJoint(JointRef joint);
bool alive(JointRef joint);
JointKind jointKind(JointRef joint);
WorldRef jointWorld(JointRef joint);
void attachJoint(JointRef joint, BodyRef a, BodyRef b);
BodyRef jointBody(JointRef joint, int index);
// Re-creates the joint in the other world with its whole state; its bodies must be
// there already.
bool moveJoint(JointRef joint, WorldRef world);
void setBallAnchor(JointRef joint, const Vector& p);
Vector ballAnchor(JointRef joint);
Vector ballAnchor2(JointRef joint);
void setHingeAnchor(JointRef joint, const Vector& p);
void setHingeAxis(JointRef joint, const Vector& axis);
Vector hingeAnchor(JointRef joint);
Vector hingeAxis(JointRef joint);
double hingeAngle(JointRef joint);
// Fixes the joint at the bodies' present relative pose.
void setFixed(JointRef joint);
// Ball and fixed joints take Erp and Cfm, hinges their own parameters.
void setJointParam(JointRef joint, JointParam param, double value);
double jointParam(JointRef joint, JointParam param);
void enableJoint(JointRef joint, bool on);
bool jointEnabled(JointRef joint);
void setJointFeedback(JointRef joint, bool on);
// Zero when feedback is off.
JointFeedback jointFeedback(JointRef joint);
// Whether a joint other than a contact joint joins the two bodies.
bool connectedExcludingContacts(BodyRef a, BodyRef b);

// ---- Geoms and spaces ---------------------------------------------------------------
// The engine's geom classes, the index of its 23 x 23 class-pair tables.
enum GeomClass : int {
  kSphereClass = 0, kBoxClass = 1, kCappedCylinderClass = 2, kCylinderClass = 3,
  kPlaneClass = 4, kRayClass = 5, kTransformClass = 6, kTriMeshClass = 7,
  kConvexBridgeClass = 8, kGathererClass = 9, kOtherClass = 10, kHeightfieldClass = 11,
  kPlainSpaceClass = 12, kGridSpaceClass = 13, kSweepSpaceClass = 14,
  kQuadTreeSpaceClass = 15, kAttachableSpaceClass = 17, kFirstUserClass = 19,
  kGeomClassCount = 23
};
inline bool isSpaceClass(int c) { return c >= 12 && c <= 18; }

SpaceRef createPlainSpace(SpaceRef parent);
// A hash space whose levels cover cells from cellSize up to the largest extent.
SpaceRef createGridSpace(SpaceRef parent, double cellSize, double extent);
// A space that answers the body it is attached to as its body (a grid inside).
SpaceRef createAttachableSpace(SpaceRef parent, BodyRef body);
void attachSpace(SpaceRef space, BodyRef body);
// Destroys the space and everything in it; their handles become dead.
void destroySpace(SpaceRef space);
bool alive(SpaceRef space);
int spaceGeomCount(SpaceRef space);
GeomRef spaceGeom(SpaceRef space, int index);
void spaceAdd(SpaceRef space, GeomRef geom);
void spaceRemove(SpaceRef space, GeomRef geom);

// Triangle mesh data: vertices as x, y, z triples, three indices per triangle and one
// surface number per triangle (none: all 0). The layer copies them.
MeshRef createMesh(std::span<const double> vertices, std::span<const int> indices,
                   std::span<const int> surfaces);
void destroyMesh(MeshRef mesh);  // geoms made from it keep their copy alive

GeomRef createSphere(SpaceRef space, double radius);
GeomRef createBox(SpaceRef space, double lx, double ly, double lz);
GeomRef createCappedCylinder(SpaceRef space, double radius, double length);
GeomRef createCylinder(SpaceRef space, double radius, double length);
GeomRef createPlane(SpaceRef space, double a, double b, double c, double d);
GeomRef createRay(SpaceRef space, double length);
GeomRef createTriMesh(SpaceRef space, MeshRef mesh);
// The convex shape of the collision bridge (class 8): the hull of the points, in the
// geom's frame. Fewer than four points, or points in one plane, make no hull and no
// contacts.
GeomRef createConvexBridge(SpaceRef space, std::span<const Vector> points);
// New points: the hull is made again and the geom's pair records dropped.
void setConvexPoints(GeomRef geom, std::span<const Vector> points);
// A bridge geom's hull as triangles: four floats a vertex (x, y, z, 0) and an index
// triple a triangle. Answers the triangle count, 0 without a hull.
int convexTriangles(GeomRef geom, std::vector<float>& vertices, std::vector<int>& indices);
// The bridge's pair records (kept between steps, at most 999), for tests and
// measurement: records held, and Bullet shapes the records own.
struct ConvexPairCounts {
  int pairs = 0;
  int ownedShapes = 0;
  double seconds = 0;  // spent in the collider since the records were last emptied
};
ConvexPairCounts convexPairCounts();
// Whether a record of the two geoms is held, in either order.
bool convexPairHeld(GeomRef a, GeomRef b);
// The pair key from the two geoms' slots (smaller first); tests force collisions with
// their own. Null puts the layer's back.
using ConvexPairKey = uint32_t (*)(uint32_t low, uint32_t high);
void setConvexPairKey(ConvexPairKey key);
// Empties the records (tests start from none).
void clearConvexPairs();
// A gatherer collides by handing its partner to its operation; it makes no contacts.
using GatherFn = void (*)(void* user, GeomRef gatherer, GeomRef partner);
GeomRef createGatherer(SpaceRef space, int kind, const Vector& halfExtents, GatherFn op,
                       void* user);
int gathererKind(GeomRef gatherer);
void destroyGeom(GeomRef geom);
bool alive(GeomRef geom);

// Outer class: 6 for a held geom. Looked-through class: the held geom's own.
int geomClass(GeomRef geom);
int lookedThroughClass(GeomRef geom);
double sphereRadius(GeomRef geom);
void setSphereRadius(GeomRef geom, double radius);
// Radius and length of a capped cylinder; zeros for another geom.
void setCappedCylinderParams(GeomRef geom, double radius, double length);
std::array<double, 2> cappedCylinderParams(GeomRef geom);
void setRay(GeomRef ray, const Vector& start, const Vector& direction);

// Refused for spaces. Drops a held geom's holding.
void setGeomBody(GeomRef geom, BodyRef body);
// A held geom answers its holder's body; an attachable space its body.
BodyRef geomBody(GeomRef geom);
SpaceRef geomSpace(GeomRef geom);
// World pose. Refused for a held geom: its pose is its local one.
void setGeomPose(GeomRef geom, const Pose& pose);
Pose geomPose(GeomRef geom);
Rotation geomRotation(GeomRef geom);
std::array<double, 6> geomAabb(GeomRef geom);  // min x, max x, min y, max y, min z, max z
void enableGeom(GeomRef geom, bool on);
bool geomEnabled(GeomRef geom);
void setCategoryBits(GeomRef geom, unsigned long bits);
void setCollideBits(GeomRef geom, unsigned long bits);
unsigned long categoryBits(GeomRef geom);
unsigned long collideBits(GeomRef geom);

// Held geoms (a geom inside a geom transform) are offsets on the holder's body. A
// geom held by a held geom ends on the outermost holder with the composed local pose.
// The geom goes into `space` (none: it leaves every space).
bool holdOnBody(GeomRef geom, BodyRef holder, const Pose& local, SpaceRef space);
bool holdInGeom(GeomRef geom, GeomRef holder, const Pose& local, SpaceRef space);
// Takes a held geom out of its holder; it keeps its world pose and has no body.
void releaseHeld(GeomRef geom);
bool isHeld(GeomRef geom);
Pose localPose(GeomRef geom);
// Moves a held geom within its holder only.
void setLocalPose(GeomRef geom, const Pose& local);
// Brings a held geom's world pose up to date (needed for holders without a body).
void refreshHeld(GeomRef geom);

// The geom record: one kind of payload, checked on every read.
void setGeomNode(GeomRef geom, uint32_t node);  // a body-tree node
bool geomNode(GeomRef geom, uint32_t* node);
void setMeshOwner(GeomRef trimesh, uint32_t resourceId);  // a static mesh's owner
bool meshOwner(GeomRef geom, uint32_t* resourceId);
void setGeomWord(GeomRef geom, uint32_t word);  // any other user's data word
bool geomWord(GeomRef geom, uint32_t* word);

// Triangle-mesh queries (world space).
int triangleCount(GeomRef trimesh);
std::array<Vector, 3> triangleVertices(GeomRef trimesh, int triangle);
Vector triangleVertex(GeomRef trimesh, int triangle, int k);
int triangleSurface(GeomRef trimesh, int triangle);

// ---- Collision ----------------------------------------------------------------------
// Surface mode bits (ODE's).
constexpr int kContactMu2 = 0x001, kContactFDir1 = 0x002, kContactBounce = 0x004,
              kContactSoftErp = 0x008, kContactSoftCfm = 0x010, kContactMotion1 = 0x020,
              kContactMotion2 = 0x040, kContactSlip1 = 0x100, kContactSlip2 = 0x200,
              kContactApprox1 = 0x7000;
struct Surface {
  int mode = 0;
  double mu = 0, mu2 = 0, bounce = 0, bounceVel = 0, softErp = 0, softCfm = 0;
  double motion1 = 0, motion2 = 0, slip1 = 0, slip2 = 0;
};
// Edge vertices: 0-2 the vertices of the touched edge; -1 a face contact; -2 no
// feature information; -3 merged or dropped (set by the physics world's filters).
constexpr int kFaceContact = -1, kNoFeature = -2, kMergedContact = -3;
struct ContactRecord {
  Surface surface;
  Vector position{}, normal{};
  double depth = 0;
  GeomRef geom1, geom2;
  int32_t surfaceNumber = 0;
  int32_t triangle = -1;
  int32_t edgeA = kNoFeature, edgeB = kNoFeature;
  uint8_t merged = 0;
  Vector fdir1{};
};
struct EdgeFeature {
  int a, b;
};
// The feature of a contact on a triangle (three world vertices).
EdgeFeature classifyTriangleContact(const std::array<Vector, 3>& triangle,
                                    const Vector& position, const Vector& normal);

using PairCallback = void (*)(void* user, GeomRef a, GeomRef b);
using GeomCallback = void (*)(void* user, GeomRef geom);
using PassCallback = void (*)(void* user);
// The per-geom pass over the space and its sub-spaces (each geom once; the sub-spaces
// are collided internally after it), then the pair pass. perGeomDone, when given, is
// called once between the two (a caller that times the pass reads its clock there
// rather than once a geom).
void collideSpace(SpaceRef space, void* user, PairCallback pair, GeomCallback perGeom,
                  PassCallback perGeomDone = nullptr);
// One geom or space against another (dSpaceCollide2).
void collide2(GeomRef a, GeomRef b, void* user, PairCallback pair);
// At most max contacts of two geoms, with triangle index, surface number and edge
// feature filled in. Answers the count.
int collidePair(GeomRef a, GeomRef b, int max, ContactRecord* out);

// ---- Contact joints and stepping ----------------------------------------------------
constexpr uint32_t kContactUsed = 0x040;  // used by the last world step
constexpr uint32_t kContactKept = 0x080;  // existed, not stepped (its bodies sleep)
constexpr uint32_t kRequestFirstHook = 0x100, kRequestSecondHook = 0x200,
                   kRequestThirdHook = 0x400;
// The normal force is limited to forceLimit (after the step): see stepWorld.
JointRef createContactJoint(WorldRef world, const ContactRecord& contact, BodyRef a,
                            BodyRef b, uint32_t requests,
                            double forceLimit = std::numeric_limits<double>::infinity());
const ContactRecord* contactRecord(JointRef joint);
uint32_t contactFlags(JointRef joint);
// The normal force through the joint in the last step (N); 0 unless used.
double solverValue(JointRef joint);
int contactJointCount(WorldRef world);

// One quick step of dt > 0, then the contact joints are marked used or kept, and the
// impulse beyond each joint's force limit is taken off its bodies.
bool stepWorld(WorldRef world, double dt);

struct ContactHooks {
  void (*first)(void* user, JointRef joint) = nullptr;
  void (*second)(void* user, JointRef joint) = nullptr;
  void (*third)(void* user, JointRef joint) = nullptr;
  void* user = nullptr;
};
// Every contact joint of the world: used ones call the third hook when they ask for
// it and are destroyed; kept ones call the second hook; new ones the first. Hooks may
// destroy bodies and joints.
void runContactPass(WorldRef world, const ContactHooks& hooks);

}  // namespace ode_ext
