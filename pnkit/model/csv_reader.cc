// Reader of a CSV table of points: the format is described in
// pnkit/model/readers.h.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"

namespace pnkit {

namespace {

const char* trim_end(const char* begin, const char* end) {
  while (end != begin && is_space_or_tab(end[-1])) --end;
  return end;
}

// The two fields of a line, spaces and tabs around them taken off; false
// when the line does not have exactly two.
bool split_pair(const char* begin, const char* end, char separator, Field& first,
                Field& second) {
  const char* at = begin;
  while (at != end && *at != separator) ++at;
  if (at == end) return false;
  const char* rest = at + 1;
  for (const char* c = rest; c != end; ++c)
    if (*c == separator) return false;
  first = Field{skip_blanks(begin, at), trim_end(begin, at)};
  second = Field{skip_blanks(rest, end), trim_end(rest, end)};
  if (first.begin > first.end) first.begin = first.end;
  if (second.begin > second.end) second.begin = second.end;
  return true;
}

// The one warning for the rows that join_stages sorts into place or leaves
// out (a row whose offset an earlier row holds: the first row of each
// offset is kept), with their count and the line of the first of them;
// empty when the rows ascend.
std::string order_warning(const NoiseStage& stage) {
  const std::vector<CurvePoint>& points = stage.points;
  std::size_t i = 1;
  while (i < points.size() && points[i - 1].offset_hz < points[i].offset_hz) ++i;
  if (i >= points.size()) return std::string();

  // The rows by offset, file order kept among equal offsets.
  std::vector<std::size_t> order(points.size());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return points[a].offset_hz < points[b].offset_hz;
  });
  std::vector<bool> repeat(points.size(), false);
  for (std::size_t j = 1; j < order.size(); ++j)
    repeat[order[j]] = points[order[j]].offset_hz == points[order[j - 1]].offset_hz;

  std::size_t repeated = 0, moved = 0, first = points.size();
  double highest = points[0].offset_hz;
  for (std::size_t j = 1; j < points.size(); ++j) {
    const bool out_of_order = repeat[j] || points[j].offset_hz < highest;
    if (repeat[j]) ++repeated;
    else if (out_of_order) ++moved;
    if (out_of_order && first == points.size()) first = j;
    if (points[j].offset_hz > highest) highest = points[j].offset_hz;
  }
  const auto rows = [](std::size_t n) {
    return integer_text(static_cast<int64_t>(n)) + (n == 1 ? " row" : " rows");
  };
  const std::string where =
      ", the first on line " + integer_text(stage.lines[first]) + ": ";
  if (repeated == 0)
    return rows(moved) + " out of ascending offset order" + where +
           "sorted into place";
  if (moved == 0)
    return rows(repeated) + " with the offset of an earlier row" + where +
           "left out, the first row of each offset kept";
  return rows(moved + repeated) + " out of ascending offset order" + where +
         integer_text(static_cast<int64_t>(moved)) + " sorted into place, " +
         integer_text(static_cast<int64_t>(repeated)) +
         " left out for the offset of an earlier row";
}

// The settings line that pnkit csv and pnkit math write for the carrier,
// "# Input Freq: 10000000": the name exactly so, its value a positive finite
// number.  The first such line sets the carrier and is kept as its settings
// record, so that a table derived from a measurement keeps its carrier (and
// writes it again); any other comment line is only a comment.
constexpr char CARRIER_SETTING[] = "Input Freq";
constexpr char CARRIER_CODE[] = "0x14200081";

void read_carrier_comment(const char* begin, const char* end, Measurement& out) {
  if (out.carrier_hz == out.carrier_hz) return;  // the first line counts
  const char* at = skip_blanks(begin, end);
  const std::size_t name_size = sizeof CARRIER_SETTING - 1;
  if (static_cast<std::size_t>(end - at) < name_size + 1 ||
      std::string(at, name_size) != CARRIER_SETTING || at[name_size] != ':')
    return;
  const char* value_begin = skip_blanks(at + name_size + 1, end);
  const char* value_end = trim_end(value_begin, end);
  double hz = 0;
  if (value_begin >= value_end || !parse_number(value_begin, value_end, hz) || !(hz > 0) ||
      !std::isfinite(hz))
    return;
  out.carrier_hz = hz;
  out.settings.push_back({"DBL", CARRIER_CODE, CARRIER_SETTING,
                          std::string(value_begin, value_end)});
}

}  // namespace

bool parse_csv_table(const char* data, std::size_t size, const std::string& name,
                     Measurement& out, std::string& error) {
  const std::string path = out.path;
  out = Measurement();
  out.path = path;
  out.kind = InputKind::csv_table;
  out.stages.emplace_back();
  NoiseStage& stage = out.stages.back();

  bool first_line = true;
  char separator = ',';
  LineCursor cursor = start_lines(data, size);
  TextLine line;
  while (next_line(cursor, line)) {
    const char* first = skip_blanks(line.begin, line.end);
    if (first == line.end) continue;
    if (*first == '#') {
      read_carrier_comment(first + 1, line.end, out);
      continue;
    }
    const bool header_allowed = first_line;
    if (first_line) {
      for (const char* c = line.begin; c != line.end; ++c)
        if (*c == ';') separator = ';';
      first_line = false;
    }

    // A header's first field begins with something else than a number
    // does: a digit, a sign or a point.
    if (header_allowed && !(std::isdigit(static_cast<unsigned char>(*first)) ||
                            *first == '+' || *first == '-' || *first == '.')) {
      // A table of another density (`csv --as`) would read as absurd
      // levels: refused by its column's name.
      Field first_column{nullptr, nullptr};
      Field second_column{nullptr, nullptr};
      if (split_pair(line.begin, line.end, separator, first_column, second_column)) {
        const std::string column(second_column.begin, second_column.end);
        for (const char* other : {"sphi_rad2_hz", "snu_hz2_hz", "sy_1_hz"}) {
          if (column == other) {
            error = located_message(name, line.number,
                                    "the table holds " + std::string(other) +
                                        ", not level_dbc_hz: pnkit reads L(f) alone");
            return false;
          }
        }
      }
      continue;
    }

    Field offset{nullptr, nullptr};
    Field level{nullptr, nullptr};
    const bool pair = split_pair(line.begin, line.end, separator, offset, level);
    CurvePoint point{0, 0};
    const bool offset_ok = pair && parse_number(offset.begin, offset.end, point.offset_hz);
    if (!pair) {
      error = located_message(name, line.number,
                              std::string("point is not of the form offset_hz") + separator +
                                  "level_dbc_hz");
      return false;
    }
    if (!offset_ok) {
      error = located_message(name, line.number,
                              "bad number " + quoted_excerpt(offset.begin, offset.end) +
                                  " for the offset");
      return false;
    }
    if (!parse_number(level.begin, level.end, point.level_dbc_hz)) {
      error = located_message(name, line.number,
                              "bad number " + quoted_excerpt(level.begin, level.end) +
                                  " for the level");
      return false;
    }
    if (!(point.offset_hz > 0) || !std::isfinite(point.offset_hz)) {
      error = located_message(name, line.number,
                              "offset " + quoted_excerpt(offset.begin, offset.end) +
                                  " is not a positive finite number");
      return false;
    }
    if (!std::isfinite(point.level_dbc_hz)) {
      error = located_message(name, line.number,
                              "level " + quoted_excerpt(level.begin, level.end) +
                                  " is not a finite number");
      return false;
    }
    stage.points.push_back(point);
    stage.lines.push_back(line.number);
  }

  if (stage.points.empty()) {
    error = located_message(name, end_line_number(cursor), "no data points");
    return false;
  }
  const std::string warning = order_warning(stage);
  if (!warning.empty()) out.warnings.push_back(warning);
  return true;
}

}  // namespace pnkit
