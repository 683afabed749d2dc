// The report: one self-contained HTML page (no script, no external file)
// to mail or open from a file share.  The overlay chart inline, then for
// each measurement its settings, its jitter figures for each band, its spot
// noise at the decade offsets, its spur table and, where it has a carrier,
// its time-and-frequency views: the Allan deviation at decade tau, the
// noise type a decade and random, periodic and total jitter a band.
// Readable on a phone and printable on A4, by CSS alone.
//
// The markup is also well-formed XML (XHTML-compatible), every text from a
// file escaped.
#ifndef PNKIT_WRITERS_HTML_REPORT_H_
#define PNKIT_WRITERS_HTML_REPORT_H_

#include <string>
#include <vector>

#include "pnkit/analysis/analysis.h"
#include "pnkit/model/measurement.h"
#include "pnkit/writers/svg_chart.h"

namespace pnkit {

struct ReportOptions {
  ChartOptions chart;       // the chart's heading is also the page's
  std::vector<Band> bands;  // `--band`, in order; empty: report_bands' default
  SpurMode spur_mode = SpurMode::omit;
};

// The bands of the jitter table of one curve: the bands given, else the
// whole curve, then 12 kHz to 20 MHz and 1 kHz to 10 MHz where the curve
// covers them whole.
std::vector<Band> report_bands(const std::vector<CurvePoint>& curve,
                               const std::vector<Band>& given);

// The whole page.
std::string render_html_report(const std::vector<Measurement>& measurements,
                               const ReportOptions& options);

}  // namespace pnkit

#endif  // PNKIT_WRITERS_HTML_REPORT_H_
