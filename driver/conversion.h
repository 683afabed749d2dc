// One result file turned into the conversion store's segments, filled
// levels and spur table: the steps that every conversion runs, whichever
// program asks for it.
#ifndef PNXFER_DRIVER_CONVERSION_H_
#define PNXFER_DRIVER_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/conversion_store.h"

// `input_path` holds at most INPUT_ARG_CHARS characters of the argument, so
// that the ".res" suffix and the terminator always fit.
constexpr std::size_t INPUT_PATH_CHARS = 1024;
constexpr std::size_t INPUT_ARG_CHARS = 1019;

// Opens the input argument for binary reading: the argument itself, and
// when that fails and it holds no '.' anywhere, the argument with ".res"
// appended, and then with ".RES" appended.  A directory counts as a file that cannot be opened, and so
// does an argument longer than INPUT_ARG_CHARS characters.
// `input_path` receives the name as opened.  Returns the stream, or null
// (printing nothing) when neither name opens.
std::FILE* open_result_file(const char* argument, char (&input_path)[INPUT_PATH_CHARS]);

// Reads the open result file into `store`, which must be zero
// (reset_conversion_store, or a zero store of the caller's own), closes the stream right after reading, then
// builds the segments, fills the spur gaps and extracts the spur table.
// `input_path` names the file in messages.  Returns 1 with *total_points
// set to the number of points of all segments; 0 after printing one
// "Error: ..." message on standard error.
// pnxfer works on the conversion store of the process; a caller that runs
// several conversions at once gives each thread a store of its own.
int32_t convert_result_file(std::FILE* input, const char* input_path,
                            int32_t* total_points,
                            ConversionStore& store = conversion_store);

#endif  // PNXFER_DRIVER_CONVERSION_H_
