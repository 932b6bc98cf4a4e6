/*
 * Generates a repeatable pile of bodies and runs it straight on the physics layer. The layout
 * comes from a private generator, the scene turns each entry into a body with one geom, and each
 * step feeds the colliding pairs through nearCallback into contact joints. The hash reduces the
 * final state to one number, so two runs can be checked for bit equality.
 */
#include "testsupport/physics/s1_scene.h"

#include <cmath>
#include <cstring>

namespace crvn::test {

using namespace ode_ext;

namespace {

// A fixed linear congruential generator: the same layout on every library.
class Lcg {
public:
  double next() {  // [0, 1)
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2^-53, so the
    // largest result is still below 1.
    return double(s_ >> 11) * (1.0 / 9007199254740992.0);
  }
  double range(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
  uint64_t s_ = 0x5eed;
};

}  // namespace

std::vector<S1Body> s1Layout(int count) {
  // One stream serves all bodies, so an added, removed or moved draw changes everything after it.
  // The count only ends the loop: a shorter layout is the start of a longer one.
  Lcg r;
  std::vector<S1Body> out;
  constexpr int kPerRow = 20;
  constexpr double kSpacing = 2.0;
  for (int i = 0; i < count; ++i) {
    S1Body b{};
    b.kind = static_cast<S1Kind>(i % 3);
    switch (b.kind) {
      case S1Kind::Sphere: b.size[0] = r.range(0.2, 0.5); break;
      case S1Kind::Box:
        for (double& s : b.size) s = r.range(0.3, 0.9);
        break;
      case S1Kind::Capsule:
        b.size[0] = r.range(0.15, 0.3);
        b.size[1] = r.range(0.3, 0.8);
        break;
    }
    // Body 425 is in layer 1, cell 25, so column 5 and row 1: x is about -9, z about -17, each
    // shifted by up to 0.3, and y is 3.6.
    int layer = i / (kPerRow * kPerRow), cell = i % (kPerRow * kPerRow);
    b.position[0] = (cell % kPerRow - kPerRow / 2 + 0.5) * kSpacing + r.range(-0.3, 0.3);
    b.position[2] = (cell / kPerRow - kPerRow / 2 + 0.5) * kSpacing + r.range(-0.3, 0.3);
    // The farthest reach from a centre is a 0.9 box's half diagonal, about 0.78. So the lowest
    // layer starts clear of the ground, whose peaks are at most 0.4, and layers 1.6 apart do not
    // touch.
    b.position[1] = 2.0 + layer * 1.6;
    double q[4], n = 0;
    for (double& c : q) {
      c = r.range(-1, 1);
      n += c * c;
    }
    n = std::sqrt(n);
    for (int k = 0; k < 4; ++k) b.rotation[k] = q[k] / n;
    out.push_back(b);
  }
  return out;
}

GeneratedMesh s1Ground() {
  return quadGrid(64, 64, 1.0, -32, -32,
                  [](double x, double z) { return 0.4 * std::sin(x * 0.3) * std::cos(z * 0.25); });
}

int s1ContactLimit(int a, int b) {
  // Tested first, so a mesh gets 25 against any class. That is also the length of records_, which
  // must grow with any higher limit here.
  if (a == kTriMeshClass || b == kTriMeshClass) return 25;
  if (a == kBoxClass && b == kBoxClass) return 4;
  if (a == kSphereClass && b == kSphereClass) return 1;
  return 8;
}

void Fnv1a::add(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Takes the low byte first by shifting, not by reading memory. Since the bits are hashed and not
  // the value, 0.0 and -0.0 give different results.
  for (int i = 0; i < 8; ++i) {
    h_ ^= (bits >> (8 * i)) & 0xff;
    h_ *= 0x100000001b3ull;
  }
}

S1LayerScene::S1LayerScene(const std::vector<S1Body>& layout, bool autoDisable) {
  WorldParams p = groundWorldParams(9.81);
  p.autoDisable = autoDisable;
  world_ = createWorld(p);
  space_ = createGridSpace({}, 0.5, 64);
  GeneratedMesh g = s1Ground();
  mesh_ = createMesh(g.vertices, g.indices, g.surfaces);
  // The returned geom is not kept: it stays in the space and has no body, which is how
  // nearCallback meets the ground.
  createTriMesh(space_, mesh_);
  for (const S1Body& b : layout) {
    BodyRef body = createBody(world_);
    GeomRef geom;
    Mass m;
    switch (b.kind) {
      case S1Kind::Sphere:
        geom = createSphere(space_, b.size[0]);
        m = sphereMass(kS1Density, b.size[0]);
        break;
      case S1Kind::Box:
        geom = createBox(space_, b.size[0], b.size[1], b.size[2]);
        m = boxMass(kS1Density, b.size[0], b.size[1], b.size[2]);
        break;
      case S1Kind::Capsule:
        geom = createCappedCylinder(space_, b.size[0], b.size[1]);
        // 3 is ODE's number for the z axis, along which its capsules lie.
        m = capsuleMass(kS1Density, 3, b.size[0], b.size[1]);
        break;
    }
    setMass(body, m);
    setGeomBody(geom, body);
    setPosition(body, {b.position[0], b.position[1], b.position[2]});
    setQuaternion(body, {b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]});
    bodies_.push_back(body);
    geoms_.push_back(geom);
  }
}

// The space goes before the mesh because the ground's geom in it refers to that mesh.
S1LayerScene::~S1LayerScene() {
  destroySpace(space_);
  destroyMesh(mesh_);
  destroyWorld(world_);
}

void S1LayerScene::nearCallback(void* user, GeomRef a, GeomRef b) {
  auto* s = static_cast<S1LayerScene*>(user);
  BodyRef ba = geomBody(a), bb = geomBody(b);
  // A pair needs at least one awake body; two sleepers, or a sleeper on the ground, make no
  // contacts.
  if (!(ba && isEnabled(ba)) && !(bb && isEnabled(bb))) return;
  // Puts a geom with a body first, so only bb can be null from here on. Geoms and bodies swap
  // together to keep the contact's sides matched to the joint's.
  if (!ba) {
    std::swap(a, b);
    std::swap(ba, bb);
  }
  if (bb && connectedExcludingContacts(ba, bb)) return;
  int n = collidePair(a, b, s1ContactLimit(geomClass(a), geomClass(b)), s->records_.data());
  for (int i = 0; i < n; ++i) {
    ContactRecord& r = s->records_[i];
    r.surface.mode = kContactApprox1;
    r.surface.mu = kS1Friction;
    createContactJoint(s->world_, r, ba, bb, kRequestSecondHook | kRequestThirdHook);
  }
  s->contacts += n;
}

void S1LayerScene::perGeom(void* user, GeomRef) { ++static_cast<S1LayerScene*>(user)->visited_; }

void S1LayerScene::usedHook(void* user, JointRef) { ++static_cast<S1LayerScene*>(user)->jointsUsed; }

void S1LayerScene::step() {
  // The first call steps before any contact has been made; the collision then sees the positions
  // this step has just left.
  stepWorld(world_, kS1Step);
  collideSpace(space_, this, nearCallback, perGeom);
  ContactHooks hooks;
  hooks.third = usedHook;
  hooks.user = this;
  runContactPass(world_, hooks);
}

// The order of the list counts: the same bodies in another order give another value.
uint64_t hashBodies(const std::vector<BodyRef>& bodies) {
  Fnv1a h;
  for (BodyRef b : bodies) {
    for (double v : position(b)) h.add(v);
    for (double v : quaternion(b)) h.add(v);
    for (double v : linearVel(b)) h.add(v);
    for (double v : angularVel(b)) h.add(v);
  }
  return h.value();
}

uint64_t S1LayerScene::hash() const { return hashBodies(bodies_); }

}  // namespace crvn::test
