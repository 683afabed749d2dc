// The command-line driver: one conversion run from arguments to exit status.
#ifndef PNXFER_DRIVER_DRIVER_H_
#define PNXFER_DRIVER_DRIVER_H_

#include "driver/conversion_store.h"

// Runs `pnxfer <input.res> <output.nrv>` over the conversion store, which
// must be zero (as at process start).  Returns the exit status: 0 after a
// complete conversion, 1 after any failure, whose one message has then been
// printed on standard error.
int run_pnxfer(int argc, char** argv);

// The conversion of one input argument into one output path exactly as
// `pnxfer <input> <output>` runs it: the same file, the same summary line
// and the same messages.  The store must be zero: pnxfer's own, or one a
// thread of a caller running several conversions at once has for itself.
// Returns the exit status.
int convert_to_phase_noise_file(const char* input_argument, const char* output_path,
                                ConversionStore& store = conversion_store);

#endif  // PNXFER_DRIVER_DRIVER_H_
