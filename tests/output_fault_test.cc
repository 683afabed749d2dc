// Faults of the disk while an output is written over in place: the
// program's pwrite is replaced by one that fails with EIO on the file
// under test, so that the steps no size limit or full disk can reach are
// reached.  A binary of its own, as it replaces a C library function.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "driver/file_system.h"
#include "tests/res_fixture.h"

namespace {

// The file whose writes fail (by device and inode), how many of its
// writes go through first (-1: all do), and how many fail then (-1: all
// that follow).
dev_t failing_device = 0;
ino_t failing_inode = 0;
long writes_before_failing = -1;
long writes_failing = -1;

bool write_fails(int descriptor) {
  if (writes_before_failing < 0) return false;
  struct stat info;
  if (fstat(descriptor, &info) != 0 || info.st_dev != failing_device ||
      info.st_ino != failing_inode)
    return false;
  if (writes_before_failing > 0) {
    --writes_before_failing;
    return false;
  }
  if (writes_failing == 0) return false;
  if (writes_failing > 0) --writes_failing;
  return true;
}

}  // namespace

extern "C" ssize_t pwrite(int descriptor, const void* bytes, size_t length, off_t at) {
  if (write_fails(descriptor)) {
    errno = EIO;
    return -1;
  }
  return syscall(SYS_pwrite64, descriptor, bytes, length, at);
}

extern "C" ssize_t pwrite64(int descriptor, const void* bytes, size_t length, off_t at) {
  return pwrite(descriptor, bytes, length, at);
}

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OutputFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("pnxfer_fault_") + info->name() + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "locked");
    fs::create_directories(dir_ / "tmp");
    out_ = dir_ / "locked" / "out.nrv";
    std::ofstream(out_, std::ios::binary) << old_;
  }
  void TearDown() override {
    std::error_code error;
    fs::permissions(dir_ / "locked", fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir_, error);
  }

  // Writes `text` to the output in a child process, as the user nobody
  // when the tests run as root, with the directory of the output locked
  // (so that it is written in place) and `bad_writes` of the output's
  // writes failing (-1: all) after `good_writes`.  Returns the child's status: 0 when finishing
  // failed, with the backup's path (or nothing) in `backup`.
  int write_failing(const std::string& text, long good_writes, long bad_writes,
                    std::string* backup) {
    if (geteuid() == 0) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_))
        (void)!lchown(entry.path().c_str(), NOBODY, NOBODY);
      (void)!chown(dir_.c_str(), NOBODY, NOBODY);
    }
    chmod((dir_ / "locked").c_str(), 0555);
    const fs::path report = dir_ / "backup_path.txt";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                             setresuid(NOBODY, NOBODY, NOBODY) != 0))
        _exit(90);
      setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      struct stat info;
      if (stat(out_.c_str(), &info) != 0) _exit(91);
      failing_device = info.st_dev;
      failing_inode = info.st_ino;
      if (text.empty()) {
        // pnxfer itself converts the input beside the output, its
        // messages going into a file.
        writes_before_failing = good_writes;
        writes_failing = bad_writes;
        if (std::freopen((dir_ / "stderr.txt").c_str(), "wb", stderr) == nullptr) _exit(6);
        const std::string input = (dir_ / "in.res").string();
        const char* argv[] = {"pnxfer", input.c_str(), out_.c_str(), nullptr};
        const int status = run_pnxfer(3, const_cast<char**>(argv));
        std::fflush(stderr);
        _exit(status == 1 ? 0 : 7);
      }
      OutputFile output;
      if (!open_output_file(out_.c_str(), output)) _exit(1);
      if (output.mode != OutputMode::in_place) _exit(2);
      if (std::fwrite(text.data(), 1, text.size(), output.stream) != text.size()) _exit(3);
      writes_before_failing = good_writes;
      writes_failing = bad_writes;
      if (finish_output_file(output, 1)) _exit(4);
      std::FILE* file = std::fopen(report.c_str(), "wb");
      if (file == nullptr) _exit(5);
      std::fputs(output.backup_path, file);
      std::fclose(file);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    *backup = read_file(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "tmp"))
      names.push_back(entry.path().string());
    return names;
  }

  const std::string old_ = std::string(150000, 'o') + " yesterday's complete text";
  fs::path dir_;
  fs::path out_;
};

// A write error part-way through the new text: the old content is
// written back, and the backup goes.
TEST_F(OutputFaultTest, WriteErrorPartWayIsUndone) {
  for (const long good_writes : {0L, 1L, 3L}) {
    std::string backup;
    EXPECT_EQ(write_failing(std::string(300000, 'n'), good_writes, 1, &backup), 0) << good_writes;
    EXPECT_EQ(read_file(out_), old_) << good_writes;
    EXPECT_EQ(backup, "") << good_writes;
    EXPECT_TRUE(leftovers().empty()) << good_writes;
  }
}

// When even writing the old content back fails, the backup stays, and
// the output says where it is; it holds the old content whole.
TEST_F(OutputFaultTest, BackupIsKeptWhenTheOldContentCannotBeWrittenBack) {
  std::string backup;
  // Two blocks of the new text reach the file, nothing after.
  EXPECT_EQ(write_failing(std::string(300000, 'n'), 2, -1, &backup), 0);
  ASSERT_NE(backup, "");
  EXPECT_EQ(fs::path(backup).parent_path(), dir_ / "tmp");
  EXPECT_EQ(read_file(backup), old_);
  EXPECT_EQ(leftovers(), std::vector<std::string>{backup});
}

// pnxfer says where the old content is kept, on a line after its usual
// message.
TEST_F(OutputFaultTest, PnxferNamesTheBackup) {
  ResFixture f;
  f.ff1 = f.ff2 = 0;
  f.fft_tags[0].first_bin = 1;
  f.fft_tags[0].last_bin = 400;
  f.fft_tags[0].start_hz = 0;
  f.fft_tags[0].stop_hz = 100;
  for (int16_t& w : f.fft_rows[0]) w = noise_word(-120.0);
  ASSERT_TRUE(write_bytes((dir_ / "in.res").string(), build_res(f)));
  std::string backup;
  EXPECT_EQ(write_failing("", 0, -1, &backup), 0);
  const std::vector<std::string> kept = leftovers();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), old_);
  EXPECT_EQ(read_file(dir_ / "stderr.txt"),
            "Error: unable to write output file " + out_.string() +
                "\nError: the previous content of " + out_.string() + " is kept in " + kept[0] +
                "\n");
}

}  // namespace
