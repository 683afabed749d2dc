// pnkit: the companion program of pnxfer.  Reads result files, phase-noise
// files and CSV tables, and converts, describes, analyses and exports them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/file_system.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/spur_option.h"

#ifndef PNKIT_VERSION
#error "PNKIT_VERSION names the version (the build sets it from the CMake project)"
#endif

namespace {

constexpr const char* VERSION_TEXT = "pnkit " PNKIT_VERSION;

void write_all(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The arguments with a "--" after the subcommand made plain: CLI11 ends a
// subcommand at "--" once its file argument holds a value and then refuses
// every word after it.  The words after the first "--" are file arguments
// whatever they look like; one that begins with '-' (but "-" itself, which
// names standard input or output) gets "./" in front, which names the same
// file and no option.
std::vector<std::string> without_separator(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] != "--") continue;
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < words.size(); ++k) {
      if (words[k].size() > 1 && words[k][0] == '-') words[k] = "./" + words[k];
    }
    break;
  }
  return words;
}

bool is_program_option(const char* word) {
  for (const char* known : {"-h", "--help", "-V", "--version"}) {
    if (std::strcmp(word, known) == 0) return true;
  }
  return false;
}

// Building a subcommand's options costs more than some whole runs: when
// the first word names one, only that one is built.  Help, the version and
// every mistake see them all.
struct Command {
  const char* name;
  void (*add)(CLI::App&, int&);
};
constexpr Command COMMANDS[] = {
    {"convert", pnkit::register_convert_command},
    {"info", pnkit::register_info_command},
    {"jitter", pnkit::register_jitter_command},
    {"spot", pnkit::register_spot_command},
    {"summary", pnkit::register_summary_command},
    {"csv", pnkit::register_csv_command},
    {"plot", pnkit::register_plot_command},
    {"report", pnkit::register_report_command},
    {"math", pnkit::register_math_command},
    {"adev", pnkit::register_adev_command},
    {"noise", pnkit::register_noise_command},
    {"check", pnkit::register_check_command},
};

// The subcommand the first word names; null for none.
const Command* chosen_command(int argc, char** argv) {
  const Command* chosen = nullptr;
  for (const Command& command : COMMANDS) {
    if (argc > 1 && std::strcmp(argv[1], command.name) == 0) chosen = &command;
  }
  return chosen;
}

// What is wrong with a first word that names no subcommand, in CLI11's
// stead: it takes an unknown word for a stray argument, and an option
// before any subcommand, and then says only that a subcommand is missing.
// Empty when CLI11 is to answer (help, the version, no word at all).
std::string first_word_problem(int argc, char** argv) {
  if (argc < 2) return std::string();
  if (argv[1][0] != '-') return std::string(argv[1]) + " is not a subcommand (pnkit --help lists them)";
  if (!is_program_option(argv[1])) {
    return std::string("unknown option ") + argv[1] +
           " before the subcommand (pnkit --help shows the usage)";
  }
  return std::string();
}

// The number of single-character insertions, deletions and substitutions
// that turn `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean --band?)" for the first word after the subcommand that
// looks like a long option it does not have, when one of its options is
// a few letters away; empty otherwise.
std::string option_suggestion(CLI::App& app, const std::vector<std::string>& words) {
  if (words.size() < 3) return std::string();
  CLI::App* command = nullptr;
  try {
    command = app.get_subcommand(words[1]);
  } catch (const CLI::OptionNotFound&) {
    return std::string();
  }
  std::vector<std::string> names;
  for (const CLI::Option* option : command->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string word = words[i].substr(0, words[i].find('='));
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) continue;
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    std::string best;
    std::size_t best_distance = 0;
    for (const std::string& name : names) {
      const std::size_t distance = edit_distance(word, name);
      if (best.empty() || distance < best_distance) {
        best = name;
        best_distance = distance;
      }
    }
    // A few letters wrong, and fewer than half of the word's own.
    const std::size_t letters = word.size() - 2;
    if (best.empty() || best_distance > 3 || 2 * best_distance >= letters) return std::string();
    return " (did you mean " + best + "?)";
  }
  return std::string();
}

// Parses the words and runs the subcommand; its exit status, 0 after help
// or the version, EXIT_USAGE after a mistake.
int parse_and_run(CLI::App& app, int argc, char** argv, const int& exit_status) {
  std::vector<std::string> words = without_separator(argc, argv);
  pnkit::former_spur_flags(words);
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(&word[0]);
  try {
    app.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
  } catch (const CLI::Success& help_or_version) {
    std::ostringstream out;
    std::ostringstream err;
    app.exit(help_or_version, out, err);
    write_all(out.str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    const std::string suggestion = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr
                                       ? option_suggestion(app, words)
                                       : std::string();
    pnkit::print_error(message + suggestion + " (pnkit --help shows the usage)");
    return pnkit::EXIT_USAGE;
  }
  return exit_status;
}

// `pnkit help` as `pnkit --help`, `pnkit help SUB` as `pnkit SUB --help`.
std::vector<char*> help_as_option(int argc, char** argv) {
  static char help_option[] = "--help";
  std::vector<char*> words(argv, argv + argc);
  if (argc < 2 || std::strcmp(argv[1], "help") != 0) return words;
  if (argc == 2) {
    words[1] = help_option;
  } else {
    words.erase(words.begin() + 1);
    words.insert(words.begin() + 2, help_option);
  }
  return words;
}

}  // namespace

int main(int original_argc, char** original_argv) {
  arguments_as_utf8(original_argc, original_argv);
  std::vector<char*> arguments = help_as_option(original_argc, original_argv);
  arguments.push_back(nullptr);
  int argc = static_cast<int>(arguments.size()) - 1;
  char** argv = arguments.data();
  prepare_console_output();
  ignore_broken_pipe();
  // The version alone is answered before anything is built: it needs no
  // subcommand, and the parser would build all of them and unwind an
  // exception to print it.  With more words CLI11 reads them as ever.
  if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    write_all(std::string(VERSION_TEXT) + "\n", stdout);
    return 0;
  }
  // A run frees big buffers (a curve's points, a table's text) while its
  // worker threads live: kept for reuse, not handed back.
  keep_freed_memory();
  CLI::App app("pnkit: converts, describes, analyses and exports phase-noise measurements "
               "(result files .res, phase-noise files .nrv, CSV tables)",
               "pnkit");
  app.set_version_flag("-V,--version", VERSION_TEXT, "Print the version and exit");
  app.require_subcommand(1);

  const Command* chosen = chosen_command(argc, argv);
  int exit_status = 0;
  if (chosen != nullptr) {
    chosen->add(app, exit_status);
  } else {
    for (const Command& command : COMMANDS) command.add(app, exit_status);
  }
  // Set after the subcommands, which would inherit it.
  app.footer("Run 'pnkit <subcommand> --help' or 'pnkit help <subcommand>' for the options of one "
             "subcommand.");

  const std::string problem = chosen == nullptr ? first_word_problem(argc, argv) : std::string();
  if (!problem.empty()) {
    pnkit::print_error(problem);
    return pnkit::EXIT_USAGE;
  }
  return parse_and_run(app, argc, argv, exit_status);
}
