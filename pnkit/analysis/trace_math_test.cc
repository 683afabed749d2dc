/*
 * Checks the arithmetic on phase-noise curves against closed forms, published figures and results
 * worked out by hand. Small builders make curves whose answer is known beforehand, the operation
 * under test runs on them, and the result is compared either within a tolerance in dB or, where
 * nothing may be lost, bit for bit. The chunk tests take a pass with one chunk as the reference
 * and hold other splits of the same input to it, while a companion test pins some of those inputs
 * to counted runs, so that an error shared by both sides still shows. The tests share constants
 * but no state that changes, so their order does not matter. Curves are built with ascending
 * offsets, which the common grid requires.
 */
#include "pnkit/analysis/trace_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace pnkit {
namespace {

// NaN compares unequal to itself, so a plain equality check on it fails even when the value is the
// expected one. The tests look for it with isnan, or compare bit patterns.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The bit pattern tells apart what == does not: 0.0 and -0.0 are equal as numbers but differ in
// the sign bit, and a NaN equals itself here. memcpy is the defined way to read a double's bytes
// as an integer; a pointer cast would break the aliasing rules.
uint64_t bits_of(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The sum of two levels in power, as the test's own closed form.
double power_sum(double a, double b) {
  // The powers are formed from the levels directly, so this holds only while they fit a double. At
  // -4200 dB both powers are 0 and the result is minus infinity, which is why the three-corner
  // test has a second sum for such levels.
  return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0));
}

// The offsets are taken in the order given, so the caller must list them ascending. Between two
// equal levels interpolation gives that level again, which lets a flat curve stand as an operand
// on a foreign grid without adding an error of its own.
std::vector<CurvePoint> flat(const std::vector<double>& offsets, double level) {
  std::vector<CurvePoint> curve;
  for (const double x : offsets) curve.push_back({x, level});
  return curve;
}

// A curve of many points and several slopes, as a measurement gives one.
std::vector<CurvePoint> oscillator_curve(double floor_dbc_hz, double corner_hz) {
  std::vector<CurvePoint> curve;
  // The offsets grow by a quarter per step, 73 points from 1 Hz to just below 10 MHz, and depend
  // on neither argument. Two curves from here therefore share their offsets point for point, and a
  // test may pair them by index.
  for (double x = 1.0; x <= 1e7; x *= 1.25) {
    const double f = x / corner_hz;
    // At the corner f is 1 and the level stands 3.01 dB above the floor; a decade below, 1/f^3 is
    // 1000 and it stands about 30 dB above. Far beyond the corner the curve flattens to the floor.
    curve.push_back({x, floor_dbc_hz + 10.0 * std::log10(1.0 + 1.0 / (f * f * f))});
  }
  return curve;
}

// A failed ASSERT returns from this helper alone, not from the test that called it. It has to come
// before the loop, since the loop indexes both curves by the length of the first.
void expect_same_bits(const std::vector<CurvePoint>& actual,
                      const std::vector<CurvePoint>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(bits_of(actual[i].offset_hz), bits_of(expected[i].offset_hz)) << "point " << i;
    EXPECT_EQ(bits_of(actual[i].level_dbc_hz), bits_of(expected[i].level_dbc_hz)) << "point " << i;
  }
}

// ---------------------------------------------------------------------------
// Shift and scale.

Measurement two_stage_measurement() {
  // The values are chosen to catch careless arithmetic: a level of -0.0, whose sign an addition of
  // +0 would lose, a NaN in a stage and one in a spur, and 0.1, which has no exact binary form.
  // The stages meet at 100 Hz, where the first holds a NaN and the second -120.125, so joining
  // them has to settle on one point there. Spur fields run: offset, level, lower and upper width,
  // lower and upper noise, label.
  Measurement m;
  m.path = "dut.nrv";
  m.title = "DUT";
  m.carrier_hz = 10e6;
  m.min_scale_dbc_hz = -170;
  m.max_scale_dbc_hz = -30;
  m.settings.push_back({"DBL", "0x14200081", "Input Freq", "10000000"});
  m.stages.push_back({{{1, -60.25}, {10, -0.0}, {100, NaN}}});
  m.stages.push_back({{{100, -120.125}, {1000, -150.0625}, {1e4, 0.1}}});
  m.spurs.push_back({50, -68, 0, 0.25, -109.31, -109.33, "50"});
  m.spurs.push_back({60, -80.5, 0.5, 1, NaN, -130, ""});
  return m;
}

// Goes through the stages, spurs, carrier and chart scale by bit pattern, so that a changed sign
// of zero counts as a difference. Settings are compared by their number alone, and path and title
// are not looked at.
void expect_same_measurement_bits(const Measurement& actual, const Measurement& expected) {
  ASSERT_EQ(actual.stages.size(), expected.stages.size());
  for (std::size_t s = 0; s < actual.stages.size(); ++s) {
    expect_same_bits(actual.stages[s].points, expected.stages[s].points);
  }
  ASSERT_EQ(actual.spurs.size(), expected.spurs.size());
  for (std::size_t i = 0; i < actual.spurs.size(); ++i) {
    const SpurRecord& a = actual.spurs[i];
    const SpurRecord& e = expected.spurs[i];
    EXPECT_EQ(bits_of(a.offset_hz), bits_of(e.offset_hz));
    EXPECT_EQ(bits_of(a.dbc), bits_of(e.dbc));
    EXPECT_EQ(bits_of(a.lower_width_hz), bits_of(e.lower_width_hz));
    EXPECT_EQ(bits_of(a.upper_width_hz), bits_of(e.upper_width_hz));
    EXPECT_EQ(bits_of(a.lower_noise_dbc_hz), bits_of(e.lower_noise_dbc_hz));
    EXPECT_EQ(bits_of(a.upper_noise_dbc_hz), bits_of(e.upper_noise_dbc_hz));
    EXPECT_EQ(a.label, e.label);
  }
  EXPECT_EQ(bits_of(actual.carrier_hz), bits_of(expected.carrier_hz));
  EXPECT_EQ(bits_of(actual.min_scale_dbc_hz), bits_of(expected.min_scale_dbc_hz));
  EXPECT_EQ(bits_of(actual.max_scale_dbc_hz), bits_of(expected.max_scale_dbc_hz));
  EXPECT_EQ(actual.settings.size(), expected.settings.size());
}

// Under the usual rounding -0.0 + 0.0 is +0.0, so adding the shift without further thought would
// alter the level at 10 Hz when the shift is 0.0. Adding -0.0 would keep it. Both signs of zero
// are tried for that reason.
TEST(ShiftLevels, ByZeroGivesBackEveryValueBitForBit) {
  const Measurement m = two_stage_measurement();
  expect_same_measurement_bits(shift_levels(m, 0.0), m);
  expect_same_measurement_bits(shift_levels(m, -0.0), m);
}

TEST(ShiftLevels, MovesEveryLevelAndSpurButNoOffsetOrWidth) {
  const Measurement m = two_stage_measurement();
  // The expected levels below are formed by the same single addition, before + -3.01, and so round
  // the same way. That is what allows exact comparison here instead of a tolerance.
  const Measurement s = shift_levels(m, -3.01);
  ASSERT_EQ(s.stages.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(s.stages[k].points.size(), m.stages[k].points.size());
    for (std::size_t i = 0; i < m.stages[k].points.size(); ++i) {
      const CurvePoint& before = m.stages[k].points[i];
      const CurvePoint& after = s.stages[k].points[i];
      EXPECT_EQ(after.offset_hz, before.offset_hz);
      // NaN plus a shift is still NaN, and no equality check can confirm that, so this point needs
      // a branch of its own.
      if (std::isnan(before.level_dbc_hz)) {
        EXPECT_TRUE(std::isnan(after.level_dbc_hz));
      } else {
        EXPECT_EQ(after.level_dbc_hz, before.level_dbc_hz + -3.01);
      }
    }
  }
  EXPECT_EQ(s.spurs[0].offset_hz, 50);
  EXPECT_EQ(s.spurs[0].dbc, -68 + -3.01);
  EXPECT_EQ(s.spurs[0].lower_width_hz, 0);
  EXPECT_EQ(s.spurs[0].upper_width_hz, 0.25);
  EXPECT_EQ(s.spurs[0].lower_noise_dbc_hz, -109.31 + -3.01);
  EXPECT_EQ(s.spurs[0].upper_noise_dbc_hz, -109.33 + -3.01);
  EXPECT_EQ(s.spurs[0].label, "50");
  EXPECT_TRUE(std::isnan(s.spurs[1].lower_noise_dbc_hz));
  // The chart's scale moves with the curve: -170 - 3.01 = -173.01 and -30 - 3.01 = -33.01. The
  // carrier and the settings records below must come through as they were.
  EXPECT_EQ(s.min_scale_dbc_hz, -173.01);
  EXPECT_EQ(s.max_scale_dbc_hz, -33.01);
  EXPECT_EQ(s.carrier_hz, 10e6);
  EXPECT_EQ(s.title, "DUT");
  ASSERT_EQ(s.settings.size(), 1u);
  EXPECT_EQ(s.settings[0].value, "10000000");
}

TEST(CarrierScaleDb, PublishedAndClosedForms) {
  struct Case {
    const char* name;
    double from_hz;
    double to_hz;
    double db;
    double tolerance;
  };
  // The tolerance belongs to the source of the figure. A figure given to three decimals is good to
  // half a unit of the last one, 5e-4: 47.604 against the computed 47.604225 is off by 2.2e-4. The
  // longer figures are held to 1e-12. The step down from 1 GHz checks that the sign turns with the
  // direction.
  const Case cases[] = {
      {"10 MHz to 1 GHz", 10e6, 1e9, 40.0, 1e-12},
      {"10 MHz to 2.4 GHz, published", 10e6, 2.4e9, 47.604, 5e-4},
      {"10 MHz to 2.4 GHz, 20 log10 240", 10e6, 2.4e9, 47.604224834232120459, 1e-12},
      {"1 GHz down to 10 MHz", 1e9, 10e6, -40.0, 1e-12},
      {"doubling", 100e6, 200e6, 6.0205999132796239042, 1e-12},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(carrier_scale_db(c.from_hz, c.to_hz), c.db, c.tolerance) << c.name;
  }
  // Equal carriers must give +0.0 to the bit, not merely something near it, because a scale to the
  // same carrier promises to give back each value unchanged.
  EXPECT_EQ(bits_of(carrier_scale_db(10e6, 10e6)), bits_of(0.0));
  // Each bad value is tried on both sides. The quotient alone would not catch them all: a carrier
  // of 0 in the numerator gives minus infinity, not NaN.
  for (const double bad : {0.0, -10e6, NaN, INF}) {
    EXPECT_TRUE(std::isnan(carrier_scale_db(bad, 1e9))) << bad;
    EXPECT_TRUE(std::isnan(carrier_scale_db(10e6, bad))) << bad;
  }
}

TEST(ScaleToCarrier, MovesLevelsAndSpursAndSetsTheCarrier) {
  const Measurement m = two_stage_measurement();
  Measurement scaled;
  ASSERT_TRUE(scale_to_carrier(m, m.carrier_hz, 1e9, scaled));
  EXPECT_EQ(scaled.carrier_hz, 1e9);
  // From 10 MHz to 1 GHz is a gain of 40 dB, so -120.125 becomes -80.125, and the spur's -68
  // becomes -28 below. The offset from the carrier stays at 100 Hz, since only the levels scale.
  EXPECT_NEAR(scaled.stages[1].points[0].level_dbc_hz, -80.125, 1e-12);
  EXPECT_NEAR(scaled.spurs[0].dbc, -28, 1e-12);
  EXPECT_NEAR(scaled.spurs[1].upper_noise_dbc_hz, -90, 1e-12);
  EXPECT_EQ(scaled.stages[1].points[0].offset_hz, 100);
}

// The path through carrier_scale_db has to end in a shift of zero that also keeps the -0.0 and the
// NaN of the sample measurement.
TEST(ScaleToCarrier, ToTheSameCarrierGivesBackEveryValueBitForBit) {
  const Measurement m = two_stage_measurement();
  Measurement scaled;
  ASSERT_TRUE(scale_to_carrier(m, m.carrier_hz, 10e6, scaled));
  expect_same_measurement_bits(scaled, m);
}

TEST(ScaleToCarrier, AFileWithoutACarrierNeedsOne) {
  Measurement m = two_stage_measurement();
  m.carrier_hz = NaN;
  Measurement scaled;
  // The title is a marker: if the refused call had assigned its output before checking the
  // carriers, the marker would be gone.
  scaled.title = "untouched";
  EXPECT_FALSE(scale_to_carrier(m, m.carrier_hz, 1e9, scaled));
  EXPECT_EQ(scaled.title, "untouched");
  EXPECT_FALSE(scale_to_carrier(m, 10e6, 0.0, scaled));
  ASSERT_TRUE(scale_to_carrier(m, 10e6, 1e9, scaled));  // --from given
  EXPECT_EQ(scaled.carrier_hz, 1e9);
  EXPECT_NEAR(scaled.spurs[0].dbc, -28, 1e-12);
}

// NaN != NaN is true, so a bare inequality of the two carriers would report a difference wherever
// a file names none. The last three cases hold the function to checking for that first.
TEST(CarriersDiffer, OnlyWhenBothAreKnownAndDiffer) {
  struct Case {
    const char* name;
    double a;
    double b;
    bool differ;
  };
  const Case cases[] = {
      {"same", 10e6, 10e6, false},
      {"different", 10e6, 100e6, true},
      {"first without", NaN, 10e6, false},
      {"second without", 10e6, NaN, false},
      {"neither", NaN, NaN, false},
  };
  for (const Case& c : cases) {
    Measurement a;
    Measurement b;
    a.carrier_hz = c.a;
    b.carrier_hz = c.b;
    EXPECT_EQ(carriers_differ(a, b), c.differ) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The common grid.

TEST(CommonGrid, FirstOperandsOffsetsWithinTheSharedRangeOthersInterpolated) {
  const std::vector<CurvePoint> first = {{1, -50}, {10, -80}, {100, -100}, {1000, -120}, {1e4, -130}};
  // A straight line in dB against log offset: -90 at 10 Hz, -130 at 1 kHz.
  const std::vector<CurvePoint> second = {{5, -90 + 20 * std::log10(2.0)}, {10, -90}, {1000, -130},
                                          {2000, -135}};
  // The shared range runs from the larger of the two first offsets, 5 Hz, to the smaller of the
  // two last, 2 kHz. The first operand's 1 Hz and 10 kHz fall outside it, hence the count of 2.
  const CommonGrid grid = common_grid({first, second});
  ASSERT_TRUE(grid.summary.overlap);
  EXPECT_EQ(grid.summary.lo_hz, 5);
  EXPECT_EQ(grid.summary.hi_hz, 2000);
  EXPECT_EQ(grid.summary.outside, 2u);
  EXPECT_EQ(grid.summary.not_finite, 0u);
  ASSERT_EQ(grid.offsets, (std::vector<double>{10, 100, 1000}));
  ASSERT_EQ(grid.levels.size(), 2u);
  EXPECT_EQ(grid.levels[0], (std::vector<double>{-80, -100, -120}));
  // 10 Hz and 1 kHz are points of the second curve itself and come back exactly. 100 Hz lies
  // halfway between them on the logarithmic axis, so it reads (-90 - 130) / 2 = -110, with room
  // for rounding in the logarithms.
  EXPECT_EQ(grid.levels[1][0], -90);
  EXPECT_NEAR(grid.levels[1][1], -110, 1e-12);
  EXPECT_EQ(grid.levels[1][2], -130);
}

TEST(CommonGrid, RangeEdgesOnTheFirstOperandsPointsAreIncluded) {
  // The range is 10 Hz to 1 kHz and the first operand has a point on either edge. Both edges
  // belong to the range; a strict comparison would keep 100 Hz alone.
  const std::vector<CurvePoint> first = flat({10, 100, 1000}, -100);
  const CommonGrid grid = common_grid({first, flat({10, 1000}, -110), flat({1, 1000}, -120)});
  ASSERT_TRUE(grid.summary.overlap);
  EXPECT_EQ(grid.offsets, (std::vector<double>{10, 100, 1000}));
  EXPECT_EQ(grid.summary.outside, 0u);
  EXPECT_EQ(grid.levels[2], (std::vector<double>{-120, -120, -120}));
}

TEST(CommonGrid, OperandsThatDoNotMeetAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::vector<CurvePoint>> curves;
    std::size_t apart0;
    std::size_t apart1;
  };
  // The pair named is the one that sets the limits of the shared range. In the second case the
  // lower limit, 500 Hz, comes from curve 1 and the upper, 100 Hz, from curve 2, so curve 0 is not
  // named although it is the grid's source. Where the ranges do overlap but hold none of the first
  // operand's offsets, curve 0 is named together with the curve that narrowed the range.
  const Case cases[] = {
      {"disjoint pair", {flat({1, 10}, -90), flat({100, 1000}, -90)}, 0, 1},
      {"third ends before second starts",
       {flat({1, 1e4}, -90), flat({500, 1e4}, -90), flat({1, 100}, -90)}, 1, 2},
      {"shared range between the first's points",
       {flat({1, 1000}, -90), flat({10, 100}, -90)}, 0, 1},
      {"shared range between the first's points, narrowed by the third",
       {flat({1, 1000}, -90), flat({1, 1000}, -90), flat({10, 100}, -90)}, 0, 2},
      {"empty second", {flat({1, 10}, -90), {}}, 0, 1},
      {"empty first", {{}, flat({1, 10}, -90)}, 0, 1},
      {"empty third", {flat({1, 10}, -90), flat({1, 10}, -90), {}}, 0, 2},
      {"single empty", {{}}, 0, 0},
  };
  for (const Case& c : cases) {
    const CommonGrid grid = common_grid(c.curves);
    EXPECT_FALSE(grid.summary.overlap) << c.name;
    EXPECT_EQ(grid.summary.apart[0], c.apart0) << c.name;
    EXPECT_EQ(grid.summary.apart[1], c.apart1) << c.name;
    EXPECT_TRUE(grid.offsets.empty()) << c.name;
  }
  // No operands at all is accepted as input too, and must report no overlap without reading a
  // first curve.
  EXPECT_FALSE(common_grid({}).summary.overlap);
}

// Here the lower and upper limits are the same, 10 Hz. That is still a range, of one point, and
// not a failure to meet.
TEST(CommonGrid, TouchingRangesShareOnePoint) {
  const CommonGrid grid = common_grid({flat({1, 10}, -90), flat({10, 100}, -95)});
  ASSERT_TRUE(grid.summary.overlap);
  EXPECT_EQ(grid.offsets, (std::vector<double>{10}));
  EXPECT_EQ(grid.levels[1], (std::vector<double>{-95}));
}

TEST(CommonGrid, PointsWithALevelThatIsNotFiniteAreLeftOutAndCounted) {
  const std::vector<CurvePoint> first = {{1, -90}, {10, INF}, {100, -110}, {1000, -120}};
  const std::vector<CurvePoint> second = {{1, -100}, {100, -INF}, {1000, -130}};
  // At 10 Hz both operands fail, the first by its own infinity and the second by the line to -inf,
  // yet the point counts once. At 1 kHz the second curve's own point must be returned as it
  // stands: interpolating with a weight of zero on its infinite neighbour would give NaN and lose
  // a good point.
  const CommonGrid grid = common_grid({first, second});
  ASSERT_TRUE(grid.summary.overlap);
  // 10 Hz: the first is infinite; 100 Hz: the second; between 100 Hz and
  // 1 kHz the second's line from -inf is not finite either.
  EXPECT_EQ(grid.offsets, (std::vector<double>{1, 1000}));
  EXPECT_EQ(grid.summary.not_finite, 2u);
}

// ---------------------------------------------------------------------------
// Subtract.

TEST(Subtract, PublishedAndClosedFormFigures) {
  struct Case {
    const char* name;
    double measured;
    double reference;
    double expected;
    double tolerance;
  };
  // Where the curves nearly cancel, a small error in their distance grows large in the result, so
  // the tolerances there are wider; a measured level of 0 makes the distance exactly the number
  // written. With 200 dB between them the reference takes away a share of 1e-20, which no double
  // near 1 can show. The levels around -4000 and 3500 correspond to powers of 1e-400 and 1e350,
  // beyond the doubles at either end.
  const Case cases[] = {
      {"-100 less -110, published", -100, -110, -100.458, 5e-4},
      {"-100 less -103, published", -100, -103, -103.021, 5e-4},
      {"10 dB below: 10 log10 0.9", -100, -110, -100.45757490560675125, 1e-12},
      {"3 dB below", -100, -103, -103.02062439928300420, 1e-12},
      {"0.01 dB below, close to cancelling", 0, -0.01, -26.382842153594954776, 1e-10},
      {"1e-6 dB below", 0, -1e-6, -66.377843613005358494, 1e-6},
      {"far below: the measurement itself", -100, -300, -100, 1e-12},
      {"levels whose powers underflow", -4000, -4010, -4000.45757490560675125, 2e-12},
      {"levels whose powers overflow", 3500, 3490, 3499.54242509439324875, 2e-12},
  };
  for (const Case& c : cases) {
    // The margin is set to 0 because the cases 0.01 dB and 1e-6 dB apart would otherwise be left
    // out by the default of 1 dB. Two points are used so that each operand is a proper curve with
    // a range.
    const CurveResult r = subtract_curves(flat({10, 100}, c.measured), flat({10, 100}, c.reference), 0.0);
    ASSERT_EQ(r.curve.size(), 2u) << c.name;
    EXPECT_NEAR(r.curve[0].level_dbc_hz, c.expected, c.tolerance) << c.name;
    EXPECT_EQ(r.outcome.left_out, 0u) << c.name;
  }
}

TEST(Subtract, ACurveTenDbBelowLowersEveryPointByTheSame) {
  const std::vector<CurvePoint> measured = oscillator_curve(-160, 1e3);
  std::vector<CurvePoint> reference = measured;
  // Moving the reference down by a fixed distance makes the ratio of the powers the same at each
  // point, so the result must be the measured curve lowered by 10 log10 0.9, about 0.458 dB,
  // whatever its slope.
  for (CurvePoint& p : reference) p.level_dbc_hz -= 10.0;
  const CurveResult r = subtract_curves(measured, reference);
  ASSERT_EQ(r.curve.size(), measured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    EXPECT_EQ(r.curve[i].offset_hz, measured[i].offset_hz);
    EXPECT_NEAR(r.curve[i].level_dbc_hz - measured[i].level_dbc_hz, 10.0 * std::log10(0.9), 1e-12);
  }
  EXPECT_EQ(r.outcome.left_out, 0u);
  EXPECT_EQ(r.outcome.grid.outside, 0u);
}

TEST(Subtract, ReferenceReadByTheCurvesInterpolationAndOutsideItsRangeDropped) {
  const std::vector<CurvePoint> measured = flat({1, 10, 100, 1000, 1e4}, -100);
  // -110 at 100 Hz on the line from -100 at 10 Hz to -120 at 1 kHz.
  const std::vector<CurvePoint> reference = {{10, -100}, {1000, -120}};
  // With a margin of 0 the distances decide by themselves. At 10 Hz it is 0 dB and the point goes;
  // at 100 Hz it is 10 dB, a factor of 0.9; at 1 kHz it is 20 dB, a factor of 0.99.
  const CurveResult r = subtract_curves(measured, reference, 0.0);
  EXPECT_EQ(r.outcome.grid.outside, 2u);  // 1 Hz and 10 kHz
  EXPECT_EQ(r.outcome.left_out, 1u);      // 10 Hz: level with the reference
  ASSERT_EQ(r.curve.size(), 2u);
  EXPECT_EQ(r.curve[0].offset_hz, 100);
  EXPECT_NEAR(r.curve[0].level_dbc_hz, -100.45757490560675125, 1e-12);
  EXPECT_EQ(r.curve[1].offset_hz, 1000);
  EXPECT_NEAR(r.curve[1].level_dbc_hz, -100 + 10 * std::log10(0.99), 1e-12);
}

TEST(Subtract, PointsLessThanTheMarginAboveAreLeftOutInRuns) {
  // Measured -100 throughout; the reference's distance below it per point.
  const double below[] = {5, 0.5, 0.999, 3, 1.0, -2, 0, 10, 0.25};
  std::vector<CurvePoint> measured;
  std::vector<CurvePoint> reference;
  // Offsets step by whole decades from 10 Hz to 1 GHz, one for each distance in the list. Powers
  // of ten of this size are exact in a double, so the offsets can be compared with == below.
  double x = 10;
  for (const double d : below) {
    measured.push_back({x, -100});
    reference.push_back({x, -100 - d});
    x *= 10;
  }
  // The limit is inclusive: the point exactly 1.0 dB above stays, the one at 0.999 goes. Kept
  // points end a run, so the five left out form three runs: 100 Hz to 1 kHz, 1 to 10 MHz, and 1
  // GHz alone, whose two ends are the same offset.
  const CurveResult r = subtract_curves(measured, reference);  // margin 1 dB
  std::vector<double> kept;
  for (const CurvePoint& p : r.curve) kept.push_back(p.offset_hz);
  EXPECT_EQ(kept, (std::vector<double>{10, 1e4, 1e5, 1e8}));  // 5, 3, 1.0 exactly, 10
  EXPECT_EQ(r.outcome.left_out, 5u);
  ASSERT_EQ(r.outcome.left_out_ranges.size(), 3u);
  EXPECT_EQ(r.outcome.left_out_ranges[0].lo_hz, 100);
  EXPECT_EQ(r.outcome.left_out_ranges[0].hi_hz, 1000);
  EXPECT_EQ(r.outcome.left_out_ranges[0].points, 2u);
  EXPECT_EQ(r.outcome.left_out_ranges[1].lo_hz, 1e6);
  EXPECT_EQ(r.outcome.left_out_ranges[1].hi_hz, 1e7);
  EXPECT_EQ(r.outcome.left_out_ranges[1].points, 2u);
  EXPECT_EQ(r.outcome.left_out_ranges[2].lo_hz, 1e9);
  EXPECT_EQ(r.outcome.left_out_ranges[2].hi_hz, 1e9);
  EXPECT_EQ(r.outcome.left_out_ranges[2].points, 1u);
  for (const CurvePoint& p : r.curve) EXPECT_TRUE(std::isfinite(p.level_dbc_hz));

  // A margin of zero keeps every point above the reference, never one
  // level with it or below it.
  const CurveResult any = subtract_curves(measured, reference, 0.0);
  // The points at 0.5, 0.999 and 0.25 dB come back. The two that stay out are those at -2 and 0
  // dB, whose power difference is not above zero and has no logarithm.
  EXPECT_EQ(any.curve.size(), 7u);
  EXPECT_EQ(any.outcome.left_out, 2u);
}

// Levels that are not finite in either curve are left out of the grid and
// counted, apart from the points below the margin, whose runs go on across
// them as across the grid; the rest is the grid's, point for point.
TEST(Subtract, LevelsNotFiniteCountedAndRunsGoOnAcrossThem) {
  const std::vector<CurvePoint> measured = {
      {10, -100}, {20, NaN}, {30, -100}, {40, -INF}, {50, -100}, {60, -100}, {70, -100}};
  const std::vector<CurvePoint> reference = {
      {5, -120}, {25, -100.5}, {35, -100.5}, {45, NaN}, {55, -100.2}, {65, -100.2}, {80, -130}};
  const CurveResult r = subtract_curves(measured, reference);
  // The grid is worked out a second time on its own, so that the counts kept during the
  // subtraction can be held against those of common_grid on the same operands.
  const CommonGrid grid = common_grid({measured, reference});
  EXPECT_EQ(r.outcome.grid.not_finite, grid.summary.not_finite);
  EXPECT_EQ(r.outcome.grid.outside, grid.summary.outside);
  EXPECT_TRUE(r.outcome.grid.overlap);
  // 20 and 40 (the measurement's own) and 50 (the reference, between its
  // NaN at 45 and 55) are not finite.
  EXPECT_EQ(r.outcome.grid.not_finite, 3u);
  std::vector<double> kept;
  for (const CurvePoint& p : r.curve) kept.push_back(p.offset_hz);
  // At 10 and 70 Hz the reference is read on steep lines between its points, at about -111.6 and
  // -110.8, so both clear the margin with ease.
  EXPECT_EQ(kept, (std::vector<double>{10, 70}));
  // 30 and 60 are less than 1 dB above: one run, across 40 and 50.
  EXPECT_EQ(r.outcome.left_out, 2u);
  ASSERT_EQ(r.outcome.left_out_ranges.size(), 1u);
  EXPECT_EQ(r.outcome.left_out_ranges[0].lo_hz, 30);
  EXPECT_EQ(r.outcome.left_out_ranges[0].hi_hz, 60);
  EXPECT_EQ(r.outcome.left_out_ranges[0].points, 2u);
  // The grid holds 10, 30, 60 and 70 Hz. The result holds the first and the last of them, so grid
  // index and curve index differ, and the loop picks curve point 0 or 1 by the offset.
  ASSERT_EQ(grid.offsets.size(), 4u);
  for (std::size_t i = 0; i < grid.offsets.size(); ++i) {
    if (grid.offsets[i] == 10 || grid.offsets[i] == 70) {
      const double expected = 10.0 * std::log10(std::pow(10.0, grid.levels[0][i] / 10.0) -
                                                std::pow(10.0, grid.levels[1][i] / 10.0));
      EXPECT_NEAR(r.curve[grid.offsets[i] == 10 ? 0 : 1].level_dbc_hz, expected, 1e-9);
    }
  }
}

TEST(Subtract, NoSharedOffsetGivesNoCurve) {
  const CurveResult r = subtract_curves(flat({1, 10}, -100), flat({100, 1000}, -110));
  EXPECT_FALSE(r.outcome.grid.overlap);
  EXPECT_TRUE(r.curve.empty());
  // Points are counted as left out only once they are on the grid. Without a grid there are none,
  // so this is 0, and the missing overlap is what tells the caller why the curve is empty.
  EXPECT_EQ(r.outcome.left_out, 0u);
}

// ---------------------------------------------------------------------------
// Three-cornered hat.

TEST(ThreeCorner, PublishedFigures) {
  // The inputs are the pair sums of oscillators at X -110, Y -120 and Z -115: in units of 1e-11,
  // XY is 1 + 0.1 = 1.1, or -109.586 dB, XZ is 1.316, or -108.807, and YZ is 0.416, or -113.807.
  // Three different levels also catch pairs passed in the wrong order.
  const std::vector<double> offsets = {10, 100, 1000};
  const ThreeCornerResult r = three_corner_curves(flat(offsets, -109.586), flat(offsets, -108.807),
                                                  flat(offsets, -113.807));
  ASSERT_EQ(r.x.curve.size(), 3u);
  ASSERT_EQ(r.y.curve.size(), 3u);
  ASSERT_EQ(r.z.curve.size(), 3u);
  // The inputs are rounded to 1e-3 dB, which moves Y, 10 dB below X, by
  // some 2e-3 dB.
  EXPECT_NEAR(r.x.curve[1].level_dbc_hz, -110, 5e-3);
  EXPECT_NEAR(r.y.curve[1].level_dbc_hz, -120, 5e-3);
  EXPECT_NEAR(r.z.curve[1].level_dbc_hz, -115, 5e-3);
  // The same from the inputs as given, to the precision of the formula.
  EXPECT_NEAR(r.x.curve[0].level_dbc_hz, -110.00009948047410526, 1e-10);
  EXPECT_NEAR(r.y.curve[0].level_dbc_hz, -119.99820093996172034, 1e-10);
  EXPECT_NEAR(r.z.curve[0].level_dbc_hz, -115.00097778931169151, 1e-10);
}

TEST(ThreeCorner, PairSumsOfThreeCurvesGiveTheThreeCurvesBack) {
  struct Case {
    const char* name;
    double x_floor, y_floor, z_floor;
    double x_corner_hz, y_corner_hz, z_corner_hz;
    double tolerance_db;
  };
  // Where one oscillator lies far below the loudest, the formula cancels:
  // the rounding of the pair sums themselves (1/2 ulp of the level) is
  // multiplied by the ratio of their powers.  Within some 10 dB of each
  // other the three come back to 1e-12 dB.  Levels whose powers are
  // beyond the doubles (10^(L/10) overflows above some 3080 dB) come back
  // to a few ulps of their size (an ulp of 4000 is 9e-13).
  const Case cases[] = {
      {"one quiet, two alike", -166, -160, -160, 1e3, 1e3, 1e3, 1e-12},
      {"spread by 10 dB", -150, -155, -160, 1e3, 1e3, 1e3, 1e-12},
      {"three shapes", -160, -163, -158, 1e3, 1.5e3, 2e3, 1e-12},
      {"powers that underflow", -4190, -4200, -4195, 1e3, 1e3, 1e3, 2e-11},
      {"powers that overflow", 3400, 3395, 3390, 1e3, 1e3, 1e3, 2e-11},
  };
  // Goes the round trip: three known oscillators are added in pairs, and the operation must take
  // the pairs apart again. The sums are made by the test's own formula, so an error in the code
  // under test cannot cancel itself.
  for (const Case& c : cases) {
    const std::vector<CurvePoint> x = oscillator_curve(c.x_floor, c.x_corner_hz);
    const std::vector<CurvePoint> y = oscillator_curve(c.y_floor, c.y_corner_hz);
    const std::vector<CurvePoint> z = oscillator_curve(c.z_floor, c.z_corner_hz);
    // The copies serve for their offsets; the levels are overwritten below. Pairing x, y and z by
    // index is sound because oscillator_curve gives the same offsets for any floor and corner.
    std::vector<CurvePoint> xy = x, xz = x, yz = y;
    for (std::size_t i = 0; i < x.size(); ++i) {
      xy[i].level_dbc_hz = power_sum(x[i].level_dbc_hz, y[i].level_dbc_hz);
      xz[i].level_dbc_hz = power_sum(x[i].level_dbc_hz, z[i].level_dbc_hz);
      yz[i].level_dbc_hz = power_sum(y[i].level_dbc_hz, z[i].level_dbc_hz);
    }
    // For these floors the loop above has written infinities, since 10^(L/10) is 0 or infinite
    // there. They are replaced here.
    if (std::fabs(c.x_floor) > 3000) {
      // Powers below the doubles: the pair sums relative to the larger.
      for (std::size_t i = 0; i < x.size(); ++i) {
        const auto sum = [](double a, double b) {
          // Taking out the larger level first makes its power exactly 1 and the other at most 1,
          // so nothing overflows and the logarithm's argument lies between 1 and 2.
          const double top = std::max(a, b);
          return top + 10.0 * std::log10(std::pow(10.0, (a - top) / 10.0) +
                                         std::pow(10.0, (b - top) / 10.0));
        };
        xy[i].level_dbc_hz = sum(x[i].level_dbc_hz, y[i].level_dbc_hz);
        xz[i].level_dbc_hz = sum(x[i].level_dbc_hz, z[i].level_dbc_hz);
        yz[i].level_dbc_hz = sum(y[i].level_dbc_hz, z[i].level_dbc_hz);
      }
    }
    const ThreeCornerResult r = three_corner_curves(xy, xz, yz);
    // No point may be missing: each oscillator has a power above zero at each offset, and the
    // comparison by index below relies on the three results having kept the whole grid.
    ASSERT_EQ(r.x.curve.size(), x.size()) << c.name;
    ASSERT_EQ(r.y.curve.size(), y.size()) << c.name;
    ASSERT_EQ(r.z.curve.size(), z.size()) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(r.x.curve[i].level_dbc_hz, x[i].level_dbc_hz, c.tolerance_db) << c.name << " X " << i;
      EXPECT_NEAR(r.y.curve[i].level_dbc_hz, y[i].level_dbc_hz, c.tolerance_db) << c.name << " Y " << i;
      EXPECT_NEAR(r.z.curve[i].level_dbc_hz, z[i].level_dbc_hz, c.tolerance_db) << c.name << " Z " << i;
    }
  }
}

TEST(ThreeCorner, ANonPositivePowerIsLeftOutAndCounted) {
  // At 100 Hz and 1 kHz, XZ exceeds XY + YZ: Y's power is below zero; at
  // 10 kHz XZ equals XY + YZ exactly in power (Y zero).  X and Z are whole.
  const std::vector<double> offsets = {10, 100, 1000, 1e4};
  const std::vector<CurvePoint> xy = flat(offsets, -110);
  const std::vector<CurvePoint> yz = flat(offsets, -110);
  const std::vector<CurvePoint> xz = {{10, -110}, {100, -100}, {1000, -100},
                                      {1e4, -110 + 10 * std::log10(2.0)}};
  // In units of 1e-11 the pairs at 100 Hz are XY 1, XZ 10 and YZ 1. That gives X = (1 + 10 - 1) /
  // 2 = 5 and Z the same, but Y = (1 + 1 - 10) / 2 = -4. The 10 kHz point rests on a rounded sum
  // cancelling to nothing above zero, so it is sensitive to the way the sum is evaluated.
  const ThreeCornerResult r = three_corner_curves(xy, xz, yz);
  EXPECT_EQ(r.x.curve.size(), 4u);
  EXPECT_EQ(r.z.curve.size(), 4u);
  EXPECT_EQ(r.x.outcome.left_out, 0u);
  ASSERT_EQ(r.y.curve.size(), 1u);
  EXPECT_EQ(r.y.curve[0].offset_hz, 10);
  // At 10 Hz the three pairs are alike, so Y is half a pair's power, 3.01 dB below it. The other
  // three offsets are neighbours on the grid and form one run.
  EXPECT_NEAR(r.y.curve[0].level_dbc_hz, -110 - 10 * std::log10(2.0), 1e-12);
  EXPECT_EQ(r.y.outcome.left_out, 3u);
  ASSERT_EQ(r.y.outcome.left_out_ranges.size(), 1u);
  EXPECT_EQ(r.y.outcome.left_out_ranges[0].lo_hz, 100);
  EXPECT_EQ(r.y.outcome.left_out_ranges[0].hi_hz, 1e4);
  for (const CurveResult* c : {&r.x, &r.y, &r.z}) {
    for (const CurvePoint& p : c->curve) EXPECT_TRUE(std::isfinite(p.level_dbc_hz));
  }
}

TEST(ThreeCorner, OnTheOffsetsTheThreeShare) {
  // The range is 5 Hz, from the second pair, to 500 Hz, from the third. The first pair's 1 Hz and
  // 1 kHz lie outside, and this count is repeated in each oscillator's outcome because the three
  // share one grid.
  const ThreeCornerResult r = three_corner_curves(flat({1, 10, 100, 1000}, -110),
                                                  flat({5, 1000}, -110), flat({1, 500}, -110));
  std::vector<double> offsets;
  for (const CurvePoint& p : r.x.curve) offsets.push_back(p.offset_hz);
  EXPECT_EQ(offsets, (std::vector<double>{10, 100}));
  EXPECT_EQ(r.x.outcome.grid.outside, 2u);
  EXPECT_EQ(r.z.outcome.grid.outside, 2u);
  // Three alike pairs: each oscillator 3 dB below a pair.
  EXPECT_NEAR(r.y.curve[0].level_dbc_hz, -110 - 10 * std::log10(2.0), 1e-12);
}

// ---------------------------------------------------------------------------
// Average.

TEST(Average, MeanOfPowersOnTheFirstCurvesOffsets) {
  // The mean of 1e-10 and 1e-11 is 0.55e-10, or -102.596 dB, and not -105, the mean of the levels.
  // The second curve has no point at the first one's offsets and is read between its own two.
  const CurveResult r = average_curves({flat({10, 100, 1000}, -100), flat({1, 1e4}, -110)});
  ASSERT_EQ(r.curve.size(), 3u);
  for (const CurvePoint& p : r.curve) EXPECT_NEAR(p.level_dbc_hz, -102.59637310505756154, 1e-12);
  EXPECT_EQ(r.curve[0].offset_hz, 10);
  EXPECT_EQ(r.curve[2].offset_hz, 1000);
}

// Relative to the largest level each power is exactly 1, the mean is exactly 1 and its logarithm
// 0, so the level itself comes back without rounding. What remains to get wrong is the sign of
// zero: -0.0 plus a correction of +0.0 would come out as +0.0.
TEST(Average, OfLikeCurvesIsTheCurveBitForBit) {
  const std::vector<CurvePoint> curve = oscillator_curve(-160, 1e3);
  expect_same_bits(average_curves({curve, curve, curve}).curve, curve);
  expect_same_bits(average_curves({curve}).curve, curve);
  // A level of -0 keeps its sign.
  const std::vector<CurvePoint> zero = {{100, -120.5}, {1000, -0.0}};
  expect_same_bits(average_curves({zero, zero}).curve, zero);
}

TEST(Average, LevelsWhosePowersUnderflow) {
  // Formed directly, the three powers are 1e-400 and smaller, all 0 in a double. Relative to -4000
  // they are 1, 0.1 and 0.01.
  const CurveResult r = average_curves({flat({10, 100}, -4000), flat({10, 100}, -4010),
                                        flat({10, 100}, -4020)});
  ASSERT_EQ(r.curve.size(), 2u);
  // 10 log10((1 + 0.1 + 0.01) / 3)
  EXPECT_NEAR(r.curve[0].level_dbc_hz, -4000 + 10 * std::log10(1.11 / 3), 2e-12);
}

TEST(Average, NoCurveNoGrid) {
  const CurveResult r = average_curves({});
  EXPECT_FALSE(r.outcome.grid.overlap);
  EXPECT_TRUE(r.curve.empty());
}

// ---------------------------------------------------------------------------
// Passes in chunks: on curves long enough to be split, every number of
// chunks gives what one pass gives, bit for bit, with the same outcome.

void expect_same_outcome(const GridOutcome& actual, const GridOutcome& expected) {
  // The summary, the counts and the list of runs are compared as well as the curve, since a pass
  // in chunks has to add up its counts and join runs that cross from one chunk to the next. A
  // curve can be right while these are wrong.
  EXPECT_EQ(actual.grid.overlap, expected.grid.overlap);
  EXPECT_EQ(actual.grid.apart[0], expected.grid.apart[0]);
  EXPECT_EQ(actual.grid.apart[1], expected.grid.apart[1]);
  EXPECT_EQ(bits_of(actual.grid.lo_hz), bits_of(expected.grid.lo_hz));
  EXPECT_EQ(bits_of(actual.grid.hi_hz), bits_of(expected.grid.hi_hz));
  EXPECT_EQ(actual.grid.outside, expected.grid.outside);
  EXPECT_EQ(actual.grid.not_finite, expected.grid.not_finite);
  EXPECT_EQ(actual.left_out, expected.left_out);
  EXPECT_EQ(actual.spurs_dropped, expected.spurs_dropped);
  ASSERT_EQ(actual.left_out_ranges.size(), expected.left_out_ranges.size());
  for (std::size_t i = 0; i < actual.left_out_ranges.size(); ++i) {
    const OffsetRange& a = actual.left_out_ranges[i];
    const OffsetRange& e = expected.left_out_ranges[i];
    EXPECT_EQ(bits_of(a.lo_hz), bits_of(e.lo_hz)) << "run " << i;
    EXPECT_EQ(bits_of(a.hi_hz), bits_of(e.hi_hz)) << "run " << i;
    EXPECT_EQ(a.points, e.points) << "run " << i;
  }
}

void expect_same_result(const CurveResult& actual, const CurveResult& expected) {
  expect_same_bits(actual.curve, expected.curve);
  expect_same_outcome(actual.outcome, expected.outcome);
}

// 10,000 points from 1 Hz to 10 MHz, evenly spread on the logarithmic
// axis, on a curve of an oscillator (-160 dBc/Hz floor, 1 kHz corner):
// enough to be split by size, into chunks of 1,000 points where ten are
// asked for.
constexpr std::size_t LONG_POINTS = 10000;

double long_offset(std::size_t i) {
  // Index 0 gives exactly 1 Hz and the last index 10 MHz, with some 1430 points to the decade.
  // Dividing by one less than the number of points is what puts the last point on the end of the
  // range.
  return std::pow(10.0, 7.0 * static_cast<double>(i) / static_cast<double>(LONG_POINTS - 1));
}

std::vector<CurvePoint> long_curve() {
  std::vector<CurvePoint> curve;
  for (std::size_t i = 0; i < LONG_POINTS; ++i) {
    const double f = long_offset(i) / 1e3;
    curve.push_back({long_offset(i), -160.0 + 10.0 * std::log10(1.0 + 1.0 / (f * f * f))});
  }
  return curve;
}

// The measured curve less `below(i)` dB at each of its points.
template <typename Below>
std::vector<CurvePoint> under(const std::vector<CurvePoint>& measured, Below below) {
  std::vector<CurvePoint> reference = measured;
  // The distance is chosen by the point's index, not its offset, so a test can place runs exactly
  // against chunk boundaries. A negative distance puts the result above the measured curve.
  for (std::size_t i = 0; i < reference.size(); ++i) reference[i].level_dbc_hz -= below(i);
  return reference;
}

// Half open: hi itself is not included, so within(i, 4900, 5000) ends on the last point before a
// boundary at 5000.
bool within(std::size_t i, std::size_t lo, std::size_t hi) { return i >= lo && i < hi; }

// Of the 10,000 points, 2, 4 and 10 chunks take equal shares, with boundaries at round indices
// that the cases aim at. 3 and 7 do not divide the number, so the shares cannot be equal.
const std::size_t CHUNK_COUNTS[] = {2, 3, 4, 7, 10};

TEST(Chunks, SubtractGivesWhatOnePassGives) {
  struct Case {
    const char* name;
    std::vector<CurvePoint> measured;
    std::vector<CurvePoint> reference;
  };
  const std::vector<CurvePoint> m = long_curve();
  std::vector<CurvePoint> holes = m;  // levels not finite, alone and in blocks
  for (std::size_t i = 0; i < holes.size(); ++i) {
    // Multiples of 500 include 0, 2500, 5000 and 7500, so a NaN may be the very first point a
    // chunk sees. The block of -INF from 4990 to 5009 lies across the middle and is written over
    // the NaN at 5000.
    if (i % 500 == 0) holes[i].level_dbc_hz = NaN;
    if (within(i, 4990, 5010)) holes[i].level_dbc_hz = -INF;
  }
  std::vector<CurvePoint> empty_chunks = m;  // chunks 4 and 5 of ten: all NaN
  for (std::size_t i = 4000; i < 6000; ++i) empty_chunks[i].level_dbc_hz = NaN;
  // A reference of its own offsets, 3000 points from 10 Hz to 1 MHz, read
  // between them; now more, now less than the 1 dB margin below.
  std::vector<CurvePoint> narrow;
  // The distance below the oscillator swings between 0.3 and 1.7 dB, with a period of some 57
  // points, and so crosses the margin again and again. The offsets are not the measurement's, so
  // each chunk has to find its own place in the reference before it can read there.
  for (std::size_t i = 0; i < 3000; ++i) {
    const double x = 10.0 * std::pow(1e5, static_cast<double>(i) / 2999.0);
    const double f = x / 1e3;
    narrow.push_back({x, -160.0 + 10.0 * std::log10(1.0 + 1.0 / (f * f * f)) -
                             (1.0 + 0.7 * std::sin(static_cast<double>(i) / 9.0))});
  }
  std::vector<CurvePoint> reference_holes = under(m, [](std::size_t i) {
    return within(i, 7000, 7600) || within(i, 2300, 2800) ? 0.5 : 10.0;
  });
  // These NaNs lie inside the run from 7000 to 7599, which must go on across them. The infinity at
  // 2499 is inside the other run, on the last point before a quarter of the curve ends.
  for (std::size_t i = 7100; i < 7400; ++i) reference_holes[i].level_dbc_hz = NaN;
  reference_holes[2499].level_dbc_hz = INF;

  const Case cases[] = {
      {"none left out", m, under(m, [](std::size_t) { return 10.0; })},
      {"all left out", m, m},
      {"runs of 37 every 111 points, across chunk boundaries", m,
       under(m, [](std::size_t i) { return (i / 37) % 3 == 0 ? 0.5 : 10.0; })},
      {"runs that end and start at chunk boundaries", m,
       under(m,
             [](std::size_t i) {
               // Runs ending at 5000 and 7500 stop exactly at a boundary of four equal chunks, and
               // the one from 2500 starts at one. The runs at 5050 and 7510 begin shortly after:
               // joining must not merge them with the run that ended at the boundary, since kept
               // points lie between.
               return within(i, 4900, 5000) || within(i, 5050, 5100) || within(i, 2500, 2600) ||
                              within(i, 7400, 7500) || within(i, 7510, 7520)
                          ? 0.5
                          : 10.0;
             })},
      {"one run over whole chunks", m,
       under(m, [](std::size_t i) { return within(i, 2000, 8000) ? 0.5 : 10.0; })},
      {"runs at the very start and the very end", m,
       under(m, [](std::size_t i) { return i < 100 || i >= LONG_POINTS - 100 ? 0.5 : 10.0; })},
      {"measured levels not finite, a run going on across them", holes,
       under(m, [](std::size_t i) { return within(i, 4900, 5100) ? 0.0 : 3.0; })},
      {"chunks of levels not finite inside a run", empty_chunks,
       under(m, [](std::size_t i) { return within(i, 3000, 7000) ? 0.5 : 10.0; })},
      {"reference levels not finite, inside runs and alone", m, reference_holes},
      {"a reference narrower than the measurement", m, narrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurveResult one = subtract_curves(c.measured, c.reference, DEFAULT_MIN_MARGIN_DB, 1);
    // Without this, a case that by mistake shared no offset would compare one empty result with
    // another and pass.
    EXPECT_TRUE(one.outcome.grid.overlap);
    for (const std::size_t chunks : CHUNK_COUNTS) {
      SCOPED_TRACE(std::to_string(chunks) + " chunks");
      expect_same_result(subtract_curves(c.measured, c.reference, DEFAULT_MIN_MARGIN_DB, chunks),
                         one);
    }
    SCOPED_TRACE("chunks by size");
    // Called without a number of chunks, the function chooses by size; this curve is long enough
    // for it to split, so the default path is tested in chunks as well.
    expect_same_result(subtract_curves(c.measured, c.reference), one);
  }
}

// The cases above, checked against what they are built to give, so that a
// pass that lost the runs in one chunk and all chunks alike is caught.
TEST(Chunks, SubtractCasesGiveTheirRuns) {
  const std::vector<CurvePoint> m = long_curve();
  // A curve less itself is 0 dB above its reference throughout. Four chunks each leave out all
  // they hold, and the pieces must be joined to one run that spans the whole curve.
  const CurveResult all = subtract_curves(m, m, DEFAULT_MIN_MARGIN_DB, 4);
  EXPECT_TRUE(all.curve.empty());
  EXPECT_EQ(all.outcome.left_out, LONG_POINTS);
  ASSERT_EQ(all.outcome.left_out_ranges.size(), 1u);
  EXPECT_EQ(all.outcome.left_out_ranges[0].lo_hz, 1.0);
  EXPECT_EQ(all.outcome.left_out_ranges[0].hi_hz, m.back().offset_hz);
  EXPECT_EQ(all.outcome.left_out_ranges[0].points, LONG_POINTS);

  std::vector<CurvePoint> empty_chunks = m;
  for (std::size_t i = 4000; i < 6000; ++i) empty_chunks[i].level_dbc_hz = NaN;
  const CurveResult across = subtract_curves(
      empty_chunks, under(m, [](std::size_t i) { return within(i, 3000, 7000) ? 0.5 : 10.0; }),
      DEFAULT_MIN_MARGIN_DB, 10);
  // Of the 4000 points from 3000 to 6999, the middle 2000 are NaN and counted as not finite, the
  // outer 1000 on either side as left out. Two of the ten chunks hold no finite point at all, and
  // the run must still reach across them as one.
  EXPECT_EQ(across.curve.size(), LONG_POINTS - 4000);
  EXPECT_EQ(across.outcome.grid.not_finite, 2000u);
  EXPECT_EQ(across.outcome.left_out, 2000u);
  ASSERT_EQ(across.outcome.left_out_ranges.size(), 1u);
  EXPECT_EQ(across.outcome.left_out_ranges[0].lo_hz, m[3000].offset_hz);
  EXPECT_EQ(across.outcome.left_out_ranges[0].hi_hz, m[6999].offset_hz);

  const CurveResult runs = subtract_curves(
      m, under(m, [](std::size_t i) { return (i / 37) % 3 == 0 ? 0.5 : 10.0; }),
      DEFAULT_MIN_MARGIN_DB, 7);
  // 10,000 points: 90 whole runs of 37 and the 91st from point 9990 on.
  EXPECT_EQ(runs.outcome.left_out_ranges.size(), 91u);
  EXPECT_EQ(runs.outcome.left_out, 90u * 37u + 10u);
  for (const OffsetRange& run : runs.outcome.left_out_ranges) {
    // The last run is cut off by the end of the curve after 10 points, so it is passed over here.
    // Any other run with fewer than 37 was split at a chunk boundary and not joined again.
    if (run.lo_hz != m[9990].offset_hz) {
      EXPECT_EQ(run.points, 37u);
    }
  }
}

TEST(Chunks, MoreChunksThanPointsLeaveSomeEmpty) {
  const std::vector<CurvePoint> measured = flat({10, 20, 30, 40, 50}, -100);
  const std::vector<CurvePoint> reference = {
      {10, -100.5}, {20, -100.5}, {30, -110}, {40, -100.5}, {50, -100.5}};
  const CurveResult one = subtract_curves(measured, reference, DEFAULT_MIN_MARGIN_DB, 1);
  ASSERT_EQ(one.outcome.left_out_ranges.size(), 2u);
  // With five points, five or more chunks leave no chunk with two of them if the shares are even,
  // so both runs, 10 to 20 Hz and 40 to 50 Hz, have to be put together from pieces. Eight chunks
  // must leave some without a point.
  for (const std::size_t chunks : {4, 5, 8}) {
    SCOPED_TRACE(std::to_string(chunks) + " chunks");
    expect_same_result(subtract_curves(measured, reference, DEFAULT_MIN_MARGIN_DB, chunks), one);
  }
}

TEST(Chunks, ThreeCornerAndAverageGiveWhatOnePassGives) {
  const std::vector<CurvePoint> xy = long_curve();
  // Y Z now louder than X Y and X Z together (X's sum below zero, in runs
  // of 53 every 106 points), now 10 dB below; X Z with levels not finite.
  const std::vector<CurvePoint> yz =
      under(xy, [](std::size_t i) { return (i / 53) % 2 == 0 ? -3.5 : 10.0; });
  // Relative to XY, XZ is 0.794 in power and YZ is now 2.239, now 0.1. In the loud stretches X's
  // sum is 1 + 0.794 - 2.239, below zero; in the quiet ones Z's is 0.794 + 0.1 - 1, also below
  // zero. X and Z thus leave out alternating runs, while Y stays positive in both.
  std::vector<CurvePoint> xz = under(xy, [](std::size_t) { return 1.0; });
  for (std::size_t i = 0; i < xz.size(); ++i) {
    // The block from 3990 to 4019 lies across the boundary at 4000 of ten equal chunks; the
    // multiples of 997 are scattered at no fixed place within them.
    if (i % 997 == 0 || within(i, 3990, 4020)) xz[i].level_dbc_hz = NaN;
  }
  const ThreeCornerResult one = three_corner_curves(xy, xz, yz, 1);
  EXPECT_GT(one.x.outcome.left_out, 0u);
  for (const std::size_t chunks : CHUNK_COUNTS) {
    SCOPED_TRACE(std::to_string(chunks) + " chunks");
    const ThreeCornerResult r = three_corner_curves(xy, xz, yz, chunks);
    expect_same_result(r.x, one.x);
    expect_same_result(r.y, one.y);
    expect_same_result(r.z, one.z);
  }
  const ThreeCornerResult by_size = three_corner_curves(xy, xz, yz);
  expect_same_result(by_size.x, one.x);

  // Averages of curves on offsets of their own, read between them.
  std::vector<CurvePoint> coarse;
  // Every seventh point, the last being 9996, so the shared range ends there and the final three
  // points of the first operand fall outside it. Between its points this curve is interpolated,
  // also across the jumps of YZ.
  for (std::size_t i = 0; i < LONG_POINTS; i += 7) coarse.push_back(yz[i]);
  const std::vector<std::vector<CurvePoint>> curves = {xz, coarse, xy, yz};
  const CurveResult mean = average_curves(curves, 1);
  EXPECT_GT(mean.outcome.grid.not_finite, 0u);
  for (const std::size_t chunks : CHUNK_COUNTS) {
    SCOPED_TRACE(std::to_string(chunks) + " chunks (average)");
    expect_same_result(average_curves(curves, chunks), mean);
  }
  expect_same_result(average_curves(curves), mean);
}

// A measurement of two stages is joined into a copy of its own, which the
// result is written over, chunk by chunk where the curve is long.
TEST(Chunks, SubtractOnMeasurementsWritesOverTheJoinedCopy) {
  const std::vector<CurvePoint> curve = long_curve();
  Measurement measured;
  measured.path = "dut.res";
  // The seam lies at point 6100, inside the stretch from 6000 to 6199 that is left out, so a run
  // has to continue from one stage into the next. The stages share no offset, and joined they give
  // back the whole curve.
  measured.stages.push_back({std::vector<CurvePoint>(curve.begin(), curve.begin() + 6100)});
  measured.stages.push_back({std::vector<CurvePoint>(curve.begin() + 6100, curve.end())});
  Measurement reference;
  // From the 100th point on (the first hundred outside), runs across the
  // stages' seam and elsewhere.
  const std::vector<CurvePoint> below = under(curve, [](std::size_t i) {
    return within(i, 6000, 6200) || (i / 41) % 5 == 0 ? 0.5 : 10.0;
  });
  // Starting the reference at point 100 puts the measurement's first hundred points below the
  // shared range. Kept points then move to the front of the array when they are written over the
  // joined copy, so reading and writing positions differ from the start.
  reference.stages.push_back({std::vector<CurvePoint>(below.begin() + 100, below.end())});
  const MeasurementResult r = subtract(measured, reference);
  // The expected result comes from the unsplit curve in separate storage and in one pass. It
  // therefore shares neither the joining, nor the writing in place, nor the chunks with the result
  // it is held against.
  const CurveResult one =
      subtract_curves(curve, reference.stages[0].points, DEFAULT_MIN_MARGIN_DB, 1);
  EXPECT_EQ(one.outcome.grid.outside, 100u);
  ASSERT_EQ(r.measurement.stages.size(), 1u);
  expect_same_bits(r.measurement.stages[0].points, one.curve);
  expect_same_outcome(r.outcome, one.outcome);
}

// ---------------------------------------------------------------------------
// On measurements.

TEST(MeasurementOperations, ResultIsTheFirstOperandsWithOneStageAndNoSpurs) {
  Measurement measured = two_stage_measurement();
  Measurement reference;
  reference.path = "ref.nrv";
  reference.carrier_hz = 10e6;
  // At -400 dB the reference is so far below that taking it away changes no level noticeably, so
  // the test can look for the measurement's own levels in the result.
  reference.stages.push_back({flat({1, 1e4}, -400)});
  reference.spurs.push_back({70, -90, 0, 0, -150, -150, ""});
  const MeasurementResult r = subtract(measured, reference);
  EXPECT_EQ(r.measurement.path, "dut.nrv");
  EXPECT_EQ(r.measurement.title, "DUT");
  EXPECT_EQ(r.measurement.carrier_hz, 10e6);
  EXPECT_EQ(r.measurement.min_scale_dbc_hz, -170);
  ASSERT_EQ(r.measurement.settings.size(), 1u);
  EXPECT_TRUE(r.measurement.spurs.empty());
  // The two spurs counted are the measurement's; the one in the reference does not add to them.
  EXPECT_EQ(r.outcome.spurs_dropped, 2u);
  ASSERT_EQ(r.measurement.stages.size(), 1u);
  // The joined curve: 1, 10 (level -0), 100, 1000, 10000 Hz.
  const std::vector<CurvePoint>& curve = r.measurement.stages[0].points;
  // The two stages hold six points, but 100 Hz appears in both. One point remains there, with the
  // second stage's -120.125, and the first stage's NaN does not reach the result.
  ASSERT_EQ(curve.size(), 5u);
  EXPECT_NEAR(curve[2].level_dbc_hz, -120.125, 1e-12);
  EXPECT_EQ(join_stages(r.measurement).size(), 5u);
}

TEST(MeasurementOperations, ThreeCornerAndAverage) {
  // The path carries the level, -110 giving m110.nrv, so that the result shows which operand its
  // record was taken from.
  const auto one = [](double level) {
    Measurement m;
    m.path = "m" + std::to_string(static_cast<int>(-level)) + ".nrv";
    m.stages.push_back({flat({10, 100}, level)});
    return m;
  };
  const ThreeCornerMeasurements hat = three_corner(one(-110), one(-110), one(-110));
  for (const MeasurementResult* r : {&hat.x, &hat.y, &hat.z}) {
    EXPECT_EQ(r->measurement.path, "m110.nrv");
    ASSERT_EQ(r->measurement.stages.size(), 1u);
    ASSERT_EQ(r->measurement.stages[0].points.size(), 2u);
    EXPECT_NEAR(r->measurement.stages[0].points[0].level_dbc_hz, -110 - 10 * std::log10(2.0),
                1e-12);
    EXPECT_EQ(r->outcome.spurs_dropped, 0u);
  }
  // The path must be that of the first in the list, m100. The mean is the same -102.596 dB as in
  // the test on plain curves.
  const MeasurementResult mean = average({one(-100), one(-110)});
  EXPECT_EQ(mean.measurement.path, "m100.nrv");
  EXPECT_NEAR(mean.measurement.stages[0].points[1].level_dbc_hz, -102.59637310505756154, 1e-12);
  // With an empty list there is no first measurement to take the settings from, so this case must
  // be handled before one is read.
  EXPECT_FALSE(average({}).outcome.grid.overlap);
}

}  // namespace
}  // namespace pnkit
