#include "vehicles/car_type.h"

#include "game/kind_table.h"
#include "script/natives/config.h"
#include "vehicles/car_constants.h"

namespace {

// An option of the configuration, or the fallback while the class lacks it.
float configFloat(const char* name, float fallback) {
  if (!Config::boundClass() || !Config::hasField(name, "F")) return fallback;
  return Config::getFloat(name);
}

}  // namespace

car::car() = default;

car::~car() = default;

void car::readCameraOptions() {
  cameraLookAhead = configFloat("camera_look_ahead", cameraLookAhead);
  cameraGoBehind = configFloat("camera_go_behind", cameraGoBehind);
  cameraGoAbove = configFloat("camera_go_above", cameraGoAbove);
  cameraDistance = configFloat("camera_distance", 0) * 0.2f;
  cameraFov = configFloat("camera_FOV", cameraFov);
}

GameType* CreateCarType(const char* text, res::ResourceNode* owner) {
  auto* type = new car;
  type->owner.setNode(owner);
  type->readCreationText(text);
  type->readCameraOptions();
  fillCommandNames(carCommandNames(), kCarCommandNameList);
  return type;
}

void registerVehicleKinds() {
  setKindFactory("car", CreateCarType);
  setKindFactory("part", CreatePartType);
}
