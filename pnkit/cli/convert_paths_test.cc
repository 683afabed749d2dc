/*
 * Checks the functions that judge, join and rewrite file names, each against fixed texts with the
 * expected result beside them. The cases dwell on the edges: a name that is only its ending, a dot
 * in a directory's name, and a directory with or without its separator.
 */
#include "pnkit/cli/convert_paths.h"

#include <gtest/gtest.h>

namespace pnkit {
namespace {

TEST(ConvertPaths, ResultFileNamesEndInResInAnyCase) {
  struct Case {
    const char* name;
    bool result_file;
  };
  // ".res" alone is refused because something must stand before the ending, and "a.res.nrv"
  // because only the end of the name counts.
  const Case cases[] = {
      {"a.res", true},   {"A.RES", true},  {"run.Res", true},   {"x.y.rEs", true},
      {".res", false},   {"res", false},   {"a.res.nrv", false}, {"a.resx", false},
      {"a_res", false},  {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_result_file_name(c.name), c.result_file) << c.name;
  }
}

TEST(ConvertPaths, EndsWithAnyCaseTakesTheAsciiLettersInAnyCase) {
  struct Case {
    const char* name;
    const char* suffix;
    bool ends;
  };
  // "a.sv" is as long as the suffix and fails on length. "a.svgz" gets as far as the comparison,
  // where its last four characters, "svgz", differ from ".svg" at the first.
  const Case cases[] = {
      {"chart.svg", ".svg", true},  {"CHART.SVG", ".svg", true},  {"t.Html", ".html", true},
      {".svg", ".svg", false},      {"a.svgz", ".svg", false},    {"a.sv", ".svg", false},
      {"a.csv", ".svg", false},     {"", ".csv", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends_with_any_case(c.name, c.suffix), c.ends) << c.name << " " << c.suffix;
  }
}

TEST(ConvertPaths, OutputTakesTheNrvExtensionBesideTheInputOrInTheDirectory) {
  struct Case {
    const char* input;
    const char* directory;
    const char* output;
  };
  // With an output directory the input's own directory is dropped: "/abs/p/a.res" into "o" gives
  // "o/a.nrv".
  const Case cases[] = {
      {"a.res", "", "a.nrv"},
      {"A.RES", "", "A.nrv"},
      {"run42", "", "run42.nrv"},
      {"x.y.res", "", "x.y.nrv"},
      {"dir/a.res", "", "dir/a.nrv"},
      {"dir.d/run", "", "dir.d/run.nrv"},
      {"dir/a.res", "out", "out/a.nrv"},
      {"dir/a.res", "out/", "out/a.nrv"},
      {"/abs/p/a.res", "o", "o/a.nrv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_path_for(c.input, c.directory), c.output) << c.input << " " << c.directory;
  }
}

TEST(ConvertPaths, JoinPathAddsOneSeparator) {
  EXPECT_EQ(join_path("d", "a.res"), "d/a.res");
  EXPECT_EQ(join_path("d/", "a.res"), "d/a.res");
  EXPECT_EQ(join_path("", "a.res"), "a.res");
#ifdef _WIN32
  // On Windows the backslash counts as a separator too, so no '/' is added after it.
  EXPECT_EQ(join_path("d\\", "a.res"), "d\\a.res");
  EXPECT_EQ(output_path_for("d\\a.res", ""), "d\\a.nrv");
#endif
}

}  // namespace
}  // namespace pnkit
