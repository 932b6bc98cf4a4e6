/*
 * Sets up a small ground scene for contact tests: a registered PhysicsWorld, its ODE world and a
 * plain collision space. SetUp registers the ground before a test adds shapes or meshes, and step
 * then advances the whole world. The fixture keeps the nodes and meshes it made, and TearDown
 * destroys them in dependency order. The contact cache is shared by the process, so its filter
 * switch is set at both ends of a test.
 */
#pragma once
#include <vector>

#include "physics/contact_cache.h"
#include "physics/physics_test_support.h"
#include "testsupport/physics/meshes.h"

namespace physics::test {

// A registered ground with gravity whose step collides its space.
class ContactTest : public WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    groundNode = addNode();
    handle.setNode(groundNode);
    ground.Reset();
    odeWorld = ode_ext::createWorld(ode_ext::groundWorldParams(9.81));
    space = ode_ext::createPlainSpace({});
    host.grounds[groundNode] = {&ground, odeWorld, space, 0};
    world().AddWorld(handle);
    ContactCache::instance().filtersOn = true;
  }
  void TearDown() override {
    for (PhysicsNode* n : nodes) ground.DestroyNode(n);
    ground.clear();
    ode_ext::destroySpace(space);
    ode_ext::destroyWorld(odeWorld);
    for (ode_ext::MeshRef m : meshes) ode_ext::destroyMesh(m);
    ContactCache::instance().filtersOn = true;
    WorldTest::TearDown();
  }

  // A node with its geom in the ground's space; mass 0 gives a static one.
  PhysicsNode* addShape(float mass, int32_t kind, float size, const Vec3& at, uint32_t typeFlags = 0) {
    // A sphere reads just the x size, as its radius; a box takes three full edge lengths.
    return addShape(mass, kind, Vec3{size, size, size}, at, typeFlags);
  }
  PhysicsNode* addShape(float mass, int32_t kind, const Vec3& size, const Vec3& at, uint32_t typeFlags = 0) {
    using namespace ode_ext;
    PhysicsType* type = ground.CreateType(mass, kind, size.x, size.y, size.z, nullptr);
    type->flags |= typeFlags;
    PhysicsNode* n = PhysicsNode::createLoose(ground, type, at, nullptr);
    n->geom = kind == kShapeSphere ? createSphere(space, size.x) : createBox(space, size.x, size.y, size.z);
    setGeomNode(n->geom, n->id);
    if (mass > 0) {
      n->body = createBody(odeWorld);
      // Density 1 gives the inertia its shape, and adjustMass then scales it to the wanted mass.
      Mass m = kind == kShapeSphere ? sphereMass(1, size.x) : boxMass(1, size.x, size.y, size.z);
      adjustMass(m, mass);
      setMass(n->body, m);
      // The body is placed before the geom joins it, because a geom with a body takes the body's
      // pose.
      setPosition(n->body, {at.x, at.y, at.z});
      setGeomBody(n->geom, n->body);
    } else {
      setGeomPose(n->geom, {{at.x, at.y, at.z}, {1, 0, 0, 0}});
    }
    nodes.push_back(n);
    return n;
  }
  // A static mesh geom in the ground's space, owned by nothing.
  ode_ext::GeomRef addMesh(const crvn::test::GeneratedMesh& m) {
    meshes.push_back(ode_ext::createMesh(m.vertices, m.indices, m.surfaces));
    // The mesh is kept in the list because TearDown destroys it after the space holding its geom.
    return ode_ext::createTriMesh(space, meshes.back());
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) world().Step(0.02f);
  }

  res::ResourceNode* groundNode = nullptr;
  res::ResRef handle;
  PhysicsWorld ground;
  ode_ext::WorldRef odeWorld;
  ode_ext::SpaceRef space;
  std::vector<PhysicsNode*> nodes;
  std::vector<ode_ext::MeshRef> meshes;
};

}  // namespace physics::test
