#include "ai/bot/bot.h"
#include "vehicles/car_ai_view.h"

bool Bot::measureCar(float grip[CarPerformanceModel::kTyreGripCount]) {
  cheat[0] = 1.0f;
  const res::ResRef* car = driven();
  float friction[CarPerformanceModel::kTyreGripCount] = {};
  if (!car || !::measureCar(*car, grip, friction, setup.tyreGrip, setup.info)) return false;
  // The first sample is taken standing, where the drive table says little.
  setup.driveForce()[0] = setup.driveForce()[1];
  return setup.mass() > 0;
}
