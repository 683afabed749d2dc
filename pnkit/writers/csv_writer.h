// The CSV table of a measurement: the joined curve, optionally with the
// stage each point comes from, or the spur table.  The settings head the
// table as '#' comment lines, "# NAME: VALUE", and a curve's table may
// carry the spur table after them as lines "# Spur: OFFSET_HZ,DBC"; the CSV
// reader takes both back (pnkit/model/readers.h).  Each number is the shortest text that reads
// back as the same double ("0.1", "-29.96"), so that people read the table
// and programs get back every double bit for bit; lines end in LF.
#ifndef PNKIT_WRITERS_CSV_WRITER_H_
#define PNKIT_WRITERS_CSV_WRITER_H_

#include <functional>
#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/analysis/time_frequency.h"
#include "pnkit/model/measurement.h"

namespace pnkit {

enum class CsvContent {
  curve,              // offset_hz,level_dbc_hz
  curve_with_stages,  // offset_hz,level_dbc_hz,stage (stages counted from 1)
  spurs,              // the spur table
};

// The whole table as text.  The curve's level column holds `density`: L
// in dBc/Hz (level_dbc_hz), or Sphi, Snu or Sy linear in its unit
// (sphi_rad2_hz, snu_hz2_hz, sy_1_hz; Sy on the measurement's carrier, NaN
// without one).  The spur table is the same whatever the density.
// `spur_lines` add: a curve's table (either content) has each spur of the
// measurement as a line "# Spur: OFFSET_HZ,DBC" after the settings lines,
// in the table's order, each number as the columns write theirs; omit, and
// for the spur table itself, none.
std::string format_csv(const Measurement& measurement, CsvContent content,
                       Density density = Density::L, SpurMode spur_lines = SpurMode::omit);

// The curve's table in L as format_csv writes it (CsvContent::curve),
// handed to `put` piece by piece, in order: the head (settings lines, spur
// lines, column names), then the curve's lines in runs.  The runs of a long
// curve are formatted by several threads at once (each_on_a_thread) while
// the calling thread hands them on as they are ready, so that writing the
// first overlaps formatting the rest.  `put` is called on the calling
// thread only.
using CsvPut = std::function<void(const char* bytes, std::size_t size)>;
void put_csv_table(const Measurement& measurement, SpurMode spur_lines, const CsvPut& put);

// The joined curve (join_stages) with, for every point, the index of the
// stage it was taken from: of the stages holding a point with that offset
// and level, the one whose first offset is lowest.
struct StagePoint {
  CurvePoint point;
  int stage;  // index into measurement.stages
};
std::vector<StagePoint> joined_curve_with_stages(const Measurement& measurement);

// The Allan (or, `modified`, modified Allan) deviation of a curve as a
// CSV table: tau_s,adev (or tau_s,mdev),below_range_change, one row a
// tau, each number rounded to twelve significant
// digits (as in JSON: the same on every platform) and then written in the
// shortest form; below_range_change is by how
// much the offsets below the measured range would raise the deviation (a
// fraction, inf where unbounded; rows above BELOW_RANGE_LIMIT are beyond
// what the offsets support).  Lines end in LF.
std::string format_allan_csv(const std::vector<AllanPoint>& points, bool modified);

// A CSV field: as it is, or in double quotes (a quote doubled) when it holds
// a comma, a quote, a CR or an LF, or starts or ends with a space.
std::string csv_field(const std::string& text);

// The fewest significant digits that read back as `value`, without an
// exponent from 1e-4 to below 1e17 as printf's "%.17g" ("0.1", "-29.96",
// "200000000", "-0"; "1e-05", "1e+17"); "nan", "inf", "-inf" when it is not
// finite.
std::string format_csv_number(double value);

// The same into `text` (CSV_NUMBER_CAPACITY characters, no terminator,
// the bytes after the text scratch), the length returned; and appended to
// `text`.
constexpr int CSV_NUMBER_CAPACITY = 40;
int format_csv_number(char* text, double value);
void append_csv_number(std::string& text, double value);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_CSV_WRITER_H_
