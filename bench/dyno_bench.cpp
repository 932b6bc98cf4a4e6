// The wall time of calcDyno(100) (a torque and horsepower table of 100 entries) on the
// model's default engine and on the sample's engine, whose description is read from
// the initialisers of the sample DynoData class. Seven runs each; median with min-max.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "vehicles/engine_dyno.h"
#include "vehicles/engine_model.h"

namespace {

class MapDyno final : public DynoFields {
public:
  std::map<std::string, float> floats;
  float getFloat(const char* name) override {
    auto it = floats.find(name);
    return it == floats.end() ? 0.0f : it->second;
  }
  void setFloat(const char* name, float value) override { floats[name] = value; }
  void fillArray(const char*, const float*, int32_t) override {}
};

// The model's defaults as a description.
MapDyno defaultEngine() {
  EngineModel m;
  MapDyno d;
  d.floats = {{"cylinders", m.cylinders}, {"bore", 2 * m.boreRadius}, {"stroke", 2 * m.crankRadius},
              {"Vmin", m.clearance}, {"in_min", m.intakeMin}, {"in_max", m.intakeMax},
              {"out_min", m.exhaustMin}, {"out_max", m.exhaustMax}, {"time_in_open", m.intakeStart},
              {"time_in_close", m.intakeStart + m.intakeDuration}, {"time_out_open", m.exhaustStart},
              {"time_out_close", m.exhaustStart + m.exhaustDuration}, {"time_burn", m.burnTime},
              {"time_spark_min", m.sparkMin}, {"time_spark_inc", m.sparkInc}, {"time_spark_RPM0", m.sparkRpm0},
              {"time_spark_RPM1", m.sparkRpm1}, {"rpm_turbo_mul", m.turboMul}, {"rpm_turbo_opt", m.turboOpt},
              {"rpm_turbo_range", m.turboRange}, {"P_turbo_waste", m.turboWaste}, {"mixture_H", m.fuelEnergy},
              {"mixture_ratio", m.mixtureRatio}, {"max_air_consumption", m.maxAirConsumption},
              {"max_fuel_consumption", m.maxFuelConsumption}, {"intercooling", 1}};
  return d;
}

// The "public float name = value;" initialisers of the sample class.
MapDyno sampleEngine() {
  MapDyno d;
  std::ifstream in(CRVN_SAMPLE_DYNO);
  const std::regex field(R"(^\s*public float (\w+) = ([-0-9.eE]+);)");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, field)) d.floats[m[1]] = std::stof(m[2]);
  return d;
}

void measure(const char* name, const MapDyno& description) {
  std::vector<double> ms;
  float maxHp = 0;
  for (int run = 0; run < 7; ++run) {
    MapDyno fields = description;
    EngineModel model;
    const auto start = std::chrono::steady_clock::now();
    calcDyno(model, true, fields, 100);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    maxHp = fields.floats["maxHP"];
  }
  const bench::Figures f = bench::figures(ms);
  std::printf("calcDyno(100) %-8s %8.3f ms (%.3f-%.3f)  maxHP %.1f\n", name, f.median, f.min, f.max, maxHp);
}

}  // namespace

int main() {
  measure("default", defaultEngine());
  measure("sample", sampleEngine());
  return 0;
}
