// Trace processing: raw plot rows into segments of points, spur levels
// replaced by the noise floor beneath them, and the spur table.
#ifndef PNXFER_TRACE_TRACE_H_
#define PNXFER_TRACE_TRACE_H_

#include <cstdint>

#include "driver/conversion_store.h"

// Decodes one plot row into a TraceSegment appended to the store, or appends
// nothing when the row yields no point.  `row` holds at least
// min(bin_count, RF_ROW_WORDS) words; no word beyond that is read.
void build_segment(const SegmentTag& tag, const int16_t* row, int32_t bin_count);

// Replaces the level of every spur point of `segment` by a noise level
// interpolated from its neighbouring noise points.
void fill_spur_gaps(TraceSegment& segment);

// Gathers all segment points into the flat point list and builds the spur
// table from its runs of spur points.
void extract_spurs();

#endif  // PNXFER_TRACE_TRACE_H_
