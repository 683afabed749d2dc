// The report: one self-contained HTML page (no script, no external file)
// to mail, open from a file share or file as the record of a measurement.
// One heading, the overlay chart inline, the curves against the limits
// given (a section of their own, as pnkit check measures them: PASS or
// FAIL, the worst margin and where, the offsets over), then for each
// measurement its
// settings (as an engineer reads them, the records as the file holds them
// folded away), its jitter figures for each band, its spot noise at the
// decade offsets and at the chart's markers, its spur table and, where it has a carrier, its
// time-and-frequency views: the Allan deviation at decade tau, the noise
// type a decade and random, periodic and total jitter a band.  At the foot
// the record: the version of pnkit, when the page was made and each
// input's SHA-256.  Readable on a phone and printable on A4, by CSS alone.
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
  // The foot: the version of pnkit that made the page, when (as
  // format_utc_time writes it), and each input's SHA-256 in file order
  // (sha256_hex; empty where the file could not be read again).
  std::string pnkit_version;
  std::string made_at;
  std::vector<std::string> sha256;
};

// A setting's value as an engineer reads it: a frequency with its prefix
// ("Input Freq" 10000000 is "10 MHz", "PN Max Offset" 1E+08 "100 MHz"), a
// level or gain with its unit ("-20 dBc/Hz", "0 dB"), a duration in
// seconds ("946 s"), a BLN as "yes" or "no"; any other value, or one that
// is not a number where one is meant, as written.
std::string setting_as_read(const SettingRecord& record);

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
