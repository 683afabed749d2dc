// Reader of the phase-noise text file: the format is described in
// pnkit/model/readers.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pnkit/model/readers.h"
#include "pnkit/model/text_lines.h"

namespace pnkit {

namespace {

// What the data lines that come next belong to.
enum class Block {
  none,          // nothing yet, or a settings or FCS record
  stage,         // the points of the last FPN record
  spur_table,    // the spurs of the SPT record
  unknown,       // an unknown record: its data lines are skipped
};

// Lives for one parse and holds references, so the name, the measurement and the error text must
// outlive it. The functions below share it: records open or close a block, and data lines are
// checked against that block.
struct ReaderState {
  ReaderState(const std::string& name_, Measurement& out_, std::string& error_)
      : name(name_), out(out_), error(error_) {}

  const std::string& name;
  Measurement& out;
  std::string& error;

  Block block = Block::none;
  // Outside a stage or spur table the two counts are equal. They start at 0, a record is accepted
  // only once the block before it is complete, and the data lines of an unknown record are not
  // counted.
  int64_t announced = 0;   // data lines the open block's record announces
  int64_t taken = 0;       // data lines of it read so far
  long fcs_line = 0;       // 0: no FCS record yet
  int64_t fcs_stages = 0;
  long spt_line = 0;       // 0: no SPT record yet
  // Kept here so that the list's memory is reused from line to line. Its entries point into the
  // text being parsed.
  std::vector<Field> fields;

  // Returns false in every case, so a caller can report and give up in one return statement.
  bool fail(long line, const std::string& what) {
    error = located_message(name, line, what);
    return false;
  }
};

// Names the stage added last, counted from 0. It needs at least one stage, which holds while the
// block is a stage.
std::string stage_name(const ReaderState& state) {
  return "stage " + integer_text(static_cast<int64_t>(state.out.stages.size()) - 1);
}

// A record line while a block still expects data lines.
bool check_block_complete(ReaderState& state, long line) {
  if (state.taken == state.announced) return true;
  if (state.block == Block::stage)
    return state.fail(line, stage_name(state) + " ends after " + integer_text(state.taken) +
                                " of its " + integer_text(state.announced) + " data lines");
  if (state.block == Block::spur_table)
    return state.fail(line, "spur table ends after " + integer_text(state.taken) + " of its " +
                                integer_text(state.announced) + " data lines");
  return true;
}

// The caller's word for the field goes into the message, so the user learns which number of the
// line is bad.
bool parse_field_number(ReaderState& state, long line, const Field& field,
                        const char* what, double& value) {
  if (parse_number(field.begin, field.end, value)) return true;
  return state.fail(line, "bad number " + quoted_excerpt(field.begin, field.end) + " for the " + what);
}

// The number that begins at `at` and ends at a space, a tab or the end of
// the line: where it ends; null when the field there is no such number.
const char* scan_field_number(const char* at, const char* end, double& value) {
  const char* number_end = scan_number(at, end, value);
  // A number with other text right behind it is refused even if scan_number accepts its front
  // part: 1e9e9 must not pass as 1e9.
  if (number_end == nullptr || (number_end != end && !is_space_or_tab(*number_end)))
    return nullptr;
  return number_end;
}

// The two numbers of a point, read straight from the line: the reader's
// innermost loop.  A line that this does not take goes the way of the
// other data lines, field by field, which names what is wrong.
bool take_point(ReaderState& state, const TextLine& line) {
  CurvePoint point{0, 0};
  const char* at = skip_blanks(line.begin, line.end);
  const char* offset_end = scan_field_number(at, line.end, point.offset_hz);
  if (offset_end != nullptr) {
    at = skip_blanks(offset_end, line.end);
    const char* level_end = scan_field_number(at, line.end, point.level_dbc_hz);
    // All three tests are needed. The level must be a number, a blank must lie between the two
    // numbers, and only blanks may follow, or else a third field would go unnoticed. Nothing is
    // stored before they hold, so the slower way below starts clean.
    if (level_end != nullptr && at != offset_end && skip_blanks(level_end, line.end) == line.end) {
      NoiseStage& stage = state.out.stages.back();
      // Push first: the index handed to note_point_line is that of the point just added.
      stage.points.push_back(point);
      note_point_line(stage, stage.points.size() - 1, line.number);
      return true;
    }
  }
  // Both numbers are parsed again from the start of the line, so whatever the fast way left in the
  // point does not matter.
  split_fields(line.begin, line.end, state.fields);
  if (state.fields.size() != 2)
    return state.fail(line.number, "point is not of the form <offset Hz> <level dBc/Hz>");
  if (!parse_field_number(state, line.number, state.fields[0], "offset", point.offset_hz) ||
      !parse_field_number(state, line.number, state.fields[1], "level", point.level_dbc_hz))
    return false;
  NoiseStage& stage = state.out.stages.back();
  stage.points.push_back(point);
  note_point_line(stage, stage.points.size() - 1, line.number);
  return true;
}

// Takes the label off first, because it may contain blanks that would be split into fields, and
// then expects exactly six numbers in front of it. The spur is added only after every part has
// been read.
bool take_spur(ReaderState& state, const TextLine& line) {
  static const char FORM[] =
      "spur is not of the form <offset> <dBc> <lower width> <upper width> <lower noise> "
      "<upper noise> [\"label\"]";
  // The label, when there is one, runs from the first double quote to the
  // double quote that ends the line.
  const char* numbers_end = line.begin;
  while (numbers_end != line.end && *numbers_end != '"') ++numbers_end;
  // Without a double quote numbers_end is the end of the line: the label stays empty and the whole
  // line is split into numbers.
  SpurRecord spur{0, 0, 0, 0, 0, 0, std::string()};
  if (numbers_end != line.end) {
    const char* label_end = line.end;
    while (label_end > numbers_end && is_space_or_tab(label_end[-1])) --label_end;
    // The length test keeps a lone quote from serving as both ends. Two quotes side by side give
    // an empty label, and a quote in between becomes part of it: "a"b" gives a"b.
    if (label_end - numbers_end < 2 || label_end[-1] != '"')
      return state.fail(line.number, "spur label does not end in a double quote");
    spur.label.assign(numbers_end + 1, label_end - 1);
  }
  split_fields(line.begin, numbers_end, state.fields);
  if (state.fields.size() != 6) return state.fail(line.number, FORM);
  const std::vector<Field>& f = state.fields;
  // The chain stops at the first number that fails, so the message names the leftmost bad field.
  if (!parse_field_number(state, line.number, f[0], "offset", spur.offset_hz) ||
      !parse_field_number(state, line.number, f[1], "dBc", spur.dbc) ||
      !parse_field_number(state, line.number, f[2], "lower width", spur.lower_width_hz) ||
      !parse_field_number(state, line.number, f[3], "upper width", spur.upper_width_hz) ||
      !parse_field_number(state, line.number, f[4], "lower noise", spur.lower_noise_dbc_hz) ||
      !parse_field_number(state, line.number, f[5], "upper noise", spur.upper_noise_dbc_hz))
    return false;
  state.out.spurs.push_back(std::move(spur));
  return true;
}

bool take_data_line(ReaderState& state, const TextLine& line) {
  // Tested first, since an unknown record announces no count that its lines could be held against.
  if (state.block == Block::unknown) return true;
  if (state.block == Block::none)
    return state.fail(line.number, "data line outside a stage or spur table");
  // The block is full, so one more line is an error. After FPN 0 this already holds for the first
  // data line.
  if (state.taken == state.announced) {
    if (state.block == Block::stage)
      return state.fail(line.number, stage_name(state) + " has more data lines than the " +
                                         integer_text(state.announced) +
                                         " its FPN record announces");
    return state.fail(line.number, "spur table has more data lines than the " +
                                       integer_text(state.announced) +
                                       " its SPT record announces");
  }
  // Counted before the line is parsed. That does no harm, as a line that fails ends the whole
  // parse.
  ++state.taken;
  return state.block == Block::stage ? take_point(state, line) : take_spur(state, line);
}

// Whole numbers of 0 or more that a vector may be reserved for without
// trusting the file: every data line takes at least four bytes.
std::size_t reservation(int64_t announced, std::size_t bytes_left) {
  // The four bytes are a blank, a digit, a blank and a digit. With 400 bytes left, an announced
  // count of 1000000 reserves room for 100. This is only a starting size, and the vector can still
  // grow. Negative counts must be refused before the call.
  const std::size_t most = bytes_left / 4;
  return static_cast<uint64_t>(announced) < most ? static_cast<std::size_t>(announced) : most;
}

bool take_fcs(ReaderState& state, const TextLine& line) {
  if (state.fcs_line != 0)
    return state.fail(line.number, "second FCS record (the first is on line " +
                                       integer_text(state.fcs_line) + ")");
  split_fields(line.begin, line.end, state.fields);
  int64_t channels = 0, stages = 0, flags = 0;
  const std::vector<Field>& f = state.fields;
  // The size is tested first because the rest indexes the fields. Only the flags may also be
  // hexadecimal, as in 0x09. Channels and flags are checked but not kept.
  if (f.size() != 4 || !parse_whole_number(f[1].begin, f[1].end, false, channels) ||
      !parse_whole_number(f[2].begin, f[2].end, false, stages) ||
      !parse_whole_number(f[3].begin, f[3].end, true, flags) || channels < 0 || stages < 0)
    return state.fail(line.number, "FCS record is not of the form FCS <channels> <stages> <flags>");
  // The line number also marks that the record was seen, which works because 0 is not a line. The
  // stage count can only be compared once the whole text has been read.
  state.fcs_line = line.number;
  state.fcs_stages = stages;
  state.block = Block::none;
  return true;
}

bool take_fpn(ReaderState& state, const TextLine& line, std::size_t bytes_left) {
  if (state.fcs_line == 0) return state.fail(line.number, "FPN record before the FCS record");
  split_fields(line.begin, line.end, state.fields);
  int64_t count = 0, first = 0, last = 0, averages = 0;
  const std::vector<Field>& f = state.fields;
  // Only the count has to be 0 or more: a stage of no points is written FPN 0 0 -1 1, with a last
  // index of -1. The last three numbers must be whole but are then dropped.
  if (f.size() != 5 || !parse_whole_number(f[1].begin, f[1].end, false, count) ||
      !parse_whole_number(f[2].begin, f[2].end, false, first) ||
      !parse_whole_number(f[3].begin, f[3].end, false, last) ||
      !parse_whole_number(f[4].begin, f[4].end, false, averages) || count < 0)
    return state.fail(line.number,
                      "FPN record is not of the form FPN <count> <first> <last> <averages>");
  // The stage must exist before the block is opened, since take_point and stage_name both use the
  // last stage. It is added even for a count of 0, so empty stages count towards the FCS total.
  state.out.stages.emplace_back();
  state.out.stages.back().points.reserve(reservation(count, bytes_left));
  state.block = Block::stage;
  state.announced = count;
  state.taken = 0;
  return true;
}

// An FCS record need not come first here, unlike for FPN; its absence is reported at the end of
// the text.
bool take_spt(ReaderState& state, const TextLine& line, std::size_t bytes_left) {
  if (state.spt_line != 0)
    return state.fail(line.number, "second SPT record (the first is on line " +
                                       integer_text(state.spt_line) + ")");
  split_fields(line.begin, line.end, state.fields);
  int64_t count = 0;
  const std::vector<Field>& f = state.fields;
  if (f.size() != 2 || !parse_whole_number(f[1].begin, f[1].end, false, count) || count < 0)
    return state.fail(line.number, "SPT record is not of the form SPT <count>");
  state.spt_line = line.number;
  state.out.spurs.reserve(reservation(count, bytes_left));
  state.block = Block::spur_table;
  state.announced = count;
  state.taken = 0;
  return true;
}

// Matches a whole word at the start of the line, so FPNX is not FPN. The end is tested before each
// character is read, because the line has no terminating zero.
bool word_is(const TextLine& line, const char* word) {
  const char* at = line.begin;
  for (; *word != '\0'; ++word, ++at)
    if (at == line.end || *at != *word) return false;
  return at == line.end || is_space_or_tab(*at);
}

bool take_record(ReaderState& state, const TextLine& line, std::size_t bytes_left) {
  // Comes before the record is looked at, so even a settings or unknown record may not cut a stage
  // or spur table short.
  if (!check_block_complete(state, line.number)) return false;
  if (is_settings_record(line.begin, line.end)) {
    std::string what;
    if (!take_settings_record(line.begin, line.end, state.out, what))
      return state.fail(line.number, what);
    // Closes the block: a data line right after a settings record is an error, even if a stage
    // stood before it.
    state.block = Block::none;
    return true;
  }
  if (word_is(line, "FCS")) return take_fcs(state, line);
  if (word_is(line, "FPN")) return take_fpn(state, line, bytes_left);
  if (word_is(line, "SPT")) return take_spt(state, line, bytes_left);
  // A word that is not known is no error, so files with further record types can still be read.
  state.block = Block::unknown;
  return true;
}

}  // namespace

bool parse_phase_noise_text(const char* data, std::size_t size, const std::string& name,
                            Measurement& out, std::string& error) {
  // The path is the one field the caller's measurement keeps; all others are reset, so nothing of
  // an earlier parse remains. After a failure the measurement holds what was read up to that line.
  const std::string path = out.path;
  out = Measurement();
  out.path = path;
  out.kind = InputKind::phase_noise_file;

  ReaderState state(name, out, error);
  LineCursor cursor = start_lines(data, size);
  TextLine line;
  while (next_line(cursor, line)) {
    const char* first = skip_blanks(line.begin, line.end);
    // Blank lines and comments are dropped before the indent is considered, so they may stand
    // inside a stage, and an indented comment is not taken for a point.
    if (first == line.end || *first == ';') continue;
    const std::size_t bytes_left = static_cast<std::size_t>(cursor.end - cursor.at);
    // The first column decides: a line that starts with a space or tab is data, and one that
    // starts with anything else is a record.
    const bool ok = first != line.begin ? take_data_line(state, line)
                                        : take_record(state, line, bytes_left);
    if (!ok) return false;
  }

  // Errors that show only at the end are placed on the last line: a text of two comments and an
  // empty line gives 3.
  const long last = end_line_number(cursor);
  // No record follows the last block to trigger check_block_complete, so its count is checked
  // here.
  if (state.taken != state.announced) {
    if (state.block == Block::stage)
      return state.fail(last, "file ends inside " + stage_name(state) + " after " +
                                  integer_text(state.taken) + " of its " +
                                  integer_text(state.announced) + " data lines");
    if (state.block == Block::spur_table)
      return state.fail(last, "file ends inside the spur table after " +
                                  integer_text(state.taken) + " of its " +
                                  integer_text(state.announced) + " data lines");
  }
  if (state.fcs_line == 0) return state.fail(last, "no FCS record");
  const int64_t stages = static_cast<int64_t>(out.stages.size());
  if (stages != state.fcs_stages)
    return state.fail(state.fcs_line, "FCS record announces " + integer_text(state.fcs_stages) +
                                          " stages, the file holds " + integer_text(stages));
  return true;
}

}  // namespace pnkit
