// Working values of the phase-noise file writer, declared for its tests.
// Everything here only reads the conversion store and allocates nothing.
#ifndef PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_INTERNAL_H_
#define PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_INTERNAL_H_

#include <cstdint>

#include "driver/conversion_store.h"
#include "driver/file_system.h"  // is_same_file

// Capacity of the date text, terminator included; longer text is cut.
constexpr int DATE_TEXT_CHARS = 64;

// Last time value that counts as a successful calendar conversion:
// 3000-12-31 23:59:59 UTC, the end of the range the Windows runtime's
// conversion accepts.  Time values below 0 fail as well.  The writer
// decides this range itself, after carrying the fields over with its own
// calendar arithmetic, so every platform leaves out the same "Duration"
// records.
constexpr int64_t LAST_TIME_VALUE = 32535215999;

// The title up to its terminator (at most TITLE_CHARS characters) without
// its trailing spaces; tabs and other characters stay.
void make_trimmed_title(const char* title, char (&trimmed)[TITLE_CHARS + 1]);

// "month/day/year h:mm:ss AM|PM" of a stored start time, the year through
// normalize_year, the hour on a 12-hour clock.
void make_date_text(const ResultTime& start, char (&text)[DATE_TEXT_CHARS]);

// Seconds from `start` to `stop`, both read as local time, fields out of
// their range carried over (day 0 of a month is the last day of the month
// before); -1 when either conversion fails or gives a time value outside
// 0 .. LAST_TIME_VALUE.  May be negative when stop is before start.
double measurement_duration_s(const ResultTime& start, const ResultTime& stop);

// Smallest positive offset and largest offset over all points of all
// segments in use, each 1 when there is none greater than 0.
struct OffsetBounds {
  double min_hz;
  double max_hz;
};
OffsetBounds find_offset_bounds(const ConversionStore& store = conversion_store);

// 10 raised to a whole-number exponent, correctly rounded and the same on
// every C runtime: above 308 +infinity, below -323 zero, NaN stays NaN.
double power_of_ten(double exponent);

#endif  // PNXFER_PHASE_NOISE_FILE_PHASE_NOISE_FILE_INTERNAL_H_
