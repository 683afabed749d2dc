// pnkit convert: result files to phase-noise files, each exactly as pnxfer
// converts it.
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/conversion_store.h"
#include "driver/driver.h"
#include "driver/file_system.h"
#include "driver/file_system_listing.h"
#include "driver/messages.h"
#include "pnkit/cli/commands.h"
#include "pnkit/cli/common.h"
#include "pnkit/cli/convert_paths.h"
#include "pnkit/model/captured_errors.h"
#include "pnkit/model/readers.h"
#include "pnkit/writers/text_encoding.h"

namespace pnkit {
namespace {

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output_directory;
  bool recursive = false;
  bool follow_links = false;
  bool force = false;
  bool quiet = false;         // -q: the failures' lines and the count only
  bool summary_only = false;  // --summary-only: the count alone on standard output
  int jobs = 0;               // -j: conversions at once (0: one a processor)
  std::string files_from;     // --files-from: a list of more inputs, one a line
};

struct Conversion {
  std::string input;
  std::string output;
};

// Two names of one conversion: the same input file, and outputs of the
// same name in the same directory (by identity where it exists already).
bool same_output(const std::string& a, const std::string& b) {
  const std::size_t a_at = directory_length(a.c_str());
  const std::size_t b_at = directory_length(b.c_str());
  if (!names_equal(a.substr(a_at), b.substr(b_at))) return false;
  const std::string a_directory = a_at == 0 ? "." : a.substr(0, a_at);
  const std::string b_directory = b_at == 0 ? "." : b.substr(0, b_at);
  FileIdentity a_identity;
  FileIdentity b_identity;
  if (get_file_identity(a_directory.c_str(), a_identity) &&
      get_file_identity(b_directory.c_str(), b_identity))
    return a_identity == b_identity;
  return a_directory == b_directory;
}

// The conversions with every repeat of an earlier one left out (`convert
// a.res ./a.res` converts once), and the identities of all their inputs.
std::vector<Conversion> without_repeats(std::vector<Conversion>&& conversions,
                                        std::set<FileIdentity>& input_files) {
  std::vector<Conversion> kept;
  std::map<FileIdentity, std::vector<std::size_t>> kept_by_input;
  for (Conversion& c : conversions) {
    FileIdentity identity;
    if (!get_file_identity(c.input.c_str(), identity)) {
      kept.push_back(std::move(c));
      continue;
    }
    input_files.insert(identity);
    std::vector<std::size_t>& same_input = kept_by_input[identity];
    bool repeat = false;
    for (const std::size_t i : same_input) repeat = repeat || same_output(kept[i].output, c.output);
    if (repeat) continue;
    same_input.push_back(kept.size());
    kept.push_back(std::move(c));
  }
  std::vector<Conversion>().swap(conversions);
  return kept;
}

// The conversions the arguments name: a directory's result files
// (walked), any other argument as it is.  Entries the walk cannot take
// are named and counted in `failed`.
void find_conversions(const std::vector<std::string>& inputs, const ConvertOptions& options,
                      std::vector<Conversion>& conversions, int& failed) {
  const std::string& output_directory = options.output_directory;
  DirectoryWalk walk;
  walk.recursive = options.recursive;
  walk.follow_links = options.follow_links;
  walk.takes = is_result_file_name;
  // Outputs beside their inputs, or in the same subdirectories under -o.
  walk.file = [&](const std::string& path, const std::string& subdirectory) {
    const std::string root = output_directory.empty() || subdirectory.empty()
                                 ? output_directory
                                 : join_path(output_directory, subdirectory);
    conversions.push_back({path, output_path_for(path, root)});
  };
  walk.failure = [&](const std::string& path, const std::string& message) {
    print_error(path, message);
    ++failed;
  };
  for (const std::string& argument : inputs) {
    std::string error;
    if (path_kind(argument, error) == EntryKind::directory) {
      const int failed_before = failed;
      const std::size_t before = conversions.size();
      walk_directory(argument, walk);
      if (failed == failed_before && conversions.size() == before) {
        print_warning(argument, "no result file (*.res) in directory");
      }
    } else {
      conversions.push_back({argument, output_path_for(argument, options.output_directory)});
    }
  }
}

// What the run prints for one input, in the order it came: lines for
// standard error (to_error) and for standard output.
struct Piece {
  bool to_error;
  std::string text;
};

enum class Outcome { converted, skipped, failed };

// One conversion of the run: what it converts, the conversions before it
// that must have ended first (they write the output it writes or reads),
// and, once done, what it prints and how it ended.
struct Job {
  Conversion c;
  std::vector<std::size_t> after;
  std::vector<Piece> pieces;
  Outcome outcome = Outcome::failed;
  bool done = false;
};

// The pieces of the job in hand on this thread, for pnxfer's summary line.
thread_local std::vector<Piece>* job_pieces = nullptr;

// pnxfer's summary line of a conversion, its names as console text, kept
// with the job's other lines.
void keep_summary_as_console_text(void*, std::FILE* stream, const char* format,
                                  std::va_list arguments) {
  std::string text = message_text(format, arguments);
  // The line end stays a line end.
  const bool line_end = !text.empty() && text.back() == '\n';
  if (line_end) text.pop_back();
  text = console_text(text);
  if (line_end) text += '\n';
  if (job_pieces != nullptr) job_pieces->push_back({stream == stderr, text});
}

// pnxfer's summary line of a conversion, left out (-q, --summary-only).
void drop_summary(void*, std::FILE*, const char*, std::va_list) {}

// While one lives, the summary lines are kept with their jobs, or dropped
// when `quiet`.
struct SummariesKept {
  explicit SummariesKept(bool quiet) {
    set_summary_sink(quiet ? drop_summary : keep_summary_as_console_text, nullptr);
  }
  ~SummariesKept() { set_summary_sink(nullptr, nullptr); }
};

// The counts of a run, and the files it has met.
struct ConvertRun {
  int converted = 0;
  int skipped = 0;
  int failed = 0;
  std::set<FileIdentity> input_files;

  // The outputs this run has written, shared by the workers.
  std::mutex written_mutex;
  std::set<FileIdentity> written_files;

  bool was_written(const FileIdentity& identity) {
    const std::lock_guard<std::mutex> lock(written_mutex);
    return written_files.count(identity) != 0;
  }
  void add_written(const FileIdentity& identity) {
    const std::lock_guard<std::mutex> lock(written_mutex);
    written_files.insert(identity);
  }

  // "N converted, [M skipped, ]K failed".
  std::string counts() const {
    std::string text = std::to_string(converted) + " converted, ";
    if (skipped > 0) text += std::to_string(skipped) + " skipped, ";
    return text + std::to_string(failed) + " failed";
  }
};

// The final line: the counts, and where the failures were listed.
std::string final_line(const ConvertRun& run, const ConvertOptions& options) {
  std::string line = run.counts();
  if (run.failed > 0) {
    line += options.summary_only ? " (listed on standard error)" : " (listed above)";
  }
  return line + "\n";
}

// Why `c` is not to be converted (an error), empty when it is; `skip` set
// for an existing output kept without --force.
std::string refusal(const Conversion& c, const ConvertOptions& options, ConvertRun& run,
                    bool& skip) {
  skip = false;
  // A text file is told by its content, as every reader of pnkit tells
  // it, rather than by what the result-file reader makes of it.
  InputKind kind = InputKind::result_file;
  if (detect_file_kind(c.input, kind) && kind != InputKind::result_file) {
    return std::string("is a ") + input_kind_name(kind) + ", not a result file";
  }
  // An existing output that is an input (under any name, a link or a
  // second hard link included), or that an earlier input of this run
  // has written.
  FileIdentity output_identity;
  const bool output_exists = path_entry_exists(c.output);
  if (output_exists && get_file_identity(c.output.c_str(), output_identity)) {
    if (run.input_files.count(output_identity) != 0) {
      return "output file " + c.output + " is an input of this run";
    }
    if (run.was_written(output_identity)) {
      return "output file " + c.output + " was written from another input of this run";
    }
  }
  skip = output_exists && !options.force;
  if (skip) return std::string();
  const std::size_t parent_length = directory_length(c.output.c_str());
  if (parent_length > 0) {
    const std::string parent = c.output.substr(0, parent_length);
    std::string error;
    if (!make_directories(parent, error)) return "cannot create directory " + parent + ": " + error;
  }
  return std::string();
}

// A thread's own conversion store, cleared again before each conversion
// after the first.
struct Worker {
  OwnConversionStore store;
  bool store_written = false;
};

// Converts one input as pnxfer does; false after its messages, each an
// "Error: " line naming the input, among the job's pieces.
bool convert_one(Job& job, Worker& worker, ConvertRun& run) {
  const Conversion& c = job.c;
  if (worker.store_written) clear_conversion_store(*worker.store);
  worker.store_written = true;
  std::vector<std::string> messages;
  int status = 0;
  {
    CapturedErrors captured;
    status = convert_to_phase_noise_file(c.input.c_str(), c.output.c_str(), *worker.store);
    messages = captured.messages();
  }
  if (status != 0) {
    for (const std::string& message : messages)
      job.pieces.push_back({true, error_line(c.input, message)});
    return false;
  }
  FileIdentity output_identity;
  if (get_file_identity(c.output.c_str(), output_identity)) run.add_written(output_identity);
  return true;
}

// Runs one job: every input gets one line on standard output, its summary
// line, that it was skipped, or that it was not converted (the reason on
// standard error, before it).
void run_job(Job& job, Worker& worker, const ConvertOptions& options, ConvertRun& run) {
  const Conversion& c = job.c;
  job_pieces = &job.pieces;
  const bool quiet = options.quiet || options.summary_only;
  bool skip = false;
  const std::string refused = refusal(c, options, run, skip);
  if (skip) {
    if (!quiet)
      job.pieces.push_back({false, console_text(c.input) + ": skipped, " +
                                       console_text(c.output) + " exists (--force replaces it)\n"});
    job.outcome = Outcome::skipped;
  } else if (refused.empty() && convert_one(job, worker, run)) {
    job.outcome = Outcome::converted;
  } else {
    if (!refused.empty()) job.pieces.push_back({true, error_line(c.input, refused)});
    if (!options.summary_only)
      job.pieces.push_back({false, console_text(c.input) + ": not converted\n"});
    job.outcome = Outcome::failed;
  }
  job_pieces = nullptr;
}

// A coarse key of a file's name: a hash of its last part with ASCII
// letters in lower case, so that names a case-blind file system takes for
// one are one key.  Two names with one key only make the later file wait
// for the earlier.
uint64_t name_key(const std::string& path) {
  std::string name = path.substr(directory_length(path.c_str()));
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return std::hash<std::string>()(name) * 2;
}

// The key of an existing file, by its identity; never a name's.
uint64_t identity_key(const FileIdentity& identity) {
  return ((identity.device * 0x9E3779B97F4A7C15ull) ^ identity.index) * 2 + 1;
}

// The jobs, each after the last earlier one that writes an output it
// writes or reads (by name, or as an existing file by identity), so that
// converting several at once gives what converting them in turn gives.
std::vector<Job> plan_jobs(std::vector<Conversion>&& conversions) {
  std::vector<Job> jobs(conversions.size());
  std::unordered_map<uint64_t, std::size_t> last_writer;
  for (std::size_t i = 0; i < conversions.size(); ++i) {
    Job& job = jobs[i];
    job.c = std::move(conversions[i]);
    uint64_t keys[3] = {name_key(job.c.output), 0, name_key(job.c.input)};
    FileIdentity identity;
    const bool exists = get_file_identity(job.c.output.c_str(), identity) != 0;
    if (exists) keys[1] = identity_key(identity);
    // The keys it writes (its output's), then the one it reads.
    const uint64_t* const writes_end = keys + (exists ? 2 : 1);
    for (const uint64_t* key = keys; key != keys + 3; ++key) {
      if (key == keys + 1 && !exists) continue;
      const auto found = last_writer.find(*key);
      if (found != last_writer.end()) job.after.push_back(found->second);
    }
    for (const uint64_t* key = keys; key != writes_end; ++key) last_writer[*key] = i;
  }
  std::vector<Conversion>().swap(conversions);
  return jobs;
}

// The progress line on a terminal's standard error: files done of all,
// failures so far, the rate and the time left, redrawn at most ten times a
// second, erased before other lines are printed and at the end.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : shown_(total > 0 && standard_error_is_terminal()),
        total_(total),
        start_(std::chrono::steady_clock::now()) {}

  // Redraws the line when a tenth of a second has passed since the last.
  void update(std::size_t done, int failed) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_width_ > 0 && now - drawn_at_ < std::chrono::milliseconds(100)) return;
    drawn_at_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string text = std::to_string(done) + " of " + std::to_string(total_) + " files, " +
                       std::to_string(failed) + " failed";
    if (done > 0 && seconds > 0) {
      const double rate = static_cast<double>(done) / seconds;
      const long left = std::lround(static_cast<double>(total_ - done) / rate);
      char figures[96];
      if (left >= 60) {
        std::snprintf(figures, sizeof figures, ", %.0f files/s, %ld min %02ld s left", rate,
                      left / 60, left % 60);
      } else {
        std::snprintf(figures, sizeof figures, ", %.0f files/s, %ld s left", rate, left);
      }
      text += figures;
    }
    std::string line = "\r" + text;
    if (text.size() < drawn_width_) line += std::string(drawn_width_ - text.size(), ' ');
    drawn_width_ = text.size();
    if (drawn_width_ > widest_) widest_ = drawn_width_;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

  // What takes the line away on a terminal that standard output shares
  // (an interrupt's report begins with it), else empty.
  std::string erasure() const {
    if (!shown_ || !standard_output_is_terminal()) return std::string();
    return "\r" + std::string(widest_, ' ') + "\r";
  }

  // Takes the line away, for other lines or for good.
  void erase() {
    if (drawn_width_ == 0) return;
    const std::string line = "\r" + std::string(drawn_width_, ' ') + "\r";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    drawn_width_ = 0;
  }

 private:
  bool shown_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
  std::size_t drawn_width_ = 0;
  std::size_t widest_ = 80;
};

// Prints a job's lines, counts it, and frees what it kept.
void print_job(Job& job, ConvertRun& run, Progress& progress) {
  if (!job.pieces.empty()) progress.erase();
  for (const Piece& piece : job.pieces) {
    if (piece.to_error) {
      print_error_text(piece.text);
    } else {
      put_standard_output(piece.text);
    }
  }
  std::vector<Piece>().swap(job.pieces);
  std::vector<std::size_t>().swap(job.after);
  switch (job.outcome) {
    case Outcome::converted: ++run.converted; break;
    case Outcome::skipped: ++run.skipped; break;
    case Outcome::failed: ++run.failed; break;
  }
}

// What an interrupt prints before it ends the run: the input in hand (the
// first whose lines are not printed yet) and the count so far.  Standard
// output is flushed first, so that the lines already printed come before
// it.
void set_report(const Job& job, const ConvertRun& run, const Progress& progress) {
  std::fflush(stdout);
  const std::string interrupted =
      progress.erasure() + console_text(job.c.input) + ": interrupted\n" + run.counts() + ", interrupted\n";
  set_interrupt_report(interrupted.c_str());
}

// The jobs in turn on this thread.
void run_in_turn(std::vector<Job>& jobs, const ConvertOptions& options, ConvertRun& run,
                 Progress& progress) {
  Worker worker;
  std::size_t done = 0;
  for (Job& job : jobs) {
    set_report(job, run, progress);
    run_job(job, worker, options, run);
    print_job(job, run, progress);
    progress.update(++done, run.failed);
  }
}

// The jobs on `workers` threads, each with a store of its own, taking them
// in order; this thread prints each job's lines in order as soon as it is
// done.  Workers keep at most a few jobs a worker ahead of the printing,
// so that what waits to be printed stays small whatever the number of
// files.
void run_on_workers(std::vector<Job>& jobs, unsigned workers, const ConvertOptions& options,
                    ConvertRun& run, Progress& progress) {
  std::mutex mutex;
  std::condition_variable main_wakes;     // the job to print next is done
  std::condition_variable workers_wake;   // the printing moved on, or a job ended
  std::size_t next = 0;
  std::size_t printed = 0;
  std::size_t done_count = 0;
  int failed_count = run.failed;
  int waiting_for_window = 0;
  int waiting_for_jobs = 0;
  const std::size_t ahead = 4 * static_cast<std::size_t>(workers) + 16;

  auto work = [&] {
    begin_output_thread();
    Worker worker;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      while (next < jobs.size() && next >= printed + ahead) {
        ++waiting_for_window;
        workers_wake.wait(lock);
        --waiting_for_window;
      }
      if (next >= jobs.size()) return;
      const std::size_t index = next++;
      Job& job = jobs[index];
      for (const std::size_t before : job.after) {
        while (!jobs[before].done) {
          ++waiting_for_jobs;
          workers_wake.wait(lock);
          --waiting_for_jobs;
        }
      }
      lock.unlock();
      run_job(job, worker, options, run);
      lock.lock();
      job.done = true;
      ++done_count;
      if (job.outcome == Outcome::failed) ++failed_count;
      if (index == printed) main_wakes.notify_one();
      if (waiting_for_jobs > 0) workers_wake.notify_all();
    }
  };
  // The interrupt handlers are in place before any worker starts.
  set_report(jobs.front(), run, progress);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);

  for (Job& job : jobs) {
    set_report(job, run, progress);
    std::unique_lock<std::mutex> lock(mutex);
    while (!job.done) {
      main_wakes.wait_for(lock, std::chrono::milliseconds(100));
      const std::size_t done = done_count;
      const int failed = failed_count;
      lock.unlock();
      progress.update(done, failed);
      lock.lock();
    }
    lock.unlock();
    print_job(job, run, progress);
    lock.lock();
    ++printed;
    const std::size_t done = done_count;
    const int failed = failed_count;
    if (waiting_for_window > 0) workers_wake.notify_all();
    lock.unlock();
    progress.update(done, failed);
  }
  for (std::thread& thread : threads) thread.join();
}

// The number of workers -j asks for: the processors by default, at most
// one a job and at most the outputs that can be open at once.
unsigned worker_count(int jobs_option, std::size_t jobs) {
  unsigned count = jobs_option > 0 ? static_cast<unsigned>(jobs_option)
                                   : processor_count();
  if (count == 0) count = 1;
  if (count > static_cast<unsigned>(MAX_OUTPUTS_AT_ONCE))
    count = static_cast<unsigned>(MAX_OUTPUTS_AT_ONCE);
  if (count > jobs) count = static_cast<unsigned>(jobs);
  return count;
}

int run_convert(const ConvertOptions& options) {
  if (!options.output_directory.empty()) {
    std::string error;
    const EntryKind kind = path_kind(options.output_directory, error);
    if (kind != EntryKind::missing && kind != EntryKind::directory) {
      print_error(options.output_directory, "-o names a file, not a directory");
      return EXIT_FILE_PROBLEM;
    }
  }
  std::vector<std::string> inputs;
  if (!gather_inputs(options.inputs, options.files_from, inputs)) return EXIT_FILE_PROBLEM;
  std::vector<Conversion> found;
  ConvertRun run;
  find_conversions(inputs, options, found, run.failed);
  std::vector<Job> jobs = plan_jobs(without_repeats(std::move(found), run.input_files));

  const bool quiet = options.quiet || options.summary_only;
  const SummariesKept summaries(quiet);
  Progress progress(jobs.size());
  const unsigned workers = worker_count(options.jobs, jobs.size());
  if (workers <= 1) {
    run_in_turn(jobs, options, run, progress);
  } else {
    run_on_workers(jobs, workers, options, run, progress);
  }
  progress.erase();

  set_interrupt_report(nullptr);
  if (!write_standard_output(final_line(run, options))) return EXIT_FILE_PROBLEM;
  return run.failed == 0 ? 0 : EXIT_FILE_PROBLEM;
}

}  // namespace

void register_convert_command(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert result files (.res) to phase-noise files (.nrv), each exactly as pnxfer "
      "converts it");
  command->add_option("files", options->inputs,
                      "Result files, and directories whose result files (names ending in "
                      ".res, in any case) are converted")
      ->type_name("FILE");
  command->add_option("--files-from", options->files_from,
                      "Also convert the files (and directories) listed in LIST, one path a "
                      "line, as by find; - reads the list from standard input")
      ->type_name("LIST");
  command->add_option("-j,--jobs", options->jobs,
                      "Convert N files at once (default: one a processor; -j 1 one after "
                      "the other); the lines come in the order of the files whatever N")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  command->add_option("-o,--output-dir", options->output_directory,
                      "Write the outputs into this directory (made when missing) rather "
                      "than beside each input")
      ->type_name("DIR");
  command->add_flag("-r,--recursive", options->recursive,
                    "Descend into the subdirectories of a directory argument; with -o their "
                    "tree is mirrored under the output directory");
  command->add_flag("-L,--follow", options->follow_links,
                    "With -r, also descend into links to directories (a link that leads "
                    "back into a directory being walked is a failure, not followed)");
  command->add_flag("--force", options->force, "Replace output files that exist already");
  command->add_flag("-q,--quiet", options->quiet,
                    "Print only the failures (their reasons and \"not converted\" lines) "
                    "and the final count");
  command->add_flag("--summary-only", options->summary_only,
                    "Print only the final count on standard output (the reasons of "
                    "failures still go to standard error)");
  command->callback([options, &exit_status] {
    // Files are needed, on the command line or in the list.
    if (options->inputs.empty() && options->files_from.empty()) throw CLI::RequiredError("files");
    exit_status = run_convert(*options);
  });
}

}  // namespace pnkit
