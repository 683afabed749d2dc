// pnkit: the companion program of pnxfer.  Reads result files, phase-noise
// files and CSV tables, and converts, describes, analyses and exports them.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/file_system.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"

#ifndef PNKIT_VERSION
#error "PNKIT_VERSION names the version (the build sets it from the CMake project)"
#endif

namespace {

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
  for (const char* known : {"-h", "--help", "--version"}) {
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
    {"csv", pnkit::register_csv_command},
    {"plot", pnkit::register_plot_command},
    {"report", pnkit::register_report_command},
    {"math", pnkit::register_math_command},
    {"adev", pnkit::register_adev_command},
    {"noise", pnkit::register_noise_command},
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

// Parses the words and runs the subcommand; its exit status, 0 after help
// or the version, EXIT_USAGE after a mistake.
int parse_and_run(CLI::App& app, int argc, char** argv, const int& exit_status) {
  std::vector<std::string> words = without_separator(argc, argv);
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
    pnkit::print_error(message + " (pnkit --help shows the usage)");
    return pnkit::EXIT_USAGE;
  }
  return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  arguments_as_utf8(argc, argv);
  prepare_console_output();
  ignore_broken_pipe();
  CLI::App app("pnkit: converts, describes, analyses and exports phase-noise measurements "
               "(result files .res, phase-noise files .nrv, CSV tables)",
               "pnkit");
  app.set_version_flag("--version", std::string("pnkit ") + PNKIT_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);

  const Command* chosen = chosen_command(argc, argv);
  int exit_status = 0;
  if (chosen != nullptr) {
    chosen->add(app, exit_status);
  } else {
    for (const Command& command : COMMANDS) command.add(app, exit_status);
  }
  // Set after the subcommands, which would inherit it.
  app.footer("Run 'pnkit <subcommand> --help' for the options of one subcommand.");

  const std::string problem = chosen == nullptr ? first_word_problem(argc, argv) : std::string();
  if (!problem.empty()) {
    pnkit::print_error(problem);
    return pnkit::EXIT_USAGE;
  }
  return parse_and_run(app, argc, argv, exit_status);
}
