#include "input/controller.h"

void Controller::init() {
  values_.fill(0.0f);
  forces_.fill(Force{});
  speeds_.fill(0.0f);
}

void Controller::shutdown() { init(); }

void Controller::setAxisValue(int axis, float value) {
  if (validAxis(axis)) values_[axis] = value;
}

void Controller::setAxisForce(int axis, float a, float b, int32_t c, int32_t d) {
  if (validAxis(axis)) forces_[axis] = {a, b, c, d};
}

void Controller::setAxisSpeed(int axis, float speed) {
  if (validAxis(axis)) speeds_[axis] = speed;
}
