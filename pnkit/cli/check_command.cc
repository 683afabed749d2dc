// pnkit check: each file's curve against limit lines (and its spurs against
// a level), PASS or FAIL, with the worst margin and the offsets that fail;
// the exit status says whether every file passed.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/analysis/limits.h"
#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/limit_option.h"
#include "pnkit/cli/normalize.h"
#include "pnkit/writers/figure_format.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// Holds the options as typed: an empty string stands for an option that was not given. run_check
// turns them into a CheckRequest.
struct CheckOptions {
  std::vector<std::string> files;
  std::vector<std::string> limits;
  std::string margin;
  std::string spur_limit;
  bool json = false;
  std::string normalize;
};

// What the command line asks, parsed.
struct CheckRequest {
  std::vector<LimitLine> limits;
  double margin_db = 0;
  // A flag of its own, because 0 dBc is a level the user may give and so cannot stand for no
  // limit.
  bool spur_limit_given = false;
  double spur_limit_dbc = 0;
};

std::string db_text(double db) { return format_decimal(db, 2) + " dB"; }

// "1 kHz to 1.41254 kHz", or "1 kHz" for a range of one offset.
std::string range_text(const Band& range) {
  return range.lo_hz == range.hi_hz ? format_hz(range.lo_hz)
                                    : format_band(range.lo_hz, range.hi_hz);
}

Json range_json(const Band& range) {
  return {{"lo_hz", json_number(range.lo_hz)}, {"hi_hz", json_number(range.hi_hz)}};
}

// One limit's line of the text and its JSON object.
void describe_limit(const LimitLine& limit, const LimitCheck& result, double margin_db,
                    std::string& text, Json& object) {
  // Appends to the text but replaces the object, so one string gathers the lines of several limits
  // while each limit gets its own object.
  text += "  limit " + console_text(limit.name) + ": worst margin " +
          db_text(result.worst_margin_db) + " at " + format_hz(result.worst_offset_hz);
  if (margin_db != 0) text += " (" + format_g(margin_db) + " dB required)";
  Json failing = Json::array();
  // Writes the failing ranges both as text and as JSON. A range from 1 kHz to 2 kHz followed by
  // the single offset 5 kHz gives "; fails from 1 kHz to 2 kHz, at 5 kHz"; with no range the text
  // ends after the margin.
  for (std::size_t i = 0; i < result.failing.size(); ++i) {
    text += (i == 0 ? "; fails " : ", ") + std::string(result.failing[i].lo_hz ==
                                                               result.failing[i].hi_hz
                                                           ? "at "
                                                           : "from ") +
            range_text(result.failing[i]);
    failing.push_back(range_json(result.failing[i]));
  }
  text += "\n";
  object = {{"limit", text_from_bytes(limit.name)},
            {"pass", result.pass},
            {"required_margin_db", json_number(margin_db)},
            {"worst_margin_db", json_number(result.worst_margin_db)},
            {"worst_offset_hz", json_number(result.worst_offset_hz)},
            {"compared", range_json(result.range)},
            {"failing", failing}};
}

// `result` holds indexes into `spurs`, so `spurs` must be the list, in the same order, that
// check_spur_limit was given. A worst_index past the end means there was no spur to judge.
void describe_spurs(const std::vector<SpurRecord>& spurs, double limit_dbc,
                    const SpurLimitCheck& result, std::string& text, Json& object) {
  text += "  spur limit " + format_g(limit_dbc) + " dBc: ";
  Json over = Json::array();
  if (result.worst_index >= spurs.size()) {
    text += "no spur\n";
  } else {
    text += "worst margin " + db_text(result.worst_margin_db) + " at " +
            format_hz(spurs[result.worst_index].offset_hz);
    for (std::size_t i = 0; i < result.over.size(); ++i) {
      const SpurRecord& spur = spurs[result.over[i]];
      text += (i == 0 ? "; over: " : ", ") + format_hz(spur.offset_hz) + " (" +
              format_decimal(spur.dbc, 2) + " dBc)";
      over.push_back({{"offset_hz", json_number(spur.offset_hz)}, {"dbc", json_number(spur.dbc)}});
    }
    text += "\n";
  }
  // Without a spur the two keys stay and hold null, so a reader of the JSON finds the same fields
  // either way.
  const bool any = result.worst_index < spurs.size();
  object = {{"limit_dbc", json_number(limit_dbc)},
            {"pass", result.pass},
            {"worst_margin_db", any ? json_number(result.worst_margin_db) : Json(nullptr)},
            {"worst_offset_hz",
             any ? json_number(spurs[result.worst_index].offset_hz) : Json(nullptr)},
            {"over", over}};
}

// One file against every limit: its report, and whether it passed; the
// message of a file that cannot be checked.
std::string check_file(const Measurement& m, const CheckRequest& request, FileReport& report,
                       bool& passed) {
  // Joins the file's stages into one curve, checks it against each limit in turn, then checks the
  // spurs. A non-empty return is an error: `report` is then untouched and `passed` means nothing,
  // as it may still be true.
  const std::vector<CurvePoint> curve = join_stages(m);
  std::string lines;
  Json limits = Json::array();
  passed = true;
  for (const LimitLine& limit : request.limits) {
    LimitCheck result;
    std::string error;
    if (!check_limit(curve, limit.corners, request.margin_db, result, error)) return error;
    // With no common offset there is nothing to compare, which counts as an error of the file
    // rather than a pass.
    if (!result.compared) {
      return "the curve (" + format_band(curve.front().offset_hz, curve.back().offset_hz) +
             ") and the limit " + limit.name + " (" +
             range_text({limit.corners.front().offset_hz, limit.corners.back().offset_hz}) +
             ") share no offset";
    }
    // A partial overlap is still judged, on the compared range alone. A limit from 100 Hz to 1
    // MHz, compared from 1 kHz to 1 MHz, gets the warning because 100 < 1000; the verdict does not
    // change for it.
    if (limit.corners.front().offset_hz < result.range.lo_hz ||
        limit.corners.back().offset_hz > result.range.hi_hz) {
      print_warning(m.path, "the limit " + limit.name + " reaches beyond the measured range; " +
                                "compared from " + range_text(result.range));
    }
    Json object;
    describe_limit(limit, result, request.margin_db, lines, object);
    limits.push_back(object);
    passed = passed && result.pass;
  }
  Json spur_object;
  if (request.spur_limit_given) {
    const SpurLimitCheck result = check_spur_limit(m.spurs, request.spur_limit_dbc);
    describe_spurs(m.spurs, request.spur_limit_dbc, result, lines, spur_object);
    passed = passed && result.pass;
  }
  report.text = console_text(m.path) + ": " + (passed ? "PASS" : "FAIL") + "\n" + lines;
  report.object = {{"path", text_from_bytes(m.path)}, {"pass", passed}, {"limits", limits}};
  if (request.spur_limit_given) report.object["spur_limit"] = spur_object;
  return std::string();
}

// Parses the options before the first file is read, so a wrong one ends with EXIT_USAGE and no
// report printed.
int run_check(const CheckOptions& options) {
  CheckRequest request;
  // check_file starts from a pass, so with nothing to check against, each file it handled would be
  // reported as PASS.
  if (options.limits.empty() && options.spur_limit.empty()) {
    print_error("check needs --limit or --spur-limit");
    return EXIT_USAGE;
  }
  if (!options.margin.empty() && !parse_option_number(options.margin, request.margin_db)) {
    print_error("--margin " + options.margin + ": not a number of dB");
    return EXIT_USAGE;
  }
  if (!options.spur_limit.empty()) {
    if (!parse_option_number(options.spur_limit, request.spur_limit_dbc)) {
      print_error("--spur-limit " + options.spur_limit + ": not a level in dBc");
      return EXIT_USAGE;
    }
    request.spur_limit_given = true;
  }
  double normalize_hz = 0;
  if (!options.normalize.empty() &&
      !parse_carrier_option("--normalize", options.normalize, normalize_hz)) {
    return EXIT_USAGE;
  }
  // A limit that cannot be read leaves nothing to check against.
  if (!read_limits(options.limits, request.limits)) return EXIT_USAGE;

  bool all_passed = true;
  const int status =
      report_each_file(options.files, options.json, [&](Measurement& m, FileReport& report) {
        std::string error;
        // Must come before the check: it works on the measurement in place, and the limits are
        // then compared with the normalized curve.
        if (!options.normalize.empty() && !normalize_measurement(m, normalize_hz, error)) {
          return error;
        }
        bool passed = false;
        error = check_file(m, request, report, passed);
        // A file that could not be checked may leave `passed` true; the error returned below makes
        // `status` nonzero instead.
        all_passed = all_passed && passed;
        return error;
      });
  // report_each_file knows nothing of verdicts, so a FAIL becomes an exit status here. It gives
  // the same EXIT_FILE_PROBLEM as a file that could not be read or checked.
  return status != 0 ? status : (all_passed ? 0 : EXIT_FILE_PROBLEM);
}

}  // namespace

// CLI11 keeps references to the fields and runs the callback after this function has returned, so
// the callback's shared_ptr keeps the options alive. `exit_status` is held by reference and must
// outlive the parsing.
void register_check_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "Check each file's curve against a limit line: PASS or FAIL, the worst margin and "
      "where, the offsets that fail; exit status 1 when any file fails");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  // Takes one value per --limit and gathers the repeats. Without expected(1) the vector option
  // would also take the words that follow: in `--limit mask.csv a.res`, a.res would be read as a
  // limit.
  command
      ->add_option("--limit", options->limits,
                   "The limit line: corners OFFSET:LEVEL in dBc/Hz (1k:-120,10k:-130,1M:-150), "
                   "or a CSV table offset_hz,level_dbc_hz; straight in dB against log f "
                   "between its corners, none outside them; may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("L");
  command->add_option("--margin", options->margin,
                      "The margin in dB the curve must keep below every limit (default 0: it "
                      "may touch the limit)")
      ->type_name("DB");
  command->add_option("--spur-limit", options->spur_limit,
                      "The level in dBc no spur of the table may exceed")
      ->type_name("DBC");
  add_normalize_option(command, options->normalize);
  command->add_flag("--json", options->json, "Print the results as JSON");
  command->callback([options, &exit_status] { exit_status = run_check(*options); });
}

}  // namespace pnkit
