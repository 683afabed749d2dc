/*
 * Checks the renaming of a --spurs without a mode, on whole command lines compared word for word,
 * and that the mode names convert back to their modes. The cases cover what can follow the flag (a
 * file, another option, a mode, nothing) and a subcommand whose words must stay as they are.
 */
#include "pnkit/cli/spur_option.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pnkit {
namespace {

using Words = std::vector<std::string>;

TEST(FormerSpurFlags, RenamedWhereNoModeFollows) {
  struct Case {
    const char* name;
    Words words;
    Words expected;
  };
  const std::vector<Case> cases = {
      {"plot, a file after it", {"pnkit", "plot", "--spurs", "a.res", "-o", "a.svg"},
       {"pnkit", "plot", "--spur-lines", "a.res", "-o", "a.svg"}},
      {"report, last word", {"pnkit", "report", "a.res", "-o", "a.html", "--spurs"},
       {"pnkit", "report", "a.res", "-o", "a.html", "--spur-lines"}},
      {"csv, an option after it", {"pnkit", "csv", "--spurs", "-o", "s.csv", "a.res"},
       {"pnkit", "csv", "--spur-table", "-o", "s.csv", "a.res"}},
      {"plot, add after it", {"pnkit", "plot", "a.res", "--spurs", "add", "-o", "a.svg"},
       {"pnkit", "plot", "a.res", "--spurs", "add", "-o", "a.svg"}},
      {"csv, omit after it", {"pnkit", "csv", "a.res", "--spurs", "omit"},
       {"pnkit", "csv", "a.res", "--spurs", "omit"}},
      {"with '='", {"pnkit", "plot", "a.res", "--spurs=add"},
       {"pnkit", "plot", "a.res", "--spurs=add"}},
      // jitter's --spurs always took a mode: a missing one is its error.
      {"jitter left alone", {"pnkit", "jitter", "a.res", "--spurs"},
       {"pnkit", "jitter", "a.res", "--spurs"}},
      {"both spellings", {"pnkit", "plot", "--spurs", "--spurs", "add", "a.res"},
       {"pnkit", "plot", "--spur-lines", "--spurs", "add", "a.res"}},
  };
  for (const Case& c : cases) {
    // A copy, since former_spur_flags changes its argument in place and the case is const.
    Words words = c.words;
    former_spur_flags(words);
    EXPECT_EQ(words, c.expected) << c.name;
  }
}

// The add half is the telling one: spur_mode_of gives omit for any text but "add", so a misspelt
// name for omit would still pass.
TEST(SpurMode, NamesReadBack) {
  for (const SpurMode mode : {SpurMode::omit, SpurMode::add}) {
    EXPECT_EQ(spur_mode_of(spur_mode_name(mode)), mode);
  }
}

}  // namespace
}  // namespace pnkit
