#include "vehicles/tyre_model.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kTwoOverPi = 0.63661977236758134308f;
}  // namespace

float pacejkaForce(const TyreTable& t, float slip, float load, float grip, float speed, float spin,
                   float stiffnessFactor) {
  // The regularised slip lets the force fall linearly to 0 at zero slip.
  float m = 1.0f;
  if (t[27] != 0.0f) {
    float r = std::sqrt(t[27] * t[27] + slip * slip);
    m = slip / r;
    slip = r;
  }
  float fz = load;
  float contactSpeed = std::fabs(speed);
  // c33 = 0 at a standing contact leaves the fall-off undefined (0 / 0): no fall-off.
  float fallDenominator = t[33] + contactSpeed;
  float fallOff = fallDenominator != 0.0f ? t[33] / fallDenominator : 1.0f;
  float d = (t[1] * fz + t[2] * grip) * fallOff;
  float c = t[0] + t[18] * fz;
  float cd = c * d;
  if (!(cd > 0.0f)) return 0.0f;
  float b = (t[3] * fz + t[4] + t[31] * contactSpeed + t[32] * std::fabs(spin)) * stiffnessFactor / cd;
  float x = b * (slip + t[9] * fz + t[10]);
  float e = t[6] * fz * fz + t[7] * fz + t[8];
  float y = d * fz * std::sin(c * std::atan(x + e * (std::atan(x) - x)));
  if (y < 0.0f) y = 0.0f;
  return y * m;
}

float softClamp(float x, float limit, float blend) {
  // The soft term tends to 0 with the limit; at limit 0 it would be 0 / 0.
  float soft = limit != 0.0f ? blend * limit * kTwoOverPi * std::atan(kHalfPi * x / limit) : 0.0f;
  return soft + (1.0f - blend) * std::min(x, limit);
}

float evalPolynomial(float x, const float* coefficients, int32_t count) {
  float sum = 0.0f;
  for (int32_t i = count - 1; i >= 0; --i) sum = sum * x + coefficients[i];
  return sum;
}

float lookupCurve(float x, const CurvePoint* points, int32_t count) {
  if (count <= 0) return 0.0f;
  if (x <= points[0].x) return points[0].y;
  if (x >= points[count - 1].x) return points[count - 1].y;
  for (int32_t i = 1; i < count; ++i) {
    if (x < points[i].x) {
      const CurvePoint& a = points[i - 1];
      const CurvePoint& b = points[i];
      return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
  }
  return 0.0f;
}

// The square keeps the wear's sign, so that a negative wear raises the performance.
float wearFactor(float wear) { return wear < 1.0f ? 1.0f - 0.6f * wear * std::fabs(wear) : 0.1f; }

uint32_t conditionColour(float v) {
  if (v >= 1.0f) return 0xFF00FF00u;
  if (!(v > 0.0f)) return 0xFF000000u;
  uint32_t scaled = static_cast<uint32_t>(512.0f * v);
  if (v < 0.5f) return 0xFFFF0000u | (scaled << 8);
  return 0xFF00FF00u | ((511u - scaled) << 16);
}
