// pnkit info: what a measurement holds, file by file.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

// Both ends stay NaN when there is no point; range_text and the JSON take that as the mark of an
// empty range.
struct Range {
  double lo_hz = NOT_AVAILABLE;
  double hi_hz = NOT_AVAILABLE;
};

// Looks at every point rather than the first and last, so the points may be in any order: offsets
// 100, 10 and 1000 give 10 to 1000.
Range offset_range(const std::vector<CurvePoint>& points) {
  Range range;
  if (points.empty()) return range;
  // The first point has to replace the NaN ends before the loop. std::min and std::max keep their
  // first argument when a comparison with NaN is false, so the ends would otherwise stay NaN.
  range.lo_hz = range.hi_hz = points.front().offset_hz;
  for (const CurvePoint& p : points) {
    range.lo_hz = std::min(range.lo_hz, p.offset_hz);
    range.hi_hz = std::max(range.hi_hz, p.offset_hz);
  }
  return range;
}

std::string range_text(const Range& range) {
  // Only NaN differs from itself, so this is the test for an empty range.
  if (range.lo_hz != range.lo_hz) return "n/a";
  return format_band(range.lo_hz, range.hi_hz);
}

std::string or_not_available(const std::string& text) { return text.empty() ? "n/a" : text; }

std::string info_text(const Measurement& m) {
  std::string text = console_text(m.path) + " (" + input_kind_name(m.kind) + ")\n";
  text += "  title:     " + or_not_available(console_text(m.title)) + "\n";
  text += "  carrier:   " + format_hz(m.carrier_hz) + "\n";
  text += "  date:      " + or_not_available(console_text(m.date_text)) + "\n";
  // A duration that is not known is NaN, which fails the comparison with itself and prints as
  // "n/a".
  text += "  duration:  " +
          (m.duration_s == m.duration_s ? format_g(m.duration_s) + " s" : std::string("n/a")) +
          "\n";
  for (std::size_t i = 0; i < m.stages.size(); ++i) {
    const std::size_t count = m.stages[i].points.size();
    std::string label = "stage " + std::to_string(i + 1) + ":";
    // Pads the label to the 11 columns of "title:     " and the other headings. "stage 1:" has 8
    // characters and gets 3 spaces; from "stage 1000:" on, the size plus one is larger and still
    // leaves one space.
    label.resize(std::max<std::size_t>(label.size() + 1, 11), ' ');
    text += "  " + label + std::to_string(count) + (count == 1 ? " point" : " points");
    // A stage without points shows its count alone, without an "n/a" after it.
    if (count > 0) text += ", " + range_text(offset_range(m.stages[i].points));
    text += "\n";
  }
  text += "  spurs:     " + std::to_string(m.spurs.size()) + "\n";
  text += "  offsets:   " + range_text(offset_range(join_stages(m))) + "\n";
  return text;
}

// Takes its ranges from offset_range as info_text does, so both forms agree. Figures that may be
// NaN pass through json_number, while the counts go in as they are.
Json info_json(const Measurement& m) {
  Json stages = Json::array();
  for (const NoiseStage& stage : m.stages) {
    const Range range = offset_range(stage.points);
    stages.push_back({{"points", stage.points.size()},
                      {"min_offset_hz", json_number(range.lo_hz)},
                      {"max_offset_hz", json_number(range.hi_hz)}});
  }
  const Range whole = offset_range(join_stages(m));
  Json object;
  object["path"] = text_from_bytes(m.path);
  object["kind"] = input_kind_name(m.kind);
  object["title"] = text_from_bytes(m.title);
  object["carrier_hz"] = json_number(m.carrier_hz);
  object["date"] = text_from_bytes(m.date_text);
  object["duration_s"] = json_number(m.duration_s);
  object["stages"] = stages;
  object["spurs"] = m.spurs.size();
  object["min_offset_hz"] = json_number(whole.lo_hz);
  object["max_offset_hz"] = json_number(whole.hi_hz);
  return object;
}

// The callback fills either the object or the text, depending on --json. The empty string it
// returns means that the file gave no error.
int run_info(const InfoOptions& options) {
  return report_each_file(options.files, options.json, [&](Measurement& m, FileReport& report) {
    if (options.json) {
      report.object = info_json(m);
    } else {
      report.text = info_text(m);
    }
    return std::string();
  });
}

}  // namespace

void register_info_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info",
      "Describe measurements: title, carrier, date, duration, the stages and their offset "
      "ranges, the spur count");
  command->add_option("files", options->files,
                      "Result files (.res), phase-noise files (.nrv) or CSV tables")
      ->required()
      ->type_name("FILE");
  command->add_flag("--json", options->json, "Print the figures as JSON");
  // The captured pointer keeps the options alive until the parser runs the callback; the status
  // goes back through the reference.
  command->callback([options, &exit_status] { exit_status = run_info(*options); });
}

}  // namespace pnkit
