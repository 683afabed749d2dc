// The chart's axes: the offset and level ranges a chart shows, and the
// lines and labels of each axis.
#ifndef PNKIT_WRITERS_CHART_AXES_H_
#define PNKIT_WRITERS_CHART_AXES_H_

#include <string>
#include <vector>

#include "pnkit/model/measurement.h"

namespace pnkit {

struct ChartOptions;

// A range of one axis: Hz for the offset axis, dBc/Hz for the level axis;
// lo below hi.
struct AxisRange {
  double lo;
  double hi;
};

// Why the chart cannot draw `range` as its offset axis: empty when it can
// (two finite offsets above zero, LO below HI, far enough apart for the
// logarithmic axis to tell them apart); else the reason, for a message.
std::string offset_range_problem(AxisRange range);

// Why the chart cannot draw `range` as its level axis: empty when it can
// (two finite levels, LO below HI, their difference a finite number of dB
// and not so small that a dB takes more pixels than a double holds).
std::string level_range_problem(AxisRange range);

// One line of an axis: its value and, for a labelled line, the label.
struct AxisTick {
  double value;
  bool major;         // decade line or level line; else a minor line
  std::string label;  // empty for a line without a label
};

// The lines of the offset axis inside `range` (ends included), ascending:
// the decades labelled "1", "10", "100", "1k", ... "1G" (below 1 Hz "0.1",
// "0.01", ...), minor lines at 2 to 9 times each decade.  A range that holds
// fewer than two decades labels its minor lines too; one of more than 24
// decades has the decades alone, about twelve of them labelled.  The
// decades are those of the doubles, 1e-323 to 1e308: at most 632 lines.
std::vector<AxisTick> offset_ticks(AxisRange range);

// The level lines inside `range` (ends included), ascending, every 10 dB
// ("-100", "-90", ...); a narrower range steps by 5, 2 or 1 dB so that it
// shows at least three lines, a wider one by 20, 50, 100, ... dB so that it
// shows at most 25 (whatever the range: a step of 1e308 dB holds any two
// doubles within three lines).  Levels of 1e15 dB and beyond are labelled in
// exponent form ("1e+300").
std::vector<AxisTick> level_ticks(AxisRange range);

// The axes that the chart uses for these measurements and options: the
// given ranges, else for the offsets the decades around the measurements'
// "PN Min Offset" and "PN Max Offset" (the curves' own range where those
// are missing), and for the levels the 10 dB steps that hold every level of
// the curves (and the spurs' with `show_spurs`), or those around "L(f) Min
// Scale" (of every file that has them) where they hold all those levels.  A given range that the chart cannot draw
// (offset_range_problem, level_range_problem) is left for the data's own;
// levels beyond +-1e307 dB are cut there, so that the axis spans a finite
// number of dB.
void chart_axes(const std::vector<Measurement>& measurements,
                const ChartOptions& options, AxisRange& x, AxisRange& y);

// chart_axes for curves already joined, one for each measurement.
void axes_for_curves(const std::vector<Measurement>& measurements,
                     const std::vector<std::vector<CurvePoint>>& curves,
                     const ChartOptions& options, AxisRange& x, AxisRange& y);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_CHART_AXES_H_
