// pnkit's subcommands run in the process on a fuzzed input, each output
// checked for being valid in its own format (see pnkit_outputs.h).
//
// The subcommands write to the stdio streams; glibc's stdout and stderr are
// ordinary variables, pointed at memory streams for the length of a run, so
// that the sanitizers, which write to file descriptor 2, still report on the
// real standard error.  Elsewhere nothing is run.
#include "tests/fuzz/pnkit_outputs.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "pnkit/cli/arguments.h"
#include "pnkit/cli/commands.h"
#include "pnkit/model/measurement.h"
#include "pnkit/model/readers.h"

#if defined(__GLIBC__)
#define PNKIT_FUZZ_RUNS_COMMANDS 1
#else
// With 0 the command runners and their checks drop out, and check_pnkit_outputs only discards its
// arguments, so the fuzz target still builds on other platforms.
#define PNKIT_FUZZ_RUNS_COMMANDS 0
#endif

namespace {

namespace fs = std::filesystem;

// Ends in abort, so a failed check reaches the fuzzer as a crash on the current input. It prints
// to stderr, so it must not be called while run_pnkit has that stream redirected, or the report
// would land in the memory stream.
[[noreturn]] void output_check_failed(const char* condition, int line, const std::string& detail) {
  std::fprintf(stderr, "pnkit_outputs.cc:%d: check failed: %s\n", line, condition);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The detail is evaluated only on failure, so a passing check does not pay for building
// describe(run). The condition runs once in every build, unlike with assert, and several checks
// rely on that because their condition does work, such as read_whole filling `text`.
#define OUTPUT_CHECK(condition, detail) \
  do {                                  \
    if (!(condition)) output_check_failed(#condition, __LINE__, (detail)); \
  } while (0)

// A chart bigger than this is not the bounded chart the manual promises.
constexpr std::size_t MAX_CHART_BYTES = std::size_t{16} << 20;

// What one run leaves for the checks. `args` starts with the subcommand's name and leaves out the
// program's; `out` and `err` hold the complete text of the two streams.
struct Run {
  std::vector<std::string> args;
  int status = 0;
  std::string out;
  std::string err;
};

// Builds the report of a failed check: the arguments to repeat the run with, its status, and the
// first 2000 bytes of each stream so that a large table does not swamp the log.
std::string describe(const Run& run) {
  std::string text = "pnkit";
  for (const std::string& arg : run.args) text += " '" + arg + "'";
  text += "\nexit status " + std::to_string(run.status) + "\nstandard output:\n" +
          run.out.substr(0, 2000) + "\nstandard error:\n" + run.err.substr(0, 2000);
  return text;
}

#if PNKIT_FUZZ_RUNS_COMMANDS

// Reads a memory stream's text and closes it.
struct MemoryStream {
  // The open stream keeps the addresses of `text` and `size` and fills them in on a flush or
  // close, so the object must stay where it is while the stream is open, and the two fields are
  // not to be read before fclose.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = nullptr;
  MemoryStream() { stream = open_memstream(&text, &size); }
  // To be called once: fclose brings `text` and `size` up to date, the copy takes the bytes by
  // length so that zero bytes survive, and the buffer, which belongs to the caller after
  // open_memstream, is freed last.
  std::string close() {
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
  }
};

using Register = void (*)(CLI::App&, int&);

// Any name not listed falls through to convert, so a new subcommand needs its own line here or it
// would silently be parsed as convert.
Register command_of(const std::string& name) {
  if (name == "info") return pnkit::register_info_command;
  if (name == "jitter") return pnkit::register_jitter_command;
  if (name == "spot") return pnkit::register_spot_command;
  if (name == "csv") return pnkit::register_csv_command;
  if (name == "plot") return pnkit::register_plot_command;
  if (name == "report") return pnkit::register_report_command;
  if (name == "math") return pnkit::register_math_command;
  if (name == "adev") return pnkit::register_adev_command;
  if (name == "noise") return pnkit::register_noise_command;
  return pnkit::register_convert_command;
}

// One subcommand, as main.cc runs it.
Run run_pnkit(std::vector<std::string> args) {
  Run run;
  // The report keeps its own copy because argv below points into `args`, which the parser receives
  // as writable char pointers.
  run.args = args;
  CLI::App app("pnkit", "pnkit");
  app.require_subcommand(1);
  int exit_status = 0;
  // Only the subcommand under test is registered. It gets exit_status by reference, so the
  // variable has to outlive the parse and is read after it.
  command_of(args[0])(app, exit_status);

  // The pointers refer to the buffers of `program` and `args`; neither may be changed until the
  // parse is over.
  std::vector<char*> argv;
  std::string program = "pnkit";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());

  MemoryStream out;
  MemoryStream err;
  std::FILE* real_stdout = stdout;
  std::FILE* real_stderr = stderr;
  // Both memory streams are open before the first swap, and no check runs until the real streams
  // are back.
  stdout = out.stream;
  stderr = err.stream;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    run.status = exit_status;
  } catch (const CLI::ParseError& error) {
    // main.cc's message for a mistake on the command line.
    std::string message = error.what();
    // An error text can quote an argument that holds line breaks. As separate lines these would
    // fail check_messages, which wants a prefix on each line, so they become spaces.
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // stderr is still the memory stream here, so the message ends up in run.err, where
    // check_messages looks for an "Error: " when the status is not 0.
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    run.status = 2;
  }
  // The real streams come back before the memory streams are closed; otherwise stdout and stderr
  // would point at closed files, and a failing check could not report.
  stdout = real_stdout;
  stderr = real_stderr;
  run.out = out.close();
  run.err = err.close();
  return run;
}

// The folder of this process's runs, emptied before each input.
const fs::path& work_folder() {
  // The initializer runs on the first call only, so all inputs of the process share one folder.
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/pnkit-fuzz-XXXXXX";
    // mkdtemp replaces the six X in place, so after the call `pattern` holds the real name of the
    // folder.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // Static so that the captureless atexit handler can name it. It is constructed before the
    // handler is registered, and since exit undoes these in reverse order, the path still exists
    // when the handler uses it.
    static const fs::path made = pattern;
    // abort does not run atexit handlers, so after a failed check the folder stays behind with the
    // input and the outputs that led to it.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made;
  }();
  return folder;
}

// Removes the contents and keeps the folder itself. Errors are not reported: a folder that cannot
// be listed gives an empty loop.
void empty_folder(const fs::path& folder) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    fs::remove_all(entry.path(), error);
}

// Binary mode keeps the bytes as written. False means the file could not be opened; an empty file
// gives true and an empty text.
bool read_whole(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// ---------------------------------------------------------------------------
// Checks of the outputs

void check_messages(const Run& run) {
  OUTPUT_CHECK(run.status == 0 || run.status == 1 || run.status == 2, describe(run));
  // Every line on standard error is an error or a warning.
  std::size_t at = 0;
  while (at < run.err.size()) {
    const std::size_t end = std::min(run.err.find('\n', at), run.err.size());
    const std::string line = run.err.substr(at, end - at);
    // rfind from position 0 tests the prefix alone. An empty line has neither prefix, so a blank
    // line between two messages fails too.
    OUTPUT_CHECK(line.rfind("Error: ", 0) == 0 || line.rfind("Warning: ", 0) == 0, describe(run));
    at = end + 1;
  }
  // A failed run has to say why: warnings alone do not satisfy this. The reverse is not checked,
  // so status 0 together with an error line passes.
  if (run.status != 0) {
    OUTPUT_CHECK(run.err.find("Error: ") != std::string::npos, describe(run));
  }
}

// What is demanded depends on the status: 2 needs no JSON, 1 may print nothing but must print a
// JSON array if it prints at all, and 0 must print an array with at least one element.
void check_json(const Run& run) {
  check_messages(run);
  if (run.status == 2) return;
  if (run.status == 1 && run.out.empty()) return;
  nlohmann::json document;
  try {
    // The parser throws on text that is not JSON, which includes an empty output and a bare nan or
    // inf where a number belongs.
    document = nlohmann::json::parse(run.out);
  } catch (const nlohmann::json::exception& e) {
    output_check_failed("the JSON output parses", __LINE__, describe(run) + "\n" + e.what());
  }
  OUTPUT_CHECK(document.is_array() && (run.status != 0 || !document.empty()), describe(run));
}

// Handed to expat as user data, so that on_element can report back; it keeps the first bad
// coordinate of the document.
struct XmlState {
  std::string problem;
};

// Limits the search for nan and inf to attributes made of numbers. In free text such as a title, a
// word like "information" contains "inf" and is no error.
bool is_coordinate_attribute(const char* name) {
  static const char* const NAMES[] = {"points", "x", "y", "x1", "x2", "y1", "y2", "cx", "cy", "r",
                                      "width", "height", "d", "viewBox", "transform",
                                      "stroke-width", "font-size"};
  for (const char* candidate : NAMES) {
    if (std::strcmp(name, candidate) == 0) return true;
  }
  return false;
}

void XMLCALL on_element(void* data, const XML_Char* name, const XML_Char** attributes) {
  XmlState& state = *static_cast<XmlState*>(data);
  // expat passes names and values alternately and ends the array with a null pointer, hence the
  // step of 2.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    if (!is_coordinate_attribute(a[0])) continue;
    std::string value = a[1];
    // Lower case lets one search find NaN, nan, Inf and INFINITY, also inside a list such as "10,5
    // nan,7". The cast matters because tolower is undefined for negative char values, which UTF-8
    // bytes can be.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value.find("nan") != std::string::npos || value.find("inf") != std::string::npos) {
      if (state.problem.empty())
        state.problem = std::string("<") + name + " " + a[0] + "=\"" + a[1] + "\">";
    }
  }
}

// Serves the SVG chart and the HTML report alike, so the report too has to be well-formed XML. A
// failed run must leave no output, which can be tested by existence because the folder starts
// empty and each run writes a name of its own.
void check_xml(const Run& run, const fs::path& output) {
  check_messages(run);
  std::string text;
  if (run.status != 0) {
    OUTPUT_CHECK(!fs::exists(output), describe(run) + "\na failed run left " + output.string());
    return;
  }
  OUTPUT_CHECK(read_whole(output, text), describe(run));
  // Checked before parsing, which also keeps the size, at most 16777216 bytes, within the int that
  // XML_Parse takes.
  OUTPUT_CHECK(text.size() <= MAX_CHART_BYTES,
               describe(run) + "\nthe chart has " + std::to_string(text.size()) + " bytes");
  XmlState state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetStartElementHandler(parser, on_element);
  // XML_TRUE marks this as the last piece of the document, so an element left open or an empty
  // text counts as an error.
  const bool parsed =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_ERROR;
  // The message and line number belong to the parser and have to be copied before XML_ParserFree.
  const std::string error = parsed ? "" :
      std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
      std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  OUTPUT_CHECK(parsed, describe(run) + "\n" + output.filename().string() +
                           " is not well-formed XML: " + error);
  OUTPUT_CHECK(state.problem.empty(), describe(run) + "\na coordinate that is not a number: " +
                                          state.problem);
}

// Stricter than ==, which takes 0 and -0 as equal, and also able to match a NaN with itself when
// the bits agree.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Also used on an input the library refuses. The run must then fail: if it succeeded, the second
// read below would fail and trip its check.
void check_csv(const Run& run, const fs::path& input, const fs::path& output) {
  check_messages(run);
  if (run.status != 0) {
    OUTPUT_CHECK(!fs::exists(output), describe(run) + "\na failed run left " + output.string());
    return;
  }
  std::string text;
  OUTPUT_CHECK(read_whole(output, text), describe(run));
  pnkit::Measurement back;
  std::string error;
  OUTPUT_CHECK(pnkit::parse_csv_table(text.data(), text.size(), "out.csv", back, error),
               describe(run) + "\nthe CSV written does not read back: " + error);
  // The same curve, every number bit for bit.
  pnkit::Measurement measurement;
  OUTPUT_CHECK(pnkit::read_measurement(input.string(), measurement, error),
               describe(run) + "\nthe input converted to CSV but does not read: " + error);
  const std::vector<pnkit::CurvePoint> curve = pnkit::join_stages(measurement);
  // The joined stages of the input are compared with the first stage read back, so the written
  // table has to return with all its points in that one stage.
  const std::vector<pnkit::CurvePoint>& again = back.stages.at(0).points;
  // The sizes are compared first, and `same` guards the loop, so a shorter curve read back is not
  // indexed past its end.
  bool same = curve.size() == again.size();
  for (std::size_t i = 0; same && i < curve.size(); ++i)
    same = same_bits(curve[i].offset_hz, again[i].offset_hz) &&
           same_bits(curve[i].level_dbc_hz, again[i].level_dbc_hz);
  OUTPUT_CHECK(same, describe(run) + "\nthe CSV reads back as another curve (" +
                         std::to_string(curve.size()) + " points, read back " +
                         std::to_string(again.size()) + ")");
}

// Unlike the other file checks, this one asks nothing about leftovers of a failed run; the output
// folder is on the allowed list either way.
void check_converted(const Run& run, const fs::path& output) {
  check_messages(run);
  if (run.status != 0) return;
  std::string text;
  OUTPUT_CHECK(read_whole(output, text), describe(run));
  pnkit::Measurement back;
  std::string error;
  OUTPUT_CHECK(pnkit::parse_phase_noise_text(text.data(), text.size(), "in.nrv", back, error),
               describe(run) + "\nthe converted file does not read: " + error);
}

// Only the files the runs were told to write, and no temporary file.
void check_folder(const fs::path& folder, const std::vector<std::string>& allowed) {
  // Looks at the top level alone: what lies inside an allowed subfolder is not examined, and an
  // allowed name that is absent is no error.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    OUTPUT_CHECK(std::find(allowed.begin(), allowed.end(), name) != allowed.end(),
                 "a file no run was asked for is left in the folder: " + name);
  }
}


bool parse_finite(const std::string& text, double& value) {
  // On an empty text strtod would stop at the terminator and give 0, which the test below would
  // take for a number.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "5x" fails, and an overflow such as 1e999 becomes infinity
  // and fails as well. `value` is overwritten even when the result is false, which options_from
  // has to allow for.
  return *end == '\0' && std::isfinite(value);
}

// A table a view writes (csv --as, adev -o): a header, then rows of
// `columns` numbers, the first `finite_columns` of them finite (a level or
// a density, never NaN or infinity); '#' lines are its settings.  Returns
// the rows.
std::size_t check_number_table(const Run& run, const std::string& text, std::size_t columns,
                               std::size_t finite_columns) {
  std::size_t rows = 0;
  bool header = true;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Splits at plain commas without regard to quotes. A trailing comma yields an empty last
    // field, so "1,2," has three fields and fails in a table of two.
    for (;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos
                                                                     : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    OUTPUT_CHECK(fields.size() == columns, describe(run) + "\na row of another width: " + line);
    // The width check above keeps fields[i] in range as long as finite_columns is no larger than
    // columns. For adev (3 and 2) the row "1,2e-11,inf" passes: the first two fields are parsed,
    // the third is not looked at.
    for (std::size_t i = 0; i < finite_columns; ++i) {
      double value = 0;
      OUTPUT_CHECK(parse_finite(fields[i], value),
                   describe(run) + "\na figure that is not a finite number: " + line);
    }
    ++rows;
  }
  // A table with a header and no rows passes here; a caller that needs a certain number compares
  // the returned count.
  OUTPUT_CHECK(!header, describe(run) + "\nthe table has no header");
  return rows;
}

// `csv --as`: the curve's offsets, each with a finite density.
void check_density_csv(const Run& run, const fs::path& input, const fs::path& output) {
  check_messages(run);
  if (run.status != 0) {
    OUTPUT_CHECK(!fs::exists(output), describe(run) + "\na failed run left " + output.string());
    return;
  }
  std::string text;
  OUTPUT_CHECK(read_whole(output, text), describe(run));
  pnkit::Measurement measurement;
  std::string error;
  OUTPUT_CHECK(pnkit::read_measurement(input.string(), measurement, error), describe(run));
  const std::size_t rows = check_number_table(run, text, 2, 2);
  // One row for each point of the joined curve, so a point that is dropped or written twice shows
  // up.
  OUTPUT_CHECK(rows == pnkit::join_stages(measurement).size(),
               describe(run) + "\nthe density table has " + std::to_string(rows) + " rows");
}

// A curve that `pnkit math` wrote: it reads back as a CSV table (whose
// reader refuses a level that is not finite) and carries its provenance.
void check_math_curve(const Run& run, const fs::path& output) {
  std::string text;
  OUTPUT_CHECK(read_whole(output, text), describe(run) + "\nno " + output.string());
  pnkit::Measurement back;
  std::string error;
  OUTPUT_CHECK(pnkit::parse_csv_table(text.data(), text.size(), output.filename().string(), back,
                                      error),
               describe(run) + "\nthe curve written does not read back: " + error + "\n" +
                   text.substr(0, 2000));
  OUTPUT_CHECK(text.find("# pnkit Operation: ") != std::string::npos,
               describe(run) + "\nthe curve written has no provenance");
}

void check_math(const Run& run, const fs::path& output) {
  check_messages(run);
  if (run.status != 0) {
    OUTPUT_CHECK(!fs::exists(output), describe(run) + "\na failed run left " + output.string());
    return;
  }
  check_math_curve(run, output);
}

// three-corner into `folder`: x.csv, y.csv and z.csv on success, nothing
// on failure.
void check_three_corner(const Run& run, const fs::path& folder) {
  check_messages(run);
  std::error_code error;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, and the comparison below needs a fixed one.
  std::sort(names.begin(), names.end());
  if (run.status != 0) {
    OUTPUT_CHECK(names.empty(), describe(run) + "\na failed run left " + folder.string() + "/" +
                                    (names.empty() ? "" : names[0]));
    return;
  }
  OUTPUT_CHECK((names == std::vector<std::string>{"x.csv", "y.csv", "z.csv"}),
               describe(run) + "\nthe folder holds other files than x.csv, y.csv and z.csv");
  for (const std::string& name : names) check_math_curve(run, folder / name);
}

// adev -o OUT.csv: tau, deviation (both finite) and the change below the
// range (inf where unbounded).
void check_adev_csv(const Run& run, const fs::path& output) {
  check_messages(run);
  if (run.status != 0) {
    OUTPUT_CHECK(!fs::exists(output), describe(run) + "\na failed run left " + output.string());
    return;
  }
  std::string text;
  OUTPUT_CHECK(read_whole(output, text), describe(run));
  check_number_table(run, text, 3, 2);
}

// ---------------------------------------------------------------------------
// The options of the input

struct Options {
  // Ready-made argument lists, flag followed by value, that run_group appends with with(). The
  // plain strings below are values whose flags run_group writes itself, so they need defaults.
  std::vector<std::string> jitter, spot, chart, density, adev, carrier;
  std::string as = "Sy";
  std::string by = "-3.01";
  std::string to = "1G";
  std::vector<std::string> scale, subtract;
  // Negative leaves the choice of the group to the number of points.
  int group = -1;
};

// The tau grid of adev is bounded: a range or a density of tau that would
// ask for more than this many is not passed on.
constexpr double MAX_TAU_COUNT = 400;

// Turns the words after "@@" into arguments. Words it does not know are dropped, repeated words
// pile up in the lists while single values keep the last one. Apart from the size of the tau grid,
// values go on unchecked, so that malformed ones exercise the commands' own error paths.
Options options_from(const std::string& words_text) {
  Options options;
  std::string tau, per_decade;
  std::size_t at = 0;
  while (at < words_text.size()) {
    const std::size_t end = std::min(words_text.find_first_of(" \t\r\n", at), words_text.size());
    const std::string word = words_text.substr(at, end - at);
    at = end + 1;
    if (word == "mdev") options.adev.push_back("--mdev");
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    if (name == "band") {
      for (auto* list : {&options.jitter, &options.chart}) {
        list->push_back("--band");
        list->push_back(value);
      }
    } else if (name == "carrier") {
      for (auto* list : {&options.jitter, &options.carrier}) {
        list->push_back("--carrier");
        list->push_back(value);
      }
    } else if (name == "spurs") {
      options.jitter.push_back("--spurs");
      options.jitter.push_back(value);
    } else if (name == "at") {
      options.spot.push_back("--at");
      options.spot.push_back(value);
    } else if (name == "x" || name == "y" || name == "title") {
      options.chart.push_back("--" + name);
      options.chart.push_back(value);
    } else if (name == "as") {
      options.as = value;
    } else if (name == "by") {
      options.by = value;
    } else if (name == "to") {
      options.to = value;
    } else if (name == "from") {
      options.scale.push_back("--from");
      options.scale.push_back(value);
    } else if (name == "normalize") {
      options.subtract.push_back("--normalize");
      options.subtract.push_back(value);
    } else if (name == "min-margin") {
      options.subtract.push_back("--min-margin");
      options.subtract.push_back(value);
    } else if (name == "fh") {
      options.adev.push_back("--fh");
      options.adev.push_back(value);
    } else if (name == "tau") {
      tau = value;
    } else if (name == "per-decade") {
      per_decade = value;
    } else if (name == "group") {
      // Text that is no number gives group 0. check_pnkit_outputs reduces larger values, so
      // group=8 means group 2.
      options.group = std::atoi(value.c_str());
    }
  }
  // The grid's size: the decades of the range times the tau a decade.
  double count_per_decade = 10;
  double lo = 0, hi = 0;
  std::string lo_text, hi_text;
  // An unreadable per-decade still changes count_per_decade: "abc" makes it 0. The text itself is
  // then passed on for the command to judge.
  const bool per_decade_read = !per_decade.empty() && parse_finite(per_decade, count_per_decade);
  const bool range_read = !tau.empty() && pnkit::split_range(tau, lo_text, hi_text) &&
                          pnkit::parse_option_number(lo_text, lo) &&
                          pnkit::parse_option_number(hi_text, hi) && lo > 0 && hi >= lo;
  // tau=1:1000 gives log10(1000) + 1 = 4 decades, so 40 tau at 10 a decade. Without a readable
  // range 12 decades are assumed, so per-decade=50 alone counts as 600 and is dropped.
  const double decades = range_read ? std::log10(hi / lo) + 1 : 12;
  // Written as a negated <= so that a NaN product is dropped as well. An infinite hi / lo also
  // ends up here.
  if (!(count_per_decade * decades <= MAX_TAU_COUNT)) {
    tau.clear();
    if (per_decade_read) per_decade.clear();
  }
  if (!tau.empty()) {
    options.adev.push_back("--tau");
    options.adev.push_back(tau);
  }
  if (!per_decade.empty()) {
    options.adev.push_back("--per-decade");
    options.adev.push_back(per_decade);
  }
  return options;
}

// Takes the fixed arguments by value and puts the input's own after them, so calls can be nested
// to add several lists.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The groups of subcommands: every input that reads runs `info` and one
// group (all of them in the replay); an input that does not read, `info`
// and `csv`, whose failures go through the same reading as every other
// subcommand's.
constexpr int GROUPS = 6;

// In a replay all groups share the folder without it being emptied in between. The output names
// must therefore differ between groups, or a failed run would be blamed for a file that an earlier
// group wrote.
void run_group(int group, const std::string& in, const fs::path& input, const fs::path& folder,
               const Options& options, std::vector<std::string>& allowed) {
  // Puts the name on the allowed list at the moment it is handed to a command, so the final folder
  // check knows each requested output whether or not the run succeeded.
  const auto out = [&](const std::string& name) {
    allowed.push_back(name);
    return (folder / name).string();
  };
  switch (group) {
    case 0:  // the figures
      check_json(run_pnkit(with({"jitter", "--json", in}, options.jitter)));
      // If the input's words name spurs too, the flag appears twice; should the parser refuse
      // that, status 2 is a result check_json accepts.
      check_json(run_pnkit(with({"jitter", "--json", "--spurs", "add", in}, options.jitter)));
      check_json(run_pnkit(with({"spot", "--json", in}, options.spot)));
      break;
    case 1:  // the table, and the densities
      check_csv(run_pnkit({"csv", in, "-o", out("out.csv")}), input, folder / "out.csv");
      for (const char* density : {"Sphi", "Snu", "Sy"}) {
        const std::string name = std::string("as-") + density + ".csv";
        check_density_csv(run_pnkit(with({"csv", in, "--as", density, "-o", out(name)},
                                         options.carrier)),
                          input, folder / name);
      }
      break;
    case 2:  // the chart and the report
      check_xml(run_pnkit(with({"plot", in, "--spur-lines", "-o", out("out.svg")}, options.chart)),
                folder / "out.svg");
      check_xml(run_pnkit(with({"report", in, "--spur-lines", "-o", out("out.html")},
                               options.chart)),
                folder / "out.html");
      break;
    case 3:  // math on the curve alone, and against a copy of itself
      check_math(run_pnkit({"math", "shift", in, "--by", options.by, "-o", out("shift.csv")}),
                 folder / "shift.csv");
      check_math(run_pnkit(with({"math", "scale", in, "--to", options.to, "-o", out("scale.csv")},
                                options.scale)),
                 folder / "scale.csv");
      check_math(run_pnkit({"math", "shift", in, "--by", "-10", "-o", out("lower.csv")}),
                 folder / "lower.csv");
      // lower.csv is missing when the shift failed, which check_math has accepted by then. When
      // present, it is the same curve 10 dB lower and serves as the second operand.
      if (fs::exists(folder / "lower.csv")) {
        const std::string lower = (folder / "lower.csv").string();
        check_math(run_pnkit(with({"math", "subtract", in, lower, "-o", out("difference.csv")},
                                  options.subtract)),
                   folder / "difference.csv");
      }
      break;
    case 4:  // math of three and of two curves
      check_math(run_pnkit({"math", "shift", in, "--by", options.by, "-o", out("other.csv")}),
                 folder / "other.csv");
      if (fs::exists(folder / "other.csv")) {
        const std::string other = (folder / "other.csv").string();
        std::error_code ignored;
        // Made before the run, so check_three_corner can list it on success and failure alike;
        // after a failure it must still be empty.
        fs::create_directory(folder / "hat", ignored);
        allowed.push_back("hat");
        check_three_corner(run_pnkit(with({"math", "three-corner", in, other, in, "-o",
                                           (folder / "hat").string()},
                                          options.subtract)),
                           folder / "hat");
        check_math(run_pnkit(with({"math", "average", in, other, "-o", out("mean.csv")},
                                  options.subtract)),
                   folder / "mean.csv");
      }
      break;
    default:  // the time-and-frequency views
      check_json(run_pnkit(with(with({"adev", "--json", in}, options.adev), options.carrier)));
      check_adev_csv(run_pnkit(with(with({"adev", in, "-o", out("adev.csv")}, options.adev),
                                    options.carrier)),
                     folder / "adev.csv");
      check_json(run_pnkit(with({"noise", "--json", in}, options.carrier)));
      check_json(run_pnkit(with(with({"spot", "--json", "--as", options.as, in}, options.spot),
                                options.carrier)));
      break;
  }
}

#endif  // PNKIT_FUZZ_RUNS_COMMANDS

}  // namespace

// Splits the data into a file and option words, writes the file, runs the subcommands on it, and
// finally looks for stray files. With every_group all groups run on an input that reads, otherwise
// one.
void check_pnkit_outputs(const uint8_t* data, std::size_t size, bool every_group) {
#if PNKIT_FUZZ_RUNS_COMMANDS
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::size_t file_size = size;
  std::string words;
  // The line break before the mark stays with the file. In "10,-100\n@@\nx=1:2" the mark is at 7,
  // the file gets 8 bytes, and the words start at 10. Data that begins with "@@" has no line break
  // before it and is not split there.
  const std::size_t mark = all.find("\n@@");
  if (mark != std::string::npos) {
    file_size = mark + 1;
    words = all.substr(mark + 3);
  }
  const Options options = options_from(words);

  const fs::path& folder = work_folder();
  // Files of the previous input would otherwise count as strays, or as leftovers of a failed run.
  empty_folder(folder);
  // Detection sees only the file's part of the data, not the option words. A kind that is neither
  // a result file nor a CSV table is named in.nrv.
  const pnkit::InputKind kind = pnkit::detect_input_kind(all.data(), file_size);
  const std::string input_name = kind == pnkit::InputKind::result_file ? "in.res"
                                 : kind == pnkit::InputKind::csv_table ? "in.csv"
                                                                        : "in.nrv";
  const fs::path input = folder / input_name;
  {
    std::ofstream out(input, std::ios::binary);
    out.write(all.data(), static_cast<std::streamsize>(file_size));
    OUTPUT_CHECK(out.good(), "the input could not be written to " + input.string());
  }
  const std::string in = input.string();
  std::vector<std::string> allowed = {input_name};

  check_json(run_pnkit({"info", "--json", in}));
  pnkit::Measurement measurement;
  std::string error;
  // The same library call the checks use decides here whether the input counts as readable.
  if (!pnkit::read_measurement(in, measurement, error)) {
    allowed.push_back("out.csv");
    check_csv(run_pnkit({"csv", in, "-o", (folder / "out.csv").string()}), input,
              folder / "out.csv");
  } else if (every_group) {
    for (int group = 0; group < GROUPS; ++group)
      run_group(group, in, input, folder, options, allowed);
  } else {
    // The group follows the number of points, which most mutations of the
    // numbers keep: an input that found something new in a group goes on
    // being tried on it.
    const std::size_t points = pnkit::join_stages(measurement).size();
    // For example, 10 points give 10 % 6 = 4, the math of three and of two curves.
    const int group = options.group >= 0 ? options.group % GROUPS
                                         : static_cast<int>(points % GROUPS);
    run_group(group, in, input, folder, options, allowed);
  }
  // Runs for a result file even when the library could not read it, since convert has failures of
  // its own to check.
  if (kind == pnkit::InputKind::result_file) {
    check_converted(run_pnkit({"convert", in, "-o", (folder / "converted").string()}),
                    folder / "converted" / "in.nrv");
    allowed.push_back("converted");
  }
  // Comes last, when the allowed list holds the outputs of all the runs.
  check_folder(folder, allowed);
#else
  (void)data;
  (void)size;
  (void)every_group;
#endif
}
