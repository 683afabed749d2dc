// The measurement model of pnkit: what every reader gives back, whichever
// kind of file it came from, and what the analysis and the writers use.
#ifndef PNKIT_MODEL_MEASUREMENT_H_
#define PNKIT_MODEL_MEASUREMENT_H_

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace pnkit {

enum class InputKind { result_file, phase_noise_file, csv_table };

// One point of a noise curve: single-sideband phase noise L(f).
struct CurvePoint {
  double offset_hz;
  double level_dbc_hz;
};

// Points of a stage read from consecutive lines of a text: the point
// `first_point` on line `first_line` (counted from 1), each point after it
// on the next line, up to the next run's first point.
struct LineRun {
  std::size_t first_point;
  long first_line;
};

// One noise stage (an FPN record with its points), points in file order.
struct NoiseStage {
  std::vector<CurvePoint> points;
  // The lines of the file the points were read from, in a phase-noise
  // file or a CSV table, by runs (a table of points on consecutive lines
  // needs one); empty for a result file.  Written by note_point_line, read
  // by point_line.
  std::vector<LineRun> line_runs = {};
};

// Notes that the stage's point `point`, the last one so far, was read from
// `line`.
void note_point_line(NoiseStage& stage, std::size_t point, long line);

// The line the stage's point `point` was read from; 0 where the stage has
// no lines (a result file's).
long point_line(const NoiseStage& stage, std::size_t point);

// The line of each point, as point_line gives it.
std::vector<long> point_lines(const NoiseStage& stage);

// One line of the spur table (the SPT record), as the phase-noise file
// holds it: the widths are distances from the offset, the label may be
// empty.  A spur read from a CSV table's "# Spur:" line has its offset and
// level alone: its widths and noise levels are NaN (unknown), and every
// user of a spur copes with that (the chart draws the spur up from the
// curve, the report shows n/a, the phase-noise file holds NaN).
struct SpurRecord {
  double offset_hz;
  double dbc;
  double lower_width_hz;
  double upper_width_hz;
  double lower_noise_dbc_hz;
  double upper_noise_dbc_hz;
  std::string label;
};

// One settings record: STR, DBL or BLN, its code ("0x..."), its name
// without the quotes and its value as written.
struct SettingRecord {
  std::string type;
  std::string code;
  std::string name;
  std::string value;
};

constexpr double NOT_AVAILABLE = std::numeric_limits<double>::quiet_NaN();

struct Measurement {
  std::string path;  // as given on the command line
  InputKind kind = InputKind::csv_table;

  // The settings that the analysis and the writers name; a text is empty
  // and a number NaN when the file has none.
  std::string title;
  double carrier_hz = NOT_AVAILABLE;
  std::string date_text;            // as the "Time/Date" record writes it
  double duration_s = NOT_AVAILABLE;
  double min_scale_dbc_hz = NOT_AVAILABLE;  // "L(f) Min Scale"
  double max_scale_dbc_hz = NOT_AVAILABLE;  // "L(f) Max Scale"
  double min_offset_hz = NOT_AVAILABLE;     // "PN Min Offset"
  double max_offset_hz = NOT_AVAILABLE;     // "PN Max Offset"

  std::vector<SettingRecord> settings;  // every settings record, in order
  std::vector<NoiseStage> stages;
  std::vector<SpurRecord> spurs;

  // What the reader did to the file's points that the figures depend on
  // (rows of a CSV table sorted or left out), one message each, for after
  // the file's name ("Warning: <file>: ...").
  std::vector<std::string> warnings = {};
};

// "result file", "phase-noise file", "CSV table".
const char* input_kind_name(InputKind kind);

// The title, or for a file without one its name without the folders.
std::string display_title(const Measurement& measurement);

// The curve that the analysis and the charts work on: the points of all
// stages joined in ascending offset.  Where stages overlap on the offset
// axis, the stage that starts at the lower offset keeps the overlap: a
// stage's points at or below the highest offset already taken are left out.
//
// In detail: only points whose offset is a positive finite number and whose
// level is not NaN have a place on the logarithmic axis; the others are
// left out first.  A stage starts at its lowest remaining offset; the stages
// are taken in that order (stages that start at the same offset in file
// order), and the points of each in ascending offset (equal offsets in file
// order).  The result is strictly ascending in offset.
std::vector<CurvePoint> join_stages(const Measurement& measurement);

// The same curve without a copy where the measurement holds it as it is
// (one stage holds points, every one of them usable, strictly ascending):
// that stage's points; otherwise join_stages into `storage`, returned.
const std::vector<CurvePoint>& joined_curve(const Measurement& measurement,
                                            std::vector<CurvePoint>& storage);

// Where a point of the measurement's curve lies in its file, for a
// message after the file's name: "line 7" in a text file, "stage 3, point
// 17" in a result file (both counted from 1, as `pnkit info` and `pnkit
// csv --stages` count them).  The point is the first of the stages with
// its offset and level; "the curve" when none has them.
std::string point_place(const Measurement& measurement, const CurvePoint& point);

}  // namespace pnkit

#endif  // PNKIT_MODEL_MEASUREMENT_H_
