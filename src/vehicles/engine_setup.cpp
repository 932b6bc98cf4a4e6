/*
 * Rebuilds a car's engine parameters from the script object attached to it. loadEngineIntoCar
 * first makes sure the car owns its parameter record, lets the script bring its data up to date,
 * and then reads the dynodata object and the native engine model behind it. Torque curves come
 * from the model's tables, while gearing, idle, mass, sound and nitro come from script fields. The
 * script call has to precede the reading, because the reads take whatever the script left there.
 */
#include "vehicles/engine_setup.h"

#include <algorithm>

#include "game/game_nodes.h"
#include "game/script_calls.h"
#include "script/accessors.h"
#include "script/java_machine.h"
#include "vehicles/car_type.h"
#include "vehicles/engine_model.h"
#include "vehicles/engine_state.h"
#include "vehicles/vehicle_instances.h"

namespace {

constexpr float kThermalMassPerKg = 8000;
constexpr float kReleaseBelowLimit = 500;

// The curve ends up with at least one point. The lone (0, 0) makes engineTorque treat every speed
// from 0 up as past the curve, so such an engine delivers friction alone.
void copyCurve(TorqueCurve& curve, const EngineModel::Table* table) {
  curve.points.clear();
  if (!table || table->count <= 0) {
    curve.points.push_back({0, 0});
    return;
  }
  for (int32_t i = 0; i < table->count; ++i) curve.points.push_back({float(i) * float(table->step), table->torque[i]});
}

// Runs before the script's updatevariables, so whatever that call sets on the wheels stands.
void resetWheels(const car& type, CarInstance& c) {
  for (int32_t i = 0; i < c.wheelCount; ++i) {
    WheelState& w = c.wheels[i];
    w.wear.tyre = w.wear.brake = w.wear.suspension = WearValue{0, 0};
    std::fill(std::begin(w.tyreTables), std::end(w.tyreTables), type.defaultTyre);
  }
}

void readGearing(CarParams& p, script::Ref dyno) {
  if (const script::Ref ratios = script::vm_get_instance_field(dyno, "ratio", "[F")) {
    // Copies as many ratios as both sides have room for. With a shorter array, or none, the
    // remaining slots keep their former ratios.
    const int32_t n = std::min<int32_t>(kGearSlots, int32_t(script::vm_get_native_ptr(ratios, script::vm_array_length_slot)));
    for (int32_t i = 0; i < n; ++i) p.gearRatios[i] = script::vm_get_array_float(ratios, i);
  }
  p.gearCount = script::vm_get_int_field(dyno, "gears");
  p.finalDrive = script::vm_get_float_field(dyno, "rearend_ratio");
  p.maxRpm = script::vm_get_float_field(dyno, "maxRPM");
  p.revLimit = script::vm_get_float_field(dyno, "RPM_limit");
  // The gap below the limit gives the rev limiter hysteresis: with a limit of 7500 a cut can end
  // early once the engine drops under 7000.
  p.releaseRpm = p.revLimit - kReleaseBelowLimit;
  p.clutchForce = script::vm_get_float_field(dyno, "ClutchF");
}

void readEngine(CarInstance& c, script::Ref dyno, const EngineModel* model) {
  CarParams& p = *c.params;
  p.engineInertia = script::vm_get_float_field(dyno, "engine_inertia");
  p.torqueFactors[0] = p.torqueFactors[1] = 1;
  p.starterTorque = script::vm_get_float_field(dyno, "starter_torque");
  p.idleSpeed = script::vm_get_float_field(dyno, "engine_rpm_idle") * kRpmToRadPerSec;
  setEngineMass(c, script::vm_get_float_field(dyno, "engine_mass"));
  // Taken from the wear the engine already has, so loading the set-up again does not make a worn
  // engine new.
  const float wear = wearFactor(c.engineWear.wear);
  c.engineTorqueMultiplier = wear * p.torqueFactors[0];
  c.secondTorqueMultiplier = wear * p.torqueFactors[1];
  copyEngineCurves(p, model);
  readGearing(p, dyno);
  // A missing sound clears the node, so the previous engine's ignition sound is not kept.
  if (auto* ignition = static_cast<res::ResRef*>(script::vm_get_resource_field(dyno, "SFX_ignition")))
    p.ignitionSound.setNode(ignition->target());
  else
    p.ignitionSound.setNode(nullptr);
  p.ignitionRpm = script::vm_get_float_field(dyno, "sfx_starter_rpm");
  p.tank_nitro = script::vm_get_float_field(dyno, "tank_nitro");
  p.nitroConsumption = script::vm_get_float_field(dyno, "consumption_nitro");
  // A smaller tank drops the surplus; a larger one is not filled up.
  c.nitroLevel = std::min(c.nitroLevel, p.tank_nitro);
}

}  // namespace

// Set 0 decides for both curves: if it is empty, a filled set 1 is ignored too and the reference
// RPM is 0.
void copyEngineCurves(CarParams& p, const EngineModel* model) {
  const bool tables = model && model->tables[0].count > 0;
  copyCurve(p.torque, tables ? &model->tables[0] : nullptr);
  copyCurve(p.nitroTorque, tables ? &model->tables[1] : nullptr);
  p.referenceRpm = tables ? model->rpmMaxTorque : 0;
}

// Keeps thermal mass × cooling rate unchanged, so the heat loss per degree stays the same for a
// heavier engine. The negated comparison turns NaN away as well.
void setEngineMass(CarInstance& c, float mass) {
  // A mass of 0 would make the thermal mass 0 and the cooling divide by it.
  if (!(mass > 0)) return;
  const float thermal = mass * kThermalMassPerKg;
  // Needs the old thermal mass, so it must come before the assignment below.
  c.coolingRate *= c.thermalMass / thermal;
  c.thermalMass = thermal;
}

void loadEngineIntoCar(const car& type, CarInstance& c) {
  // Cleared ahead of the early returns, so a car without script or with suspended updates is not
  // retried until the flag is set again.
  c.status &= ~kStatusUpdateVariables;
  if (!c.ownParams && c.params) {
    c.ownParams = std::make_unique<CarParams>(*c.params);
    // Pointing params at the copy keeps the writes below from reaching other cars of the type.
    c.params = c.ownParams.get();
  }
  if (!c.params) return;
  GameObjectPart* own = gameObjectPart(c.object.target());
  const script::Ref script = own ? own->scriptObject : 0;
  if (!script || script::vm_get_int_field(script, "suspend_update") != 0) return;
  resetWheels(type, c);
  callScriptMethod(script, "updatevariables", "()V", 0, kVMArgEnd);
  // Fetched after the call above, since the script may have put another object there.
  const script::Ref dyno = script::vm_get_instance_field(script, "dynodata", "java.game.parts.DynoData");
  script::JavaMachine* machine = script::JavaMachine::current();
  auto* model = dyno && machine ? static_cast<EngineModel*>(machine->getNative(dyno, script::kNativeEngineModel)) : nullptr;
  // Stored even when it is 0, so a car whose dynodata has no model stops naming the old one.
  // Without dynodata the other parameters stay as they were.
  c.params->engineModel = model ? model->handle() : 0;
  if (dyno) readEngine(c, dyno, model);
}
