#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "physics/physics_host.h"
#include "physics/physics_world.h"
#include "platform/file.h"
#include "resources/resource_engine.h"
#include "testsupport/test_support.h"

namespace physics::test {

// Records what the physics world asks of the game world; answers the grounds it was
// given.
class RecordingHost final : public PhysicsHost {
public:
  struct Call {
    std::string what;
    float dt;
    const res::ResourceNode* object;
  };
  void drivePass(float dt, const res::ResRef& world) override { calls.push_back({"drive pass", dt, world.target()}); }
  void controlObject(float dt, const res::ResRef& owner) override { calls.push_back({"control", dt, owner.target()}); }
  void driveObject(float dt, const res::ResRef& owner) override { calls.push_back({"drive", dt, owner.target()}); }
  bool groundOf(const res::ResRef& handle, Ground& out) override {
    auto found = grounds.find(handle.target());
    if (found == grounds.end()) return false;
    out = found->second;
    return true;
  }

  std::vector<Call> calls;
  std::map<const res::ResourceNode*, Ground> grounds;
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

}  // namespace physics::test
