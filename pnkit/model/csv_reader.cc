// Reader of a CSV table of points: the format is described in
// pnkit/model/readers.h.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>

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
    if (first == line.end || *first == '#') continue;
    const bool header_allowed = first_line;
    if (first_line) {
      for (const char* c = line.begin; c != line.end; ++c)
        if (*c == ';') separator = ';';
      first_line = false;
    }

    // A header's first field begins with something else than a number
    // does: a digit, a sign or a point.
    if (header_allowed && !(std::isdigit(static_cast<unsigned char>(*first)) ||
                            *first == '+' || *first == '-' || *first == '.'))
      continue;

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
  }

  if (stage.points.empty()) {
    error = located_message(name, end_line_number(cursor), "no data points");
    return false;
  }
  return true;
}

}  // namespace pnkit
