// pnkit adev: the Allan (or modified Allan) deviation of each curve, from
// L(f) through Sy(f), at a grid of tau.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/analysis/time_frequency.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/csv_writer.h"
#include "pnkit/writers/svg_chart.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// Carries out the adev subcommand, from its option texts to the printed, JSON, CSV or SVG result.
// The texts gather in AdevOptions, read_request turns them once into an AdevRequest, and run_adev
// has file_deviations work on each measurement: join its stages into one curve, make Sy from it,
// compute the points. The console table, the JSON, the CSV and the chart all take their figures
// from those same points. A bad request ends the command before report_each_file starts, while a
// file's own error goes back to report_each_file as text.
struct AdevOptions {
  std::vector<std::string> files;
  std::string tau;
  // The same N builds the --tau grid and the default grid, which is why the two can share τ and
  // requested_points can pass figures from one to the other.
  int per_decade = 10;
  bool modified = false;
  // Kept as text, like tau and carrier: empty means the option was not given, and
  // parse_option_number can read a suffix, as in 1M.
  std::string fh;
  std::string carrier;
  bool json = false;
  std::string output;
};

std::string tau_text(double tau_s) { return format_si(tau_s, "s", 5, true); }

// The change is a fraction, so 0.0123 gives "1.23 %".
std::string percent_text(double change) { return format_g(100.0 * change, 3) + " %"; }

// The τ grid asked for: "LO:HI" in seconds, both above zero, LO at most HI.
bool parse_tau_range(const std::string& text, double& lo_s, double& hi_s) {
  std::string lo_text;
  std::string hi_text;
  // LO equal to HI passes, and asks for a single τ. On failure lo_s may already be written, so a
  // caller must drop both values.
  if (!split_range(text, lo_text, hi_text) || !parse_option_number(lo_text, lo_s) ||
      !parse_option_number(hi_text, hi_s) || !(lo_s > 0) || !(hi_s >= lo_s)) {
    print_error("--tau wants LO:HI, two times in seconds above 0 with LO at most HI "
                "(such as 1e-3:100), not '" + text + "'");
    return false;
  }
  return true;
}

// The supported τ of a curve as text: "25.119 ns to 501.19 ms".
std::string supported_text(const std::vector<double>& supported) {
  // The first and last entries are the ends of the range only as long as the τ stand in ascending
  // order.
  if (supported.empty()) return "none";
  return tau_text(supported.front()) + " to " + tau_text(supported.back());
}

// What the options ask of every file.
struct AdevRequest {
  bool tau_given = false;
  // To be read only with tau_given. read_request refuses an empty grid in that case, so
  // requested_points may call front() on it.
  std::vector<double> asked;  // the --tau grid
  // NOT_AVAILABLE stands for no --fh and is handed on as it is to make_sy_curve.
  double fh_hz = NOT_AVAILABLE;
  // Read only where options.carrier is not empty; the text, not this value, tells whether
  // --carrier was given.
  double carrier_override = NOT_AVAILABLE;
  Deviation kind = Deviation::allan;
};

// The options into a request; false after an "Error: " line.
bool read_request(const AdevOptions& options, AdevRequest& request) {
  request.tau_given = !options.tau.empty();
  double tau_lo = 0.0;
  double tau_hi = 0.0;
  // The test of tau_given comes first because parse_tau_range prints an error for an empty text.
  if (request.tau_given && !parse_tau_range(options.tau, tau_lo, tau_hi)) return false;
  if (!options.fh.empty() && (!parse_option_number(options.fh, request.fh_hz) || !(request.fh_hz > 0))) {
    print_error("--fh " + options.fh + ": not a frequency above 0 Hz");
    return false;
  }
  if (!options.carrier.empty() &&
      !parse_carrier_option("--carrier", options.carrier, request.carrier_override)) {
    return false;
  }
  request.asked = tau_grid(tau_lo, tau_hi, options.per_decade);
  // A range can fall between two τ of the grid: at 10 a decade the grid runs 1, 1.2589, 1.5849 s,
  // so 1.3:1.5 holds none.
  if (request.tau_given && request.asked.empty()) {
    print_error("--tau " + options.tau + " holds no tau of the grid of " +
                std::to_string(options.per_decade) + " a decade");
    return false;
  }
  request.kind = options.modified ? Deviation::modified : Deviation::allan;
  return true;
}

// The points of the τ asked for (else of the default grid, whose τ are
// `supported`): the default grid's scan takes the figures of the τ asked
// for that lie on it.  Its τ below those asked, which the scan passes
// through first, are worked out with them, on the same threads.
std::vector<AllanPoint> requested_points(const SyCurve& sy, const AdevRequest& request,
                                         int per_decade, std::vector<double>& supported) {
  std::vector<AllanPoint> points;
  std::vector<AllanPoint> known;
  if (request.tau_given) {
    std::vector<double> taus;
    // The default grid's τ from 1/fh up to the first one asked for. With fh at 1 MHz, 10 a decade
    // and --tau 1e-3:1, that is the three decades from 1 µs to 1 ms, about 30 τ.
    for (const double tau : tau_grid(1.0 / sy.fh_hz, request.asked.front(), per_decade)) {
      // Strictly below, since the first τ asked for may end this grid too and would then be worked
      // out twice.
      if (tau < request.asked.front()) taus.push_back(tau);
    }
    // Marks where the τ asked for begin. The slice taken from `known` relies on one point for each
    // τ, in the order of `taus`.
    const std::size_t below = taus.size();
    taus.insert(taus.end(), request.asked.begin(), request.asked.end());
    known = allan_deviations(sy, taus, request.kind);
    points.assign(known.begin() + static_cast<std::ptrdiff_t>(below), known.end());
  }
  // Run even with --tau, because the τ of this scan give the supported range for the messages and
  // the JSON. Without --tau `known` is empty.
  const std::vector<AllanPoint> default_points =
      default_allan_points(sy, request.kind, per_decade, known);
  supported.clear();
  for (const AllanPoint& p : default_points) supported.push_back(p.tau_s);
  return request.tau_given ? points : default_points;
}

// The table of τ and deviation, one row a point, and its JSON rows.
std::string deviation_table(const std::vector<AllanPoint>& points, double lowest_hz, bool modified,
                            Json& rows) {
  std::string text = modified ? "  tau          mod sigma_y\n" : "  tau          sigma_y\n";
  for (const AllanPoint& p : points) {
    std::string row = "  " + tau_text(p.tau_s);
    // Pads to 15 characters, or by two blanks after a longer text: "  25.119 ns" has 11 characters
    // and gets four blanks.
    row.resize(std::max<std::size_t>(row.size() + 2, 15), ' ');
    row += format_scientific(p.deviation, 5);
    // Negated so that a NaN change counts as outside as well. file_deviations counts with the same
    // test, and the two must stay alike for the warning to match the table.
    const bool outside = !(p.below_range_change <= BELOW_RANGE_LIMIT);
    if (outside) {
      // A change of 0.05 prints as "+5 %"; an infinite or NaN one fails the comparison with 1e300
      // and prints as "unbounded".
      row += "  (offsets below " + format_hz(lowest_hz) + ": " +
             (p.below_range_change < 1e300 ? "+" + percent_text(p.below_range_change)
                                           : std::string("unbounded")) +
             ")";
    }
    text += row + "\n";
    // Rows outside the supported range are written too, so a reader of the JSON has to look at
    // `supported`.
    rows.push_back({{"tau_s", json_number(p.tau_s)},
                    {"deviation", json_number(p.deviation)},
                    {"below_range_change", json_number(p.below_range_change)},
                    {"supported", !outside}});
  }
  return text;
}

// One file's deviations: its text and JSON object, or false with `error`.
bool file_deviations(const Measurement& m, const AdevOptions& options, const AdevRequest& request,
                     std::string& text, Json& object, std::vector<AllanPoint>& points,
                     std::string& error) {
  const double carrier_hz = options.carrier.empty() ? m.carrier_hz : request.carrier_override;
  // Written as a negation to catch zero, negative and NaN carriers alike.
  if (!(carrier_hz > 0)) {
    error = "the file names no carrier, which Sy needs: give --carrier";
    return false;
  }
  const std::vector<CurvePoint> curve = join_stages(m);
  SyCurve sy;
  if (!make_sy_curve(curve, carrier_hz, request.fh_hz, sy, error, {request.kind})) return false;
  // The curve may end below the --fh asked for. From here on sy.fh_hz is the one that counts, in
  // the text and in the JSON.
  if (request.fh_hz > sy.fh_hz) {
    print_warning(m.path, "--fh " + format_hz(request.fh_hz) + " lies above the highest offset; " +
                              format_hz(sy.fh_hz) + " is used");
  }
  const double lowest_hz = curve.front().offset_hz;
  std::vector<double> supported;
  points = requested_points(sy, request, options.per_decade, supported);
  std::size_t beyond = 0;
  for (const AllanPoint& p : points) beyond += !(p.below_range_change <= BELOW_RANGE_LIMIT);
  // With 3 of 8 τ beyond the limit the file goes on under a warning; with 8 of 8, or no points at
  // all, it fails.
  if (points.empty() || beyond == points.size()) {
    error = "the offsets, from " + format_hz(lowest_hz) + ", support no tau " +
            (request.tau_given ? "of --tau " + options.tau : std::string("of the grid")) +
            "; the supported range is " + supported_text(supported);
    return false;
  }
  // Offsets and levels far beyond any measurement's (1e168 Hz, say) make
  // the integral overflow: no figure rather than an infinite one.
  for (const AllanPoint& p : points) {
    // One figure that is not finite refuses the whole file, even at a τ outside the supported
    // range.
    if (!std::isfinite(p.deviation)) {
      error = "sigma_y at tau " + tau_text(p.tau_s) +
              " is beyond a double: the offsets and levels are too large to integrate";
      return false;
    }
  }
  // The "1 %" is spelled out here and in the help of --tau, so a change of BELOW_RANGE_LIMIT has
  // to be carried into both texts.
  if (beyond > 0) {
    print_warning(m.path, "at " + std::to_string(beyond) + (beyond == 1 ? " tau" : " taus") +
                              " the offsets below " + format_hz(lowest_hz) +
                              " would change sigma_y by more than 1 % (estimated from the "
                              "lowest interval's slope); the supported range is " +
                              supported_text(supported));
  }
  Json rows = Json::array();
  text = console_text(m.path) + ": " +
         (options.modified ? "modified Allan deviation" : "Allan deviation") + ", carrier " +
         format_hz(carrier_hz) + ", offsets " + format_band(lowest_hz, sy.fh_hz) + "\n" +
         deviation_table(points, lowest_hz, options.modified, rows);
  object["path"] = text_from_bytes(m.path);
  object["kind"] = options.modified ? "modified" : "allan";
  object["carrier_hz"] = json_number(carrier_hz);
  object["lo_hz"] = json_number(lowest_hz);
  object["fh_hz"] = json_number(sy.fh_hz);
  // This is the range of the default grid, also when --tau asked for a narrower one.
  object["supported_tau_lo_s"] = json_number(supported.empty() ? NOT_AVAILABLE : supported.front());
  object["supported_tau_hi_s"] = json_number(supported.empty() ? NOT_AVAILABLE : supported.back());
  // deviation_table filled `rows` while the text was built, so this has to come after that call.
  object["points"] = rows;
  return true;
}

// -o OUT.csv or OUT.svg: whether the name ends in `ending`, in any case.
bool names_kind(const std::string& path, const char* ending) {
  return ends_with_any_case(path, ending);
}

// Settles first what needs no measurement: the request, the output's ending, the number of files,
// and an output that is also an input. Files that fail are left out of the chart, which is still
// written for the others. The status of report_each_file is returned unless writing the output
// fails.
int run_adev(const AdevOptions& options) {
  AdevRequest request;
  if (!read_request(options, request)) return EXIT_USAGE;
  const std::vector<std::string> files = expand_wildcards(options.files);
  if (!options.output.empty()) {
    if (!names_kind(options.output, ".csv") && !names_kind(options.output, ".svg")) {
      print_error("-o " + options.output +
                  ": adev writes a CSV table, -o OUT.csv, or a chart, -o OUT.svg");
      return EXIT_USAGE;
    }
    // Counted after the wildcards are expanded, so one pattern that matches three files is
    // refused.
    if (names_kind(options.output, ".csv") && files.size() != 1) {
      print_error("-o OUT.csv takes the table of one file, not " + std::to_string(files.size()));
      return EXIT_USAGE;
    }
  }
  // All inputs are compared before the first is processed, because the output file is replaced
  // whole.
  for (const std::string& file : files) {
    if (!options.output.empty() && is_same_file(options.output.c_str(), file.c_str())) {
      print_error(options.output, "the output file is the input file");
      return EXIT_FILE_PROBLEM;
    }
  }
  const bool chart = names_kind(options.output, ".svg");
  // Runs parallel to charted_points: entry i of both belongs to the same file, so they must grow
  // together.
  std::vector<Measurement> charted;
  std::vector<std::vector<AllanPoint>> charted_points;
  std::string table;
  const int status =
      report_each_file(files, options.json, [&](Measurement& m, FileReport& report) {
        std::string error;
        std::vector<AllanPoint> points;
        if (!file_deviations(m, options, request, report.text, report.object, points, error)) {
          return error;
        }
        // Each file overwrites the text of the one before. That works because a CSV is held to one
        // file above and a chart replaces the text below.
        table = format_allan_csv(points, options.modified);
        if (chart) {
          charted.push_back(m);
          // The chart must see the carrier the figures were computed with, not the one in the
          // file.
          if (!options.carrier.empty()) charted.back().carrier_hz = request.carrier_override;
          charted_points.push_back(points);
        }
        return std::string();
      });
  if (chart && !charted.empty()) {
    table = render_svg_allan_chart(charted, charted_points, options.modified, true);
  }
  // An empty table means that no file gave points; nothing is written then, and an existing output
  // file stays as it was.
  if (!options.output.empty() && !table.empty() && !write_file_replacing(options.output, table)) {
    return EXIT_FILE_PROBLEM;
  }
  return status;
}

}  // namespace

void register_adev_command(CLI::App& app, int& exit_status) {
  // Shared with the callback, because the options are bound by reference and filled only when the
  // command line is parsed, after this function has returned. exit_status is captured by reference
  // and has to live that long too.
  auto options = std::make_shared<AdevOptions>();
  CLI::App* command = app.add_subcommand(
      "adev", "Allan deviation (or modified, --mdev) from L(f) through Sy(f), at a grid of tau");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  command
      ->add_option("--tau", options->tau,
                   "LO:HI in seconds (1e-3:100), the tau of the grid to give; default: from "
                   "1/fh to where the offsets below the measured range would change sigma_y "
                   "by more than 1 %")
      ->type_name("LO:HI");
  // The range check keeps N at 1 or more, so the grid's 10^(k/N) never divides by zero.
  command
      ->add_option("--per-decade", options->per_decade,
                   "Tau a decade, at 10^(k/N) (default 10)")
      ->check(CLI::Range(1, 1000).description(""))
      ->type_name("N");
  command->add_flag("--mdev", options->modified,
                    "The modified Allan deviation instead of the Allan deviation");
  command
      ->add_option("--fh", options->fh,
                   "The highest offset integrated, in Hz (1M); default: the highest measured")
      ->type_name("HZ");
  command
      ->add_option("--carrier", options->carrier,
                   "The carrier frequency in Hz (10M), which Sy needs; replaces the file's")
      ->type_name("HZ");
  command->add_flag("--json", options->json, "Print the figures as JSON");
  command
      ->add_option("-o,--output", options->output,
                   "Also write, replacing it whole, the table of the one file to OUT.csv "
                   "(tau_s, adev or mdev, below_range_change) or the log-log chart of "
                   "sigma_y against tau of every file to OUT.svg")
      ->type_name("OUT.csv|OUT.svg");
  command->callback([options, &exit_status] { exit_status = run_adev(*options); });
}

}  // namespace pnkit
