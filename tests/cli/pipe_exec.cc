// pipe_exec: runs a command with one of its streams on a pipe whose reader
// is gone or goes away early, for the end-to-end cases of broken pipes.
//
//   pipe_exec broken-stdout -- COMMAND...      standard output: a pipe with
//                                              no reader at all
//   pipe_exec broken-stderr -- COMMAND...      the same for standard error
//   pipe_exec fifo-reader PATH BYTES -- COMMAND...
//                                              a reader opens the FIFO at
//                                              PATH, reads BYTES bytes and
//                                              closes it again
//   pipe_exec closed-stdout -- COMMAND...      standard output closed
//   pipe_exec full-stdout -- COMMAND...        standard output on /dev/full
//   pipe_exec signal-at-fifo PATH SIGNAL -- COMMAND...
//                                              once the command opens the
//                                              FIFO at PATH for reading, it
//                                              gets the signal numbered
//                                              SIGNAL (an interrupt at a
//                                              known point of its run)
//
// The command starts with SIGPIPE at its default action, so a program that
// does not ignore it dies by it.  Exits with the command's status, or 128
// plus the number of the signal that ended it.  POSIX only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void usage() {
  std::fputs("usage: pipe_exec broken-stdout|broken-stderr|closed-stdout|full-stdout -- COMMAND...\n"
             "       pipe_exec fifo-reader PATH BYTES -- COMMAND...\n"
             "       pipe_exec signal-at-fifo PATH SIGNAL -- COMMAND...\n",
             stderr);
  std::exit(2);
}

[[noreturn]] void run(char** command) {
  std::signal(SIGPIPE, SIG_DFL);
  execvp(command[0], command);
  std::perror("pipe_exec: exec");
  _exit(127);
}

int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) usage();
  const char* mode = argv[1];
  if (std::strcmp(mode, "broken-stdout") == 0 || std::strcmp(mode, "broken-stderr") == 0) {
    if (std::strcmp(argv[2], "--") != 0) usage();
    int ends[2];
    if (pipe(ends) != 0) return 2;
    close(ends[0]);
    dup2(ends[1], std::strcmp(mode, "broken-stdout") == 0 ? STDOUT_FILENO : STDERR_FILENO);
    close(ends[1]);
    run(argv + 3);
  }
  if (std::strcmp(mode, "closed-stdout") == 0 || std::strcmp(mode, "full-stdout") == 0) {
    if (std::strcmp(argv[2], "--") != 0) usage();
    if (std::strcmp(mode, "closed-stdout") == 0) {
      close(STDOUT_FILENO);
    } else {
      const int fd = open("/dev/full", O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) return 2;
      close(fd);
    }
    run(argv + 3);
  }
  if (std::strcmp(mode, "fifo-reader") == 0) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) usage();
    const char* path = argv[2];
    const long bytes = std::strtol(argv[3], nullptr, 10);
    const pid_t reader = fork();
    if (reader < 0) return 2;
    if (reader == 0) {
      const int fd = open(path, O_RDONLY);
      if (fd < 0) _exit(1);
      char buffer[4096];
      long left = bytes;
      while (left > 0) {
        const ssize_t got = read(fd, buffer, left < 4096 ? left : 4096);
        if (got <= 0) break;
        left -= got;
      }
      close(fd);
      _exit(0);
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) run(argv + 5);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // A reader still waiting for a writer that never came is ended.
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    return status_of(wait_status);
  }
  if (std::strcmp(mode, "signal-at-fifo") == 0) {
    if (argc < 6 || std::strcmp(argv[4], "--") != 0) usage();
    const int signal_number = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) run(argv + 5);
    // Opening the FIFO for writing waits until the command opens it to
    // read; it then waits for data that does not come until the signal.
    const int fd = open(argv[2], O_WRONLY);
    if (fd >= 0) kill(child, signal_number);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (fd >= 0) close(fd);
    return status_of(wait_status);
  }
  usage();
}
