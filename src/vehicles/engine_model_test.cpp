#include "vehicles/engine_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vehicles/engine_dyno.h"
#include "vehicles/engine_setup.h"
#include "vehicles/vehicle_instances.h"

namespace {

// A script object's fields held in maps; arrays have the length they were given.
class FakeDyno : public DynoFields {
public:
  std::map<std::string, float> floats;
  std::map<std::string, std::vector<float>> arrays;
  // An absent field reads as 0 and is not inserted, because operator[] is reached just when the
  // name exists. That keeps floats.count() usable as a test of whether calcDyno wrote a field.
  float getFloat(const char* name) override { return floats.count(name) ? floats[name] : 0.0f; }
  void setFloat(const char* name, float value) override { floats[name] = value; }
  // An array the test did not create is skipped, as with a script object whose array is null.
  // Otherwise the shorter of the two lengths is copied and negative values are stored as 0, which
  // is why the tests compare against std::max(..., 0.0f).
  void fillArray(const char* name, const float* values, int32_t count) override {
    auto it = arrays.find(name);
    if (it == arrays.end()) return;
    for (size_t i = 0; i < it->second.size() && int32_t(i) < count; ++i) it->second[i] = std::max(values[i], 0.0f);
  }
};

// The defaults of the model as a script would describe them.
FakeDyno defaultEngine() {
  // maxRPM and the nitro fields are left out and therefore read as 0. Tests that need them add
  // them on top.
  FakeDyno d;
  d.floats = {{"cylinders", 4},          {"bore", 0.098f},          {"stroke", 0.10635f},
              {"Vmin", 0.0001f},         {"in_min", 0.005f},        {"in_max", 0.8f},
              {"out_min", 0.005f},       {"out_max", 0.8f},         {"time_in_open", 0.001f},
              {"time_in_close", 0.25f},  {"time_out_open", 0.75f},  {"time_out_close", 0.99f},
              {"time_burn", 0.003f},     {"time_spark_min", 0.48f}, {"time_spark_inc", -0.05f},
              {"time_spark_RPM0", 2000}, {"time_spark_RPM1", 5000}, {"rpm_turbo_mul", 20},
              {"rpm_turbo_opt", 85000},  {"rpm_turbo_range", 30000}, {"P_turbo_waste", 3},
              {"mixture_H", 1000000},    {"mixture_ratio", 14},     {"max_air_consumption", 100},
              {"max_fuel_consumption", 100}, {"intercooling", 1}};
  return d;
}

TEST(EngineModel, GeometryOfTheDefaults) {
  EngineModel m;
  EXPECT_NEAR(m.pistonArea, 7.542964e-3f, 1e-9f);
  EXPECT_NEAR(m.displacement, 3.2087769e-3f, 1e-9f);
  EXPECT_NEAR(m.compression, 9.021942f, 1e-5f);
  EXPECT_NEAR(m.derivedMaxRPM, 45 / 0.053175f * 9.549296f, 0.01f);
  EXPECT_NEAR(m.derivedMaxRPM, 8081.21f, 0.01f);
}

// A cylinder at a steady cycle of the given speed, valves and walls as the model has them.
void runAt(EngineModel& m, float rpm, int32_t cycles) {
  // The speed and its time step are set before the reset, so the cycles run with values that
  // belong to this RPM. Afterwards the model's figures are those of the last cycle, the earlier
  // ones having served to settle the cylinder's contents.
  m.prepareSpeed(rpm);
  m.setTimeStep(rpm);
  m.resetCycle();
  for (int32_t i = 0; i < cycles; ++i) m.runCycle();
}

// With both minimum valve openings at 0 and a huge wall time constant, neither leakage nor wall
// heat disturbs the gas. Pressure × volume^1.3 must then stay constant across a step, to a
// relative 1e-5.
TEST(EngineModel, ClosedValveStepIsAdiabaticOnTheSliderCrank) {
  EngineModel m;
  m.intakeMin = m.exhaustMin = 0;
  m.wallTimeConstant = 1e30f;
  runAt(m, 3000, 1);
  // Into the compression stroke, past the intake window and before the spark.
  const float target = 0.35f * m.period;
  while (m.cylinder.time < target) m.stepCycle(1);
  const float pv = m.cylinder.pressure * std::pow(m.cylinder.volume, 1.3f);
  m.stepCycle(1);
  EXPECT_NEAR(m.cylinder.pressure * std::pow(m.cylinder.volume, 1.3f) / pv, 1, 1e-5);
  const float a = m.crankRadius, l = m.rodLength, th = m.cylinder.angle;
  // The slider-crank volume, worked out independently of the model. At angle 0 the bracket is 0
  // and the clearance remains; at pi it is twice the crank radius, the full stroke.
  const float v = (l + a - std::sqrt(l * l - a * a * std::sin(th) * std::sin(th)) - a * std::cos(th)) * m.pistonArea +
                  m.clearance;
  EXPECT_NEAR(m.cylinder.volume / v, 1, 1e-5);
}

// Without heat from fuel the gas has no source of energy to drive the piston, so the mean
// effective pressure over a settled cycle may be zero or negative but not positive.
TEST(EngineModel, MotoredEngineDoesNoPositiveWork) {
  for (float rpm : {1000.0f, 4000.0f, 7000.0f}) {
    EngineModel m;
    m.fuelEnergy = 0;
    runAt(m, rpm, 3);
    EXPECT_LE(m.mep, 0) << rpm;
  }
}

TEST(EngineModel, FiredCycleStaysBelowTheOttoBound) {
  // The ideal Otto efficiency, 1 - r^(1 - 1.3), for the default compression of 9.022. A real cycle
  // with finite burn time, wall losses and gas exchange must stay under it.
  const float eta = 1 - std::pow(9.021942f, -0.3f);
  EXPECT_NEAR(eta, 0.4831f, 1e-4f);
  for (float rpm : {2000.0f, 5000.0f, 7500.0f}) {
    EngineModel m;
    runAt(m, rpm, 3);
    // Mean effective pressure times swept volume gives the work of one cycle; the clearance is
    // taken off because the piston doesn't sweep it.
    const float work = m.mep * (m.totalVolume - m.clearance);
    const float heat = m.chargeEnergy * (m.cylinder.airMass + m.cylinder.fuelMass);
    EXPECT_GT(work, 0) << rpm;
    EXPECT_LT(work, eta * heat) << rpm;
  }
}

// The expected figure is (sqrt(p) - 1) / (sqrt(waste) - 1), with the engine RPM times 20 as turbo
// speed. At the optimum p is the full 4; 15000 away, half the range, it is 4 × (1 - 0.5²) = 3; at
// 30000 away it is 0. Roots below 1 must give 0 instead of a negative figure.
TEST(EngineModel, TurboBoost) {
  struct Case {
    float max, waste, rpm, expected;
  } cases[] = {
      {0, 3, 85000 / 20.0f, 0},                                        // no turbo
      {4, 1, 85000 / 20.0f, 0},                                        // sqrt(1) - 1 = 0
      {0.5f, 3, 85000 / 20.0f, 0},                                     // below 1: no negative figure
      {4, 3, 85000 / 20.0f, (2 - 1) / (std::sqrt(3.0f) - 1)},          // at the optimum
      {4, 3, (85000 + 15000) / 20.0f, (std::sqrt(3.0f) - 1) / (std::sqrt(3.0f) - 1)},  // half way
      {4, 3, (85000 + 30000) / 20.0f, 0},                              // at the range's end
  };
  for (const Case& c : cases) {
    EngineModel m;
    m.turboMax = c.max;
    m.turboWaste = c.waste;
    EXPECT_NEAR(m.turboBoost(c.rpm), c.expected, 1e-5f) << c.max << " " << c.waste << " " << c.rpm;
  }
  // An untouched model breathes at ambient pressure even at the turbo's best speed.
  EngineModel m;
  m.prepareSpeed(85000 / 20.0f);
  EXPECT_EQ(m.intakePressure, m.ambientPressure);
}

// Entry i stands for RPM i × step, and the count is maxRPM / step cut to a whole number. So 50 /
// 100 gives no arrays at all, while 150 / 100 gives one entry, for RPM 0, whose torque stays 0.
TEST(EngineModel, SweepBelowOneStepLeavesEmptyTables) {
  EngineModel m;
  m.maxRPM = 50;
  m.sweep(100);
  EXPECT_EQ(m.tables[0].count, 0);
  EXPECT_EQ(m.tables[0].torque, nullptr);
  m.maxRPM = 150;
  m.sweep(100);
  ASSERT_EQ(m.tables[0].count, 1);
  EXPECT_EQ(m.tables[0].torque[0], 0);
}

// 2147483520 is the largest float below 2^31. The second entry would lie at twice that step, which
// no int32_t can hold, so the table has to end after entry 0 however high maxRPM is.
TEST(EngineModel, SaturatedStepGivesOneEntry) {
  EngineModel m;
  m.maxRPM = 1e30f;
  m.sweep(2147483520);
  ASSERT_EQ(m.tables[0].count, 1);
  EXPECT_EQ(m.tables[0].torque[0], 0);
}

TEST(CalcDyno, DefaultEngineFigures) {
  FakeDyno d = defaultEngine();
  d.arrays["torquetable"].resize(200);
  d.arrays["HPtable"].resize(50);  // shorter than the table: filled up to its length
  EngineModel m;
  // 8081.21 RPM over 100 wanted entries gives 80.8, cut to a step of 80. Dividing 8081 by 80 then
  // yields 101 entries, one more than asked for, so the wanted number is not an upper bound.
  calcDyno(m, true, d, 100);
  EXPECT_NEAR(d.floats["maxRPM"], 8081.21f, 0.01f);  // written: the field was 0
  EXPECT_EQ(d.floats["table_stepsize"], 80);
  EXPECT_EQ(m.tables[0].count, 8081 / 80);
  EXPECT_NEAR(d.floats["Displacement"], 3.2087769e-3f, 1e-9f);
  const EngineModel::Table& t = m.tables[0];
  const float* best = std::max_element(t.hp.get(), t.hp.get() + t.count);
  EXPECT_EQ(d.floats["maxHP"], *best);
  EXPECT_EQ(d.floats["RPM_maxHP"], float((best - t.hp.get()) * t.step));
  EXPECT_GT(d.floats["maxHP"], 50);
  EXPECT_GT(d.floats["maxTorque"], 50);
  EXPECT_EQ(d.arrays["torquetable"][t.count], 0);  // past the table: untouched
  EXPECT_EQ(d.arrays["torquetable"][5], std::max(t.torque[5], 0.0f));
  EXPECT_EQ(d.arrays["HPtable"][49], std::max(t.hp[49], 0.0f));
  EXPECT_EQ(m.tables[1].count, 0);  // no nitro values
}

// The step is maxRPM / n cut to a whole number but at least 1, and an n below 1 counts as 1. For
// example 7000 / 7 gives 1000 and seven entries, and 50 / 100 is raised from 0 to 1.
TEST(CalcDyno, StepCases) {
  struct Case {
    float maxRpm, n;
    int32_t step, count;
  } cases[] = {
      {50, 100, 1, 50},     // n above maxRPM: 1 RPM per entry
      {7000, 0, 7000, 1},   // n 0 counts as 1
      {7000, -5, 7000, 1},
      {7000, 7, 1000, 7},
  };
  for (const Case& c : cases) {
    FakeDyno d = defaultEngine();
    d.floats["maxRPM"] = c.maxRpm;
    // Any nitro value that changes the engine makes calcDyno build set 1 as well, and both sets
    // must share one step.
    d.floats["nitro_H"] = 1.2f;
    EngineModel m;
    calcDyno(m, false, d, c.n);
    EXPECT_EQ(m.tables[0].step, c.step) << c.maxRpm << " " << c.n;
    EXPECT_EQ(m.tables[0].count, c.count) << c.maxRpm << " " << c.n;
    EXPECT_EQ(m.tables[1].step, c.step) << c.maxRpm << " " << c.n;
    EXPECT_EQ(d.floats["maxRPM"], c.maxRpm);
    EXPECT_EQ(d.floats.count("table_stepsize"), 0u);  // an owned model writes no tables
  }
}

// Factors of 1 leave the engine as it is, so no second table is built and torque2 is not written.
// The same model is then reused with real nitro values, which must fill set 1 to the length of set
// 0.
TEST(CalcDyno, Nitro) {
  FakeDyno plain = defaultEngine();
  plain.floats["nitro_H"] = plain.floats["nitro_cooling"] = 1;
  EngineModel m;
  calcDyno(m, true, plain, 50);
  EXPECT_EQ(m.tables[1].count, 0);
  EXPECT_EQ(plain.floats.count("torque2"), 0u);

  FakeDyno nitro = defaultEngine();
  nitro.floats["nitro_H"] = 1.5f;
  nitro.floats["nitro_cooling"] = 0.9f;
  nitro.arrays["torquetable2"].resize(10);
  calcDyno(m, true, nitro, 50);
  ASSERT_EQ(m.tables[1].count, m.tables[0].count);
  EXPECT_EQ(nitro.floats["torque2"], 1);
  // Entry 0 is skipped because it is 0 in both sets. Entries where the normal engine delivers no
  // torque are left out, so nothing is claimed about nitro there.
  for (int32_t i = 1; i < m.tables[0].count; ++i) {
    if (m.tables[0].torque[i] > 0) {
      EXPECT_GE(m.tables[1].torque[i], m.tables[0].torque[i]) << i;
    }
  }
  EXPECT_EQ(nitro.arrays["torquetable2"][3], std::max(m.tables[1].torque[3], 0.0f));
}

// The check is a plain text search, so the sample class must write each declaration as the type,
// one space and the name. A field renamed on one side alone fails here.
TEST(CalcDyno, SampleScriptClassHasEveryField) {
  std::ifstream in(CRVN_SAMPLE_DIR "/java/game/parts/DynoData.java");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  for (int32_t i = 0; i < kDynoFieldCount; ++i) {
    const std::string name = kDynoFieldNames[i];
    const bool array = name == "torquetable" || name == "HPtable" || name == "torquetable2";
    const std::string declaration = (array ? "float[] " : "float ") + name;
    EXPECT_NE(text.str().find(declaration), std::string::npos) << name;
  }
}

// The handle outlives the block on purpose: after the destructor it has to find nothing. Handle 0
// is what a car stores for no model, so it must not find one either.
TEST(EngineModel, HandlesGoStaleWithTheModel) {
  uint32_t handle;
  {
    EngineModel m;
    handle = m.handle();
    EXPECT_EQ(EngineModel::find(handle), &m);
  }
  EXPECT_EQ(EngineModel::find(handle), nullptr);
  EXPECT_EQ(EngineModel::find(0), nullptr);
}

}  // namespace

namespace {

TEST(EngineSetup, CurvesFromTheModel) {
  CarParams p;
  copyEngineCurves(p, nullptr);
  ASSERT_EQ(p.torque.count(), 1);
  EXPECT_EQ(p.torque.points[0].x, 0);
  EXPECT_EQ(p.nitroTorque.count(), 1);
  EXPECT_EQ(p.referenceRpm, 0);

  EngineModel m;
  FakeDyno d = defaultEngine();
  // Here 8081.21 / 20 gives a step of 404, which puts point 3 of the copied curve at 1212 RPM.
  calcDyno(m, false, d, 20);
  copyEngineCurves(p, &m);
  ASSERT_EQ(p.torque.count(), m.tables[0].count);
  EXPECT_EQ(p.torque.points[3].x, 3.0f * float(m.tables[0].step));
  EXPECT_EQ(p.torque.points[3].y, m.tables[0].torque[3]);
  EXPECT_EQ(p.nitroTorque.count(), 1);  // no set-1 table: one point
  EXPECT_EQ(p.referenceRpm, m.rpmMaxTorque);
}

// The product of thermal mass and cooling rate stays at 30: 320000 × 9.375e-5, or 640000 ×
// 4.6875e-5. Masses of 0 and -3 show the values a new CarInstance starts with.
TEST(EngineSetup, EngineMass) {
  struct Case {
    float mass, thermal, cooling;
  } cases[] = {{40, 320000, 9.375e-5f}, {80, 640000, 9.375e-5f / 2}, {0, 320000, 9.375e-5f}, {-3, 320000, 9.375e-5f}};
  for (const Case& c : cases) {
    CarInstance car;
    setEngineMass(car, c.mass);
    EXPECT_EQ(car.thermalMass, c.thermal) << c.mass;
    EXPECT_FLOAT_EQ(car.coolingRate, c.cooling) << c.mass;
  }
}

}  // namespace
