// pnkit convert: result files to phase-noise files, each exactly as pnxfer
// converts it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "driver/file_system.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/model/captured_errors.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

namespace fs = std::filesystem;

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output_directory;
  bool recursive = false;
  bool force = false;
};

struct Conversion {
  std::string input;
  std::string output;
};

// The result files of a directory, by name; with `recursive` the
// subdirectories' too, their outputs in the same subdirectories under
// `output_root`.
void scan_directory(const std::string& directory, const std::string& output_root,
                    bool recursive, std::vector<Conversion>& conversions,
                    bool& all_listed) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) {
    print_error(directory, "cannot read directory");
    all_listed = false;
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = join_path(directory, name);
    std::error_code status_error;
    const fs::file_status status = fs::status(path, status_error);
    if (fs::is_directory(status)) {
      if (recursive) {
        scan_directory(path, output_root.empty() ? "" : join_path(output_root, name),
                       recursive, conversions, all_listed);
      }
    } else if (fs::is_regular_file(status) && is_result_file_name(name)) {
      conversions.push_back({path, output_path_for(path, output_root)});
    }
  }
}

// The path as a key for comparing two names of one file.
std::string path_key(const std::string& path) {
  std::error_code error;
  std::string key = fs::weakly_canonical(fs::absolute(path, error), error).string();
  if (error) key = path;
#ifdef _WIN32
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
  return key;
}

int run_convert(const ConvertOptions& options) {
  if (!options.output_directory.empty()) {
    std::error_code error;
    if (fs::exists(options.output_directory, error) &&
        !fs::is_directory(options.output_directory, error)) {
      print_error(options.output_directory, "-o names a file, not a directory");
      return EXIT_FILE_PROBLEM;
    }
  }

  std::vector<Conversion> conversions;
  int failed = 0;
  for (const std::string& argument : expand_wildcards(options.inputs)) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      bool all_listed = true;
      const std::size_t before = conversions.size();
      scan_directory(argument, options.output_directory, options.recursive, conversions,
                     all_listed);
      if (!all_listed) ++failed;
      if (all_listed && conversions.size() == before) {
        print_warning(argument, "no result file (*.res) in directory");
      }
    } else {
      conversions.push_back({argument, output_path_for(argument, options.output_directory)});
    }
  }

  std::set<std::string> input_keys;
  std::set<std::pair<uint64_t, uint64_t>> input_files;
  for (const Conversion& c : conversions) {
    input_keys.insert(path_key(c.input));
    FileIdentity identity;
    if (get_file_identity(c.input.c_str(), identity))
      input_files.insert({identity.device, identity.index});
  }
  // An existing output that is an input under another name (a link).
  auto names_an_input = [&input_files](const std::string& output) {
    FileIdentity identity;
    return get_file_identity(output.c_str(), identity) &&
           input_files.count({identity.device, identity.index}) != 0;
  };
  std::set<std::string> written_keys;

  int converted = 0;
  int skipped = 0;
  // Every input gets one line on standard output: its summary line, that
  // it was skipped, or that it was not converted (the reason on standard
  // error, before it).
  auto not_converted = [&failed](const Conversion& c) {
    put_standard_output(console_text(c.input) + ": not converted\n");
    ++failed;
  };
  // What an interrupt prints before it ends the run: the input in hand
  // and the count so far.  Standard output is flushed first, so that the
  // lines already printed come before it.
  auto report_interrupt_at = [&](const Conversion& c) {
    std::fflush(stdout);
    std::string text = c.input + ": interrupted\n" + std::to_string(converted) + " converted, ";
    if (skipped > 0) text += std::to_string(skipped) + " skipped, ";
    text += std::to_string(failed) + " failed, interrupted\n";
    set_interrupt_report(text.c_str());
  };
  for (const Conversion& c : conversions) {
    report_interrupt_at(c);
    // A text file is told by its content, as every reader of pnkit tells
    // it, rather than by what the result-file reader makes of it.
    InputKind kind = InputKind::result_file;
    if (detect_file_kind(c.input, kind) && kind != InputKind::result_file) {
      print_error(c.input, std::string("is a ") + input_kind_name(kind) + ", not a result file");
      not_converted(c);
      continue;
    }
    const std::string key = path_key(c.output);
    if (input_keys.count(key) != 0 || names_an_input(c.output)) {
      print_error(c.input, "output file " + c.output + " is an input of this run");
      not_converted(c);
      continue;
    }
    if (written_keys.count(key) != 0) {
      print_error(c.input, "output file " + c.output + " was written from another input of this run");
      not_converted(c);
      continue;
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(c.output, error)) && !options.force) {
      put_standard_output(console_text(c.input) + ": skipped, " + console_text(c.output) +
                          " exists (--force replaces it)\n");
      ++skipped;
      continue;
    }
    const fs::path parent = fs::path(c.output).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
      fs::create_directories(parent, error);
      if (error) {
        print_error(c.input, "cannot create directory " + parent.string());
        not_converted(c);
        continue;
      }
    }
    reset_conversion_store();
    std::vector<std::string> messages;
    int status = 0;
    {
      CapturedErrors captured;
      status = convert_to_phase_noise_file(c.input.c_str(), c.output.c_str());
      messages = captured.messages();
    }
    if (status == 0) {
      ++converted;
      written_keys.insert(key);
    } else {
      for (const std::string& message : messages) print_error(c.input, message);
      not_converted(c);
    }
  }

  set_interrupt_report(nullptr);
  std::string summary = std::to_string(converted) + " converted, ";
  if (skipped > 0) summary += std::to_string(skipped) + " skipped, ";
  summary += std::to_string(failed) + " failed\n";
  if (!write_standard_output(summary)) return EXIT_FILE_PROBLEM;
  return failed == 0 ? 0 : EXIT_FILE_PROBLEM;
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
  command->add_flag("--force", options->force, "Replace output files that exist already");
  command->callback([options, &exit_status] { exit_status = run_convert(*options); });
}

}  // namespace pnkit
