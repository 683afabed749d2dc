#include "driver/driver.h"

#include <cstdint>
#include <cstdio>

#include "driver/conversion.h"
#include "driver/conversion_store.h"
#include "driver/file_system.h"
#include "driver/messages.h"
#include "phase_noise_file/phase_noise_file.h"

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: pnxfer <input.res> <output.nrv>\n"
    "\n"
    "Converts an HP 3048A Option 301 result (.RES) file to a\n"
    "Norvane .NRV phase-noise file.\n";

}  // namespace

int convert_to_phase_noise_file(const char* input_argument, const char* output_path,
                                ConversionStore& store) {
  char input_path[INPUT_PATH_CHARS];
  std::FILE* input = open_result_file(input_argument, input_path);
  if (input == nullptr) {
    report_error("Error: unable to open input file %s\n", input_argument);
    return 1;
  }

  int32_t total_points = 0;
  if (!convert_result_file(input, input_path, &total_points, store)) return 1;

  // The summary line must not land in the converted text.
  std::FILE* const summary = is_standard_output(output_path) ? stderr : stdout;
  if (!write_phase_noise_file(output_path, input_path, store)) return 1;

  const int32_t segment_count = store.segment_count;
  report_summary(summary, "%s: %d point%s in %d segment%s written to %s\n", input_path,
                 static_cast<int>(total_points), total_points == 1 ? "" : "s",
                 static_cast<int>(segment_count), segment_count == 1 ? "" : "s", output_path);
  // A summary that could not be written (standard output closed, a full
  // disk) fails the run, as a failed write of the output would; standard
  // error hears of it when it can.
  if (std::fflush(summary) != 0 || std::ferror(summary)) {
    if (summary != stderr) report_error("Error: unable to write to standard output\n");
    return 1;
  }
  return 0;
}

int run_pnxfer(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(USAGE_TEXT, stderr);
    return 1;
  }
  return convert_to_phase_noise_file(argv[1], argv[2]);
}
