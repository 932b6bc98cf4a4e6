#pragma once
#include <cstdint>
#include <vector>

// The numeric core of the vehicle model: the magic-formula tyre force and the small
// curve functions. Pure single-precision functions of their arguments.

constexpr int kTyreCoefficients = 36;

// One tyre's magic-formula coefficients c0..c35 (see pacejkaForce for the roles).
struct TyreTable {
  float c[kTyreCoefficients] = {};
  float& operator[](int i) { return c[i]; }
  float operator[](int i) const { return c[i]; }
};

// One point of a curve; curves hold their points in ascending x.
struct CurvePoint {
  float x = 0;
  float y = 0;
};

// A piecewise-linear curve of at least one point (torque over engine speed).
struct TorqueCurve {
  std::vector<CurvePoint> points;
  int32_t count() const { return static_cast<int32_t>(points.size()); }
};

// The tyre force, never negative: slip the combined slip (>= 0), load the vertical
// load in N, grip the per-wheel grip factor, speed the contact patch's speed, spin the
// wheel's spin rate, stiffnessFactor the stiffness multiplier (1 for a neutral tyre).
float pacejkaForce(const TyreTable& table, float slip, float load, float grip, float speed, float spin,
                   float stiffnessFactor);
// Saturates x toward limit: blend 1 fully soft (atan), 0 the hard minimum.
float softClamp(float x, float limit, float blend);
// Sum of coefficients[i] * x^i for i below count; 0 for count <= 0.
float evalPolynomial(float x, const float* coefficients, int32_t count);
// The piecewise-linear value of the curve at x, held flat beyond its ends; 0 for NaN.
float lookupCurve(float x, const CurvePoint* points, int32_t count);
inline float lookupCurve(float x, const TorqueCurve& curve) {
  return lookupCurve(x, curve.points.data(), curve.count());
}
// The performance multiplier of a wear value (0 new, 1 worn out); above 1 for a
// negative wear.
float wearFactor(float wear);
// ARGB from black (0) through red and yellow to green (1).
uint32_t conditionColour(float value);
