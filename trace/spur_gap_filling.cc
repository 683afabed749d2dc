// Spur gap filling: the level of each spur point of a segment becomes the
// noise floor beneath it, interpolated linearly in point index between the
// nearest noise points on either side within the segment.
#include "trace/trace.h"

// One pass: `below` is the last noise point seen; at each stretch of spur
// points the next noise point above it is found once and the whole stretch
// is filled.  Only noise levels are read, so the order of filling does not
// matter.
void fill_spur_gaps(TraceSegment& segment) {
  const int32_t n = segment.count;
  double* const level = segment.level_dbc_hz;
  const int32_t* const is_spur = segment.is_spur;

  int32_t below = -1;
  int32_t j = 0;
  while (j < n) {
    if (is_spur[j] == 0) {
      below = j;
      ++j;
      continue;
    }
    int32_t above = j + 1;
    while (above < n && is_spur[above] != 0) ++above;

    if (below >= 0 && above < n) {
      // (level(l) - level(k)) * (j - k) / (l - k) + level(k), each
      // operation rounded on its own in this order.
      const double lower = level[below];
      const double rise = level[above] - lower;
      const double span = static_cast<double>(above - below);
      for (int32_t x = j; x < above; ++x) {
        level[x] = rise * static_cast<double>(x - below) / span + lower;
      }
    } else if (below >= 0) {
      // Spur points after the segment's last noise point.
      for (int32_t x = j; x < above; ++x) level[x] = level[below];
    } else if (above < n) {
      // Spur points before the segment's first noise point.
      for (int32_t x = j; x < above; ++x) level[x] = level[above];
    }
    // With no noise point at all the spur levels stay as they are.
    j = above;
  }
}
