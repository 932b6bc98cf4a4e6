#pragma once
// The outside program of the physics benchmarks: ODE itself, set up as an ODE user
// would with the physics layer's world parameters.
#include <ode/ode.h>

#include "physics/ode_ext.h"

inline dWorldID createPlainWorld(const ode_ext::WorldParams& p, int autoDisable) {
  dWorldID world = dWorldCreate();
  dWorldSetGravity(world, p.gravity[0], p.gravity[1], p.gravity[2]);
  dWorldSetERP(world, p.erp);
  dWorldSetCFM(world, p.cfm);
  dWorldSetQuickStepNumIterations(world, p.iterations);
  dWorldSetQuickStepW(world, p.overRelaxation);
  dWorldSetAutoDisableFlag(world, autoDisable);
  dWorldSetAutoDisableLinearThreshold(world, p.linearThreshold);
  dWorldSetAutoDisableAngularThreshold(world, p.angularThreshold);
  dWorldSetAutoDisableSteps(world, p.autoDisableSteps);
  dWorldSetAutoDisableTime(world, p.autoDisableTime);
  dWorldSetContactMaxCorrectingVel(world, p.maxCorrectingVel);
  dWorldSetContactSurfaceLayer(world, p.surfaceLayer);
  return world;
}
