#pragma once
// Scene S1 as the game runs it: the S1 bodies as body-tree nodes made with CreateNode
// on one registered ground, stepped by PhysicsWorld::Step.
#include <vector>

#include "testsupport/physics/ground_scene.h"
#include "testsupport/physics/s1_scene.h"

namespace crvn::test {

class S1WorldScene : public GroundScene {
public:
  S1WorldScene(const std::vector<S1Body>& layout, bool autoDisable);
  void step();
};

}  // namespace crvn::test
