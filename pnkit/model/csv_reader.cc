// Reader of a CSV table of points: the format is described in
// pnkit/model/readers.h.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "driver/file_system.h"
#include "pnkit/model/each_on_a_thread.h"
#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"
#include "pnkit/writers/text_encoding.h"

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

// A point line as tables hold it, "offset,level" with blanks around either
// field, both numbers good: read in one pass, and where the point's text
// ends, blanks after it included.  Null for anything else (a comment, a
// header, a third field, a bad or unusable number), which the full rules
// below then read or refuse with their message: this takes no line that
// they would read differently.  `first` is the line's first character
// that is not blank; `end` may lie beyond the line's end, which a number
// never runs across.
const char* scan_plain_point(const char* first, const char* end, char separator,
                             CurvePoint& point) {
  const char* at = scan_number(first, end, point.offset_hz);
  if (at == nullptr) return nullptr;
  at = skip_blanks(at, end);
  if (at == end || *at != separator) return nullptr;
  at = scan_number(skip_blanks(at + 1, end), end, point.level_dbc_hz);
  if (at == nullptr) return nullptr;
  if (!(point.offset_hz > 0 && std::isfinite(point.offset_hz) &&
        std::isfinite(point.level_dbc_hz)))
    return nullptr;
  return skip_blanks(at, end);
}

// Past the line end at `at` (LF or CR LF), or the end of the text; null
// where the line goes on.
const char* past_line_end(const char* at, const char* end) {
  if (at == end) return end;
  if (*at == '\n') return at + 1;
  if (*at == '\r' && at + 1 != end && at[1] == '\n') return at + 2;
  return nullptr;
}

// The point lines of a run of whole lines, read by scan_plain_point alone
// into room for a point on each of its lines, up to the first line it does
// not take.  Their lines are kept as runs of consecutive lines, a few at
// most: a run needing more stops there too.
constexpr std::size_t MOST_LINE_RUNS = 8;

struct PlainRun {
  const char* begin = nullptr;
  const char* end = nullptr;
  CurvePoint* room = nullptr;
  std::size_t taken = 0;
  LineRun line_runs[MOST_LINE_RUNS] = {};  // lines counted from the run's start
  std::size_t line_run_count = 0;
  const char* stop = nullptr;  // the first line not taken; null when none
  long lines_read = 0;         // the lines before it, or all of the run's
};

void read_plain_run(char separator, PlainRun& run) {
  const char* at = run.begin;
  long line = 0;
  long next_in_run = 0;  // the line that goes on the last line run
  while (at != run.end) {
    const char* line_begin = at;
    ++line;
    const char* first = skip_blanks(at, run.end);
    const char* past = past_line_end(first, run.end);
    if (past != nullptr) {  // a blank line
      at = past;
      continue;
    }
    CurvePoint point{0, 0};
    const char* point_end = scan_plain_point(first, run.end, separator, point);
    past = point_end != nullptr ? past_line_end(point_end, run.end) : nullptr;
    const bool new_run = line != next_in_run;
    if (past == nullptr || (new_run && run.line_run_count == MOST_LINE_RUNS)) {
      run.stop = line_begin;
      run.lines_read = line - 1;
      return;
    }
    if (new_run) run.line_runs[run.line_run_count++] = LineRun{run.taken, line};
    run.room[run.taken++] = point;
    next_in_run = line + 1;
    at = past;
  }
  run.lines_read = line;
}

// The number of threads to read `left` bytes of lines on: below 2, none.
constexpr std::size_t BYTES_A_THREAD = 1 << 16;
constexpr std::size_t MOST_THREADS = 6;

std::size_t thread_count_for(std::size_t left) {
  return std::min<std::size_t>({left / BYTES_A_THREAD, processor_count(), MOST_THREADS});
}

// The runs of lines the threads take one after another, as each comes
// free: a thread that starts late takes fewer.
constexpr std::size_t BYTES_A_RUN = 1 << 14;
constexpr std::size_t MOST_RUNS = 64;

// Where many point lines are left, they are read in runs on several
// threads at once (the calling thread one of them), each thread taking the
// next run not yet taken, each run starting at a line's start and writing
// its points into their place in the stage, closed up in order after.  The
// stage holds the `used` points read so far, with room reserved for a
// point on each of the text's `line_count` lines; it is sized to that
// here, which zeroes it, and left with the points read.  The first line a
// run does not take, and all that follow it, are left to the caller's
// rules: the cursor is set there.  Nothing is done for fewer than two
// threads' worth.
void read_plain_points_at_once(LineCursor& cursor, char separator, NoiseStage& stage,
                               std::size_t used, std::size_t line_count) {
  const std::size_t left = static_cast<std::size_t>(cursor.end - cursor.at);
  const std::size_t threads = thread_count_for(left);
  if (threads < 2) return;
  const std::size_t count = std::min(MOST_RUNS, std::max(threads, left / BYTES_A_RUN));
  PlainRun runs[MOST_RUNS];
  std::size_t room[MOST_RUNS] = {};
  std::size_t run_count = 0;
  std::size_t rooms = 0;
  const char* begin = cursor.at;
  for (std::size_t k = 0; k < count && begin != cursor.end; ++k) {
    const char* end = k + 1 == count ? cursor.end : cursor.at + left * (k + 1) / count;
    if (end < begin) end = begin;
    const void* newline =
        end == cursor.end ? nullptr
                          : std::memchr(end, '\n', static_cast<std::size_t>(cursor.end - end));
    end = newline != nullptr ? static_cast<const char*>(newline) + 1 : cursor.end;
    runs[run_count].begin = begin;
    runs[run_count].end = end;
    // Each run's lines end with a LF, all but the text's last perhaps.
    room[run_count] = count_line_ends(begin, end) + (end[-1] == '\n' ? 0 : 1);
    rooms += room[run_count];
    ++run_count;
    begin = end;
  }
  stage.points.resize(std::max(line_count, used + rooms));
  std::size_t at = used;
  for (std::size_t k = 0; k < run_count; ++k) {
    runs[k].room = stage.points.data() + at;
    at += room[k];
  }
  std::atomic<std::size_t> next_run{0};
  each_on_a_thread(threads, [&](std::size_t, bool) {
    for (std::size_t k = next_run++; k < run_count; k = next_run++)
      read_plain_run(separator, runs[k]);
  });
  std::size_t taken = used;
  for (std::size_t k = 0; k < run_count; ++k) {
    const PlainRun& run = runs[k];
    const long before = cursor.number;
    if (run.taken > 0 && run.room != stage.points.data() + taken)
      std::memmove(stage.points.data() + taken, run.room, run.taken * sizeof(CurvePoint));
    for (std::size_t r = 0; r < run.line_run_count; ++r) {
      const LineRun& line_run = run.line_runs[r];
      note_point_line(stage, taken + line_run.first_point, before + line_run.first_line);
    }
    taken += run.taken;
    cursor.number = before + run.lines_read;
    if (run.stop != nullptr) {
      cursor.at = run.stop;
      break;
    }
    cursor.at = run.end;
  }
  stage.points.resize(taken);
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
      ", the first on line " + integer_text(point_line(stage, first)) + ": ";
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

// The '#' lines that pnkit csv and pnkit math write (readers.h): settings
// lines "# NAME: VALUE" and spur lines "# Spur: OFFSET_HZ,DBC".  Any other
// comment line is only a comment.
constexpr char SPUR_NAME[] = "Spur";
constexpr char CARRIER_SETTING[] = "Input Freq";

// The spur lines not of their form, for the one warning about them.
struct BadSpurLines {
  std::size_t count = 0;
  long first_line = 0;
  std::string first_text;
};

// What the comment lines read so far leave for the next: the names of the
// settings taken, and the spur lines not of their form.
struct CommentLines {
  std::unordered_set<std::string> names;
  BadSpurLines bad_spurs;
};

void read_spur_line(const char* begin, const char* end, long line, Measurement& out,
                    BadSpurLines& bad) {
  Field offset{nullptr, nullptr};
  Field dbc{nullptr, nullptr};
  SpurRecord spur{0, 0, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE, ""};
  if (split_pair(begin, end, ',', offset, dbc) &&
      parse_number(offset.begin, offset.end, spur.offset_hz) &&
      parse_number(dbc.begin, dbc.end, spur.dbc)) {
    spur.offset_hz = canonical_nan(spur.offset_hz);
    spur.dbc = canonical_nan(spur.dbc);
    out.spurs.push_back(std::move(spur));
    return;
  }
  if (bad.count++ == 0) {
    bad.first_line = line;
    const char* text = skip_blanks(begin, end);
    bad.first_text = quoted_excerpt(text, trim_end(text, end));
  }
}

std::string bad_spur_warning(const BadSpurLines& bad) {
  if (bad.count == 0) return std::string();
  const bool one = bad.count == 1;
  return integer_text(static_cast<int64_t>(bad.count)) +
         (one ? " \"# Spur:\" line" : " \"# Spur:\" lines") +
         " not of the form \"# Spur: offset_hz,dbc\", the first on line " +
         integer_text(bad.first_line) + " (" + bad.first_text + "): " +
         (one ? "taken for a comment" : "taken for comments") + ", no spur read";
}

// The value of a settings line that fills a named setting must be what
// that setting holds; the carrier a positive finite number.
bool take_named_value(const SettingRecord& record, Measurement& out, std::string& what) {
  if (record.name == CARRIER_SETTING) {
    double hz = 0;
    const char* value = record.value.data();
    if (!parse_number(value, value + record.value.size(), hz) || !(hz > 0) ||
        !std::isfinite(hz)) {
      what = "\"" + record.name + "\" value " +
             quoted_excerpt(value, value + record.value.size()) +
             " is not a positive finite number";
      return false;
    }
  }
  return take_named_setting(record, out, what);
}

void read_comment_line(const char* begin, const char* end, long line, Measurement& out,
                       CommentLines& comments) {
  const char* at = skip_blanks(begin, end);
  const std::size_t spur_size = sizeof SPUR_NAME - 1;
  if (static_cast<std::size_t>(end - at) >= spur_size &&
      std::string(at, spur_size) == SPUR_NAME) {
    const char* colon = skip_blanks(at + spur_size, end);
    if (colon != end && *colon == ':') {
      read_spur_line(colon + 1, end, line, out, comments.bad_spurs);
      return;
    }
  }
  // The name runs to the first ':' that a blank or the end of the line
  // follows.
  const char* colon = at;
  while (colon != end && !(*colon == ':' && (colon + 1 == end || is_space_or_tab(colon[1]))))
    ++colon;
  if (colon == end || trim_end(at, colon) == at) return;
  const char* value_begin = skip_blanks(colon + 1, end);
  const std::string name = bytes_from_csv_setting_text(std::string(at, trim_end(at, colon)));
  // Written again, a setting named so would be a spur line.
  if (name == SPUR_NAME) return;
  if (comments.names.count(name) != 0) return;  // the first line of a name counts
  SettingRecord record = record_of_name(
      name, bytes_from_csv_setting_text(std::string(value_begin, trim_end(value_begin, end))));
  std::string what;
  if (!take_named_value(record, out, what)) {
    out.warnings.push_back("line " + integer_text(line) + ": " + what +
                           ": taken for a comment");
    return;
  }
  comments.names.insert(name);
  out.settings.push_back(std::move(record));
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
  CommentLines comments;
  LineCursor cursor = start_lines(data, size);
  TextLine line;
  bool runs_tried = false;
  // The lines from the cursor on by the rules, up to the first line after
  // the first that is neither blank nor a comment, where most lines are
  // points and runs of them may be read at once (the cursor left at its
  // start), and then to the end.
  enum class Lines { done, at_runs, refused };
  const auto read_lines = [&]() -> Lines {
    while (next_line(cursor, line)) {
      const char* first = skip_blanks(line.begin, line.end);
      if (first == line.end) continue;
      if (!first_line) {
        if (!runs_tried) {
          runs_tried = true;
          cursor.at = line.begin;
          --cursor.number;
          return Lines::at_runs;
        }
        CurvePoint point{0, 0};
        if (scan_plain_point(first, line.end, separator, point) == line.end) {
          stage.points.push_back(point);
          note_point_line(stage, stage.points.size() - 1, line.number);
          continue;
        }
      }
      if (*first == '#') {
        read_comment_line(first + 1, line.end, line.number, out, comments);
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
              return Lines::refused;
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
        return Lines::refused;
      }
      if (!offset_ok) {
        error = located_message(name, line.number,
                                "bad number " + quoted_excerpt(offset.begin, offset.end) +
                                    " for the offset");
        return Lines::refused;
      }
      if (!parse_number(level.begin, level.end, point.level_dbc_hz)) {
        error = located_message(name, line.number,
                                "bad number " + quoted_excerpt(level.begin, level.end) +
                                    " for the level");
        return Lines::refused;
      }
      if (!(point.offset_hz > 0) || !std::isfinite(point.offset_hz)) {
        error = located_message(name, line.number,
                                "offset " + quoted_excerpt(offset.begin, offset.end) +
                                    " is not a positive finite number");
        return Lines::refused;
      }
      if (!std::isfinite(point.level_dbc_hz)) {
        error = located_message(name, line.number,
                                "level " + quoted_excerpt(level.begin, level.end) +
                                    " is not a finite number");
        return Lines::refused;
      }
      stage.points.push_back(point);
      note_point_line(stage, stage.points.size() - 1, line.number);
    }
    return Lines::done;
  };

  // Room for a point on every line, not touched until the runs need it.
  const std::size_t line_count = count_line_ends(data, data + size) + 1;
  stage.points.reserve(line_count);
  Lines outcome = read_lines();
  if (outcome == Lines::at_runs) {
    const std::size_t used = stage.points.size();
    read_plain_points_at_once(cursor, separator, stage, used, line_count);
    outcome = read_lines();
  }
  if (outcome == Lines::refused) return false;

  if (stage.points.empty()) {
    error = located_message(name, end_line_number(cursor), "no data points");
    return false;
  }
  const std::string warning = order_warning(stage);
  if (!warning.empty()) out.warnings.push_back(warning);
  const std::string spur_warning = bad_spur_warning(comments.bad_spurs);
  if (!spur_warning.empty()) out.warnings.push_back(spur_warning);
  return true;
}

}  // namespace pnkit
