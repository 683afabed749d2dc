// pnkit convert: result files to phase-noise files, each exactly as pnxfer
// converts it.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "driver/messages.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/model/captured_errors.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

// pnxfer's summary line of a conversion, its names as console text.
void write_summary_as_console_text(void*, std::FILE* stream, const char* format,
                                   std::va_list arguments) {
  std::string text = message_text(format, arguments);
  // The line end stays a line end.
  const bool line_end = !text.empty() && text.back() == '\n';
  if (line_end) text.pop_back();
  text = console_text(text);
  if (line_end) text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
}

// pnxfer's summary line of a conversion, left out (-q, --summary-only).
void drop_summary(void*, std::FILE*, const char*, std::va_list) {}

// While one lives, the summary lines are written as console text, or
// dropped when `quiet`.
struct SummariesAsConsoleText {
  explicit SummariesAsConsoleText(bool quiet) {
    set_summary_sink(quiet ? drop_summary : write_summary_as_console_text, nullptr);
  }
  ~SummariesAsConsoleText() { set_summary_sink(nullptr, nullptr); }
};

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output_directory;
  bool recursive = false;
  bool follow_links = false;
  bool force = false;
  bool quiet = false;         // -q: the failures' lines and the count only
  bool summary_only = false;  // --summary-only: the count alone on standard output
};

struct Conversion {
  std::string input;
  std::string output;
};

// Two names of one conversion: the same input file, and outputs of the
// same name in the same directory (by identity where it exists already).
bool same_output(const std::string& a, const std::string& b) {
  const std::size_t a_at = directory_length(a.c_str());
  const std::size_t b_at = directory_length(b.c_str());
  if (!names_equal(a.substr(a_at), b.substr(b_at))) return false;
  const std::string a_directory = a_at == 0 ? "." : a.substr(0, a_at);
  const std::string b_directory = b_at == 0 ? "." : b.substr(0, b_at);
  FileIdentity a_identity;
  FileIdentity b_identity;
  if (get_file_identity(a_directory.c_str(), a_identity) &&
      get_file_identity(b_directory.c_str(), b_identity))
    return a_identity == b_identity;
  return a_directory == b_directory;
}

// The conversions with every repeat of an earlier one left out (`convert
// a.res ./a.res` converts once), and the identities of all their inputs.
std::vector<Conversion> without_repeats(const std::vector<Conversion>& conversions,
                                        std::set<FileIdentity>& input_files) {
  std::vector<Conversion> kept;
  std::map<FileIdentity, std::vector<std::size_t>> kept_by_input;
  for (const Conversion& c : conversions) {
    FileIdentity identity;
    if (!get_file_identity(c.input.c_str(), identity)) {
      kept.push_back(c);
      continue;
    }
    input_files.insert(identity);
    std::vector<std::size_t>& same_input = kept_by_input[identity];
    bool repeat = false;
    for (const std::size_t i : same_input) repeat = repeat || same_output(kept[i].output, c.output);
    if (repeat) continue;
    same_input.push_back(kept.size());
    kept.push_back(c);
  }
  return kept;
}

// The conversions the arguments name: a directory's result files
// (walked), any other argument as it is.  Entries the walk cannot take
// are named and counted in `failed`.
void find_conversions(const ConvertOptions& options, std::vector<Conversion>& conversions,
                      int& failed) {
  const std::string& output_directory = options.output_directory;
  DirectoryWalk walk;
  walk.recursive = options.recursive;
  walk.follow_links = options.follow_links;
  walk.takes = is_result_file_name;
  // Outputs beside their inputs, or in the same subdirectories under -o.
  walk.file = [&](const std::string& path, const std::string& subdirectory) {
    const std::string root = output_directory.empty() || subdirectory.empty()
                                 ? output_directory
                                 : join_path(output_directory, subdirectory);
    conversions.push_back({path, output_path_for(path, root)});
  };
  walk.failure = [&](const std::string& path, const std::string& message) {
    print_error(path, message);
    ++failed;
  };
  for (const std::string& argument : expand_wildcards(options.inputs)) {
    std::string error;
    if (path_kind(argument, error) == EntryKind::directory) {
      const int failed_before = failed;
      const std::size_t before = conversions.size();
      walk_directory(argument, walk);
      if (failed == failed_before && conversions.size() == before) {
        print_warning(argument, "no result file (*.res) in directory");
      }
    } else {
      conversions.push_back({argument, output_path_for(argument, options.output_directory)});
    }
  }
}

// The counts of a run, and the files it has met.
struct ConvertRun {
  int converted = 0;
  int skipped = 0;
  int failed = 0;
  std::set<FileIdentity> input_files;
  std::set<FileIdentity> written_files;  // the outputs this run has written

  // "N converted, [M skipped, ]K failed".
  std::string counts() const {
    std::string text = std::to_string(converted) + " converted, ";
    if (skipped > 0) text += std::to_string(skipped) + " skipped, ";
    return text + std::to_string(failed) + " failed";
  }
};

// Why `c` is not to be converted (an error), empty when it is; `skip` set
// for an existing output kept without --force.
std::string refusal(const Conversion& c, const ConvertOptions& options, const ConvertRun& run,
                    bool& skip) {
  skip = false;
  // A text file is told by its content, as every reader of pnkit tells
  // it, rather than by what the result-file reader makes of it.
  InputKind kind = InputKind::result_file;
  if (detect_file_kind(c.input, kind) && kind != InputKind::result_file) {
    return std::string("is a ") + input_kind_name(kind) + ", not a result file";
  }
  // An existing output that is an input (under any name, a link or a
  // second hard link included), or that an earlier input of this run
  // has written.
  FileIdentity output_identity;
  const bool output_exists = path_entry_exists(c.output);
  if (output_exists && get_file_identity(c.output.c_str(), output_identity)) {
    if (run.input_files.count(output_identity) != 0) {
      return "output file " + c.output + " is an input of this run";
    }
    if (run.written_files.count(output_identity) != 0) {
      return "output file " + c.output + " was written from another input of this run";
    }
  }
  skip = output_exists && !options.force;
  if (skip) return std::string();
  const std::size_t parent_length = directory_length(c.output.c_str());
  if (parent_length > 0) {
    const std::string parent = c.output.substr(0, parent_length);
    std::string error;
    if (!make_directories(parent, error)) return "cannot create directory " + parent + ": " + error;
  }
  return std::string();
}

// Converts one input as pnxfer does; false after its messages, each an
// "Error: " line naming the input.
bool convert_one(const Conversion& c, ConvertRun& run) {
  reset_conversion_store();
  std::vector<std::string> messages;
  int status = 0;
  {
    CapturedErrors captured;
    status = convert_to_phase_noise_file(c.input.c_str(), c.output.c_str());
    messages = captured.messages();
  }
  if (status != 0) {
    for (const std::string& message : messages) print_error(c.input, message);
    return false;
  }
  FileIdentity output_identity;
  if (get_file_identity(c.output.c_str(), output_identity)) run.written_files.insert(output_identity);
  return true;
}

int run_convert(const ConvertOptions& options) {
  if (!options.output_directory.empty()) {
    std::string error;
    const EntryKind kind = path_kind(options.output_directory, error);
    if (kind != EntryKind::missing && kind != EntryKind::directory) {
      print_error(options.output_directory, "-o names a file, not a directory");
      return EXIT_FILE_PROBLEM;
    }
  }
  std::vector<Conversion> found;
  ConvertRun run;
  find_conversions(options, found, run.failed);
  const std::vector<Conversion> conversions = without_repeats(found, run.input_files);

  // Every input gets one line on standard output: its summary line, that
  // it was skipped, or that it was not converted (the reason on standard
  // error, before it).
  const bool quiet = options.quiet || options.summary_only;
  const SummariesAsConsoleText summaries(quiet);
  for (const Conversion& c : conversions) {
    // What an interrupt prints before it ends the run: the input in hand
    // and the count so far.  Standard output is flushed first, so that the
    // lines already printed come before it.
    std::fflush(stdout);
    const std::string interrupted =
        console_text(c.input) + ": interrupted\n" + run.counts() + ", interrupted\n";
    set_interrupt_report(interrupted.c_str());
    bool skip = false;
    const std::string refused = refusal(c, options, run, skip);
    if (skip) {
      if (!quiet)
        put_standard_output(console_text(c.input) + ": skipped, " + console_text(c.output) +
                            " exists (--force replaces it)\n");
      ++run.skipped;
      continue;
    }
    if (!refused.empty()) print_error(c.input, refused);
    if (refused.empty() && convert_one(c, run)) {
      ++run.converted;
    } else {
      if (!options.summary_only) put_standard_output(console_text(c.input) + ": not converted\n");
      ++run.failed;
    }
  }

  set_interrupt_report(nullptr);
  if (!write_standard_output(run.counts() + "\n")) return EXIT_FILE_PROBLEM;
  return run.failed == 0 ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_convert_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert result files (.res) to phase-noise files (.nrv), each exactly as pnxfer "
      "converts it");
  command->add_option("files", options->inputs,
                      "Result files, and directories whose result files (names ending in "
                      ".res, in any case) are converted")
      ->required()
      ->type_name("FILE");
  command->add_option("-o,--output-dir", options->output_directory,
                      "Write the outputs into this directory (made when missing) rather "
                      "than beside each input")
      ->type_name("DIR");
  command->add_flag("-r,--recursive", options->recursive,
                    "Descend into the subdirectories of a directory argument; with -o their "
                    "tree is mirrored under the output directory");
  command->add_flag("-L,--follow", options->follow_links,
                    "With -r, also descend into links to directories (a link that leads "
                    "back into a directory being walked is a failure, not followed)");
  command->add_flag("--force", options->force, "Replace output files that exist already");
  command->add_flag("-q,--quiet", options->quiet,
                    "Print only the failures (their reasons and \"not converted\" lines) "
                    "and the final count");
  command->add_flag("--summary-only", options->summary_only,
                    "Print only the final count on standard output (the reasons of "
                    "failures still go to standard error)");
  command->callback([options, &exit_status] { exit_status = run_convert(*options); });
}

}  // namespace pnkit
