#include "vehicles/chassis_info_block.h"

#include "ai/car_performance_model.h"
#include "script/natives/bindings.h"
#include "vehicles/car_performance.h"
#include "vehicles/car_type.h"
#include "vehicles/chassis_natives.h"
#include "vehicles/vehicle_instances.h"

namespace {

using script::CallInfo;
using script::Ref;

constexpr float kSpeedLimitInput = 97.22222f;  // 350 km/h

// The block index behind each element (elements 10 and 11 are scaled by a radius).
constexpr int32_t kElementSource[kChassisInfoElements] = {0, 7, 18, 20, 16, 3, 4, 9, 10, 14,
                                                          11, 12, 23, 19, 21, 24, 25, 26, 27};

}  // namespace

void chassisInfoElements(const float* block, float frontRadius, float rearRadius, float* elements) {
  for (int32_t i = 0; i < kChassisInfoElements; ++i) elements[i] = block[kElementSource[i]];
  elements[10] *= frontRadius;
  elements[11] *= rearRadius;
}

uint32_t getInfoBlock(CallInfo* call) {
  Ref self = 0;
  call->getArgs(&self);
  CarInstance* c = receiverCar(call, self);
  car* type = c ? carTypeOf(*c) : nullptr;
  if (!type) return 0;
  float block[CarPerformanceModel::kInfoCount] = {};
  block[CarPerformanceModel::kTopSpeed] = kSpeedLimitInput;
  estimateCarPerformance(*type, *c, block);
  float elements[kChassisInfoElements];
  // A car with fewer than four wheels has no estimate and no radii to scale by.
  const bool axles = c->wheelCount >= 4;
  chassisInfoElements(block, axles ? c->wheels[0].radius : 0, axles ? c->wheels[2].radius : 0, elements);
  return script::newFloatArray(*call->machine, elements);
}
