#pragma once
// Parts built in a ground world of the test, installed into each other.
#include <gtest/gtest.h>

#include <memory>

#include "game/body_state.h"
#include "physics/physics_host.h"
#include "physics/physics_resource_nodes.h"
#include "vehicles/part_instance_test.h"

namespace vehicles::test {

// A 10 kg plate with slot 1 at x = 1 and slot 2 at z = 0.5; a 2 kg box with its slot 7
// at its centre.
inline constexpr const char* kHolder =
    "body 0 0 0 0 0 0 10 box 1 0.2 1\nbone\n"
    "slot 1 0 0 0 0 0 1\nslot 0 0 0.5 0 0 0 2\n";
inline constexpr const char* kBoxPart = "body 0 0 0 0 0 0 2 box 0.2 0.2 0.2\nbone\nslot 0 0 0 0 0 0 7\n";

inline PhysicsNode* nodeOf(const res::ResRef& instance) { return physicsNodeOf(instance); }
inline double massOf(PhysicsNode* node) { return ode_ext::mass(node->bodyOwner()->anyBody()).mass; }

// Every object lies in the one ground of the test.
class OneGround final : public NullPhysicsHost {
public:
  explicit OneGround(const Ground& ground) : ground_(ground) {}
  bool groundOf(const res::ResRef&, Ground& out) override {
    out = ground_;
    return true;
  }

private:
  Ground ground_;
};

class PartInstall : public PartTest {
protected:
  void SetUp() override {
    PartTest::SetUp();
    world_ = ode_ext::createWorld(ode_ext::groundWorldParams(9.81));
    space_ = ode_ext::createPlainSpace({});
    host_ = std::make_unique<OneGround>(PhysicsHost::Ground{&ground_, world_, space_, 0});
    PhysicsWorld::setHost(host_.get());
  }
  void TearDown() override {
    PartTest::TearDown();
    PhysicsWorld::setHost(nullptr);
    ode_ext::destroySpace(space_);
    ode_ext::destroyWorld(world_);
  }
  // A part whose body is built in the test's world, awake.
  PartInstance& live(PartInstance& p) {
    PhysicsNode* body = nodeOf(p.bodyInstance);
    body->buildShape(space_, world_);
    body->enableSubtree();
    return p;
  }
  PartInstance& livePart(part& type, const char* text = "") { return live(newPart(type, text)); }

  static part& typeOf(PartInstance& p) {
    auto* node = static_cast<GameInstanceNode*>(p.object.target());
    return *static_cast<part*>(lockedGameType(node->part(), res::LOCK_DEFAULT));
  }
  static int32_t install(PartInstance& p, int32_t own, PartInstance& target, int32_t theirs) {
    res::ResRef ref;
    ref.setNode(target.object.target());
    return typeOf(p).part_install(p, own, ref, theirs);
  }
  // The parent hangs on a recorder vehicle of the category.
  PartInstance& onVehicle(part& type, int32_t category, RecorderVehicle*& vehicle) {
    res::ResourceNode* node = newVehicle(vehicle);
    vehicle->category = category;
    PartInstance& holder = newPart(type, "", node);
    holder.vehicle.setNode(node);
    return holder;
  }

  PhysicsWorld ground_;
  ode_ext::WorldRef world_;
  ode_ext::SpaceRef space_;
  std::unique_ptr<OneGround> host_;
};

}  // namespace vehicles::test
