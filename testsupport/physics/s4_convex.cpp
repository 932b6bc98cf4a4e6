/*
 * Builds a world with a mesh ground, a half floor and a stack of falling boxes, and steps it with
 * contacts made by hand. Both kinds of box share layout, mass and friction, so that two runs
 * differ in the collision shape alone. Each step moves the bodies, then collides the space, which
 * calls nearCallback for pairs that may touch, and then runs the contact pass. The first step
 * therefore moves the bodies before any contact has been made.
 */
#include "testsupport/physics/s4_convex.h"

#include "testsupport/physics/s1_scene.h"

namespace crvn::test {

using namespace ode_ext;

namespace {

constexpr double kSide = 0.6;

}  // namespace

S4Scene::S4Scene(bool convex) {
  clearConvexPairs();  // the same ring from the first step in every run
  world_ = createWorld(groundWorldParams(9.81));
  space_ = createGridSpace({}, 0.5, 64);
  const GeneratedMesh g = s1Ground();
  mesh_ = createMesh(g.vertices, g.indices, g.surfaces);
  createTriMesh(space_, mesh_);
  // Centred at x = 16 and 32 wide, the floor covers x from 0 to 32 and z from -32 to 32.
  setGeomPose(createBox(space_, 32, 1, 64), {{16, 0, 0}, {1, 0, 0, 0}});  // its top at 0.5
  std::vector<float> corners;
  for (int i = 0; i < 8; ++i) {
    const float h = float(kSide / 2);
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: i = 5 gives (0.3, -0.3, 0.3). The fourth
    // float pads a corner to four values.
    corners.insert(corners.end(), {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, 0});
  }
  const Mass m = boxMass(kS1Density, kSide, kSide, kSide);
  const std::vector<float> weights(8, float(m.mass / 8));
  for (const S1Body& b : s1Layout(kS4Bodies)) {
    const Vector at{b.position[0], b.position[1] + 1, b.position[2]};
    if (convex) {
      // The shape brings its own body, which is why this branch creates none and takes it from
      // body().
      shapes_.push_back(std::make_unique<ConvexShape>(world_, space_, Vec3{float(at[0]), float(at[1]), float(at[2])},
                                                      Mat34::identity(), corners.data(), 8, weights.data(), 0));
      bodies_.push_back(shapes_.back()->body());
      setMass(bodies_.back(), m);  // the solid box's inertia, as on the other side
    } else {
      BodyRef body = createBody(world_);
      setMass(body, m);
      setGeomBody(createBox(space_, kSide, kSide, kSide), body);
      setPosition(body, at);
      bodies_.push_back(body);
    }
    setQuaternion(bodies_.back(), {b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]});
  }
}

S4Scene::~S4Scene() {
  // The shapes were built on the world and the space and must go before both. The mesh goes after
  // the space, whose triangle geom refers to it.
  shapes_.clear();
  destroySpace(space_);
  destroyMesh(mesh_);
  destroyWorld(world_);
}

void S4Scene::nearCallback(void* user, GeomRef a, GeomRef b) {
  auto* s = static_cast<S4Scene*>(user);
  BodyRef ba = geomBody(a), bb = geomBody(b);
  // A static geom has no body. Pairs in which nothing is awake are skipped, so a sleeping box on
  // the ground gets no new contacts.
  if (!(ba && isEnabled(ba)) && !(bb && isEnabled(bb))) return;
  // records_ is scratch space that the next pair overwrites. It holds 25 records, which the
  // contact limit must not exceed.
  const int n = collidePair(a, b, s1ContactLimit(geomClass(a), geomClass(b)), s->records_);
  for (int i = 0; i < n; ++i) {
    ContactRecord& r = s->records_[i];
    r.surface.mode = kContactApprox1;
    r.surface.mu = kS1Friction;
    createContactJoint(s->world_, r, ba, bb, 0);
  }
  s->contacts += n;
}

void S4Scene::step() {
  stepWorld(world_, kS1Step);
  collideSpace(space_, this, nearCallback, nullptr);
  runContactPass(world_, {});
}

uint64_t S4Scene::hash() const { return hashBodies(bodies_); }

}  // namespace crvn::test
