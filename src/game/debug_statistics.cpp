/*
 * Converts the physics world's stage times from seconds to milliseconds and keeps a pointer to the
 * statistics object in use, with a built-in one as the default.
 */
#include "game/debug_statistics.h"

#include "physics/physics_world.h"

namespace {

DebugStatistics gBuiltIn;
DebugStatistics* gCurrent = &gBuiltIn;

float ms(double seconds) { return float(seconds * 1000.0); }

}  // namespace

DebugStatistics::PhysicsTiming DebugStatistics::physicsTiming() {
  const StageProfile& p = PhysicsWorld::instance().profile;
  // The links and touches stages count only here, so the other seven times can add up to less than
  // the whole.
  const double whole = p.links + p.drive + p.odeStep + p.perGeom + p.pairs + p.contacts + p.moved + p.touches + p.jointPass;
  PhysicsTiming t;
  t.milliseconds = {ms(whole), ms(p.drive), ms(p.odeStep), ms(p.perGeom), ms(p.pairs), ms(p.contacts), ms(p.moved), ms(p.jointPass)};
  t.pairs = int32_t(p.pairCount);
  return t;
}

// Only the pointer is kept, so the object must outlive its use.
void DebugStatistics::install(DebugStatistics* statistics) { gCurrent = statistics ? statistics : &gBuiltIn; }

DebugStatistics& DebugStatistics::current() { return *gCurrent; }
