#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "driver/conversion_store.h"
#include "trace/trace.h"

namespace {

struct Point {
  int32_t is_spur;
  double level;  // level_dbc_hz before filling; spur_dbc too for a spur point
};

class SpurGapFillingTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_conversion_store(); }

  // Builds segment 0 of the store from the points, offsets 10 Hz apart.
  static TraceSegment& make_segment(const std::vector<Point>& points) {
    TraceSegment& s = conversion_store.segments[0];
    s.count = static_cast<int32_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      s.offset_hz[i] = 1000.0 + 10.0 * static_cast<double>(i);
      s.is_spur[i] = points[i].is_spur;
      s.level_dbc_hz[i] = points[i].level;
      s.spur_dbc[i] = points[i].is_spur ? points[i].level : 0.0;
    }
    conversion_store.segment_count = 1;
    return s;
  }
};

constexpr int32_t N = 0;  // noise point
constexpr int32_t S = 1;  // spur point

TEST_F(SpurGapFillingTest, FillsLevelsAsTable) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::vector<double> filled;
  };
  const Case cases[] = {
      {"points 3 to 6 of the worked example",
       {{N, -98.0}, {N, -99.0}, {N, -99.5}, {N, -100.0}, {S, -80.0}, {S, -95.0}, {N, -106.0}, {N, -107.0}},
       {-98.0, -99.0, -99.5, -100.0, -102.0, -104.0, -106.0, -107.0}},
      {"midway between -100 and -110", {{N, -100.0}, {S, -60.0}, {N, -110.0}}, {-100.0, -105.0, -110.0}},
      {"between equal levels", {{N, -120.0}, {S, -60.0}, {N, -120.0}}, {-120.0, -120.0, -120.0}},
      {"spurs before the first noise point",
       {{S, -70.0}, {S, -71.0}, {N, -90.0}, {N, -95.0}},
       {-90.0, -90.0, -90.0, -95.0}},
      {"spurs after the last noise point",
       {{N, -90.0}, {N, -95.0}, {S, -70.0}, {S, -71.0}},
       {-90.0, -95.0, -95.0, -95.0}},
      {"spurs at both ends and in between",
       {{S, -70.0}, {N, -90.0}, {S, -60.0}, {S, -61.0}, {S, -62.0}, {N, -94.0}, {S, -71.0}},
       {-90.0, -90.0, -91.0, -92.0, -93.0, -94.0, -94.0}},
      {"spurs only", {{S, -70.0}, {S, -80.0}, {S, -75.0}}, {-70.0, -80.0, -75.0}},
      {"single spur point", {{S, -70.0}}, {-70.0}},
      {"no spur point", {{N, -90.0}, {N, -91.5}, {N, -93.0}}, {-90.0, -91.5, -93.0}},
      // Levels decoded from words -19298 and -20683, expected values worked
      // out step by step in binary64.  At index 5 the difference times 5,
      // divided by 7, plus -85.94 gives -105.72571428571428; dividing first,
      // or a fused multiply-add, gives -105.72571428571429.
      {"rounding order of the interpolation",
       {{N, -85.94}, {S, -60.0}, {S, -60.0}, {S, -60.0}, {S, -60.0}, {S, -60.0}, {S, -60.0}, {N, -113.64}},
       {-85.94, -89.89714285714285, -93.85428571428571, -97.81142857142856, -101.76857142857143,
        -105.72571428571428, -109.68285714285715, -113.64}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_conversion_store();
    TraceSegment& s = make_segment(c.points);
    fill_spur_gaps(s);

    ASSERT_EQ(s.count, static_cast<int32_t>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(s.level_dbc_hz[i], c.filled[i]);
      // Offsets, flags and spur levels stay as they were.
      EXPECT_EQ(s.offset_hz[i], 1000.0 + 10.0 * static_cast<double>(i));
      EXPECT_EQ(s.is_spur[i], c.points[i].is_spur);
      EXPECT_EQ(s.spur_dbc[i], c.points[i].is_spur ? c.points[i].level : 0.0);
    }
  }
}

// Points from count on are not part of the segment: a noise point there is
// no neighbour and is not rewritten.
TEST_F(SpurGapFillingTest, LooksNoFurtherThanCount) {
  TraceSegment& s = make_segment({{N, -90.0}, {S, -70.0}, {N, -110.0}});
  s.count = 2;
  fill_spur_gaps(s);
  EXPECT_EQ(s.level_dbc_hz[1], -90.0);
  EXPECT_EQ(s.level_dbc_hz[2], -110.0);
}

}  // namespace
