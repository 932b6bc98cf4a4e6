/*
 * Turns a script object's engine description into a configured EngineModel and writes the computed
 * figures back. The fields overwrite the model's defaults, the derived geometry and densities are
 * refreshed, and a sweep over the speed range fills table 0 and the peaks. If the description has
 * nitro values, the charge is changed and a second sweep fills table 1.
 */
#include "vehicles/engine_dyno.h"

#include <cmath>
#include <iterator>

#include "vehicles/engine_model.h"

// Fields are looked up by these strings, so a name used in the functions below has to appear here
// in the same spelling.
const char* const kDynoFieldNames[] = {
    "cylinders", "bore", "stroke", "Vmin", "in_min", "in_max", "out_min", "out_max",
    "time_in_open", "time_in_close", "time_out_open", "time_out_close", "time_burn", "RPM_limit",
    "time_spark_min", "time_spark_inc", "time_spark_RPM0", "time_spark_RPM1", "rpm_turbo_mul",
    "rpm_turbo_opt", "rpm_turbo_range", "P_turbo_max", "P_turbo_waste", "mixture_H", "mixture_ratio",
    "max_air_consumption", "max_fuel_consumption", "intercooling", "maxRPM", "table_stepsize", "torque",
    "torquetable", "HPtable", "Displacement", "Compression", "maxTorque", "RPM_maxTorque", "maxHP",
    "RPM_maxHP", "nitro_H", "nitro_cooling", "torque2", "torquetable2"};
const int32_t kDynoFieldCount = int32_t(std::size(kDynoFieldNames));

namespace {

constexpr float kNitroThreshold = 1.0001f;

void readDescription(EngineModel& m, DynoFields& f) {
  m.cylinders = f.getFloat("cylinders");
  m.boreRadius = f.getFloat("bore") * 0.5f;
  m.crankRadius = f.getFloat("stroke") * 0.5f;
  m.clearance = f.getFloat("Vmin");
  m.intakeMin = f.getFloat("in_min");
  m.intakeMax = f.getFloat("in_max");
  m.exhaustMin = f.getFloat("out_min");
  m.exhaustMax = f.getFloat("out_max");
  m.intakeStart = f.getFloat("time_in_open");
  // The model stores a start and a length, as fractions of the cycle: opening at 0.001 and closing
  // at 0.25 gives 0.249.
  m.intakeDuration = f.getFloat("time_in_close") - m.intakeStart;
  m.exhaustStart = f.getFloat("time_out_open");
  m.exhaustDuration = f.getFloat("time_out_close") - m.exhaustStart;
  m.burnTime = f.getFloat("time_burn");
  m.rpmLimit = f.getFloat("RPM_limit");
  m.sparkMin = f.getFloat("time_spark_min");
  m.sparkInc = f.getFloat("time_spark_inc");
  m.sparkRpm0 = f.getFloat("time_spark_RPM0");
  m.sparkRpm1 = f.getFloat("time_spark_RPM1");
  m.turboMul = f.getFloat("rpm_turbo_mul");
  m.turboOpt = f.getFloat("rpm_turbo_opt");
  m.turboRange = f.getFloat("rpm_turbo_range");
  m.turboFurther = 0;
  m.turboMax = f.getFloat("P_turbo_max");
  m.turboWaste = f.getFloat("P_turbo_waste");
  m.fuelEnergy = f.getFloat("mixture_H");
  m.mixtureRatio = f.getFloat("mixture_ratio");
  m.maxAirConsumption = f.getFloat("max_air_consumption");
  m.maxFuelConsumption = f.getFloat("max_fuel_consumption");
  // Kelvin: an intercooling value of 1 gives 293.15, the model's own default.
  m.intakeTemperature = f.getFloat("intercooling") * 20 + 273.15f;
}

// RPM per entry: at least 1 (also for n <= 0 or NaN), saturating below the int range.
int32_t tableStep(float maxRpm, float n) {
  if (!(n >= 1)) n = 1;
  const float step = maxRpm / n;
  if (!(step >= 1)) return 1;
  // The limit is the largest float below 2^31, which keeps the conversion to int defined.
  return step >= 2147483520.0f ? 2147483520 : int32_t(step);
}

void updateDerived(EngineModel& m) {
  m.computeDensities();
  m.computeGeometry();
}

}  // namespace

void calcDyno(EngineModel& m, bool temporary, DynoFields& f, float n) {
  // Must come first: it restores values that have no field, such as the rod length, and zeroes the
  // peaks, which a sweep only ever raises.
  m.setDefaults();
  readDescription(m, f);
  // The derived values still belong to the defaults here, and derivedMaxRPM is needed just below.
  updateDerived(m);
  const float scriptMax = f.getFloat("maxRPM");
  m.maxRPM = scriptMax > 0 ? scriptMax : m.derivedMaxRPM;
  // Only a missing or non-positive limit is written back, so the script's own value is never
  // replaced.
  if (!(scriptMax > 0)) f.setFloat("maxRPM", m.maxRPM);
  const float maxRpm = m.maxRPM;
  const int32_t step = tableStep(maxRpm, n);
  m.building = 0;
  m.sweep(step);
  if (temporary) {
    f.setFloat("table_stepsize", float(step));
    f.setFloat("torque", 1.0f);
    f.fillArray("torquetable", m.tables[0].torque.get(), m.tables[0].count);
    f.fillArray("HPtable", m.tables[0].hp.get(), m.tables[0].count);
  }
  // Written before the nitro sweep, which goes on raising the same peaks in the model; the script
  // therefore sees the figures without nitro.
  f.setFloat("Displacement", m.displacement);
  f.setFloat("Compression", m.compression);
  f.setFloat("maxTorque", m.maxTorque);
  f.setFloat("RPM_maxTorque", m.rpmMaxTorque);
  f.setFloat("maxHP", m.maxHP);
  f.setFloat("RPM_maxHP", m.rpmMaxHP);

  m.intakeTemperature = 293.15f;
  const float nitroH = f.getFloat("nitro_H");
  const float nitroCooling = f.getFloat("nitro_cooling");
  // Missing fields read 0 and so count as no nitro; NaN ends here too.
  if (!(nitroH > kNitroThreshold || nitroCooling > kNitroThreshold)) return;
  m.fuelEnergy *= nitroH;
  m.intakeTemperature *= nitroCooling;
  updateDerived(m);
  m.maxRPM = maxRpm;
  // Selects table 1, so the tables of the first sweep survive.
  m.building = 1;
  m.sweep(tableStep(maxRpm, n));
  if (temporary) {
    f.setFloat("torque2", 1.0f);
    f.fillArray("torquetable2", m.tables[1].torque.get(), m.tables[1].count);
  }
}
