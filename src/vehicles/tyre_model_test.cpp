/*
 * Checks the tyre force and the small curve functions against independent double-precision
 * formulas and numbers worked out beforehand. The reference formulas take textbook coefficients,
 * and helper tables restate those coefficients in the model's own units and column layout. A row
 * of expected values is compared first with the reference and then with the model, so a mistake in
 * either one shows up. The remaining cases pin down the limits: zero or negative factors, flat
 * curve ends, NaN and colour rounding.
 */
#include "vehicles/tyre_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The textbook magic formula at one load: F = D Fz sin(C atan(B s - E (B s - atan(B s)))).
double textbookForce(double b, double c, double d, double e, double fz, double slip) {
  // The model writes the same curve as x + E (atan x - x), which is this expression with the
  // bracket turned round, so E keeps its sign in the table.
  double bs = b * slip;
  return d * fz * std::sin(c * std::atan(bs - e * (bs - std::atan(bs))));
}

struct Set94 {
  double b0, b1, b2, b3, b4, b6, b7, b8, b9, b10;
};

// The '94 longitudinal formula with load in kN and slip in per cent (b5, b11..b13 = 0).
double force94(const Set94& p, double fzKn, double slip) {
  double c = p.b0;
  double d = fzKn * (p.b1 * fzKn + p.b2);
  // This is the slope at the origin, B C D; dividing it by C and D leaves B, as the model does
  // with its columns 3 and 4.
  double bcd = p.b3 * fzKn * fzKn + p.b4 * fzKn;
  double b = bcd / (c * d);
  double e = p.b6 * fzKn * fzKn + p.b7 * fzKn + p.b8;
  double x = slip * 100.0 + p.b9 * fzKn + p.b10;
  return d * std::sin(c * std::atan(b * x - e * (b * x - std::atan(b * x))));
}

TyreTable textbookTable(float b, float c, float d, float e) {
  TyreTable t;
  t[0] = c;
  t[2] = d;
  // The model divides this column by C D to get B: 10 x 1.9 x 1 / 1.9 = 10.
  t[4] = b * c * d;
  t[8] = e;
  // With c33 at 1 the fall-off is 1 / (1 + 0) = 1 at standstill; at 0 the division would need its
  // special case.
  t[33] = 1;
  return t;
}

TyreTable table94(const Set94& p) {
  TyreTable t;
  t[0] = float(p.b0);
  // The model takes newtons and a slip ratio, and its D is a friction coefficient still to be
  // multiplied by the load. Thus b2 = 1100 becomes 1.1, and 4000 N gives 4400 N, the same as 4 x
  // 1100 in the reference. Columns 3, 4, 9 and 10 also carry the factor of 100 between per cent
  // and ratio.
  t[1] = float(p.b1 * 1e-6);
  t[2] = float(p.b2 * 1e-3);
  t[3] = float(p.b3 * 1e-4);
  t[4] = float(p.b4 * 0.1);
  t[6] = float(p.b6 * 1e-6);
  t[7] = float(p.b7 * 1e-3);
  t[8] = float(p.b8);
  t[9] = float(p.b9 * 1e-5);
  t[10] = float(p.b10 * 0.01);
  t[33] = 1;
  return t;
}

float neutral(const TyreTable& t, float slip, float load) { return pacejkaForce(t, slip, load, 1, 0, 0, 1); }

struct SlipForce {
  double slip, force;
};

void expectRows(const TyreTable& t, float load, const std::vector<SlipForce>& rows, double (*reference)(double)) {
  for (const SlipForce& r : rows) {
    SCOPED_TRACE(testing::Message() << "slip " << r.slip << " load " << load);
    double ref = reference(r.slip);
    // The tabulated force guards the reference itself, so that the next line does not compare two
    // formulas with the same mistake.
    EXPECT_NEAR(ref, r.force, 5e-4);
    EXPECT_NEAR(neutral(t, float(r.slip), load), ref, 1e-5 * std::fabs(ref));
  }
}

const Set94 kPlain94{1.5, 0, 1100, 0, 300, 0, 0, -2, 0, 0};
// A negative b1 lowers the friction as the load grows, from 1.02 at 2 kN to 0.86 at 6 kN. The
// shift b9 Fz + b10 is 0.9 per cent at 2 kN, so there is force even at zero slip.
const Set94 kShifted94{1.5, -40, 1100, 5, 300, 0, 0.2, -2, 0.2, 0.5};

TEST(PacejkaForce, TextbookSetAgainstItsFormula) {
  TyreTable t = textbookTable(10, 1.9f, 1, 0.97f);
  expectRows(t, 4000,
             {{0.01, 750.587}, {0.02, 1448.080}, {0.05, 2942.477}, {0.1, 3823.368}, {0.2, 3996.711},
              {0.5, 3837.499}, {1.0, 3658.088}},
             [](double s) { return textbookForce(10, 1.9, 1, 0.97, 4000, s); });
  for (double s = 0; s <= 2.0; s += 0.01) {
    double ref = textbookForce(10, 1.9, 1, 0.97, 4000, s);
    // The absolute part carries the check at slip 0, where the relative tolerance vanishes.
    EXPECT_NEAR(neutral(t, float(s), 4000), ref, 1e-5 * ref + 1e-3) << s;
  }
}

TEST(PacejkaForce, TextbookShape) {
  TyreTable t = textbookTable(10, 1.9f, 1, 0.97f);
  // Slope at the origin B C D Fz.
  EXPECT_NEAR(neutral(t, 1e-5f, 4000) / 1e-5f, 76000.0, 76.0);
  // The peak D Fz near 0.1802.
  float peakSlip = 0, peak = 0;
  // Steps of 1e-4 up to 0.3999 take in the whole peak, and the slip tolerance below is two of
  // these steps.
  for (int i = 1; i < 4000; ++i) {
    float s = i * 1e-4f;
    float f = neutral(t, s, 4000);
    if (f > peak) peak = f, peakSlip = s;
  }
  EXPECT_NEAR(peak, 4000.0f, 0.01f);
  EXPECT_NEAR(peakSlip, 0.1802f, 2e-4f);
  // Toward D Fz sin(C pi / 2) at large slip.
  EXPECT_NEAR(neutral(t, 1e6f, 4000), 625.74f, 0.05f);
}

TEST(PacejkaForce, Sets94AgainstTheirFormula) {
  expectRows(table94(kPlain94), 4000,
             {{0.01, 1196.846}, {0.05, 4288.354}, {0.1, 4138.666}, {0.2, 3617.425}, {0.5, 3296.804},
              {1.0, 3200.522}},
             [](double s) { return force94(kPlain94, 4, s); });
  expectRows(table94(kShifted94), 2000,
             {{0, 554.265}, {0.01, 1130.609}, {0.05, 2039.925}, {0.1, 1871.142}, {0.5, 1528.161}},
             [](double s) { return force94(kShifted94, 2, s); });
  expectRows(table94(kShifted94), 6000,
             {{0, 3081.673}, {0.01, 4269.529}, {0.05, 5095.474}, {0.1, 4647.757}, {0.5, 3882.384}},
             [](double s) { return force94(kShifted94, 6, s); });
}

TEST(PacejkaForce, EdgeCases) {
  TyreTable base = textbookTable(10, 1.9f, 1, 0.97f);
  TyreTable regularised = base;
  regularised[27] = 0.05f;
  TyreTable noFriction = base;
  noFriction[2] = 0;
  TyreTable negativeShape = base;
  negativeShape[0] = -1.9f;
  // C = 3.5 can push the sine's argument past pi, up to about 5.5, so the plain formula turns
  // negative; the model has to return 0 there.
  TyreTable steep = textbookTable(10, 3.5f, 1, 0.97f);
  ASSERT_LT(textbookForce(10, 3.5, 1, 0.97, 4000, 1.0), 0);
  TyreTable noFallOff = base;
  // The fall-off is 0 / (0 + 3) = 0 in motion, which leaves no force, while at standstill it would
  // be 0 / 0 and is taken as 1.
  noFallOff[33] = 0;
  TyreTable shifted = table94(kShifted94);
  // The regularised slip is about 0.1118; the force at that slip is scaled by 0.1 / 0.1118, about
  // 0.894.
  double r = std::sqrt(0.05 * 0.05 + 0.1 * 0.1);

  struct Case {
    const char* what;
    const TyreTable* table;
    float slip, load, speed;
    double expected;
  };
  const Case cases[] = {
      {"c27 with slip 0", &regularised, 0, 4000, 0, 0},
      {"c27 regularises the slip", &regularised, 0.1f, 4000, 0,
       textbookForce(10, 1.9, 1, 0.97, 4000, r) * 0.1 / r},
      {"slip 0 without c27 or shift", &base, 0, 4000, 0, 0},
      {"slip 0 with a shift", &shifted, 0, 2000, 0, force94(kShifted94, 2, 0)},
      {"D of 0", &noFriction, 0.1f, 4000, 0, 0},
      {"C negative", &negativeShape, 0.1f, 4000, 0, 0},
      {"negative past the peak", &steep, 1.0f, 4000, 0, 0},
      {"c33 = 0 at speed", &noFallOff, 0.1f, 4000, 3, 0},
      {"c33 = 0 standing: no fall-off", &noFallOff, 0.1f, 4000, 0, 3823.368},
      // D halves at |v| = c33 and B doubles with it.
      {"speed fall-off", &base, 0.1f, 4000, -1, textbookForce(20, 1.9, 0.5, 0.97, 4000, 0.1)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(pacejkaForce(*c.table, c.slip, c.load, 1, c.speed, 0, 1), c.expected, 1e-5 * c.expected + 1e-3)
        << c.what;
  }
  // Stiffness terms: spin (either sign) and the factor act on B alone.
  TyreTable spun = base;
  // Column 4 is 19 as well, so a spin of magnitude 1 doubles the stiffness to 38 and B to 38 / 1.9
  // = 20.
  spun[32] = 19;
  EXPECT_NEAR(pacejkaForce(spun, 0.05f, 4000, 1, 0, -1, 1), textbookForce(20, 1.9, 1, 0.97, 4000, 0.05), 0.05);
  EXPECT_NEAR(pacejkaForce(base, 0.05f, 4000, 1, 0, 0, 2), textbookForce(20, 1.9, 1, 0.97, 4000, 0.05), 0.05);
}

TEST(Curves, EdgeCases) {
  const CurvePoint one[] = {{3, 7}};
  const CurvePoint three[] = {{0, 1}, {2, 5}, {4, 1}};
  for (float x : {-10.0f, 3.0f, 10.0f}) EXPECT_EQ(lookupCurve(x, one, 1), 7) << x;
  struct CurveCase {
    float x, y;
  };
  // x = 2 falls on a point: it is not below that point, so the next segment answers with its start
  // value 5.
  for (CurveCase c : {CurveCase{-1, 1}, {0, 1}, {1, 3}, {2, 5}, {3, 3}, {4, 1}, {9, 1}})
    EXPECT_FLOAT_EQ(lookupCurve(c.x, three, 3), c.y) << c.x;
  // NaN fails every comparison in the search, so the call ends at the final return of 0.
  EXPECT_EQ(lookupCurve(std::nanf(""), three, 3), 0);
  EXPECT_EQ(lookupCurve(1, three, 0), 0);

  const float coefficients[8] = {0.5f, -1.25f, 2, 0.75f, -0.3f, 0.125f, 0.01f, -0.002f};
  for (int count : {0, 1, 3, 4, 5, 8}) {
    for (float x : {-1.7f, 0.0f, 0.6f, 2.3f}) {
      double plain = 0;
      // Summing plain powers checks the nested evaluation by another route; count 0 must give 0.
      for (int i = 0; i < count; ++i) plain += coefficients[i] * std::pow(double(x), i);
      EXPECT_NEAR(evalPolynomial(x, coefficients, count), plain, 1e-5 * (1 + std::fabs(plain))) << count << " " << x;
    }
  }

  struct WearCase {
    float wear, factor;
  };
  // The factor jumps at full wear: 1 - 0.6 x 0.998 is 0.4012 just below it, then 0.1 from 1
  // upward.
  for (WearCase c : {WearCase{0, 1}, {0.5f, 0.85f}, {0.999f, 0.4012f}, {1, 0.1f}, {3, 0.1f}})
    EXPECT_NEAR(wearFactor(c.wear), c.factor, 5e-5) << c.wear;
  EXPECT_GT(wearFactor(-0.5f), 1);

  struct ColourCase {
    float value;
    uint32_t argb;
  };
  // At 0.25 the green byte is 512 x 0.25 = 128, or 0x80; at 0.75 the red byte is 511 - 384 = 127,
  // or 0x7F. The value 0.4999 truncates to 255, so both halves meet at full yellow.
  for (ColourCase c : {ColourCase{0.25f, 0xFFFF8000}, {0.5f, 0xFFFFFF00}, {0.75f, 0xFF7FFF00}, {1, 0xFF00FF00},
                       {7, 0xFF00FF00}, {0, 0xFF000000}, {-1, 0xFF000000}, {0.4999f, 0xFFFFFF00},
                       {std::nanf(""), 0xFF000000}})
    EXPECT_EQ(conditionColour(c.value), c.argb) << c.value;

  struct ClampCase {
    float x, limit, blend, expected;
  };
  // Blend 0.5 adds half of the soft value to half of the hard minimum, here 0.5 x 2 = 1. The limit
  // of 0 must give 0 and not NaN.
  for (ClampCase c : {ClampCase{5, 2, 0, 2}, {1, 2, 0, 1}, {2, 2, 1, float(2 * 2 / M_PI * std::atan(M_PI / 2))},
                      {1e9f, 2, 1, 2}, {3, 2, 0.5f, float(0.5 * 2 * 2 / M_PI * std::atan(M_PI * 3 / 4) + 1)},
                      {0, 0, 1, 0}, {4, 0, 0.5f, 0}})
    EXPECT_NEAR(softClamp(c.x, c.limit, c.blend), c.expected, 1e-5) << c.x << " " << c.limit << " " << c.blend;
}

}  // namespace
