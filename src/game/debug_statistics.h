#pragma once
#include <array>
#include <cstdint>

// The figures of other subsystems (physics, device, resources, AI drivers, memory)
// that the player's debugging pages show. This body answers what the systems built so
// far keep (the physics world's stage times) and zeros for the rest; a subsystem that
// keeps more installs its own.
class DebugStatistics {
public:
  template <int N>
  using Counters = std::array<int32_t, N>;
  static constexpr int kCollisionCounts = 10;

  // Milliseconds of the last physics step: the whole, the drive pass, the ODE step,
  // the per-geom pass, the pair collision, the contacts, the moved objects and the
  // joint pass; and the pairs collided.
  struct PhysicsTiming {
    std::array<float, 8> milliseconds{};
    int32_t pairs = 0;
  };
  // The collision counters summed since they were last taken, and the collision
  // passes that added to them.
  struct CollisionCounts {
    int32_t passes = 0;
    Counters<kCollisionCounts> counts{};
  };

  virtual ~DebugStatistics() = default;
  virtual PhysicsTiming physicsTiming();
  virtual Counters<2> textures() { return {}; }
  virtual Counters<2> textureTargets() { return {}; }
  virtual Counters<3> vertexBuffers() { return {}; }
  virtual Counters<5> resources() { return {}; }
  virtual int32_t instantLoads() { return 0; }
  // The AI drivers' three counters, which start again from 0.
  virtual Counters<3> takeBotCounters() { return {}; }
  virtual Counters<6> memory() { return {}; }
  // The collision counters, which start again from 0.
  virtual CollisionCounts takeCollisionCounts() { return {}; }
  // The physics world's collision-pass counter back to 0.
  virtual void clearCollisionPasses() {}

  // Null puts this body back.
  static void install(DebugStatistics* statistics);
  static DebugStatistics& current();
};
