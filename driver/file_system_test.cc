#include "driver/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("pnxfer_fs_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code error;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir_, error);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static void write_file(const std::string& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
  }
  static std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The names in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One whole output: open, write `text`, finish.  Returns what finish says,
  // or -1 when the output did not open.
  static int32_t put_output(const std::string& file, const std::string& text) {
    OutputFile output;
    if (!open_output_file(file.c_str(), output)) return -1;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), output.stream) == text.size();
    return finish_output_file(output, wrote ? 1 : 0);
  }

  fs::path dir_;
};

using Names = std::vector<std::string>;

TEST_F(FileSystemTest, NewOutputAppearsWhole) {
  const std::string out = path("out.nrv");
  OutputFile output;
  ASSERT_EQ(open_output_file(out.c_str(), output), 1);
  EXPECT_EQ(output.mode, OutputMode::replace);
  ASSERT_EQ(std::fputs("new text", output.stream) >= 0, true);
  // Until it is finished, the output does not exist: only the temporary
  // file beside it.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_EQ(finish_output_file(output, 1), 1);
  EXPECT_EQ(read_file(out), "new text");
  EXPECT_EQ(entries(), Names{"out.nrv"});
}

TEST_F(FileSystemTest, FailedWriteLeavesExistingOutputAsItWas) {
  const std::string out = path("out.nrv");
  write_file(out, "yesterday's complete text");
  OutputFile output;
  ASSERT_EQ(open_output_file(out.c_str(), output), 1);
  std::fputs("half of the new", output.stream);
  EXPECT_EQ(finish_output_file(output, 0), 0);
  EXPECT_EQ(read_file(out), "yesterday's complete text");
  EXPECT_EQ(entries(), Names{"out.nrv"});

  // A new path stays absent.
  const std::string fresh = path("fresh.nrv");
  ASSERT_EQ(open_output_file(fresh.c_str(), output), 1);
  std::fputs("half", output.stream);
  EXPECT_EQ(finish_output_file(output, 0), 0);
  EXPECT_EQ(entries(), Names{"out.nrv"});
}

// Two runs writing one output at the same time: each writes a file of its
// own, and whichever is put in place last is there whole.
TEST_F(FileSystemTest, OverlappingRunsLeaveOneWholeText) {
  const std::string out = path("out.nrv");
  const std::string first(200000, 'a');
  const std::string second = "a shorter text";
  OutputFile one;
  OutputFile two;
  ASSERT_EQ(open_output_file(out.c_str(), one), 1);
  ASSERT_EQ(open_output_file(out.c_str(), two), 1);
  EXPECT_STRNE(one.temp_path, two.temp_path);
  std::fwrite(first.data(), 1, first.size() / 2, one.stream);
  std::fwrite(second.data(), 1, second.size(), two.stream);
  std::fwrite(first.data() + first.size() / 2, 1, first.size() - first.size() / 2, one.stream);
  EXPECT_EQ(finish_output_file(two, 1), 1);
  EXPECT_EQ(read_file(out), second);
  EXPECT_EQ(finish_output_file(one, 1), 1);
  EXPECT_EQ(read_file(out), first);
  EXPECT_EQ(entries(), Names{"out.nrv"});
}

TEST_F(FileSystemTest, DeviceIsWrittenDirectly) {
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  OutputFile output;
  ASSERT_EQ(open_output_file(device, output), 1);
  EXPECT_EQ(output.mode, OutputMode::direct_other);
  std::fputs("gone", output.stream);
  EXPECT_EQ(finish_output_file(output, 1), 1);
}

TEST_F(FileSystemTest, DirectoryOrMissingFolderDoesNotOpen) {
  fs::create_directories(dir_ / "sub");
  OutputFile output;
  EXPECT_EQ(open_output_file(path("sub").c_str(), output), 0);
  EXPECT_EQ(open_output_file((dir_ / "missing" / "out.nrv").string().c_str(), output), 0);
  EXPECT_EQ(entries(), Names{"sub"});
}

#ifndef _WIN32

TEST_F(FileSystemTest, SymbolicLinkStaysALinkToTheNewText) {
  fs::create_directories(dir_ / "real");
  const std::string target = (dir_ / "real" / "run.nrv").string();
  write_file(target, "old");
  // A chain of two links, one relative and one absolute.
  fs::create_symlink(target, dir_ / "abs.nrv");
  fs::create_symlink("abs.nrv", dir_ / "out.nrv");
  EXPECT_EQ(put_output(path("out.nrv"), "new"), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "out.nrv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "abs.nrv"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(entries(), (Names{"abs.nrv", "out.nrv", "real"}));

  // A link to nowhere yet: the text goes where the link points.
  fs::create_symlink("real/later.nrv", dir_ / "dangling.nrv");
  EXPECT_EQ(put_output(path("dangling.nrv"), "made"), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.nrv"));
  EXPECT_EQ(read_file((dir_ / "real" / "later.nrv").string()), "made");
}

// A temporary file is renamed into place, so the other name of a hard link
// keeps what it had: after a failure certainly, and after success too.
TEST_F(FileSystemTest, HardLinkKeepsItsText) {
  const std::string out = path("out.nrv");
  write_file(out, "old");
  fs::create_hard_link(out, dir_ / "other.nrv");
  OutputFile output;
  ASSERT_EQ(open_output_file(out.c_str(), output), 1);
  EXPECT_EQ(finish_output_file(output, 0), 0);
  EXPECT_EQ(read_file(out), "old");
  EXPECT_EQ(put_output(out, "new"), 1);
  EXPECT_EQ(read_file(out), "new");
  EXPECT_EQ(read_file(path("other.nrv")), "old");
}

mode_t mode_of(const std::string& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(FileSystemTest, PermissionBits) {
  const mode_t old_mask = umask(027);
  EXPECT_EQ(put_output(path("new.nrv"), "x"), 1);
  EXPECT_EQ(mode_of(path("new.nrv")), 0640u);
  umask(0);
  EXPECT_EQ(put_output(path("open.nrv"), "x"), 1);
  EXPECT_EQ(mode_of(path("open.nrv")), 0666u);
  umask(old_mask);

  // An existing file keeps its bits, whatever the mask says.
  write_file(path("kept.nrv"), "old");
  chmod(path("kept.nrv").c_str(), 0604);
  EXPECT_EQ(put_output(path("kept.nrv"), "new"), 1);
  EXPECT_EQ(mode_of(path("kept.nrv")), 0604u);
  EXPECT_EQ(read_file(path("kept.nrv")), "new");
}

TEST_F(FileSystemTest, FileTheUserMayNotWriteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  write_file(path("locked.nrv"), "protected");
  chmod(path("locked.nrv").c_str(), 0444);
  OutputFile output;
  EXPECT_EQ(open_output_file(path("locked.nrv").c_str(), output), 0);
  EXPECT_EQ(read_file(path("locked.nrv")), "protected");
  EXPECT_EQ(entries(), Names{"locked.nrv"});
}

// Where no file can be made beside the output, the output itself is
// written; a failure then empties it, and removes it where it can.
TEST_F(FileSystemTest, DirectWriteIsEmptiedAfterFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  const std::string out = path("out.nrv");
  write_file(out, "old");
  chmod(dir_.string().c_str(), 0555);
  OutputFile output;
  ASSERT_EQ(open_output_file(out.c_str(), output), 1);
  EXPECT_EQ(output.mode, OutputMode::direct_file);
  std::fputs("half a text", output.stream);
  EXPECT_EQ(finish_output_file(output, 0), 0);
  EXPECT_EQ(read_file(out), "");
  chmod(dir_.string().c_str(), 0755);
}

// An interrupt during the write takes the temporary file away and ends the
// process by that signal; the output is as it was.
TEST_F(FileSystemTest, InterruptRemovesTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string out = path("out.nrv");
  write_file(out, "old");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          OutputFile output;
          if (!open_output_file(out.c_str(), output)) std::_Exit(3);
          std::fputs("part of a text", output.stream);
          std::raise(signal_number);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(entries(), Names{"out.nrv"}) << signal_number;
    EXPECT_EQ(read_file(out), "old");
  }
}

TEST_F(FileSystemTest, IgnoredHangupStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string out = path("out.nrv");
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        OutputFile output;
        if (!open_output_file(out.c_str(), output)) std::_Exit(3);
        std::raise(SIGHUP);
        std::fputs("whole", output.stream);
        std::_Exit(finish_output_file(output, 1) == 1 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), "whole");
}

TEST_F(FileSystemTest, StandardOutputIsRecognised) {
  const std::string out = path("captured.txt");
  EXPECT_EXIT(
      {
        if (std::freopen(out.c_str(), "ab", stdout) == nullptr) std::_Exit(3);
        std::fputs("before\n", stdout);
        // The same file by its name and through /dev/stdout.
        const bool by_name = is_standard_output(out.c_str()) == 1;
        const bool by_device = is_standard_output("/dev/stdout") == 1;
        OutputFile output;
        if (!open_output_file("/dev/stdout", output)) std::_Exit(4);
        const bool through_stdout = output.mode == OutputMode::standard_output;
        std::fputs("text\n", output.stream);
        const bool finished = finish_output_file(output, 1) == 1;
        std::_Exit(by_name && by_device && through_stdout && finished ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), "before\ntext\n");
  EXPECT_EQ(is_standard_output(path("other").c_str()), 0);
}

#endif  // _WIN32

}  // namespace
