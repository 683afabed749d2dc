/*
 * Checks the safe file writing and the JSON number text of pnkit's command line. Each file test
 * runs in a scratch directory of its own, made before it and removed after it, and compares both
 * the output's bytes and the directory's listing, so a leftover temporary file fails it. The JSON
 * test needs no files and compares the whole document text.
 */
#include "pnkit/cli/common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace pnkit {
namespace {

namespace fs = std::filesystem;

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The running test's name goes into the path, so differently named tests do not share files.
    dir_ = fs::temp_directory_path() /
           (std::string("pnkit_common_test_") + info->name());
    // A run that ended before TearDown may have left files here, which names() would list.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void write(const std::string& path, const std::string& text) {
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // test goes on.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting makes the comparison repeatable.
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

using WriteFileReplacing = ScratchDirectory;

TEST_F(WriteFileReplacing, WritesANewFileAndLeavesNoTemporary) {
  ASSERT_TRUE(write_file_replacing(path("out.csv"), "a\nb\n"));
  EXPECT_EQ(read(path("out.csv")), "a\nb\n");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(WriteFileReplacing, ReplacesAnExistingFileWhole) {
  // The old text is longer than the new, so overwriting without truncation would leave a tail.
  write(path("out.csv"), "a much longer old content\n");
  ASSERT_TRUE(write_file_replacing(path("out.csv"), "new\n"));
  EXPECT_EQ(read(path("out.csv")), "new\n");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(WriteFileReplacing, FailsWithoutTheDirectory) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(write_file_replacing(path("missing/out.csv"), "x\n"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The line must name the path asked for, not a temporary one.
  EXPECT_EQ(err, "Error: " + path("missing/out.csv") + ": cannot create output file\n");
  EXPECT_TRUE(names().empty());
}

TEST(JsonText, TwelveDigitsAndNonFiniteIsNull) {
  Json doc = {{"a", json_number(0.1)},
                        {"b", json_number(NOT_AVAILABLE)},
                        {"c", json_number(-std::numeric_limits<double>::infinity())},
                        {"d", json_number(6.4346e-14)},
                        {"e", json_number(1e21)},
                        {"f", json_number(1.1711955326226336e-06)},
                        {"g", json_number(1.1711955326226346e-06)}};
  // "f" and "g" differ only in their 16th digit, so rounding to 12 gives both 1.17119553262e-06.
  EXPECT_EQ(json_text(doc),
            "{\n  \"a\": 0.1,\n  \"b\": null,\n  \"c\": null,\n  \"d\": 6.4346e-14,\n"
            "  \"e\": 1e+21,\n  \"f\": 1.17119553262e-06,\n"
            "  \"g\": 1.17119553262e-06\n}\n");
}

}  // namespace
}  // namespace pnkit
