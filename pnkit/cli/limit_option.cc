/*
 * Turns the --limit texts into limit lines, stopping at the first one that fails. A text's first
 * corner picks the route: inline corners are parsed here, while a file is read as a measurement
 * whose joined stages become the corners. Both routes end in limit_problem, where an empty answer
 * means accepted.
 */
#include "pnkit/cli/limit_option.h"

#include <cstddef>

#include "pnkit/cli/arguments.h"
#include "pnkit/cli/common.h"

namespace pnkit {
namespace {

// One corner, "OFFSET:LEVEL".
bool parse_corner(const std::string& text, CurvePoint& corner) {
  std::string offset, level;
  return split_range(text, offset, level) && parse_option_number(offset, corner.offset_hz) &&
         parse_option_number(level, corner.level_dbc_hz);
}

}  // namespace

bool is_inline_limit(const std::string& text) {
  CurvePoint corner{};
  // Later corners don't count here, so "1k:-120,oops" is still inline and fails as a bad corner,
  // not as a file name.
  return parse_corner(text.substr(0, text.find(',')), corner);
}

bool parse_inline_limit(const std::string& text, std::vector<CurvePoint>& corners,
                        std::string& error) {
  corners.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For "1k:-120,10k:-130" the comma is at 7, so the first item is 7 characters and the next
    // starts at 8.
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    CurvePoint corner{};
    if (!parse_corner(item, corner)) {
      error = "'" + item + "' is not OFFSET:LEVEL (1k:-120)";
      return false;
    }
    // Written as a negation so that NaN is refused too.
    if (!(corner.offset_hz > 0)) {
      error = "the offset of '" + item + "' is not a frequency above 0 Hz";
      return false;
    }
    corners.push_back(corner);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  error = limit_problem(corners);
  return error.empty();
}

bool read_limits(const std::vector<std::string>& texts, std::vector<LimitLine>& limits) {
  for (const std::string& text : texts) {
    LimitLine limit;
    limit.name = text;
    std::string error;
    if (is_inline_limit(text)) {
      if (!parse_inline_limit(text, limit.corners, error)) {
        print_error("--limit " + text + ": " + error);
        return false;
      }
    } else {
      Measurement m;
      if (!read_input(text, m, error)) return false;
      limit.name = m.path;
      limit.corners = join_stages(m);
      error = limit_problem(limit.corners);
      if (!error.empty()) {
        print_error(m.path, error);
        return false;
      }
    }
    // Limits appended before a later text fails stay in the vector.
    limits.push_back(limit);
  }
  return true;
}

}  // namespace pnkit
