#pragma once
// Constants that several of the vehicle sources share; only sources include it.
#include <cstdint>

constexpr float kPi = 3.1415927f, kTwoPi = 6.2831855f;

// The steering change that wakes a resting car.
constexpr float kWakeSteer = 0.01f;

// The least dent depth and radius that deform a mesh, and the lattice shift of the
// deformation.
constexpr float kDentThreshold = 0.01f, kRadiusThreshold = 0.1f;
constexpr int32_t kLatticeShift = 1;

// The squared move of a position (and summed squared change of a rotation) below which
// a node counts as where it was.
constexpr float kMovedSq = 1e-8f;

// The kind of a timer event.
constexpr uint32_t kTimerEvent = 0x80;
// The getInfo kind of the number of free slots.
constexpr int32_t kInfoFreeSlots = 39;
