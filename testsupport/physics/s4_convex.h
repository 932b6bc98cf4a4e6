#pragma once
// Scene S4: 200 boxes dropped on the S1 mesh and on a static box floor over half of
// it, through the physics layer, either as convex shapes of the collision bridge (eight
// corner points each) or as ODE boxes.
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/convex_shape.h"
#include "physics/ode_ext.h"

namespace crvn::test {

constexpr int kS4Bodies = 200;
constexpr int kS4Steps = 300;

class S4Scene {
public:
  explicit S4Scene(bool convex);
  ~S4Scene();
  S4Scene(const S4Scene&) = delete;
  S4Scene& operator=(const S4Scene&) = delete;

  void step();
  // Every body's position, quaternion and velocities, bit for bit.
  uint64_t hash() const;
  long contacts = 0;  // made, over all steps

private:
  static void nearCallback(void* user, ode_ext::GeomRef a, ode_ext::GeomRef b);

  ode_ext::WorldRef world_;
  ode_ext::SpaceRef space_;
  ode_ext::MeshRef mesh_;
  std::vector<std::unique_ptr<ConvexShape>> shapes_;
  std::vector<ode_ext::BodyRef> bodies_;
  ode_ext::ContactRecord records_[25];
};

}  // namespace crvn::test
