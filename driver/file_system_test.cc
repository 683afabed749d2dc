#include "driver/file_system.h"
#include "driver/file_system_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <sched.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

long process_number() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process's number in the name: test runs of several checkouts
    // may share the temporary directory.
    dir_ = fs::temp_directory_path() / (std::string("pnxfer_fs_") + info->name() + "_" +
                                        std::to_string(process_number()));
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
  // Through the module's own open_file, which takes any name and length.
  static std::string read_file(const std::string& file) {
    std::string text;
    std::FILE* in = open_file(file.c_str(), "rb");
    if (in == nullptr) return text;
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
    std::fclose(in);
    return text;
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

// Names with accents, Cyrillic and CJK characters, in the program's own
// form (UTF-8): on Windows they must reach the system as the wide names
// they stand for, not through the ANSI code page.
TEST_F(FileSystemTest, NamesInAnyScriptAreWrittenAndReadAsThemselves) {
  for (const char* name : {"caf\xC3\xA9.nrv", "\xD0\xB8\xD0\xB7\xD0\xBC.nrv",
                           "\xE6\xB8\xAC\xE5\xAE\x9A.nrv"}) {
    const std::string utf8 = dir_.u8string() + "/" + name;
    EXPECT_EQ(put_output(utf8, "text"), 1) << name;
    EXPECT_TRUE(fs::exists(fs::u8path(utf8))) << name;
    std::FILE* in = open_file(utf8.c_str(), "rb");
    ASSERT_NE(in, nullptr) << name;
    char got[8] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, in), 4u);
    std::fclose(in);
    EXPECT_STREQ(got, "text");
    FileIdentity a;
    FileIdentity b;
    EXPECT_EQ(get_file_identity(utf8.c_str(), a), 1) << name;
    EXPECT_EQ(get_file_identity((dir_.u8string() + "/./" + name).c_str(), b), 1) << name;
    EXPECT_TRUE(a == b);
  }
  EXPECT_EQ(entries().size(), 3u);
}

// A folder path of 250 characters and more leaves no room for a file name
// in the short form of a path (MAX_PATH, 260): the temporary file and the
// rename still work there, and an existing output is replaced, never
// written in place.
TEST_F(FileSystemTest, LongFolderPathsStillGetATemporaryFile) {
  fs::path deep = dir_;
  for (int i = 0; i < 3; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string out = (deep / "out.nrv").string();
  ASSERT_GT(out.size(), 300u);
  for (const char* text : {"first text", "second"}) {
    OutputFile output;
    ASSERT_EQ(open_output_file(out.c_str(), output), 1);
    EXPECT_EQ(output.mode, OutputMode::replace) << text;
    std::fputs(text, output.stream);
    EXPECT_EQ(finish_output_file(output, 1), 1) << text;
    EXPECT_EQ(read_file(out), text);
  }
  // A failed run leaves the old text, and no temporary file.
  OutputFile output;
  ASSERT_EQ(open_output_file(out.c_str(), output), 1);
  std::fputs("half", output.stream);
  EXPECT_EQ(finish_output_file(output, 0), 0);
  EXPECT_EQ(read_file(out), "second");
  // (The C++ library's own directory listing stops at MAX_PATH on Windows.)
  std::vector<DirectoryEntry> listed;
  std::string error;
  ASSERT_TRUE(list_directory(deep.string(), listed, error)) << error;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "out.nrv");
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

TEST_F(FileSystemTest, SizeOfARegularFileAloneIsKnown) {
  write_file(path("empty"), "");
  write_file(path("five"), "12345");
  struct Case {
    const char* name;
    std::string file;
    bool known;
    uint64_t size;
  };
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  const Case cases[] = {
      {"empty file", path("empty"), true, 0},
      {"five bytes", path("five"), true, 5},
      {"device", device, false, 0},
  };
  for (const Case& c : cases) {
    std::FILE* stream = open_file(c.file.c_str(), "rb");
    ASSERT_NE(stream, nullptr) << c.name;
    uint64_t size = 12345;
    EXPECT_EQ(stream_file_size(stream, size), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(size, c.size) << c.name;
    }
    std::fclose(stream);
  }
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

constexpr uid_t NOBODY = 65534;

// Runs `body` in a child process and returns its exit status, or 128 and
// the signal that ended it.  With `unprivileged`, when the tests run as
// root, the child runs as the user nobody, with `groups` as its only
// supplementary groups, so that permission bits hold; the test's
// directory is then handed over to nobody first.
template <typename Body>
int run_in_child(const fs::path& directory, bool unprivileged, Body body,
                 std::vector<gid_t> groups = {}) {
  if (unprivileged && geteuid() == 0) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
      (void)!lchown(entry.path().c_str(), NOBODY, NOBODY);
    (void)!chown(directory.c_str(), NOBODY, NOBODY);
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && geteuid() == 0 &&
        (setgroups(groups.size(), groups.data()) != 0 ||
         setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0))
      _exit(90);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One whole output in the calling process: 0 when it was written, 1 when
// it did not open, 2 when finishing failed, 3 when the mode was not
// `expected`.
int write_output(const std::string& file, const std::string& text, OutputMode expected) {
  OutputFile output;
  if (!open_output_file(file.c_str(), output)) return 1;
  const OutputMode mode = output.mode;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), output.stream) == text.size();
  if (!finish_output_file(output, wrote ? 1 : 0)) return 2;
  return mode == expected ? 0 : 3;
}

TEST_F(FileSystemTest, FileTheUserMayNotWriteIsNotReplaced) {
  write_file(path("locked.nrv"), "protected");
  chmod(path("locked.nrv").c_str(), 0444);
  const std::string out = path("locked.nrv");
  EXPECT_EQ(run_in_child(dir_, true, [&] {
              OutputFile output;
              return open_output_file(out.c_str(), output);
            }),
            0);
  EXPECT_EQ(read_file(path("locked.nrv")), "protected");
  EXPECT_EQ(entries(), Names{"locked.nrv"});
}

TEST_F(FileSystemTest, EmptyPathDoesNotOpen) {
  OutputFile output;
  EXPECT_EQ(open_output_file("", output), 0);
  EXPECT_EQ(entries(), Names{});
}

// Where no file can be made beside the output (a directory the user may
// not write, with a file they may write in it), the text is staged in the
// temporary directory and then written over the file's own content.
class InPlaceTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    fs::create_directories(dir_ / "locked");
    fs::create_directories(dir_ / "tmp");
    out_ = (dir_ / "locked" / "out.nrv").string();
    write_file(out_, old_);
    fs::create_hard_link(out_, dir_ / "locked" / "other.nrv");
  }
  void TearDown() override {
    chmod((dir_ / "locked").c_str(), 0755);
    FileSystemTest::TearDown();
  }
  // Runs `body` as an unprivileged user, with the locked directory locked
  // and the staging and backup files in the test's own tmp directory.
  template <typename Body>
  int run_locked(Body body, std::vector<gid_t> groups = {}) {
    chmod((dir_ / "locked").c_str(), 0555);
    const std::string tmp = (dir_ / "tmp").string();
    return run_in_child(dir_, true, [&] {
      setenv("TMPDIR", tmp.c_str(), 1);
      return body();
    }, groups);
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "tmp"))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::vector<std::string> locked_entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / "locked"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string old_ = std::string(3000, 'o') + "yesterday's complete text";
  std::string out_;
};

TEST_F(InPlaceTest, NewTextReplacesTheOldThroughEveryLink) {
  const std::string text(300000, 'n');
  EXPECT_EQ(run_locked([&] { return write_output(out_, text, OutputMode::in_place); }), 0);
  EXPECT_EQ(read_file(out_), text);
  // The same file was written: its other name shows the new text too.
  EXPECT_EQ(read_file((dir_ / "locked" / "other.nrv").string()), text);
  EXPECT_EQ(locked_entries(), (Names{"other.nrv", "out.nrv"}));
  EXPECT_EQ(leftovers(), Names{});

  // A shorter text leaves no tail of the longer one; a link from a
  // directory that may be written leads there too.
  fs::create_symlink(out_, dir_ / "link.nrv");
  const std::string link = path("link.nrv");
  EXPECT_EQ(run_locked([&] { return write_output(link, "short", OutputMode::in_place); }), 0);
  EXPECT_EQ(read_file(out_), "short");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.nrv"));
  EXPECT_EQ(leftovers(), Names{});
}

// Every way the new text can fail to be complete leaves the old one.
TEST_F(InPlaceTest, FailureLeavesTheOldContent) {
  struct Case {
    const char* name;
    bool written;         // what the writer tells finish
    long limit_at_write;  // a size limit (bytes) while the text is staged, or 0
    long limit_at_finish; // a size limit set just before finishing, or 0
  };
  const Case cases[] = {
      {"failed write", false, 0, 0},
      {"size limit while staging", true, 65536, 0},
      {"size limit while rewriting", true, 0, 65536},
  };
  const std::string text(300000, 'n');
  for (const Case& c : cases) {
    const int status = run_locked([&] {
      if (c.limit_at_write > 0) {
        const rlimit limit{static_cast<rlim_t>(c.limit_at_write),
                           static_cast<rlim_t>(c.limit_at_write)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      OutputFile output;
      if (!open_output_file(out_.c_str(), output)) return 1;
      if (output.mode != OutputMode::in_place) return 3;
      const bool wrote = std::fwrite(text.data(), 1, text.size(), output.stream) == text.size() &&
                         std::fflush(output.stream) == 0;
      if (c.limit_at_finish > 0) {
        const rlimit limit{static_cast<rlim_t>(c.limit_at_finish),
                           static_cast<rlim_t>(c.limit_at_finish)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (finish_output_file(output, c.written && wrote ? 1 : 0)) return 4;
      return output.backup_path[0] == '\0' ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(read_file(out_), old_) << c.name;
    EXPECT_EQ(locked_entries(), (Names{"other.nrv", "out.nrv"})) << c.name;
    EXPECT_EQ(leftovers(), Names{}) << c.name;
  }
}

TEST_F(InPlaceTest, InterruptLeavesTheOldContent) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) {
    const int status = run_locked([&] {
      OutputFile output;
      if (!open_output_file(out_.c_str(), output)) return 1;
      std::fputs("part of a text", output.stream);
      std::fflush(output.stream);
      std::raise(signal_number);
      return 4;
    });
    EXPECT_EQ(status, 128 + signal_number) << signal_number;
    EXPECT_EQ(read_file(out_), old_) << signal_number;
    EXPECT_EQ(leftovers(), Names{}) << signal_number;
  }
}

// Runs that write one output at the same time each rewrite it whole, one
// after the other: the file ends as one run's text, never a mixture.
TEST_F(InPlaceTest, ConcurrentRunsNeverMix) {
  constexpr int RUNS = 10;
  std::vector<std::string> texts;
  for (int i = 0; i < RUNS; ++i)
    texts.push_back(std::string(200000 + 1000 * i, static_cast<char>('a' + i)));
  for (int round = 0; round < 3; ++round) {
    const int status = run_locked([&] {
      std::vector<pid_t> children;
      for (int i = 0; i < RUNS; ++i) {
        const pid_t child = fork();
        if (child == 0) _exit(write_output(out_, texts[i], OutputMode::in_place));
        children.push_back(child);
      }
      int failures = 0;
      for (const pid_t child : children) {
        int child_status = 0;
        waitpid(child, &child_status, 0);
        if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) ++failures;
      }
      return failures;
    });
    EXPECT_EQ(status, 0) << round;
    const std::string result = read_file(out_);
    EXPECT_NE(std::find(texts.begin(), texts.end(), result), texts.end())
        << "round " << round << ": a text of " << result.size() << " bytes that no run wrote";
  }
  EXPECT_EQ(leftovers(), Names{});
}

// An interrupt during the write takes the temporary file away and ends the
// process by that signal; the output is as it was.
TEST_F(FileSystemTest, InterruptRemovesTemporaryFile) {
  const std::string out = path("out.nrv");
  write_file(out, "old");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE}) {
    const int status = run_in_child(dir_, false, [&] {
      OutputFile output;
      if (!open_output_file(out.c_str(), output)) return 3;
      std::fputs("part of a text", output.stream);
      std::raise(signal_number);
      return 4;
    });
    EXPECT_EQ(status, 128 + signal_number) << signal_number;
    EXPECT_EQ(entries(), Names{"out.nrv"}) << signal_number;
    EXPECT_EQ(read_file(out), "old");
  }
}

// Outputs written by several threads at once, each half done, and an
// interrupt handled on the main thread: every thread's temporary file goes,
// the outputs that existed keep their old text, and the process ends by
// the signal.
TEST_F(FileSystemTest, InterruptRemovesTheTemporaryFileOfEveryThread) {
  constexpr int THREADS = 8;
  for (int i = 0; i < THREADS; i += 2) write_file(path(("out" + std::to_string(i)).c_str()), "old");
  const int status = run_in_child(dir_, false, [&] {
    set_interrupt_report("interrupted\n");
    std::atomic<int> open_outputs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
      threads.emplace_back([&, i] {
        begin_output_thread();
        OutputFile output;
        const std::string out = path(("out" + std::to_string(i)).c_str());
        if (!open_output_file(out.c_str(), output)) _exit(3);
        std::fputs("part of a text", output.stream);
        std::fflush(output.stream);
        ++open_outputs;
        for (;;) pause();
      });
    }
    while (open_outputs.load() < THREADS) std::this_thread::yield();
    if (entries().size() != THREADS + THREADS / 2) _exit(4);
    kill(getpid(), SIGINT);
    for (;;) pause();
    return 5;
  });
  EXPECT_EQ(status, 128 + SIGINT);
  Names expected;
  for (int i = 0; i < THREADS; i += 2) expected.push_back("out" + std::to_string(i));
  EXPECT_EQ(entries(), expected);
  for (const std::string& name : expected) EXPECT_EQ(read_file(path(name.c_str())), "old");
}

// At most MAX_OUTPUTS_AT_ONCE outputs are open at a time; a finished one
// makes room for the next.
TEST_F(FileSystemTest, OutputsOpenAtOnceAreLimited) {
  std::vector<OutputFile> outputs(MAX_OUTPUTS_AT_ONCE + 1);
  for (int32_t i = 0; i < MAX_OUTPUTS_AT_ONCE; ++i) {
    const std::string out = path(("out" + std::to_string(i)).c_str());
    ASSERT_EQ(open_output_file(out.c_str(), outputs[i]), 1) << i;
  }
  const std::string last = path("last");
  EXPECT_EQ(open_output_file(last.c_str(), outputs[MAX_OUTPUTS_AT_ONCE]), 0);
  EXPECT_EQ(finish_output_file(outputs[0], 1), 1);
  ASSERT_EQ(open_output_file(last.c_str(), outputs[MAX_OUTPUTS_AT_ONCE]), 1);
  for (int32_t i = 1; i <= MAX_OUTPUTS_AT_ONCE; ++i)
    EXPECT_EQ(finish_output_file(outputs[i], 1), 1) << i;
  EXPECT_EQ(entries().size(), static_cast<std::size_t>(MAX_OUTPUTS_AT_ONCE + 1));
}

// A size limit (ulimit -f) makes the write fail, rather than end the
// process; the temporary file goes and the output is as it was.
TEST_F(FileSystemTest, SizeLimitIsAWriteError) {
  const std::string out = path("out.nrv");
  write_file(out, "old");
  const int status = run_in_child(dir_, false, [&] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    return write_output(out, std::string(100000, 'n'), OutputMode::replace);
  });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(entries(), Names{"out.nrv"});
  EXPECT_EQ(read_file(out), "old");
}

// A run that writes several outputs has an interrupt print its report
// before the process ends, between outputs as well as during one.
TEST_F(FileSystemTest, InterruptPrintsTheReport) {
  const std::string captured = path("captured.txt");
  const std::string out = path("out.nrv");
  for (const bool during_output : {false, true}) {
    const int status = run_in_child(dir_, false, [&] {
      if (std::freopen(captured.c_str(), "wb", stdout) == nullptr) return 3;
      set_interrupt_report("first report\n");
      set_interrupt_report("2 converted, 0 failed, interrupted\n");
      OutputFile output;
      if (during_output && !open_output_file(out.c_str(), output)) return 4;
      std::raise(SIGTERM);
      return 5;
    });
    EXPECT_EQ(status, 128 + SIGTERM) << during_output;
    EXPECT_EQ(read_file(captured), "2 converted, 0 failed, interrupted\n") << during_output;
    EXPECT_EQ(entries(), Names{"captured.txt"}) << during_output;
  }
  // Cleared, it prints nothing and the handlers are gone.
  const int status = run_in_child(dir_, false, [&] {
    if (std::freopen(captured.c_str(), "wb", stdout) == nullptr) return 3;
    set_interrupt_report("report\n");
    set_interrupt_report(nullptr);
    struct sigaction action;
    sigaction(SIGINT, nullptr, &action);
    return action.sa_handler == SIG_DFL ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(captured), "");
}

TEST_F(FileSystemTest, IgnoredHangupStaysIgnored) {
  const std::string out = path("out.nrv");
  const int status = run_in_child(dir_, false, [&] {
    std::signal(SIGHUP, SIG_IGN);
    OutputFile output;
    if (!open_output_file(out.c_str(), output)) return 3;
    std::raise(SIGHUP);
    std::fputs("whole", output.stream);
    return finish_output_file(output, 1) == 1 ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "whole");
}

// A signal the program handles itself is left to its handler while an
// output is open: SIGALRM there is a timer, not an end.
namespace {
volatile std::sig_atomic_t alarms_seen = 0;
void count_alarm(int) { alarms_seen = alarms_seen + 1; }
}  // namespace

TEST_F(FileSystemTest, HandledSignalStaysWithItsHandler) {
  const std::string out = path("out.nrv");
  const int status = run_in_child(dir_, false, [&] {
    std::signal(SIGALRM, count_alarm);
    OutputFile output;
    if (!open_output_file(out.c_str(), output)) return 3;
    std::raise(SIGALRM);
    std::fputs("whole", output.stream);
    if (finish_output_file(output, 1) != 1) return 5;
    return alarms_seen == 1 ? 0 : 6;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "whole");
}

// Replacing keeps who the file belongs to.  A file of another owner
// cannot be given to them by a user who is not root: it is written in
// place instead, keeping owner and group (and a sticky directory, which
// would refuse the rename, has nothing to refuse).  A file of the user's
// own keeps a group of theirs.
TEST_F(FileSystemTest, ReplacedFileKeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other owners takes root";
  constexpr uid_t OTHER_USER = 4321;
  constexpr gid_t SHARED_GROUP = 5000;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t file_mode;
    bool sticky;  // the directory is root's, sticky and open to all
  };
  const Case cases[] = {
      {"another user's file, shared group", OTHER_USER, 0660, false},
      {"another user's file in a sticky directory", OTHER_USER, 0666, true},
      {"the user's file in a group of theirs", NOBODY, 0640, false},
  };
  for (const Case& c : cases) {
    const fs::path folder = dir_ / "folder";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string out = (folder / "out.nrv").string();
    write_file(out, "old");
    const std::string tmp = (dir_ / "tmp").string();
    fs::create_directories(tmp);
    ASSERT_EQ(chown(tmp.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chown(folder.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(lchown(out.c_str(), c.owner, SHARED_GROUP), 0);
    chmod(out.c_str(), c.file_mode);
    if (c.sticky) {
      ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
      chmod(folder.c_str(), 01777);
    }
    const int status = run_in_child(
        folder, false,
        [&] {
          if (setgroups(1, &SHARED_GROUP) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
              setresuid(NOBODY, NOBODY, NOBODY) != 0)
            return 90;
          setenv("TMPDIR", tmp.c_str(), 1);
          OutputFile output;
          if (!open_output_file(out.c_str(), output)) return 1;
          std::fputs("new", output.stream);
          return finish_output_file(output, 1) ? 0 : 2;
        });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(read_file(out), "new") << c.name;
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner) << c.name;
    EXPECT_EQ(info.st_gid, SHARED_GROUP) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.file_mode) << c.name;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << c.name;
  }
}

// The extended attributes of a replaced file, its access list among them,
// go to the new file.
TEST_F(FileSystemTest, ReplacedFileKeepsExtendedAttributes) {
  const std::string out = path("out.nrv");
  write_file(out, "old");
  chmod(out.c_str(), 0640);
  const std::string note = "kept";
  if (setxattr(out.c_str(), "user.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the file system has no user attributes";
  // An access list granting one more user reading: owner rw, user 65534
  // r, group r, mask r, others nothing.
  const unsigned char acl[] = {
      2, 0, 0, 0,                                   // version
      0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,        // owner: rw
      0x02, 0, 4, 0, 0xfe, 0xff, 0, 0,              // user 65534: r
      0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,        // group: r
      0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,        // mask: r
      0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,        // others: none
  };
  const bool has_acl = setxattr(out.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  EXPECT_EQ(put_output(out, "new"), 1);
  EXPECT_EQ(read_file(out), "new");
  char value[256];
  const ssize_t length = getxattr(out.c_str(), "user.note", value, sizeof value);
  EXPECT_EQ(std::string(value, length > 0 ? static_cast<std::size_t>(length) : 0), note);
  if (has_acl) {
    const ssize_t acl_length = getxattr(out.c_str(), "system.posix_acl_access", value, sizeof value);
    ASSERT_EQ(acl_length, static_cast<ssize_t>(sizeof acl));
    EXPECT_EQ(std::memcmp(value, acl, sizeof acl), 0);
  }
  EXPECT_EQ(mode_of(out), 0640u);
}

// An inherited descriptor named as /dev/fd/N is written where it stands,
// as standard output is: what was written to it before and after stays.
TEST_F(FileSystemTest, InheritedDescriptorIsWrittenAsItStands) {
  const std::string log = path("log.txt");
  for (const char* name : {"/dev/fd/7", "/proc/self/fd/7"}) {
    write_file(log, "x\n");
    struct stat before;
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    const int status = run_in_child(dir_, false, [&] {
      const int descriptor = open(log.c_str(), O_WRONLY | O_APPEND);
      if (descriptor < 0 || dup2(descriptor, 7) != 7) return 3;
      const int written = write_output(name, "text\n", OutputMode::inherited);
      if (write(7, "after\n", 6) != 6) return 4;
      return written;
    });
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(read_file(log), "x\ntext\nafter\n") << name;
    struct stat after;
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(entries(), Names{"log.txt"}) << name;
  }
}

TEST(ProcessorCount, AtLeastOneAndAtMostTheCap) {
  const unsigned all = processor_count();
  EXPECT_GE(all, 1u);
  limit_processor_count(1);
  EXPECT_EQ(processor_count(), 1u);
  limit_processor_count(all + 5);
  EXPECT_EQ(processor_count(), all);
  limit_processor_count(0);
  EXPECT_EQ(processor_count(), all);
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

// Held to one processor (as `taskset -c N` holds it), the process counts
// one, not the machine's.
TEST(ProcessorCount, TheProcessorsTheProcessMayRunOn) {
#if defined(_WIN32)
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
  if ((process_mask & (process_mask - 1)) == 0) GTEST_SKIP() << "one processor only";
  const DWORD_PTR lowest = process_mask & (~process_mask + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  const unsigned held = processor_count();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process_mask));
  EXPECT_EQ(held, 1u);
#elif defined(__linux__)
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor only";
  EXPECT_EQ(processor_count(), static_cast<unsigned>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned held = processor_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(held, 1u);
#else
  GTEST_SKIP() << "no affinity to set here";
#endif
}

// Whether the `size` bytes at `memory` are memory of the process.
bool is_mapped(const void* memory, std::size_t size) {
#ifdef _WIN32
  const char* at = static_cast<const char*>(memory);
  const char* const end = at + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(at, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    at = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
#else
  // msync refuses, with ENOMEM, a range that is not mapped whole.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(memory) + size;
  return msync(reinterpret_cast<void*>(start), end - start, MS_ASYNC) == 0;
#endif
}

// Every size a caller may ask for: below a page, a page, about a
// conversion store, 2 MB and just past it, several megabytes.
TEST(MapZeroMemory, IsZeroWritableWholeAndGivenBack) {
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {
      {"one byte", 1},
      {"just under a page", 4095},
      {"a page", 4096},
      {"a conversion store", 1536 * 1024 + 40},
      {"2 MB", std::size_t{2} << 20},
      {"2 MB and a byte", (std::size_t{2} << 20) + 1},
      {"7 MB", std::size_t{7} << 20},
  };
  for (const auto& c : cases) {
    unsigned char* memory = static_cast<unsigned char*>(map_zero_memory(c.size));
    ASSERT_NE(memory, nullptr) << c.name;
    EXPECT_TRUE(is_mapped(memory, c.size)) << c.name;
    EXPECT_EQ(std::count(memory, memory + c.size, 0), static_cast<std::ptrdiff_t>(c.size))
        << c.name;
    for (std::size_t i = 0; i < c.size; ++i) memory[i] = static_cast<unsigned char>(i * 7 + 1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < c.size; ++i)
      kept += memory[i] == static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(kept, c.size) << c.name;
    unmap_zero_memory(memory, c.size);
    EXPECT_FALSE(is_mapped(memory, 1)) << c.name;
    EXPECT_FALSE(is_mapped(memory + c.size - 1, 1)) << c.name;
  }
}

// Two held at once are apart, and a third made after one was given back
// is zero again.
TEST(MapZeroMemory, HeldAtOnceApartAndZeroWhenMadeAgain) {
  constexpr std::size_t SIZE = 3 << 20;
  unsigned char* a = static_cast<unsigned char*>(map_zero_memory(SIZE));
  unsigned char* b = static_cast<unsigned char*>(map_zero_memory(SIZE));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a + SIZE <= b || b + SIZE <= a);
  std::memset(a, 0xAA, SIZE);
  std::memset(b, 0x55, SIZE);
  EXPECT_EQ(std::count(a, a + SIZE, 0xAA), static_cast<std::ptrdiff_t>(SIZE));
  unmap_zero_memory(a, SIZE);
  unsigned char* c = static_cast<unsigned char*>(map_zero_memory(SIZE));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::count(c, c + SIZE, 0), static_cast<std::ptrdiff_t>(SIZE));
  EXPECT_EQ(std::count(b, b + SIZE, 0x55), static_cast<std::ptrdiff_t>(SIZE));
  unmap_zero_memory(b, SIZE);
  unmap_zero_memory(c, SIZE);
}

TEST(MapZeroMemory, NothingForNoBytesOrMoreThanCanBeHad) {
  EXPECT_EQ(map_zero_memory(0), nullptr);
  EXPECT_EQ(map_zero_memory(SIZE_MAX), nullptr);
  EXPECT_EQ(map_zero_memory(SIZE_MAX / 2), nullptr);
  unmap_zero_memory(nullptr, 0);
  unmap_zero_memory(nullptr, 4096);
}

#ifdef __linux__
// Small pages are given memory only as they are touched: a store of which
// a conversion writes a tenth holds a tenth.
TEST(MapZeroMemory, SmallPagesHoldMemoryOnlyOnceTouched) {
  constexpr std::size_t SIZE = 1536 * 1024;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char* memory = static_cast<unsigned char*>(map_zero_memory(SIZE));
  ASSERT_NE(memory, nullptr);
  std::vector<unsigned char> resident((SIZE + page - 1) / page);
  auto count_resident = [&] {
    EXPECT_EQ(mincore(memory, SIZE, resident.data()), 0);
    return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
  };
  EXPECT_EQ(count_resident(), 0);
  memory[5 * page + 3] = 1;
  memory[SIZE - 1] = 1;
  EXPECT_EQ(count_resident(), 2);
  EXPECT_EQ(resident[5] & 1, 1);
  EXPECT_EQ(resident.back() & 1, 1);
  unmap_zero_memory(memory, SIZE);
}
#endif

#if defined(__GLIBC__)
// A block of a few megabytes comes from the allocator's own heap, which
// keeps it when freed, not from a mapping of its own.
TEST(KeepFreedMemory, ABlockOfMegabytesIsNotMappedOnItsOwn) {
  keep_freed_memory();
  const std::size_t mapped_before = mallinfo2().hblks;
  void* block = std::malloc(4u << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);
  std::free(block);
}
#endif

// A detached thread runs its work, and may then run on every processor the
// thread that started it may: the other processor it started on is a
// start only.
TEST(DetachedThread, RunsItsWorkOnEveryProcessorOfItsStarter) {
  struct Seen {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    int processors = -1;
  } seen;
  ASSERT_TRUE(start_detached_thread(
      [](void* context) {
        Seen& s = *static_cast<Seen*>(context);
        int processors = 0;
#if defined(__linux__)
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (sched_getaffinity(0, sizeof mine, &mine) == 0) processors = CPU_COUNT(&mine);
#endif
        std::lock_guard<std::mutex> lock(s.mutex);
        s.processors = processors;
        s.done = true;
        s.done_changed.notify_all();
      },
      &seen));
  std::unique_lock<std::mutex> lock(seen.mutex);
  ASSERT_TRUE(seen.done_changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen.done; }));
#if defined(__linux__)
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(seen.processors, CPU_COUNT(&all));
#endif
}

}  // namespace
