// Spur table extraction: all segment points into the flat point list, then
// one spur entry per run of consecutive spur points, a run merged into the
// previous entry when it lies within one and a half point spacings of the
// previous run.
#include "trace/trace.h"

// Capacities hold by construction: the driver's calls give at most 15
// segments of 401 points and 10 of 1001, MAX_POINTS in all, and every run
// but the last is followed by a noise entry, so n flat entries hold at most
// (n + 1) / 2 runs, MAX_SPURS for MAX_POINTS.  Neither is checked here.
void extract_spurs(ConversionStore& store) {
  FlatPointList& flat = store.flat_points;

  // Flattening: segment after segment, each in point order.
  int32_t n = 0;
  for (int32_t s = 0; s < store.segment_count; ++s) {
    const TraceSegment& segment = store.segments[s];
    for (int32_t p = 0; p < segment.count; ++p, ++n) {
      flat.offset_hz[n] = segment.offset_hz[p];
      flat.level_dbc_hz[n] = segment.level_dbc_hz[p];
      flat.spur_dbc[n] = segment.spur_dbc[p];
      flat.is_spur[n] = segment.is_spur[p];
    }
  }
  flat.count = n;

  const double* const offset = flat.offset_hz;
  const double* const level = flat.level_dbc_hz;
  const double* const spur = flat.spur_dbc;
  const int32_t* const is_spur = flat.is_spur;

  store.spur_count = 0;
  int32_t previous_last = -1;  // last index of the previous run
  int32_t x = 0;
  while (x < n) {
    if (is_spur[x] == 0) {
      ++x;
      continue;
    }
    // A run: start up to (not including) end; its peak is the first entry
    // with the greatest spur level.
    const int32_t start = x;
    int32_t peak = start;
    for (++x; x < n && is_spur[x] != 0; ++x) {
      if (spur[x] > spur[peak]) peak = x;
    }
    const int32_t last = x - 1;

    bool merge = false;
    if (store.spur_count > 0) {
      // The previous run is followed by a noise entry, so previous_last + 1
      // exists.  A comparison with a value that is not a number is false
      // and the run then makes a new entry.
      const int32_t p = previous_last;
      const double gap = offset[start] - offset[p];
      const double h = offset[p + 1] - offset[p];
      const double o = start + 1 < n ? offset[start + 1] - offset[start] : h;
      const double m = h > o ? h : o;
      merge = m * 1.5 >= gap;
    }

    if (merge) {
      SpurEntry& entry = store.spurs[store.spur_count - 1];
      if (spur[peak] > entry.dbc) {
        entry.offset_hz = offset[peak];
        entry.dbc = spur[peak];
      }
      entry.upper_edge_hz = offset[last];
      entry.upper_noise_dbc_hz = level[last];
    } else {
      SpurEntry& entry = store.spurs[store.spur_count];
      entry.offset_hz = offset[peak];
      entry.dbc = spur[peak];
      entry.lower_edge_hz = offset[start];
      entry.upper_edge_hz = offset[last];
      entry.lower_noise_dbc_hz = level[start];
      entry.upper_noise_dbc_hz = level[last];
      ++store.spur_count;
    }
    previous_last = last;
  }
}
