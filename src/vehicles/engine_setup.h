#pragma once

class car;
class EngineModel;
struct CarInstance;
struct CarParams;

// The engine set-up of a car from its script object's "dynodata" object: the tables of
// the engine model become the car's torque curves, the object's other engine fields
// its parameters. Clears the engine-updated flag; a car sharing its type's parameter
// record gets its own copy first.
void loadEngineIntoCar(const car& type, CarInstance& instance);

// The model's set-0 and set-1 torque tables as the two torque curves, and its peak
// torque RPM as the load reference; one point (0, 0) for a curve without table.
void copyEngineCurves(CarParams& params, const EngineModel* model);
// The thermal mass of an engine of that mass, the cooling rescaled to it; a mass of 0
// or less keeps the old values.
void setEngineMass(CarInstance& instance, float mass);
