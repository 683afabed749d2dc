// Limit lines on the phase-noise chart (plot and report --limit): every
// limit in one style, drawn under the curves and named in the legend, and
// each part of a curve that goes over a limit marked by a broad band of the
// limit's colour beneath it (check_limit's failing ranges, margin 0).  The
// limits are levels of L(f): the chart draws them on L alone.
#ifndef PNKIT_WRITERS_CHART_LIMITS_H_
#define PNKIT_WRITERS_CHART_LIMITS_H_

#include <string>
#include <vector>

#include "pnkit/analysis/limits.h"
#include "pnkit/model/measurement.h"
#include "pnkit/writers/chart_geometry.h"

namespace pnkit {

// The stroke attributes of every limit line, its legend swatch's too.
extern const char* const LIMIT_STROKE;

// Each limit as a polyline inside the plot.
void append_limit_lines(std::string& svg, const std::vector<LimitLine>& limits,
                        const chart::PlotFrame& frame);

// On each curve, the parts above any of the limits, beneath the curve.
void append_over_limit_marks(std::string& svg, const std::vector<LimitLine>& limits,
                             const std::vector<std::vector<CurvePoint>>& curves,
                             const chart::PlotFrame& frame);

// What the legend says of a limit: its name, then which curves go over it
// and by how much at worst ("a.res: over by 1.04 dB at 9.575 kHz"), or
// that none does; `texts` are the curves' legend texts.
std::string limit_legend_title(const LimitLine& limit);
std::vector<std::string> limit_legend_pieces(const LimitLine& limit,
                                             const std::vector<std::vector<CurvePoint>>& curves,
                                             const std::vector<std::string>& texts);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_CHART_LIMITS_H_
