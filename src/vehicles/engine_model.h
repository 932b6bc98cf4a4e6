#pragma once
#include <cstdint>
#include <memory>

// A single-zone four-stroke engine, simulated over whole cycles at fixed speeds, that
// turns an engine description into torque and horsepower tables over the RPM range.
// Float throughout: the content is tuned to this arithmetic and its constants.
class EngineModel {
public:
  // Larger tables are cut to this many entries (with a warning).
  static constexpr int32_t kMaxEntries = 100000;
  static constexpr int32_t kStepsPerCycle = 231;

  EngineModel();
  ~EngineModel();
  EngineModel(const EngineModel&) = delete;
  EngineModel& operator=(const EngineModel&) = delete;

  // The model's checked handle: cars keep it rather than the address, so a model
  // freed while a car still names it reads as none.
  uint32_t handle() const { return handle_; }
  static EngineModel* find(uint32_t handle);

  void setDefaults();
  void computeGeometry();
  void computeDensities();
  // The RPM-dependent values; the time step and period follow from setTimeStep.
  void prepareSpeed(float rpm);
  void setTimeStep(float rpm);
  void resetCycle();
  void stepCycle(int32_t count);
  void runCycle();
  // Fills the tables of set `building` for RPM = step, 2 × step, ... below maxRPM.
  void sweep(int32_t step);
  // The 0-based boost figure of the engine sound; never negative.
  float turboBoost(float rpm) const;
  // Table t (0 or 1; others are ignored) from n torques at equal steps up to maxRpm,
  // or from n (rpm, torque) pairs; the peaks start anew.
  void setTorques(int32_t t, float maxRpm, const float* torques, int32_t n);
  void setTorques(int32_t t, const float* rpms, const float* torques, int32_t n);

  // Inputs.
  float crankRadius, boreRadius, rodLength, clearance, cylinders;
  float burnTime, burnShortening;
  float referenceDensity, heatCapacity, ambientPressure, backPressure;
  float intakeTemperature, exhaustTemperature;
  float fuelEnergy, exhaustFuelEnergy;
  float intakeMin, intakeMax, exhaustMin, exhaustMax;
  float wallTimeConstant, wallTemperature;
  float rpmLimit;
  float intakeStart, intakeDuration, exhaustStart, exhaustDuration;
  float sparkMin, sparkInc, sparkRpm0, sparkRpm1;
  float turboMul, turboOpt, turboRange, turboFurther, turboMax, turboWaste;
  float mixtureRatio, maxFuelConsumption, maxAirConsumption;
  float maxRPM;

  // Derived.
  float bore, stroke, pistonArea, totalVolume, compression, displacement;
  float pistonSpeedLimit, derivedMaxRPM;
  float airShare, fuelShare, ambientDensity, exhaustDensity;

  // Results: set 0 normal, set 1 with nitro.
  struct Table {
    int32_t step = 0;
    int32_t count = 0;
    std::unique_ptr<float[]> torque;
    std::unique_ptr<float[]> hp;
    // Both arrays made anew with `entries` elements (none for 0).
    void resize(int32_t entries);
  };
  Table tables[2];
  // A table's value at an RPM: linear between entries, 0 below 0 and from the last
  // entry on.
  static float lookup(const Table& table, const float* values, float rpm);
  int32_t building = 0;
  float peakIndicatedPower, rpmPeakIndicated;
  float peakBrakePower, maxHP, rpmMaxHP;
  float peakMep, rpmMaxTorque, maxTorque;
  // The power-in-watts copies of the peak horsepower that the table natives keep.
  float maxPowerWatts[2];
  float rpmMaxPower[3];

  // The figures of the last cycle.
  float mep, torque, indicatedPower, frictionPower, brakePower, hpFigure;
  float fuelPerSecond, airPerSecond, volumetricEfficiency, specificConsumption, heatPerSecond;

  // The cylinder and the speed it runs at.
  struct Cylinder {
    float time, angle, position, volume, mass, pressure, temperature, fuelContent, burn;
    float work, heat, airMass, fuelMass;
    int32_t cycles;
  };
  Cylinder cylinder;
  float rpm, period, dt;
  float sparkStart, intakeOpen, intakeClose, exhaustOpen, exhaustClose, burnDuration;
  float intakePressure, intakeTemp, intakeDensity, chargeEnergy;

private:
  // Gas flowing through a valve of flow coefficient k toward the given port state.
  struct Port {
    float pressure, density, temperature, energy;
    bool countsCharge;
  };
  void flow(float k, const Port& port);
  void burnStep(float g);
  void wallHeat();
  void endCycle();
  template <class RpmOf, class HpOf>
  void fillTable(int32_t t, const float* torques, int32_t n, RpmOf rpmOf, HpOf hpOf);
  uint32_t handle_ = 0;
};
