// Geom classes, held geoms, collision, contact features and contact joints.
#include <algorithm>
#include <string>
#include <vector>

#include "physics/ode_ext_test_support.h"

namespace ode_ext::testing {
namespace {

using crvn::test::GeneratedMesh;
using crvn::test::MessageCapture;

// ---- Classes ----------------------------------------------------------------------

void noGather(void*, GeomRef, GeomRef) {}

// Checks both class numbers for one geom of each kind. They differ only in the held rows: from
// outside a held geom answers 6, and looked through it answers the class of the geom inside, 1 for
// the box and 7 for the mesh.
TEST_F(LayerTest, ClassMapOfEveryGeomTheLayerMakes) {
  SpaceRef s = createPlainSpace({});
  BodyRef b = createBody({});
  MeshRef m = mesh(crvn::test::wall(1, 1));
  GeomRef heldBox = createBox({}, 1, 1, 1), heldMesh = createTriMesh({}, m);
  // Held geoms are made with no space of their own; the hold call is what puts them into s.
  holdOnBody(heldBox, b, {}, s);
  holdOnBody(heldMesh, b, {}, s);
  const struct {
    const char* name;
    GeomRef geom;
    int outer, inner;
  } cases[] = {
      {"sphere", createSphere(s, 1), 0, 0},
      {"box", createBox(s, 1, 1, 1), 1, 1},
      {"capped cylinder", createCappedCylinder(s, 1, 1), 2, 2},
      {"cylinder", createCylinder(s, 1, 1), 3, 3},
      {"plane", createPlane(s, 0, 1, 0, 0), 4, 4},
      {"ray", createRay(s, 1), 5, 5},
      {"held box", heldBox, 6, 1},
      {"held trimesh", heldMesh, 6, 7},
      {"trimesh", createTriMesh(s, m), 7, 7},
      {"convex bridge", createConvexBridge(s, std::vector<Vector>{{1, 1, 1}}), 8, 8},
      {"gatherer", createGatherer(s, 1, {1, 1, 1}, noGather, nullptr), 9, 9},
      {"plain space", asGeom(createPlainSpace(s)), 12, 12},
      {"grid space", asGeom(createGridSpace(s, 0.5, 64)), 13, 13},
      {"attachable space", asGeom(createAttachableSpace(s, b)), 17, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geomClass(c.geom), c.outer);
    EXPECT_EQ(lookedThroughClass(c.geom), c.inner);
    // Ties the class number to the handle: a class counts as a space exactly when asSpace turns
    // the geom into a usable space handle.
    EXPECT_EQ(isSpaceClass(c.outer), bool(asSpace(c.geom)));
  }
  // Index 13 is the attachable space, the last row counted from 0. A row added above it shifts
  // this index.
  EXPECT_EQ(geomBody(asGeom(asSpace(cases[13].geom))), b);
}

// A geom's word carries the kind of the setter that wrote it. A reader of another kind must answer
// false instead of handing out a word that means something else.
TEST_F(LayerTest, GeomRecordKindsAreNotTakenForEachOther) {
  GeomRef g = createSphere({}, 1);
  uint32_t word = 0;
  setGeomNode(g, 5);
  EXPECT_TRUE(geomNode(g, &word));
  EXPECT_EQ(word, 5u);
  EXPECT_FALSE(meshOwner(g, &word));
  EXPECT_FALSE(geomWord(g, &word));
  setMeshOwner(g, 9);  // not a mesh: refused
  // The refused call must leave the kind set earlier in place, so the node reader still answers.
  EXPECT_TRUE(geomNode(g, &word));
  GeomRef t = createTriMesh({}, mesh(crvn::test::wall(1, 1)));
  setMeshOwner(t, 0x00020003);
  EXPECT_TRUE(meshOwner(t, &word));
  EXPECT_EQ(word, 0x00020003u);
  EXPECT_FALSE(geomNode(t, &word));
}

// ---- Held geoms -------------------------------------------------------------------

TEST_F(LayerTest, HeldGeomAnswersForItsHolder) {
  WorldRef w = zeroGravityWorld();
  SpaceRef s = createPlainSpace({});
  BodyRef b = boxBody(w, {1, 2, 3});
  // The body turns about z and the local pose about x, with offsets in both, so composing the two
  // in the wrong order gives a different pose and fails the checks below.
  setQuaternion(b, axisAngle({0, 0, 1}, 0.5));
  Pose local{{0.5, 0, 0}, axisAngle({1, 0, 0}, 0.3)};
  GeomRef g = createBox({}, 0.2, 0.4, 0.6), other = createSphere({}, 0.1);
  ASSERT_TRUE(holdOnBody(g, b, local, s));
  holdOnBody(other, b, {{0, 1, 0}, {1, 0, 0, 0}}, s);
  EXPECT_TRUE(isHeld(g));
  EXPECT_EQ(geomBody(g), b);
  EXPECT_EQ(geomSpace(g), s);
  Pose bodyPose{position(b), quaternion(b)};
  Pose world = compose(bodyPose, local);
  expectSamePose(geomPose(g), world, 1e-12);
  expectSamePose(localPose(g), local, 0);
  // The box at its world pose bounds the box.
  Rotation r = toRotation(world.rotation);
  std::array<double, 6> box = geomAabb(g);
  // Half of the sizes 0.2, 0.4 and 0.6. Along world axis i a turned box reaches the sum of
  // |r[i][j]| * half[j]. The rotation is stored in rows of four, hence i * 4, and the bounds come
  // as min, max pairs per axis. Unturned, the reach would be 0.1, 0.2 and 0.3.
  const double half[3] = {0.1, 0.2, 0.3};
  for (int i = 0; i < 3; ++i) {
    double e = std::fabs(r[i * 4]) * half[0] + std::fabs(r[i * 4 + 1]) * half[1] +
               std::fabs(r[i * 4 + 2]) * half[2];
    EXPECT_NEAR(box[2 * i], world.position[i] - e, 1e-9);
    EXPECT_NEAR(box[2 * i + 1], world.position[i] + e, 1e-9);
  }
  // Its local pose moves it alone.
  Pose otherBefore = geomPose(other);
  Pose local2{{0, 0, 2}, axisAngle({0, 1, 0}, 1)};
  setLocalPose(g, local2);
  EXPECT_EQ(position(b), bodyPose.position);
  // The sphere hangs on the same body, so a tolerance of 0 shows that a change of one local pose
  // leaves the other held geoms untouched.
  expectSamePose(geomPose(other), otherBefore, 0);
  expectSamePose(geomPose(g), compose(bodyPose, local2), 1e-12);
  // Its world pose is not its own to set.
  MessageCapture capture;
  setGeomPose(g, {});
  // The capture begins just before the refused call, so the count is exactly that call's one
  // message.
  EXPECT_EQ(capture.messages.size(), 1u);
  expectSamePose(geomPose(g), compose(bodyPose, local2), 1e-12);
  EXPECT_EQ(position(b), bodyPose.position);
}

// A geom held in a bodiless geom gets its world pose composed once, at the hold. Moving the holder
// does not carry it along until refreshHeld composes the pose again.
TEST_F(LayerTest, StaticHolderIsFollowedAfterTheRefresh) {
  GeomRef rod = createCappedCylinder({}, 0.1, 2);
  Pose q{{0, 1, 0}, axisAngle({1, 0, 0}, 1.5707963267948966)};
  setGeomPose(rod, q);
  Pose local{{0, 0, 0.5}, {1, 0, 0, 0}};
  GeomRef g = createSphere({}, 0.2);
  ASSERT_TRUE(holdInGeom(g, rod, local, {}));
  EXPECT_FALSE(geomBody(g));
  expectSamePose(geomPose(g), compose(q, local), 1e-12);
  Pose q2{{3, 0, 0}, {1, 0, 0, 0}};
  setGeomPose(rod, q2);
  // Still composed from the old q, although the rod already stands at q2.
  expectSamePose(geomPose(g), compose(q, local), 1e-12);
  refreshHeld(g);
  expectSamePose(geomPose(g), compose(q2, local), 1e-12);
}

// The outer sphere is already on the body when the inner box is held in it, so the box ends up
// held by the body itself with both local poses folded into one.
TEST_F(LayerTest, GeomHeldTwiceEndsOnTheOutermostHolder) {
  BodyRef b = boxBody(zeroGravityWorld(), {1, 0, 0});
  Pose l1{{0, 1, 0}, axisAngle({0, 0, 1}, 0.4)}, l2{{0.5, 0, 0}, axisAngle({1, 0, 0}, 0.2)};
  GeomRef inner = createBox({}, 1, 1, 1), outer = createSphere({}, 1);
  holdOnBody(outer, b, l1, {});
  ASSERT_TRUE(holdInGeom(inner, outer, l2, {}));
  EXPECT_EQ(geomBody(inner), b);
  // The outer pose goes first. Here l2's offset of 0.5 along x is turned 0.4 rad about z and then
  // shifted by 1 in y, so the folded offset is about (0.46, 1.19, 0).
  expectSamePose(localPose(inner), compose(l1, l2), 1e-15);
  Pose bodyPose{position(b), quaternion(b)};
  expectSamePose(geomPose(inner), compose(compose(bodyPose, l1), l2), 1e-12);
}

// ---- Contact features -------------------------------------------------------------

struct MeshContact {
  // Kept beside the contacts because a record's triangle and edge numbers mean something only
  // together with the mesh they index.
  GeomRef mesh;
  std::vector<ContactRecord> contacts;
};

// Passes the sphere first and the mesh second, so collidePair takes the triangle from the second
// side of each contact. The limit given must match the size of the array r; with no contact the
// list comes back empty.
MeshContact sphereOn(const GeneratedMesh& m, const Vector& centre, double radius) {
  MeshContact out{createTriMesh({}, LayerTest::mesh(m)), {}};
  GeomRef s = createSphere({}, radius);
  setGeomPose(s, {centre, {1, 0, 0, 0}});
  ContactRecord r[25];
  int n = collidePair(s, out.mesh, 25, r);
  out.contacts.assign(r, r + n);
  return out;
}

// Needs edgeA and edgeB to be vertex numbers 0 to 2. The face and no-feature markers are negative,
// so callers check the sign first.
std::vector<Vector> edgeEnds(const MeshContact& c, const ContactRecord& r) {
  return {triangleVertex(c.mesh, r.triangle, r.edgeA), triangleVertex(c.mesh, r.triangle, r.edgeB)};
}

TEST_F(LayerTest, SphereOnAFaceGivesAFaceContact) {
  GeneratedMesh m = crvn::test::quadGrid(4, 4, 1, -2, -2, [](double, double) { return 0.0; }, 100);
  const int t = 9;
  // The centroid of triangle 9. All three barycentric weights are equal there, as far from every
  // edge as the test can get.
  Vector c{0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) c[i] += m.vertex(t, k)[i] / 3;
  }
  // The mesh is flat at y = 0, so a radius of 0.1 at height 0.09 overlaps it by 0.01.
  MeshContact got = sphereOn(m, {c[0], 0.09, c[2]}, 0.1);
  ASSERT_EQ(got.contacts.size(), 1u);
  const ContactRecord& r = got.contacts[0];
  EXPECT_EQ(r.triangle, t);
  // fillMeshFeature looks the surface up by triangle index, so triangle 9 of a mesh numbered from
  // 100 must give 109.
  EXPECT_EQ(r.surfaceNumber, 100 + t);
  EXPECT_EQ(r.edgeA, kFaceContact);
  EXPECT_EQ(r.edgeB, kFaceContact);
  EXPECT_GT(r.normal[1], 0.999);
}

TEST_F(LayerTest, SphereOnAConvexRidgeTouchesTheSharedEdge) {
  GeneratedMesh m = crvn::test::convexRidge(1, 0.5, 1);
  std::vector<Vector> ridge = {{0, 0.5, -1}, {0, 0.5, 1}};
  // The ridge runs along y = 0.5, and the sphere's lowest point is at 0.69 - 0.2 = 0.49, so it
  // overlaps the ridge by 0.01 and meets both sloping triangles at their common edge.
  MeshContact got = sphereOn(m, {0, 0.69, 0}, 0.2);
  ASSERT_EQ(got.contacts.size(), 2u);
  std::vector<int> triangles;
  for (const ContactRecord& r : got.contacts) {
    SCOPED_TRACE(r.triangle);
    triangles.push_back(r.triangle);
    ASSERT_GE(r.edgeA, 0);
    ASSERT_GE(r.edgeB, 0);
    std::vector<Vector> ends = edgeEnds(got, r);
    // Each triangle counts its corners from its own first vertex, so the same edge may come back
    // with its ends swapped. Positions are compared in either order instead of the numbers.
    EXPECT_TRUE(std::is_permutation(ends.begin(), ends.end(), ridge.begin()));
  }
  std::sort(triangles.begin(), triangles.end());
  EXPECT_EQ(triangles, (std::vector<int>{0, 1}));
}

TEST_F(LayerTest, SphereBeyondTheOuterEdgeTouchesThatEdge) {
  GeneratedMesh m = crvn::test::quadGrid(2, 2, 1, 0, 0, [](double, double) { return 0.0; });
  // The grid ends at x = 2. The centre is 0.05 beyond it and 0.1 above, about 0.112 from the edge
  // and so within the radius of 0.2.
  MeshContact got = sphereOn(m, {2.05, 0.1, 0.5}, 0.2);
  ASSERT_FALSE(got.contacts.empty());
  for (const ContactRecord& r : got.contacts) {
    // Checking edgeA is enough: classifyTriangleContact sets either two vertex numbers or two
    // negative markers.
    ASSERT_GE(r.edgeA, 0);
    for (const Vector& v : edgeEnds(got, r)) EXPECT_EQ(v[0], 2.0);
  }
}

TEST_F(LayerTest, ContactFeaturesOfATriangle) {
  // With these corners the scaled weights are simply w1 = z, w2 = x and w0 = 1 - x - z. The point
  // (0.6, 0, 0.6) gives w0 = -0.2, the lowest, so the edge is the one between vertices 1 and 2.
  std::array<Vector, 3> t = {Vector{0, 0, 0}, Vector{0, 0, 1}, Vector{1, 0, 0}};
  const struct {
    const char* name;
    Vector position, normal;
    int a, b;
  } cases[] = {
      {"inside, face normal", {0.25, 0, 0.25}, {0, 1, 0}, -1, -1},
      {"inside, tilted normal", {0.25, 0, 0.25}, {0.3, 1, 0}, -2, -2},
      {"on the edge opposite vertex 2", {0, 0, 0.5}, {-1, 1, 0}, 0, 1},
      {"beyond the edge opposite vertex 0", {0.6, 0, 0.6}, {0, 1, 0}, 1, 2},
      {"beyond the edge opposite vertex 1", {0.5, 0, -0.1}, {0, 1, 0}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edge test comes before the normal is looked at, so the third row names an edge despite
    // its tilted normal. For the tilted inside row cos^2 is 1 / 1.09, below the face limit, which
    // leaves no feature.
    EdgeFeature f = classifyTriangleContact(t, c.position, c.normal);
    EXPECT_EQ(f.a, c.a);
    EXPECT_EQ(f.b, c.b);
  }
}

// ---- Space collision --------------------------------------------------------------

struct Log {
  // One list for geoms and pairs alike, so that the order between the two passes can be checked.
  std::vector<std::string> events;
  std::vector<std::pair<GeomRef, std::string>> names;
  std::string name(GeomRef g) const {
    for (auto& [h, n] : names) {
      if (h == g) return n;
    }
    return "?";
  }
};

// ODE reports a sub-space as a single geom of the pair. Such a pair is taken apart by another
// collide2 with this same callback, until both sides are plain geoms; without that, contacts
// across spaces would be lost.
void logPair(void* user, GeomRef a, GeomRef b) {
  auto* log = static_cast<Log*>(user);
  if (asSpace(a) || asSpace(b)) {
    collide2(a, b, user, logPair);
    return;
  }
  log->events.push_back("pair " + log->name(a) + log->name(b));
}

void logGeom(void* user, GeomRef g) {
  auto* log = static_cast<Log*>(user);
  log->events.push_back("geom " + log->name(g));
}

TEST_F(LayerTest, PerGeomPassVisitsEveryGeomOnceBeforeAnyPair) {
  SpaceRef top = createPlainSpace({});
  SpaceRef sub = createGridSpace(top, 0.5, 16);
  Log log;
  GeomRef a = createSphere(top, 1), b = createSphere(top, 1);
  GeomRef c = createSphere(sub, 1), d = createSphere(sub, 1);
  log.names = {{a, "A"}, {b, "B"}, {c, "C"}, {d, "D"}};
  collideSpace(top, &log, logPair, logGeom);
  // The four visits must come first in the log. They are sorted because the order within the pass
  // is not part of what is tested.
  std::vector<std::string> visits(log.events.begin(), log.events.begin() + 4);
  std::sort(visits.begin(), visits.end());
  EXPECT_EQ(visits, (std::vector<std::string>{"geom A", "geom B", "geom C", "geom D"}));
  // All spheres overlap at the origin, so every pairing shows up: CD inside the sub-space, AB
  // inside the top one, and A and B each with C and D, which makes 1 + 1 + 4 = 6.
  std::vector<std::string> pairs(log.events.begin() + 4, log.events.end());
  for (const std::string& p : pairs) EXPECT_EQ(p.rfind("pair ", 0), 0u) << p;
  // Inside the sub-space, between the top's geoms, and between the top's and the sub-space's.
  EXPECT_EQ(pairs.size(), 6u);
  EXPECT_TRUE(std::count(pairs.begin(), pairs.end(), "pair CD") + std::count(pairs.begin(), pairs.end(), "pair DC"));
}

TEST_F(LayerTest, PerGeomPassEndIsToldOnceBeforeAnyPair) {
  SpaceRef top = createPlainSpace({});
  SpaceRef sub = createGridSpace(top, 0.5, 16);
  Log log;
  GeomRef a = createSphere(top, 1), b = createSphere(sub, 1);
  log.names = {{a, "A"}, {b, "B"}};
  collideSpace(top, &log, logPair, logGeom, [](void* user) { static_cast<Log*>(user)->events.push_back("done"); });
  // Two geom visits, the end of the pass, then the single pair AB. A second end call or a late
  // visit would change the count or the positions below.
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events[2], "done");
  EXPECT_EQ(log.events[3].rfind("pair ", 0), 0u) << log.events[3];
}

struct Changes {
  GeomRef move, destroy, seenDestroyed;
  BodyRef body;
  // Limits the changes to the first pair, so that the later pairs of the same collision show their
  // effect.
  bool doneOnce = false;
  bool deadAtOnce = false;
  // Counts pairs that still name the destroyed geom after its destruction.
  int pairsAfter = 0;
};

// Moves a geom, moves a body and destroys a geom while ODE is walking the space. The handle must
// die at once, while the changes to the space itself wait in the deferred list that CollisionScope
// runs when the outermost collision ends.
void changeInPair(void* user, GeomRef a, GeomRef b) {
  auto* c = static_cast<Changes*>(user);
  if (a == c->destroy || b == c->destroy) ++c->pairsAfter;
  if (c->doneOnce) return;
  c->doneOnce = true;
  setGeomPose(c->move, {{100, 0, 0}, {1, 0, 0, 0}});
  setPosition(c->body, {-100, 0, 0});
  destroyGeom(c->destroy);
  c->deadAtOnce = !alive(c->destroy);
  // Reset last, because the pair being handled may itself contain the destroyed geom and must not
  // count.
  c->pairsAfter = 0;
}

TEST_F(LayerTest, ChangesAskedDuringCollisionWaitForItsEnd) {
  SpaceRef s = createPlainSpace({});
  BodyRef body = boxBody(zeroGravityWorld(), {0, 0, 0});
  GeomRef onBody = createSphere(s, 1);
  setGeomBody(onBody, body);
  Changes c{createSphere(s, 1), createSphere(s, 1), {}, body};
  // The fourth sphere in the space. Four overlapping spheres make up to six pairs, so the walk
  // goes on after the first pair has made its changes.
  createSphere(s, 1);
  collideSpace(s, &c, changeInPair, nullptr);
  EXPECT_TRUE(c.deadAtOnce);
  EXPECT_EQ(c.pairsAfter, 0);
  EXPECT_EQ(geomPose(c.move).position, (Vector{100, 0, 0}));
  EXPECT_EQ(position(body), (Vector{-100, 0, 0}));
  // The deferred body move also carries the geom attached to the body.
  EXPECT_EQ(geomPose(onBody).position, (Vector{-100, 0, 0}));
  // Four spheres less the destroyed one: the deferred removal has really run by the time
  // collideSpace returns.
  EXPECT_EQ(spaceGeomCount(s), 3);
}

struct Gathered {
  GeomRef gatherer, partner;
  int calls = 0;
};

void gather(void* user, GeomRef self, GeomRef partner) {
  auto* g = static_cast<Gathered*>(user);
  g->gatherer = self;
  g->partner = partner;
  ++g->calls;
}

TEST_F(LayerTest, GathererReceivesItsPartnerAndMakesNoContact) {
  Gathered got;
  GeomRef g = createGatherer({}, 7, {1, 1, 1}, gather, &got);
  GeomRef m = createTriMesh({}, mesh(crvn::test::quadGrid(2, 2, 1, -1, -1, [](double, double) { return 0.0; })));
  EXPECT_EQ(gathererKind(g), 7);
  ContactRecord r[8];
  EXPECT_EQ(collidePair(g, m, 8, r), 0);
  EXPECT_EQ(collidePair(m, g, 8, r), 0);
  EXPECT_EQ(got.calls, 2);
  // These fields hold the last call, the one with the mesh passed first. The gatherer must still
  // arrive as self, whichever order the pair was given in.
  EXPECT_EQ(got.gatherer, g);
  EXPECT_EQ(got.partner, m);
  // A bridge geom without a hull makes none either.
  GeomRef bridge = createConvexBridge({}, std::vector<Vector>{{1, 1, 1}});
  EXPECT_EQ(collidePair(bridge, m, 8, r), 0);
}

TEST_F(LayerTest, SpacesCannotTakeBodiesOrPairCollide) {
  SpaceRef s = createPlainSpace({});
  BodyRef b = createBody({});
  MessageCapture capture;
  setGeomBody(asGeom(s), b);
  ContactRecord r[1];
  EXPECT_EQ(collidePair(asGeom(s), createSphere({}, 1), 1, r), 0);
  // One message for the refused body and one from collidePair, which turns spaces away before it
  // asks ODE.
  EXPECT_EQ(capture.messages.size(), 2u);
  EXPECT_FALSE(geomBody(asGeom(s)));
}

// ---- Contact joints ---------------------------------------------------------------

struct Hooks {
  int first = 0, second = 0, third = 0;
  BodyRef destroyOnFirst;
  static void onFirst(void* u, JointRef) {
    auto* h = static_cast<Hooks*>(u);
    ++h->first;
    // In tests that leave destroyOnFirst empty this call must change nothing, or the joint under
    // test would go with its body.
    destroyBody(h->destroyOnFirst);
  }
  static void onSecond(void* u, JointRef) { ++static_cast<Hooks*>(u)->second; }
  static void onThird(void* u, JointRef) { ++static_cast<Hooks*>(u)->third; }
  // The returned hooks point back at this object, so it has to outlive the pass that uses them.
  ContactHooks hooks() {
    ContactHooks c;
    c.first = onFirst;
    c.second = onSecond;
    c.third = onThird;
    c.user = this;
    return c;
  }
};

constexpr uint32_t kAllHooks = kRequestFirstHook | kRequestSecondHook | kRequestThirdHook;

// The normal points up, and a contact pushes its first body along the normal. The body on top must
// therefore be passed first to createContactJoint, or the contact would pull instead of hold.
ContactRecord floorContact(const Vector& at) {
  ContactRecord c;
  c.position = at;
  c.normal = {0, 1, 0};
  c.depth = 0.01;
  c.surface.mu = 0.5;
  return c;
}

// Follows one joint through its whole life: first hook while no step has seen it, used by the next
// step, then third hook and destruction in the pass after that.
TEST_F(LayerTest, ContactJointLivesUntilTheStepThatUsedIt) {
  WorldRef w = createWorld(groundWorldParams(9.81));
  BodyRef b = boxBody(w, {0, 0.5, 0});
  Hooks h;
  ASSERT_TRUE(stepWorld(w, 0.02));  // step N
  JointRef j = createContactJoint(w, floorContact({0, 0, 0}), b, {}, kAllHooks);
  EXPECT_EQ(jointBody(j, 0), b);
  // The joint was made after step N and has neither the used nor the kept flag, so the first hook
  // is chosen and the joint stays in the list.
  runContactPass(w, h.hooks());
  EXPECT_TRUE(alive(j));
  EXPECT_EQ(jointBody(j, 0), b);
  EXPECT_EQ(h.first, 1);
  EXPECT_EQ(h.third, 0);
  ASSERT_TRUE(stepWorld(w, 0.02));  // step N + 1 uses it
  EXPECT_EQ(contactFlags(j) & (kContactUsed | kContactKept), kContactUsed);
  // The force the solver put on the first body, projected on the contact normal.
  EXPECT_GT(solverValue(j), 0);
  EXPECT_EQ(jointBody(j, 0), b);  // still answered for the hooks
  EXPECT_GT(jointFeedback(j).force1[1], 0);
  runContactPass(w, h.hooks());
  EXPECT_FALSE(alive(j));
  EXPECT_EQ(h.third, 1);
  EXPECT_EQ(contactJointCount(w), 0);
}

// A joint whose bodies all sleep is not spent by a step. It loses its ODE joint and lies dormant,
// gets the second hook in each pass, and is made again when a body wakes.
TEST_F(LayerTest, ContactJointOfSleepingBodiesIsKept) {
  WorldRef w = createWorld(groundWorldParams(9.81));
  BodyRef b = boxBody(w, {0, 0.5, 0});
  JointRef j = createContactJoint(w, floorContact({0, 0, 0}), b, {}, kAllHooks);
  disableBody(b);
  Hooks h;
  ASSERT_TRUE(stepWorld(w, 0.02));
  EXPECT_EQ(contactFlags(j) & (kContactUsed | kContactKept), kContactKept);
  runContactPass(w, h.hooks());
  EXPECT_TRUE(alive(j));
  EXPECT_EQ(h.second, 1);
  EXPECT_EQ(h.first + h.third, 0);
  EXPECT_EQ(jointFeedback(j).force1, (Vector{0, 0, 0}));
  // Kept for several steps, then used once the body wakes.
  ASSERT_TRUE(stepWorld(w, 0.02));
  runContactPass(w, h.hooks());
  EXPECT_EQ(h.second, 2);
  // The dormant joint has no ODE joint now, yet it must still count among the body's joints.
  EXPECT_EQ(bodyJointCount(b), 1);
  enableBody(b);
  // wakeDormant rebuilds the joint before the solver runs, from the contact kept in its record, so
  // the woken body is held in this very step.
  ASSERT_TRUE(stepWorld(w, 0.02));
  EXPECT_EQ(contactFlags(j) & (kContactUsed | kContactKept), kContactUsed);
  EXPECT_GT(solverValue(j), 0);
  runContactPass(w, h.hooks());
  EXPECT_FALSE(alive(j));
  EXPECT_EQ(h.third, 1);
  EXPECT_EQ(bodyJointCount(b), 0);
}

// A sleeping stack (floor, lower box, upper box) whose two contact joints have been
// kept for some steps wakes as ODE wakes it: from an awake body through joints that
// are switched on.
TEST_F(LayerTest, KeptJointsOfASleepingStackWakeThroughJoinedBodies) {
  // Each cause gives a different way for the waking to reach the stack, or to be stopped before
  // it.
  enum class Cause { None, EnableTop, ContactWithAwakeBody, HingeToWokenBody, TopEnabledOverSwitchedOff };
  struct Case {
    Cause cause;
    uint32_t floorJoint, stackJoint;  // flags after the step
  };
  const Case cases[] = {
      {Cause::None, kContactKept, kContactKept},
      {Cause::EnableTop, kContactUsed, kContactUsed},
      {Cause::ContactWithAwakeBody, kContactUsed, kContactUsed},
      {Cause::HingeToWokenBody, kContactUsed, kContactUsed},
      {Cause::TopEnabledOverSwitchedOff, kContactKept, kContactKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cause));
    WorldRef w = createWorld(groundWorldParams(9.81));
    BodyRef lower = boxBody(w, {0, 0.5, 0}), upper = boxBody(w, {0, 1.5, 0});
    BodyRef side = boxBody(w, {3, 1.5, 0});
    JointRef hinge = createHinge(w);
    attachJoint(hinge, upper, side);
    setHingeAnchor(hinge, {1.5, 1.5, 0});
    // The hinge may pass the waking from the side box to the upper one only in the case made for
    // it; elsewhere it must not connect them.
    if (c.cause != Cause::HingeToWokenBody) enableJoint(hinge, false);
    JointRef floor = createContactJoint(w, floorContact({0, 0, 0}), lower, {}, kAllHooks);
    ContactRecord between = floorContact({0, 1, 0});
    // The upper box comes first because the normal points up towards it.
    JointRef stack = createContactJoint(w, between, upper, lower, kAllHooks);
    if (c.cause == Cause::TopEnabledOverSwitchedOff) enableJoint(stack, false);
    for (BodyRef b : {lower, upper, side}) disableBody(b);
    // The first step turns the contacts dormant. The next two show that they stay so while nothing
    // wakes, since an empty set of hooks destroys no kept joint.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(stepWorld(w, 0.02));
      runContactPass(w, {});
    }
    ASSERT_EQ(contactFlags(floor) & kContactKept, kContactKept);
    EXPECT_EQ(bodyJointCount(lower), 2);
    switch (c.cause) {
      case Cause::None: break;
      case Cause::EnableTop:
      case Cause::TopEnabledOverSwitchedOff: enableBody(upper); break;
      case Cause::ContactWithAwakeBody: {
        BodyRef falling = boxBody(w, {0, 2.5, 0});
        // This new contact is a live ODE joint from an awake body to the upper box, so mayWake
        // answers true for the upper box and both dormant contacts below it are made again.
        createContactJoint(w, floorContact({0, 2, 0}), falling, upper, 0);
        break;
      }
      case Cause::HingeToWokenBody: enableBody(side); break;
    }
    ASSERT_TRUE(stepWorld(w, 0.02));
    // With the stack joint switched off, the floor joint's set holds only the sleeping lower box.
    // The awake upper box is not joined to it, so the floor joint stays kept.
    EXPECT_EQ(contactFlags(floor) & (kContactUsed | kContactKept), c.floorJoint);
    EXPECT_EQ(contactFlags(stack) & (kContactUsed | kContactKept), c.stackJoint);
    EXPECT_EQ(isEnabled(lower), c.floorJoint == kContactUsed);
    if (c.cause == Cause::None) {
      // A kept joint goes with either of its bodies.
      destroyBody(lower);
      EXPECT_FALSE(alive(floor) || alive(stack));
      EXPECT_EQ(bodyJointCount(upper), 1);  // the hinge
      // Handles of the destroyed joints may still be listed; a step skips those that no longer
      // lead to a record.
      ASSERT_TRUE(stepWorld(w, 0.02));
    }
    destroyWorld(w);
  }
}

TEST_F(LayerTest, SwitchedOffContactJointIsKept) {
  WorldRef w = createWorld(groundWorldParams(9.81));
  BodyRef b = boxBody(w, {0, 0.5, 0});
  JointRef j = createContactJoint(w, floorContact({0, 0, 0}), b, {}, kAllHooks);
  enableJoint(j, false);
  ASSERT_TRUE(stepWorld(w, 0.02));
  // The body is awake, but stepped() also asks for an enabled joint, so the joint counts as kept.
  EXPECT_EQ(contactFlags(j) & (kContactUsed | kContactKept), kContactKept);
  EXPECT_FALSE(jointEnabled(j));
  EXPECT_LT(linearVel(b)[1], 0);  // fell: the joint held nothing
  enableJoint(j, true);
  ASSERT_TRUE(stepWorld(w, 0.02));
  EXPECT_EQ(contactFlags(j) & (kContactUsed | kContactKept), kContactUsed);
}

TEST_F(LayerTest, HookDestroyingABodyWithJointsAheadFinishesThePass) {
  WorldRef w = zeroGravityWorld();
  BodyRef a = boxBody(w, {0, 0.5, 0}), b = boxBody(w, {3, 0.5, 0});
  Hooks h;
  h.destroyOnFirst = b;
  JointRef first = createContactJoint(w, floorContact({0, 0, 0}), a, {}, kRequestFirstHook);
  std::vector<JointRef> ahead;
  // These come later in the list than the joint whose hook destroys b, so the pass meets them when
  // they are already dead.
  for (int i = 0; i < 3; ++i) ahead.push_back(createContactJoint(w, floorContact({3, 0, 0}), b, {}, kAllHooks));
  runContactPass(w, h.hooks());
  // Just one call: passJoint drops a dead handle before it chooses a hook.
  EXPECT_EQ(h.first, 1);
  EXPECT_TRUE(alive(first));
  for (JointRef j : ahead) EXPECT_FALSE(alive(j));
  EXPECT_EQ(contactJointCount(w), 1);
}

// The joints a step used are spent: hooks that reuse their records and destroy or
// move their bodies never reach them, and a spent joint of a moved body goes with the
// body's other contact joints.
TEST_F(LayerTest, HooksMayDestroyAndMoveBodiesOfJointsThePassDestroyed) {
  struct Scene {
    WorldRef w, other;
    BodyRef a, b;
    JointRef made;
    int thirds = 0;
  } s{zeroGravityWorld(), zeroGravityWorld(), {}, {}, {}};
  s.a = boxBody(s.w, {0, 0.5, 0});
  s.b = boxBody(s.w, {3, 0.5, 0});
  // Asks for no hook, so the pass destroys it silently before it reaches jb. Its record is then
  // free for the joint made inside jb's hook.
  JointRef ja = createContactJoint(s.w, floorContact({0, 0, 0}), s.a, {}, 0);
  JointRef jb = createContactJoint(s.w, floorContact({3, 0, 0}), s.b, {}, kRequestThirdHook);
  JointRef jc = createContactJoint(s.w, floorContact({3, 0, 0}), s.b, {}, kRequestThirdHook);
  ASSERT_TRUE(stepWorld(s.w, 0.02));
  ContactHooks hooks;
  hooks.user = &s;
  hooks.third = [](void* u, JointRef) {
    auto* s = static_cast<Scene*>(u);
    ++s->thirds;
    s->made = createContactJoint(s->w, floorContact({3, 0, 0}), s->b, {}, 0);
    destroyBody(s->a);
    moveBody(s->b, s->other);
  };
  runContactPass(s.w, hooks);
  // Moving b to the other world takes its contact joints with it, jc included, so jc's own third
  // hook is never called.
  EXPECT_EQ(s.thirds, 1);
  EXPECT_FALSE(alive(ja) || alive(jb) || alive(jc) || alive(s.made) || alive(s.a));
  EXPECT_EQ(bodyWorld(s.b), s.other);
  EXPECT_EQ(contactJointCount(s.w), 0);
  EXPECT_TRUE(stepWorld(s.w, 0.02));
  EXPECT_TRUE(stepWorld(s.other, 0.02));
}

// A unit box resting on a static box, its contacts limited to `share` x m g together.
double sinkOver50Steps(double share, double* speed) {
  WorldRef w = createWorld(groundWorldParams(9.81));
  GeomRef ground = createBox({}, 10, 1, 10);
  // The ground box is 1 high and centred at -0.5, so its top is at y = 0. The unit box starts at
  // 0.499 and thus overlaps it by 0.001.
  setGeomPose(ground, {{0, -0.5, 0}, {1, 0, 0, 0}});
  BodyRef b = LayerTest::boxBody(w, {0, 0.499, 0});
  GeomRef box = createBox({}, 1, 1, 1);
  setGeomBody(box, b);
  double limit = share * mass(b).mass * 9.81;
  // Contacts made at the end of a round act in the next step, so the first step runs without any.
  // The pass clears the spent joints before new ones are made.
  for (int i = 0; i < 50; ++i) {
    stepWorld(w, 0.02);
    runContactPass(w, {});
    ContactRecord r[4];
    int n = collidePair(box, ground, 4, r);
    for (int k = 0; k < n; ++k) {
      r[k].surface.mu = 1;
      // The limit is shared evenly: with four contacts and a share of 0.5, each may carry an
      // eighth of the weight. With no contact the loop does not run, so nothing is divided by
      // zero.
      createContactJoint(w, r[k], b, {}, 0, limit / n);
    }
  }
  Vector v = linearVel(b);
  *speed = std::hypot(v[0], v[1], v[2]);
  return 0.499 - position(b)[1];
}

TEST_F(LayerTest, ForceLimitLetsABoxSinkOnlyBelowItsWeight) {
  double speed = 0;
  // Half the weight unsupported means about 4.9 m/s^2 downwards, which covers 0.1 m in roughly 0.2
  // s, or ten of the 50 steps.
  EXPECT_GT(sinkOver50Steps(0.5, &speed), 0.1);
  double sunk = sinkOver50Steps(2, &speed);
  EXPECT_LT(std::fabs(sunk), 0.01);
  // Speed is overwritten by each run, so this is the resting speed of the second one, whose limit
  // of twice the weight is enough to hold the box.
  EXPECT_LT(speed, 1e-3);
}

}  // namespace
}  // namespace ode_ext::testing
