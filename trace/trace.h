// Trace processing: raw plot rows into segments of points, spur levels
// replaced by the noise floor beneath them, and the spur table.
#ifndef PNXFER_TRACE_TRACE_H_
#define PNXFER_TRACE_TRACE_H_

#include <cstdint>

#include "driver/conversion_store.h"

// Each stage works on `store`: the conversion store of the process unless a
// caller running several conversions at once gives one of its own.

// Decodes one plot row into a TraceSegment appended to the store, or appends
// nothing when the row yields no point.  `row` holds at least
// min(bin_count, RF_ROW_WORDS) words; no word beyond that is read.
void build_segment(const SegmentTag& tag, const int16_t* row, int32_t bin_count,
                   ConversionStore& store = conversion_store);

// Replaces the level of every spur point of `segment` by a noise level
// interpolated from its neighbouring noise points.
void fill_spur_gaps(TraceSegment& segment);

// Gathers all segment points into the flat point list and builds the spur
// table from its runs of spur points.
void extract_spurs(ConversionStore& store = conversion_store);

#endif  // PNXFER_TRACE_TRACE_H_
