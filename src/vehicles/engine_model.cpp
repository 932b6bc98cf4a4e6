/*
 * Simulates one cylinder of a four-stroke engine in small time steps and condenses the result into
 * tables of torque and power over engine speed. For each speed, sweep() prepares the conditions,
 * sets the time step, resets the cylinder and runs whole cycles until the mean pressure settles.
 * Within a cycle each step moves the piston, burns, exchanges gas through both ports, loses heat
 * to the wall and sums up the work. The tables can also be filled directly through setTorques(),
 * and lookup() interpolates in them.
 */
#include "vehicles/engine_model.h"

#include <algorithm>
#include <cmath>

#include "game/checked_handles.h"
#include "platform/messages.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_constants.h"

namespace {

// Two crank turns, 4 pi: a four-stroke cycle.
constexpr float kCycleAngle = 12.566371f;
constexpr float kWattsToHp = 0.001341f;
constexpr float kStandardPressure = 101325;

// A function-local static exists before the first model enters itself, whatever the order in which
// static objects are built, and outlives models that are static themselves.
CheckedHandles<EngineModel>& liveModels() {
  static CheckedHandles<EngineModel> models;
  return models;
}

// Whether t lies in [open, close) of a window that wraps around the cycle end when
// open >= close.
bool inWindow(float t, float open, float close) {
  // With a window from 0.9 to 0.1, both 0.95 and 0.05 are inside and 0.5 is not. Equal ends mean
  // open all the time.
  return open < close ? t >= open && t < close : t >= open || t < close;
}

}  // namespace

EngineModel::EngineModel() : handle_(liveModels().enter(this)) { setDefaults(); }

// Without this the registry would keep a pointer to a destroyed model.
EngineModel::~EngineModel() { liveModels().remove(handle_); }

EngineModel* EngineModel::find(uint32_t handle) { return liveModels().find(handle); }

// Old contents are dropped, not copied; new entries start at 0. A size of 0 or less leaves both
// arrays null.
void EngineModel::Table::resize(int32_t entries) {
  count = entries;
  torque = entries > 0 ? std::make_unique<float[]>(entries) : nullptr;
  hp = entries > 0 ? std::make_unique<float[]>(entries) : nullptr;
}

// Besides the description this clears the running results. The peaks must return to 0 because
// sweep() only raises them, and the consumption figures because prepareSpeed() throttles by those
// of the cycle run before.
void EngineModel::setDefaults() {
  crankRadius = 0.053175f;
  boreRadius = 0.049f;
  rodLength = 0.15f;
  clearance = 0.0001f;
  cylinders = 4;
  burnTime = 0.003f;
  burnShortening = 0.00005f;
  referenceDensity = 1.2929f;
  heatCapacity = 712;
  ambientPressure = 101325;
  backPressure = 111457.5f;
  intakeTemperature = 293.15f;
  exhaustTemperature = 293.15f;
  fuelEnergy = 1000000;
  exhaustFuelEnergy = 0;
  intakeMin = exhaustMin = 0.005f;
  intakeMax = exhaustMax = 0.8f;
  wallTimeConstant = 95;
  wallTemperature = 353.15f;
  rpmLimit = 0;
  intakeStart = 0.001f;
  intakeDuration = 0.25f - 0.001f;
  exhaustStart = 0.75f;
  exhaustDuration = 0.99f - 0.75f;
  sparkMin = 0.48f;
  sparkInc = -0.05f;
  sparkRpm0 = 2000;
  sparkRpm1 = 5000;
  turboMul = 20;
  turboOpt = 85000;
  turboRange = 30000;
  turboFurther = 0;
  turboMax = 0;
  turboWaste = 3;
  mixtureRatio = 14;
  maxFuelConsumption = 100;
  maxAirConsumption = 100;
  maxRPM = 0;
  computeGeometry();
  computeDensities();
  // Needs computeGeometry() to have run, since that sets derivedMaxRPM.
  maxRPM = derivedMaxRPM;
  for (Table& table : tables) {
    table.step = 0;
    table.resize(0);
  }
  building = 0;
  peakIndicatedPower = rpmPeakIndicated = 0;
  peakBrakePower = maxHP = rpmMaxHP = 0;
  peakMep = rpmMaxTorque = maxTorque = 0;
  maxPowerWatts[0] = maxPowerWatts[1] = 0;
  rpmMaxPower[0] = rpmMaxPower[1] = rpmMaxPower[2] = 0;
  mep = torque = indicatedPower = frictionPower = brakePower = hpFigure = 0;
  fuelPerSecond = airPerSecond = volumetricEfficiency = specificConsumption = heatPerSecond = 0;
  cylinder = {};
  rpm = period = dt = 0;
}

// With the defaults, each piston sweeps 0.000802 cubic metres above a clearance of 0.0001, so the
// compression is about 9.02 and the displacement of four cylinders 0.0032. The clearance must not
// be 0, as the compression divides by it.
void EngineModel::computeGeometry() {
  bore = 2 * boreRadius;
  stroke = 2 * crankRadius;
  pistonArea = kPi * boreRadius * boreRadius;
  totalVolume = clearance + pistonArea * stroke;
  compression = totalVolume / clearance;
  displacement = pistonArea * stroke * cylinders;
  pistonSpeedLimit = 45;
  // The speed at which the crank pin moves at the limit: 45 / 0.053175 = 846 rad/s by default.
  derivedMaxRPM = pistonSpeedLimit / crankRadius * kRadPerSecToRpm;
}

void EngineModel::computeDensities() {
  airShare = mixtureRatio / (mixtureRatio + 1);
  fuelShare = 1 / (mixtureRatio + 1);
  ambientDensity = ambientPressure / kStandardPressure * referenceDensity;
  exhaustDensity = backPressure / kStandardPressure * referenceDensity;
}

// Derives the conditions for speed r from the description without changing the description itself.
// It also reads the consumption left by the last cycle run, so the order in which speeds are
// simulated affects the result.
void EngineModel::prepareSpeed(float r) {
  computeDensities();
  sparkStart = sparkMin;
  // The spark moves linearly between the two speeds and holds outside them. By default it is at
  // 0.48 up to 2000 rpm, 0.455 at 3500 and 0.43 from 5000 on. The condition also rules out a
  // division by 0.
  if (sparkRpm1 > sparkRpm0) {
    const float fraction = (r - sparkRpm0) / (sparkRpm1 - sparkRpm0);
    if (fraction >= 0) sparkStart = sparkMin + sparkInc * std::min(1.0f, fraction);
  }
  intakeOpen = intakeStart;
  intakeClose = intakeOpen + intakeDuration;
  exhaustOpen = exhaustStart;
  exhaustClose = exhaustOpen + exhaustDuration;
  intakePressure = ambientPressure;
  intakeTemp = intakeTemperature;
  intakeDensity = ambientDensity;
  chargeEnergy = fuelEnergy;
  if (turboMul > 0 && turboRange > 0) {
    // Boost efficiency is a triangle around turboOpt: with a factor of 20 and an optimum of 85000
    // it is 1 at 4250 rpm. A turboMax of 1 then gives b = sqrt(2).
    const float e = std::max(0.0f, 1 - std::fabs(r * turboMul - turboOpt) / turboRange);
    const float b = std::sqrt(std::min(turboMax * e, turboWaste) + 1);
    // Pressure grows by b squared, temperature and density by b each, which keeps pressure
    // proportional to density times temperature.
    intakePressure *= b * b;
    intakeTemp *= b;
    intakeDensity *= b;
  }
  // Consumption above a limit scales the charge down by the same ratio: twice the permitted fuel
  // halves the energy.
  if (fuelPerSecond > maxFuelConsumption) chargeEnergy /= fuelPerSecond / maxFuelConsumption;
  if (airPerSecond > maxAirConsumption) intakePressure /= airPerSecond / maxAirConsumption;
  // Burning gets shorter with speed: at 6000 rpm it takes 0.7 * 0.003 = 0.0021 s. The cap of 0.9
  // keeps the duration above 0, as stepCycle() divides by it.
  burnDuration = (1 - std::min(r * burnShortening, 0.9f)) * burnTime;
}

void EngineModel::setTimeStep(float r) {
  rpm = r;
  // Seconds for two turns, 0.02 at 6000 rpm; r must not be 0.
  period = 120 / r;
  dt = period / kStepsPerCycle;
}

// Puts the piston at top dead centre with the clearance full of fresh charge. It uses the values
// of prepareSpeed(), which must run first. The cycle count survives the reset.
void EngineModel::resetCycle() {
  Cylinder& c = cylinder;
  const int32_t cycles = c.cycles;
  c = {};
  c.cycles = cycles;
  c.pressure = intakePressure;
  c.temperature = intakeTemp;
  c.fuelContent = chargeEnergy;
  c.position = rodLength + crankRadius;
  c.volume = (rodLength + crankRadius - c.position) * pistonArea + clearance;
  c.mass = c.volume * intakeDensity;
}

// Turns the work of the finished cycle into mean pressure, torque and power. Friction grows with
// the cube of the speed: 4320 W at 6000 rpm.
void EngineModel::endCycle() {
  Cylinder& c = cylinder;
  mep = c.work / (totalVolume - clearance);
  torque = c.work * cylinders * 0.125f;
  indicatedPower = rpm / 60 * c.work * cylinders;
  frictionPower = rpm * rpm * rpm * 2e-8f;
  brakePower = indicatedPower - frictionPower;
  hpFigure = torque * 0.7374632f * rpm * 0.00019040366f;
  ++c.cycles;
  // Subtracting the period instead of setting 0 carries the overshoot of the last step into the
  // next cycle.
  c.time -= period;
  c.work = 0;
}

// g is the fraction burned since the spark, so only the part beyond c.burn adds heat. By default a
// full burn adds 1000000 / 712 = 1404 degrees, and a tenth of it 140. Volume is constant here, so
// pressure rises in the same ratio as temperature.
void EngineModel::burnStep(float g) {
  Cylinder& c = cylinder;
  const float hotter = (g - c.burn) * c.fuelContent / heatCapacity + c.temperature;
  c.pressure *= hotter / c.temperature;
  c.temperature = hotter;
  c.burn = g;
  // Clearing the content keeps spent gas from burning again; the intake brings in new fuel.
  if (g >= 1) {
    c.fuelContent = 0;
    c.burn = 0;
  }
}

// Moves the cylinder pressure towards that of the port and derives the gas exchanged from the
// volume the present gas would take up at the new pressure. Going from 100 to 125 kPa it shrinks
// to 0.8 of the cylinder, and port gas fills the remaining fifth.
void EngineModel::flow(float k, const Port& port) {
  if (k <= 0) return;
  Cylinder& c = cylinder;
  const float p = c.pressure;
  // The limit of 1 stops the pressure at the port's value instead of overshooting it.
  const float pNew = p + std::min(1.0f, dt * k * 1000) * (port.pressure - p);
  const float vNew = p / pNew * c.volume;
  if (c.volume > vNew) {
    const float in = pNew / port.pressure * port.density * (c.volume - vNew);
    // Only gas from the intake counts towards consumption; exhaust flowing back does not.
    if (port.countsCharge) {
      c.airMass += airShare * in;
      c.fuelMass += fuelShare * in;
    }
    // Both mixes are weighted by mass, so c.mass may only grow after them.
    c.fuelContent = (port.energy * in + c.fuelContent * c.mass) / (in + c.mass);
    c.temperature = (port.temperature * in + c.temperature * c.mass) / (in + c.mass);
    c.mass += in;
  } else {
    c.mass -= (vNew - c.volume) / c.volume * c.mass;
  }
  c.pressure = pNew;
}

void EngineModel::wallHeat() {
  Cylinder& c = cylinder;
  const float delta = c.temperature - wallTemperature;
  // The loss grows with the square of the temperature difference: at 1000 degrees and a dt of
  // 0.00001 s it is 0.105 degrees. Squaring loses the sign, which the factor restores, so a cold
  // cylinder is warmed.
  float q = delta * delta * (delta < 0 ? -1.0f : 1.0f) * std::min(dt / wallTimeConstant, 1.0f);
  // The gas can reach the wall temperature in one step but not pass it.
  if (std::fabs(q) > std::fabs(delta)) q = delta;
  const float old = c.temperature;
  c.temperature -= q;
  c.pressure *= c.temperature / old;
  // Sums temperature changes, not joules.
  c.heat += q;
}

void EngineModel::stepCycle(int32_t count) {
  Cylinder& c = cylinder;
  for (int32_t step = 0; step < count; ++step) {
    c.time += dt;
    // Checked before the windows below, which expect a time within the cycle.
    if (c.time >= period) endCycle();
    c.angle += rpm * kRpmToRadPerSec * dt;
    if (c.angle >= kCycleAngle) c.angle -= kCycleAngle;
    const float side = crankRadius * std::sin(c.angle);
    // Distance of the piston pin from the crank axis: largest at angle 0, where the volume is just
    // the clearance.
    c.position = std::sqrt(rodLength * rodLength - side * side) + crankRadius * std::cos(c.angle);
    const float pPrev = c.pressure, vPrev = c.volume;
    c.volume = (rodLength + crankRadius - c.position) * pistonArea + clearance;
    // Compression without heat exchange: halving the volume multiplies pressure by 2^1.3 = 2.46
    // and temperature by 2^0.3 = 1.23.
    c.pressure = pPrev * std::pow(vPrev / c.volume, 1.3f);
    c.temperature *= std::pow(vPrev / c.volume, 0.3f);
    const float in = inWindow(c.time, intakeOpen * period, intakeClose * period) ? intakeMax : intakeMin;
    const float out = inWindow(c.time, exhaustOpen * period, exhaustClose * period) ? exhaustMax : exhaustMin;
    float sinceSpark = c.time - sparkStart * period;
    // Lets a burn run on past the end of the cycle.
    if (sinceSpark < 0) sinceSpark += period;
    if (sinceSpark < burnDuration) {
      const float g = sinceSpark / burnDuration;
      if (g > 0) burnStep(g);
    } else if (c.burn > 0) {
      burnStep(1);
    }
    flow(in, {intakePressure, intakeDensity, intakeTemp, chargeEnergy, true});
    flow(out, {backPressure, exhaustDensity, exhaustTemperature, exhaustFuelEnergy, false});
    wallHeat();
    // The mean of the pressures before and after the step times the change of volume: negative
    // while compressing, positive while expanding.
    c.work += (c.pressure + pPrev) * 0.5f * (c.volume - vPrev);
  }
}

// Runs until endCycle() has raised the cycle count, so setTimeStep() must have set the period. The
// charge and heat totals are cleared first and cover this cycle only.
void EngineModel::runCycle() {
  Cylinder& c = cylinder;
  c.airMass = c.fuelMass = c.heat = 0;
  const int32_t start = c.cycles;
  while (c.cycles == start) stepCycle(1);
  fuelPerSecond = cylinders / period * c.fuelMass;
  airPerSecond = cylinders / period * c.airMass;
  volumetricEfficiency = (c.airMass + c.fuelMass) / (pistonArea * stroke * referenceDensity);
  specificConsumption = fuelPerSecond / hpFigure * 3600 * 2.2f;
  heatPerSecond = c.heat / period;
}

// Fills the table chosen by building. A limit of 8000 rpm with a step of 80 gives 100 entries, the
// last at 7920. The peaks are not reset, so they cover every sweep since setDefaults().
void EngineModel::sweep(int32_t step) {
  Table& table = tables[building];
  step = std::max(step, 1);
  const float top = std::min(std::trunc(maxRPM), 2147483520.0f);
  int32_t count = top > 0 ? int32_t(top) / step : 0;
  if (count > kMaxEntries) {
    RLWarning("Engine table of %d entries cut to %d", count, kMaxEntries);
    count = kMaxEntries;
  }
  table.step = step;
  table.resize(count);
  // Speed 0 is not simulated, because its period would be infinite.
  if (count >= 1) table.torque[0] = table.hp[0] = 0;
  for (int32_t i = 1; i < count; ++i) {
    const float r = float(i) * float(step);
    prepareSpeed(r);
    setTimeStep(r);
    resetCycle();
    runCycle();
    // Up to ten more cycles follow the first, until the running mean is within 5% of the newest
    // pressure: 10 against 10.4 is settled, 10 against 11 is not. The test comes before the blend,
    // which would pull the mean towards the new value.
    float f = mep;
    for (int32_t extra = 0; extra < 10; ++extra) {
      runCycle();
      const bool settled = std::fabs(f / mep - 1) < 0.05f;
      f = 0.4f * f + 0.6f * mep;
      if (settled) break;
    }
    if (indicatedPower > peakIndicatedPower) {
      peakIndicatedPower = indicatedPower;
      rpmPeakIndicated = r;
    }
    if (brakePower > peakBrakePower) {
      peakBrakePower = brakePower;
      rpmMaxHP = r;
      maxHP = brakePower * kWattsToHp;
    }
    if (mep > peakMep) {
      peakMep = mep;
      rpmMaxTorque = r;
      maxTorque = torque;
    }
    table.torque[i] = torque;
    // Friction is taken off the power but not off the torque, so one column cannot be computed
    // from the other.
    table.hp[i] = brakePower * kWattsToHp;
  }
  // Leaves the peak in torque instead of the value at the last speed.
  torque = maxTorque;
}

float EngineModel::turboBoost(float r) const {
  // Written so that NaN in any of these fields also returns 0.
  if (!(turboMul > 0 && turboRange > 0 && turboMax > 0 && turboWaste > 0)) return 0;
  // The formula divides by sqrt(min) - 1, which is 0 at 1 and negative below.
  const float scale = std::sqrt(std::min(turboMax, turboWaste)) - 1;
  if (!(scale > 0)) return 0;
  const float e = std::max(0.0f, 1 - std::fabs(r * turboMul - turboOpt) / turboRange);
  return std::max(0.0f, (std::sqrt(std::min(turboMax * e, turboWaste) + 1) - 1) / scale);
}

// The peaks belong to the model, not the table, so filling either table replaces them. They start
// far below 0 so that a curve of negative torques still gets its maximum.
template <class RpmOf, class HpOf>
void EngineModel::fillTable(int32_t t, const float* torques, int32_t n, RpmOf rpmOf, HpOf hpOf) {
  Table& table = tables[t];
  if (table.count != n) table.resize(n);
  maxTorque = maxHP = -10000000;
  maxPowerWatts[0] = maxPowerWatts[1] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float r = rpmOf(i);
    const float hp = hpOf(torques[i], r);
    table.torque[i] = torques[i];
    table.hp[i] = hp;
    if (torques[i] > maxTorque) {
      maxTorque = torques[i];
      rpmMaxTorque = r;
    }
    if (hp > maxHP) {
      maxHP = hp;
      maxPowerWatts[0] = maxPowerWatts[1] = hp * 745.71216f;
      rpmMaxHP = rpmMaxPower[0] = rpmMaxPower[1] = rpmMaxPower[2] = r;
    }
  }
}

// Spreads n torques evenly from 0 to maxRpm. The step is cut to a whole number: 7000 rpm over 4
// values gives 2333, with the last at 6999. Invalid arguments leave the model untouched.
void EngineModel::setTorques(int32_t t, float maxRpm, const float* torques, int32_t n) {
  if ((t != 0 && t != 1) || !(maxRpm >= 0) || !torques) return;
  maxRPM = maxRpm;
  const float step = std::min(std::trunc(n > 1 ? maxRpm / float(n - 1) : maxRpm), 2147483520.0f);
  tables[t].step = int32_t(step);
  const int32_t s = tables[t].step;
  fillTable(
      t, torques, n, [s](int32_t i) { return float(s) * float(i); },
      [](float torque, float r) { return torque * r * 0.00014041568f; });
}

// Takes a speed for each torque; the last one becomes maxRPM, so the speeds should ascend.
void EngineModel::setTorques(int32_t t, const float* rpms, const float* torques, int32_t n) {
  if ((t != 0 && t != 1) || !rpms || !torques) return;
  fillTable(
      t, torques, n, [rpms](int32_t i) { return rpms[i]; },
      [](float torque, float r) { return torque * 0.7374632f * r * 0.00019040366f; });
  if (n > 0) maxRPM = rpms[n - 1];
}

// Linear between entries: with a step of 1000 and values of 100 at 1000 and 200 at 2000, 1250
// gives 125. From the last entry's speed upwards the result is 0. A step of 0 also gives 0,
// because the comparison then never holds and the division is not reached.
float EngineModel::lookup(const Table& table, const float* values, float r) {
  if (!(r >= 0) || table.count <= 1 || !values) return 0;
  const float s = float(table.step);
  for (int32_t i = 1; i < table.count; ++i) {
    if (r < s * float(i)) return values[i - 1] + (r - s * float(i - 1)) * (values[i] - values[i - 1]) / s;
  }
  return 0;
}
