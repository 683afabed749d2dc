// Segment builder: one plot row and its tag into one TraceSegment.
//
// The bin range of the tag is truncated toward zero and clipped to the row,
// each bin in it is placed on the offset axis with the row's spacing, and
// its raw word is decoded into a noise point (negative word) or a spur point
// (zero or more).  Points above the offset limit end the row.
#include "trace/trace.h"

namespace {

// Bin values from here up have no 32-bit index.
constexpr double kFirstUnindexableBin = 2147483648.0;

// A tag whose first bin is this or more marks its row as unused.
constexpr double kUnusedFirstBin = 1e300;

// Relative tolerance of the offset limit.
constexpr double kLimitTolerance = 1.000001;

}  // namespace

// The driver calls this at most once per FFT row and once per RF row, 25
// calls at most, so `segments` never fills up during a run; the guard at the
// top only keeps a call beyond that from writing past the array.
void build_segment(const SegmentTag& tag, const int16_t* row, int32_t bin_count,
                   ConversionStore& store) {
  const double first_bin = tag.first_bin;
  const double last_bin = tag.last_bin;

  if (first_bin >= kUnusedFirstBin) return;
  if (store.segment_count >= MAX_SEGMENTS) return;

  // First bin: truncated toward zero, negative values raised to bin 0.  A
  // value that is not a number, or one beyond the 32-bit range, lies past
  // any row and gives no segment.
  if (!(first_bin < kFirstUnindexableBin)) return;
  const int32_t first = first_bin > 0.0 ? static_cast<int32_t>(first_bin) : 0;

  // Last bin: truncated toward zero and clipped to the row's last bin; one
  // beyond the 32-bit range (infinity included) is clipped the same way.  A
  // value that is not a number gives no segment, and so does one that
  // truncates to a negative bin (-1 or below), which lies before any first.
  if (last_bin != last_bin) return;
  if (last_bin <= -1.0) return;
  int32_t end = bin_count - 1;
  if (last_bin < kFirstUnindexableBin) {
    const int32_t last = static_cast<int32_t>(last_bin);
    if (last < end) end = last;
  }
  // An RF row wider than the store ("RFA bins used" above 1000) is cut at
  // its last stored word: the spacing below still follows `bin_count`.
  if (end > RF_ROW_WORDS - 1) end = RF_ROW_WORDS - 1;
  if (end < first) return;

  const double step = (tag.stop_hz - tag.start_hz) / static_cast<double>(bin_count - 1);
  const double start_hz = tag.start_hz;
  const bool limited = store.offset_limit_hz > 0.0;
  const double threshold = store.offset_limit_hz * kLimitTolerance;

  TraceSegment& segment = store.segments[store.segment_count];
  int32_t count = 0;
  for (int32_t i = first; i <= end; ++i) {
    const double offset = static_cast<double>(i) * step + start_hz;
    if (limited && offset > threshold) break;
    const double word = static_cast<double>(row[i]);
    segment.offset_hz[count] = offset;
    if (word < 0.0) {
      // A noise word holds 50 times the level in dBc/Hz minus 15001.  The
      // point's spur level is left at the store's initial 0.
      segment.level_dbc_hz[count] = (word + 15001.0) / 50.0;
      segment.is_spur[count] = 0;
    } else {
      // A spur word holds 50 times the spur level in dBc plus 15001; the
      // level column carries it too until spur gap filling replaces it.
      const double spur_dbc = (word - 15001.0) / 50.0;
      segment.level_dbc_hz[count] = spur_dbc;
      segment.spur_dbc[count] = spur_dbc;
      segment.is_spur[count] = 1;
    }
    ++count;
  }

  // A row whose first bin already lies above the limit leaves no segment.
  if (count == 0) return;
  segment.count = count;
  ++store.segment_count;
}
