#include "pnkit/analysis/limits.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pnkit {
namespace {

using Points = std::vector<CurvePoint>;

// Margins worked out by hand from the straight lines in dB against log10 f.
struct MarginCase {
  const char* name;
  Points curve;
  Points limit;
  double required_db;
  double worst_db;
  double worst_hz;
  std::vector<Band> failing;
};

// Offsets compared to 1 part in 1e6, margins to 0.005 dB (the hundredths
// a report prints).
constexpr double DB = 0.005;

void expect_offset(double expected, double actual, const std::string& what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-6) << what;
}

TEST(CheckLimit, HandWorkedMargins) {
  const std::vector<MarginCase> cases = {
      // -20 dB/decade from -100 at 100 Hz crosses a flat -123 where
      // log10(f / 100) = 1.15: f = 1412.54 Hz, between the two points.
      {"curve crosses the limit between two of its points",
       {{100, -100}, {10000, -140}},
       {{10, -123}, {100000, -123}},
       0, -23, 100, {{100, 1412.537545}}},
      // -18.5 dB/decade from -100 at 1 kHz is -124.069 at 20 kHz, where the
      // limit has a corner at -128: margin -3.931 dB, between the curve's
      // two points (margins +10 at 1 kHz, +7 at 100 kHz).  The margin
      // crosses 0 at 1 kHz * 20^(10/13.931) and 20 kHz * 5^(3.931/10.931).
      {"limit corner between two curve points",
       {{1000, -100}, {100000, -137}},
       {{1000, -90}, {20000, -128}, {100000, -130}},
       0, -3.930945, 20000, {{8588.427692, 35677.214708}}},
      // -10 dB/decade from -100 at 10 Hz; only the corners lie inside:
      // +5 at 100 Hz, -5 at 1 kHz, 0 at 10 kHz (touching passes).
      {"corners alone inside the curve",
       {{10, -100}, {1e6, -150}},
       {{100, -105}, {1000, -125}, {10000, -130}},
       0, -5, 1000, {{316.227766, 10000}}},
      {"below the limit everywhere",
       {{10, -100}, {1e6, -150}},
       {{10, -90}, {1e6, -140}},
       0, 10, 10, {}},
      // 10 dB below everywhere, 12 dB required: every offset fails.
      {"required margin not met",
       {{10, -100}, {1e6, -150}},
       {{10, -90}, {1e6, -140}},
       12, 10, 10, {{10, 1e6}}},
      // The limit covers 1 kHz to 10 kHz of a flat curve at -120, falling
      // from -110 to -125 at 3 kHz: the margin falls from +10 to -5 and
      // crosses 0 two thirds of the way, at 1 kHz * 3^(2/3).
      {"limit narrower than the curve",
       {{10, -120}, {1e6, -120}},
       {{1000, -110}, {3000, -125}, {10000, -125}},
       0, -5, 3000, {{2080.083823, 10000}}},
      // A limit of one corner is a spot limit.
      {"one corner",
       {{10, -100}, {1e6, -150}},
       {{1000, -121}},
       0, -1, 1000, {{1000, 1000}}},
  };
  for (const MarginCase& c : cases) {
    LimitCheck result;
    std::string error;
    ASSERT_TRUE(check_limit(c.curve, c.limit, c.required_db, result, error))
        << c.name << ": " << error;
    EXPECT_TRUE(result.compared) << c.name;
    EXPECT_NEAR(result.worst_margin_db, c.worst_db, DB) << c.name;
    expect_offset(c.worst_hz, result.worst_offset_hz, std::string(c.name) + ": worst offset");
    EXPECT_EQ(result.pass, c.failing.empty()) << c.name;
    ASSERT_EQ(result.failing.size(), c.failing.size()) << c.name;
    for (std::size_t i = 0; i < c.failing.size(); ++i) {
      expect_offset(c.failing[i].lo_hz, result.failing[i].lo_hz, std::string(c.name) + ": lo");
      expect_offset(c.failing[i].hi_hz, result.failing[i].hi_hz, std::string(c.name) + ": hi");
    }
  }
}

TEST(CheckLimit, MarginsAtEveryPointAndCornerInside) {
  // Curve points at 10, 100, 1000 Hz; corners at 50, 500, 5000 Hz: the
  // last corner lies beyond the curve, the first point before the limit.
  const Points curve = {{10, -100}, {100, -110}, {1000, -120}};
  const Points limit = {{50, -100}, {500, -110}, {5000, -120}};
  LimitCheck result;
  std::string error;
  ASSERT_TRUE(check_limit(curve, limit, 0, result, error)) << error;
  ASSERT_EQ(result.margins.size(), 4u);
  const double offsets[] = {50, 100, 500, 1000};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(result.margins[i].offset_hz, offsets[i]);
  // Both fall 10 dB a decade, the limit half a decade later: 10 log10(5)
  // = 6.99 dB above the curve at every offset.
  for (const LimitMargin& m : result.margins) EXPECT_NEAR(m.margin_db, 6.9897, DB);
  EXPECT_EQ(result.range.lo_hz, 50);
  EXPECT_EQ(result.range.hi_hz, 1000);
}

TEST(CheckLimit, StepsTakenOnEachSide) {
  // The curve steps from -100 to -130 at 1 kHz (two stages meeting); the
  // limit is a flat -110: the first point fails by 10 dB, the second
  // passes by 20, and the range that fails ends at the step.
  const Points curve = {{100, -100}, {1000, -100}, {1000, -130}, {10000, -130}};
  const Points limit = {{100, -110}, {10000, -110}};
  LimitCheck result;
  std::string error;
  ASSERT_TRUE(check_limit(curve, limit, 0, result, error)) << error;
  EXPECT_DOUBLE_EQ(result.worst_margin_db, -10);
  ASSERT_EQ(result.failing.size(), 1u);
  EXPECT_EQ(result.failing[0].lo_hz, 100);
  EXPECT_EQ(result.failing[0].hi_hz, 1000);
}

TEST(CheckLimit, NoSharedOffsetIsNoPass) {
  LimitCheck result;
  std::string error;
  ASSERT_TRUE(check_limit({{10, -100}, {100, -110}}, {{1000, -120}, {2000, -130}}, 0, result,
                          error));
  EXPECT_FALSE(result.compared);
  EXPECT_FALSE(result.pass);
  EXPECT_TRUE(result.margins.empty());
}

TEST(CheckLimit, Refusals) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Points curve;
    Points limit;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no corner", {{10, -100}}, {}, "the limit has no corner"},
      {"limit offset zero", {{10, -100}}, {{0, -100}},
       "the limit's offset 0 is not a frequency above 0 Hz"},
      {"limit level not finite", {{10, -100}}, {{10, inf}},
       "the limit's level at 10 Hz is not finite"},
      {"limit offsets repeated", {{10, -100}}, {{10, -100}, {10, -110}},
       "the limit's offsets do not ascend: 10 Hz follows 10 Hz"},
      {"empty curve", {}, {{10, -100}}, "no measured point"},
      {"curve level not finite", {{10, -inf}}, {{10, -100}},
       "the level at 10 Hz is not finite"},
  };
  for (const Case& c : cases) {
    LimitCheck result;
    std::string error;
    EXPECT_FALSE(check_limit(c.curve, c.limit, 0, result, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(CheckSpurLimit, HighestSpurAndThoseOver) {
  std::vector<SpurRecord> spurs(4);
  const double levels[] = {-90, -70, std::nan(""), -75};
  for (std::size_t i = 0; i < spurs.size(); ++i) {
    spurs[i].offset_hz = 1000.0 * static_cast<double>(i + 1);
    spurs[i].dbc = levels[i];
  }
  const SpurLimitCheck over = check_spur_limit(spurs, -80);
  EXPECT_FALSE(over.pass);
  EXPECT_DOUBLE_EQ(over.worst_margin_db, -10);
  EXPECT_EQ(over.worst_index, 1u);
  EXPECT_EQ(over.over, (std::vector<std::size_t>{1, 3}));

  const SpurLimitCheck under = check_spur_limit(spurs, -70);
  EXPECT_TRUE(under.pass);
  EXPECT_DOUBLE_EQ(under.worst_margin_db, 0);

  const SpurLimitCheck none = check_spur_limit({}, -80);
  EXPECT_TRUE(none.pass);
  EXPECT_EQ(none.worst_index, 0u);
  EXPECT_TRUE(std::isinf(none.worst_margin_db));
}

}  // namespace
}  // namespace pnkit
