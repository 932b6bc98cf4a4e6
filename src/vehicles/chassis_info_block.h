#pragma once
#include <cstdint>

namespace script {
struct CallInfo;
}

constexpr int32_t kChassisInfoElements = 19;

// The script's view of a filled information block: 19 of its values, the two rear
// brake forces times their wheel radius (brake torques).
void chassisInfoElements(const float* block, float frontRadius, float rearRadius, float* elements);
// java.game.parts.Chassis.getInfoBlock()[F.
uint32_t getInfoBlock(script::CallInfo* call);
