/*
 * Tests for listing a directory, expanding wildcards, telling path kinds apart, creating
 * directories and splitting paths. The fixture gives each of its tests an empty scratch directory;
 * make_file puts small files there and the module's functions are asked what they find. Names
 * beyond ASCII are spelled as UTF-8 bytes, and sorted results are expected in byte order. Where
 * the platforms differ, the expected value comes from program_expands_wildcards, names_ignore_case
 * or an _WIN32 branch.
 */
#include "driver/file_system_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/file_system.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// A scratch directory per test; names are made from UTF-8 (u8path), so
// that on Windows they reach the system as the wide names they stand for.
class ListingTest : public ::testing::Test {
 protected:
  // The directory is named after the test alone, so tests using this fixture need distinct names.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("pnxfer_listing_") + info->name());
    // Leftovers of a run that ended before TearDown would break the exact lists and counts
    // expected below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The directory in the program's own form of a path.
    root_ = dir_.u8string() + "/";
  }
  void TearDown() override {
    // The error_code form does not throw, so a failed cleanup does not fail the test.
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  void make_file(const std::string& name) {
    // The unnamed stream closes at the end of the statement, so the byte is written before the
    // next call looks. A parent directory in the name must already exist, since ofstream creates
    // none.
    std::ofstream(fs::u8path(root_ + name), std::ios::binary) << "x";
  }

  fs::path dir_;
  // Ends in a slash, so a name can be appended directly.
  std::string root_;
};

TEST(WildcardMatch, StarAndQuestionMarkOverWholeCharacters) {
  struct Case {
    const char* pattern;
    const char* name;
    bool fold_case;
    bool matches;
  };
  // In "a*b*c" against "axxbyyc" the stars take "xx" and "yy"; without the last c nothing is left
  // for the pattern's end to match.
  const Case cases[] = {
      {"*.res", "a.res", false, true},
      {"*.res", "a.resx", false, false},   // the system's own matching says yes
      {"*.res", ".res", false, true},
      {"*.res", "a.res.nrv", false, false},
      {"?.res", "a.res", false, true},
      {"?.res", "ab.res", false, false},
      {"?.res", "\xC3\xA9.res", false, true},   // é is one character
      {"caf?.res", "caf\xE9.res", false, true}, // a lone Latin-1 byte too
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"*", "", false, true},
      {"", "", false, true},
      {"a", "", false, false},
      {"**x", "x", false, true},
      {"*.RES", "a.res", false, false},
      {"*.RES", "a.res", true, true},
      {"CAF\xC3\x89*", "caf\xC3\xA9.res", true, true},  // É and é
      {"\xD0\x98\xD0\x97\xD0\x9C*", "\xD0\xB8\xD0\xB7\xD0\xBC.RES", true, true},  // ИЗМ, изм
      {"\xD0\x98\xD0\x97\xD0\x9C*", "\xD0\xB8\xD0\xB7\xD0\xBC.RES", false, false},
      {"\xE6\xB8\xAC?.res", "\xE6\xB8\xAC\xE5\xAE\x9A.res", false, true},  // 測定
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name, c.fold_case), c.matches)
        << c.pattern << " against " << c.name << (c.fold_case ? " in either case" : "");
  }
}

TEST_F(ListingTest, WildcardsExpandOnWindowsOnlyByTheProgramsOwnRule) {
  for (const char* name : {"b.res", "a.res", "c.nrv", "ab.res", "a.resx", "caf\xC3\xA9.RES",
                           "\xD0\xB8\xD0\xB7\xD0\xBC.res", "\xE6\xB8\xAC\xE5\xAE\x9A.res"})
    make_file(name);
  // Each pattern is sorted by itself and the results keep argument order, so a.res and b.res
  // appear twice. "?.res" passes over ab.res, which has two characters before the dot, and "none*"
  // matches nothing and stays as written.
  const std::vector<std::string> result = expand_wildcards(
      {root_ + "*.res", "plain.res", root_ + "?.res", root_ + "none*"});
  std::vector<std::string> expected;
  if (program_expands_wildcards()) {
    // Sorted by bytes; "a.resx" left out, the upper-case suffix let in.
    expected = {root_ + "a.res",
                root_ + "ab.res",
                root_ + "b.res",
                root_ + "caf\xC3\xA9.RES",
                root_ + "\xD0\xB8\xD0\xB7\xD0\xBC.res",
                root_ + "\xE6\xB8\xAC\xE5\xAE\x9A.res",
                "plain.res",
                root_ + "a.res",
                root_ + "b.res",
                root_ + "none*"};
  } else {
    expected = {root_ + "*.res", "plain.res", root_ + "?.res", root_ + "none*"};
  }
  EXPECT_EQ(result, expected);
}

TEST_F(ListingTest, ListsEveryEntryWithItsKindSortedByName) {
  make_file("b.res");
  make_file("caf\xC3\xA9.res");
  make_file("\xD0\xB8\xD0\xB7\xD0\xBC.res");
  fs::create_directory(fs::u8path(root_ + "\xE6\xB8\xAC"));
  // Created last but expected first: 'A' (0x41) sorts before 'b' (0x62), and the lead bytes 0xC3,
  // 0xD0 and 0xE6 come after ASCII.
  make_file("A.RES");
  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(list_directory(root_, entries, error)) << error;
  std::vector<std::string> names;
  for (const DirectoryEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.RES", "b.res", "caf\xC3\xA9.res",
                                             "\xD0\xB8\xD0\xB7\xD0\xBC.res",
                                             "\xE6\xB8\xAC"}));
  // Must stop the test on failure, because the lines below index up to entries[4].
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, EntryKind::file);
  EXPECT_EQ(entries[3].kind, EntryKind::file);
  EXPECT_EQ(entries[4].kind, EntryKind::directory);
}

TEST_F(ListingTest, DirectoryThatCannotBeReadIsAnError) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  EXPECT_FALSE(list_directory(root_ + "missing", entries, error));
  EXPECT_EQ(error, "no such file or directory");
}

#ifndef _WIN32
TEST_F(ListingTest, LinksAreToldApart) {
  fs::create_directory(dir_ / "real");
  make_file("real/x.res");
  // A relative link target is resolved from the directory holding the link, so "real" means the
  // one just made.
  fs::create_directory_symlink("real", dir_ / "to_dir");
  fs::create_symlink("real/x.res", dir_ / "to_file.res");
  fs::create_symlink("nowhere", dir_ / "dangling.res");
  mkfifo((dir_ / "pipe.res").c_str(), 0600);
  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(list_directory(root_, entries, error)) << error;
  // Five, not six: real/x.res lies a level down and is not listed.
  ASSERT_EQ(entries.size(), 5u);
  // In name order: dangling.res, pipe.res, real, to_dir, to_file.res. A link to a file counts as a
  // file, while a link to a directory has its own kind.
  const EntryKind kinds[] = {EntryKind::missing, EntryKind::other, EntryKind::directory,
                             EntryKind::directory_link, EntryKind::file};
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].kind, kinds[i]) << entries[i].name;
}
#endif

TEST_F(ListingTest, PathKindAndExistence) {
  make_file("f.res");
  std::string error;
  EXPECT_EQ(path_kind(root_ + "f.res", error), EntryKind::file);
  EXPECT_EQ(path_kind(root_, error), EntryKind::directory);
  EXPECT_EQ(path_kind(root_ + "none", error), EntryKind::missing);
  // A missing parent also gives missing, not unknown.
  EXPECT_EQ(path_kind(root_ + "none/deeper", error), EntryKind::missing);
  EXPECT_TRUE(path_entry_exists(root_ + "f.res"));
  EXPECT_FALSE(path_entry_exists(root_ + "none"));
}

TEST_F(ListingTest, MakesEveryMissingDirectory) {
  std::string error;
  const std::string deep = root_ + "\xD0\xB0/b\xC3\xA9/c/";
  ASSERT_TRUE(make_directories(deep, error)) << error;
  EXPECT_TRUE(fs::is_directory(fs::u8path(deep)));
  EXPECT_TRUE(make_directories(deep, error)) << "a second time: already there";
  make_file("file");
  // A plain file stands where a parent directory is needed, so this must fail.
  EXPECT_FALSE(make_directories(root_ + "file/sub", error));
}

TEST(NamesEqual, CaseCountsWhereTheSystemTellsItApart) {
  EXPECT_TRUE(names_equal("a.nrv", "a.nrv"));
  EXPECT_FALSE(names_equal("a.nrv", "b.nrv"));
  // Compared with the platform's own answer, so the line holds whether or not case counts.
  EXPECT_EQ(names_equal("A.nrv", "a.nrv"), names_ignore_case());
  EXPECT_EQ(names_equal("CAF\xC3\x89.nrv", "caf\xC3\xA9.nrv"), names_ignore_case());
}

TEST(PathSeparators, OneRuleForTheLastPart) {
  struct Case {
    const char* path;
    std::size_t posix;
    std::size_t windows;
  };
  // The length includes the separator: "d/a.res" gives 2, leaving "a.res", and 0 means no
  // directory part. In "d/e\\a.res" POSIX stops after the slash (2), while Windows also takes the
  // backslash (4). A drive's colon ends the directory part on Windows only.
  const Case cases[] = {
      {"a.res", 0, 0},          {"d/a.res", 2, 2},         {"/a/b/c.res", 5, 5},
      {"d\\a.res", 0, 2},       {"C:a.res", 0, 2},         {"C:\\x\\a.res", 0, 5},
      {"d/e\\a.res", 2, 4},     {"dir/", 4, 4},            {"a:b", 0, 2},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(directory_length(c.path), c.windows) << c.path;
#else
    EXPECT_EQ(directory_length(c.path), c.posix) << c.path;
#endif
  }
}

}  // namespace
