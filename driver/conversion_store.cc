#include "driver/conversion_store.h"

#include <cstddef>
#include <cstring>

ConversionStore conversion_store;
bool conversion_store_written = false;

void clear_conversion_store(ConversionStore& store) {
  // The reader's part, from the header to the offset limit.
  std::memset(&store, 0, offsetof(ConversionStore, segments));
  // Each segment the builder has begun: those in use, and the next one,
  // which a row without a point may have written into.
  int32_t segments = store.segment_count + 1;
  if (segments > MAX_SEGMENTS) segments = MAX_SEGMENTS;
  if (segments < 0) segments = MAX_SEGMENTS;
  std::memset(store.segments, 0, static_cast<std::size_t>(segments) * sizeof(TraceSegment));
  store.segment_count = 0;
  // The flat points and the spurs the extraction wrote.
  int32_t points = store.flat_points.count;
  if (points < 0 || points > MAX_POINTS) points = MAX_POINTS;
  FlatPointList& flat = store.flat_points;
  const std::size_t n = static_cast<std::size_t>(points);
  std::memset(flat.offset_hz, 0, n * sizeof flat.offset_hz[0]);
  std::memset(flat.level_dbc_hz, 0, n * sizeof flat.level_dbc_hz[0]);
  std::memset(flat.spur_dbc, 0, n * sizeof flat.spur_dbc[0]);
  std::memset(flat.is_spur, 0, n * sizeof flat.is_spur[0]);
  flat.count = 0;
  int32_t spurs = store.spur_count + 1;
  if (spurs > MAX_SPURS) spurs = MAX_SPURS;
  if (spurs < 0) spurs = MAX_SPURS;
  std::memset(store.spurs, 0, static_cast<std::size_t>(spurs) * sizeof(SpurEntry));
  store.spur_count = 0;
}

void reset_conversion_store() {
  std::memset(&conversion_store, 0, sizeof conversion_store);
  conversion_store_written = false;
}
