/*
 * Lets physics tests run without a game: a host logs what the world asks and answers from maps the
 * test fills, a fixture starts and stops the singleton around that host, and a checker looks for
 * broken body trees. The maps are keyed by node address, so a test makes its nodes first and then
 * enters them; a lookup that misses reports nothing found. Start-up goes from file tables to
 * engine, world and host, and tear-down runs the other way.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "physics/physics_host.h"
#include "physics/physics_node.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/test_support.h"

namespace physics::test {

// Records what the physics world asks of the game world; answers the grounds it was
// given.
class RecordingHost final : public PhysicsHost {
public:
  // One request, in the order it came. The object is a bare address for comparing, so the log
  // doesn't keep the node alive.
  struct Call {
    std::string what;
    float dt;
    const res::ResourceNode* object;
  };
  void drivePass(float dt, const res::ResRef& world) override { calls.push_back({"drive pass", dt, world.target()}); }
  void controlObject(float dt, const res::ResRef& owner) override { calls.push_back({"control", dt, owner.target()}); }
  void driveObject(float dt, const res::ResRef& owner) override { calls.push_back({"drive", dt, owner.target()}); }
  // A miss returns false and leaves out as it was.
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    auto found = grounds.find(handle.target());
    if (found == grounds.end()) return false;
    out = found->second;
    return true;
  }
  PhysicsNode* physicsRoot(const res::ResourceNode* instance) override {
    auto found = roots.find(instance);
    return found == roots.end() ? nullptr : found->second;
  }
  bool instanceWords(const res::ResourceNode* object, InstanceWords& out) override {
    auto found = words.find(object);
    if (found == words.end()) return false;
    out = found->second;
    return true;
  }

  // The count goes up before the lookup, so questions that find no material are counted too.
  PhysicsNode* collideNode(const res::ResRef& owner) override {
    ++collideAsked;
    auto found = materials.find(owner.target());
    return found == materials.end() ? nullptr : found->second;
  }
  // The pair's fields are copied, since the sender detaches and reuses its link after delivery.
  // The record is stored before onEvent runs, so events raised inside a handler come later in the
  // list.
  void sendEvent(const res::ResRef& target, uint32_t mask, NodePairLink* pair) override {
    events.push_back({target.target(), mask, pair->nodeA.get(), pair->nodeB.get(), pair->pointA, pair->pointB,
                      pair->normal, pair->strength});
    if (onEvent) onEvent(mask, *pair);
  }

  struct Event {
    const res::ResourceNode* target;
    uint32_t mask;
    PhysicsNode *a, *b;
    Vec3 pointA, pointB, normal;
    float strength;
  };
  std::vector<Call> calls;
  std::map<const res::ResourceNode*, Ground> grounds;
  std::map<const res::ResourceNode*, PhysicsNode*> materials;
  int collideAsked = 0;
  std::vector<Event> events;
  // Runs inside every event delivery.
  std::function<void(uint32_t mask, NodePairLink& pair)> onEvent;
  std::map<const res::ResourceNode*, PhysicsNode*> roots;
  std::map<const res::ResourceNode*, InstanceWords> words;
};

// A registered ground: its world object, an ODE world without gravity and a space.
struct Ground {
  explicit Ground(res::ResourceNode* node) {
    handle.setNode(node);
    world.Reset();
    odeWorld = ode_ext::createWorld(ode_ext::WorldParams{});
    space = ode_ext::createPlainSpace({});
  }
  // Hands out the address of this object's own world, so the object has to stay in place for as
  // long as the record is used.
  PhysicsHost::Ground record() { return {&world, odeWorld, space, 0}; }
  res::ResRef handle;
  PhysicsWorld world;
  ode_ext::WorldRef odeWorld;
  ode_ext::SpaceRef space;
};

// The singleton started with a recording host, over a resource engine whose nodes
// stand for game objects.
class WorldTest : public crvn::test::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    RLInitFileTables();
    engine.init();
    PhysicsWorld::Init();
    PhysicsWorld::setHost(&host);
  }
  // The host is a member of the fixture, so the singleton gives up its pointer before anything is
  // shut down.
  void TearDown() override {
    PhysicsWorld::setHost(nullptr);
    PhysicsWorld::Shutdown();
    engine.shutdown();
    RLCloseFiles();
    TempFolderTest::TearDown();
  }
  PhysicsWorld& world() { return PhysicsWorld::instance(); }

  res::ResourceNode* addNode(uint32_t type = res::INSTANCE_GAME) {
    res::NodeInfo info;
    info.type = type;
    info.id = engine.allocId();
    res::ResourceNode* node = engine.registerNode(0, info, nullptr, nullptr, engine.root());
    node->setLoaded(1);
    return node;
  }

  res::ResourceEngine engine;
  RecordingHost host;
};

// What is wrong with the tree below top (empty when nothing): links that disagree,
// flags 0x004 and 0x008 against the merge records, held geoms off the body of their
// body-owning ancestor, more nodes of a type than the type counts.
inline std::string treeProblems(PhysicsNode* top) {
  // Findings are appended one after another, so a failed check prints them together.
  std::string out;
  std::map<const PhysicsType*, int> perType;
  auto walk = [&](auto& self, PhysicsNode* n) -> void {
    if (n->type.type) ++perType[n->type.type];
    // mergeInto sets the flag and the record together and detach clears them together.
    if (bool(n->flags & kNodeMerged) != bool(n->merge)) out += "merge flag without record; ";
    if (n->merge && !(n->parent && (n->parent->flags & kNodeCompound))) out += "merged into a non-compound; ";
    if ((n->flags & kNodeMerged) && ode_ext::alive(n->body)) out += "merged node with a body; ";
    if (ode_ext::isHeld(n->geom)) {
      PhysicsNode* owner = n->bodyOwner();
      if (!owner || ode_ext::geomBody(n->geom) != owner->anyBody()) out += "held geom off its owner's body; ";
    }
    int seenChildren = 0;
    for (PhysicsNode* c = n->firstChild; c; c = c->nextSibling) {
      if (c->parent != n) out += "child with another parent; ";
      // A sibling list that loops back on itself ends here instead of hanging the test.
      if (++seenChildren > 100000) return;
      self(self, c);
    }
  };
  walk(walk, top);
  for (const auto& [type, count] : perType) {
    // Nodes outside this tree may share the type, so a count below the type's is no error.
    if (count > type->nodeCount) out += "more nodes than the type counts; ";
  }
  return out;
}

}  // namespace physics::test
