#pragma once
#include <cstdint>

class car;
struct CarInstance;

// The driver assists on the pedals and the wheels' brake values; the control step calls
// them by the status bits in this order: the automatic clutch before the shift timing,
// then anti-lock brakes or the brake distribution, traction control, stability control.
void autoClutch(const car& type, CarInstance& instance, float dt);
void brakeDistribution(CarInstance& instance);
void antiLockBrakes(CarInstance& instance);
void tractionControl(CarInstance& instance);
void stabilityControl(CarInstance& instance);

