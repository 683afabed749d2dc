/*
 * Defines the --spurs option, converts between its text and SpurMode, and renames the older
 * --spurs that has no mode. The renaming edits the raw words in place, so it has to come before
 * CLI11 parses them: the option's check accepts nothing but omit and add.
 */
#include "pnkit/cli/spur_option.h"

#include <cstddef>

#include "pnkit/cli/common.h"

namespace pnkit {

void add_spur_mode_option(CLI::App* command, std::string& text, const std::string& help) {
  command->add_option("--spurs", text, help + " (default omit)")
      ->check(CLI::IsMember({"omit", "add"}).description(""))
      ->type_name("omit|add");
}

SpurMode spur_mode_of(const std::string& text) {
  return text == "add" ? SpurMode::add : SpurMode::omit;
}

const char* spur_mode_name(SpurMode mode) { return mode == SpurMode::add ? "add" : "omit"; }

void former_spur_flags(std::vector<std::string>& words) {
  if (words.size() < 3) return;
  const std::string& command = words[1];
  const char* new_name = command == "plot" || command == "report" ? "--spur-lines"
                         : command == "csv"                       ? "--spur-table"
                                                                  : nullptr;
  if (new_name == nullptr) return;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] != "--spurs") continue;
    // The next word alone decides: in `--spurs --spurs add` the first is renamed and the second
    // kept, and a file named "add" right after --spurs counts as the mode.
    if (i + 1 < words.size() && (words[i + 1] == "omit" || words[i + 1] == "add")) continue;
    print_warning(std::string("--spurs without omit or add is the former spelling of ") +
                  new_name + ", and is read so; --spurs omit|add now says how spurs enter "
                  "the figures");
    words[i] = new_name;
  }
}

}  // namespace pnkit
