// The command-line driver: one conversion run from arguments to exit status.
#ifndef PNXFER_DRIVER_DRIVER_H_
#define PNXFER_DRIVER_DRIVER_H_

// Runs `pnxfer <input.res> <output.nrv>` over the conversion store, which
// must be zero (as at process start).  Returns the exit status: 0 after a
// complete conversion, 1 after any failure, whose one message has then been
// printed on standard error.
int run_pnxfer(int argc, char** argv);

#endif  // PNXFER_DRIVER_DRIVER_H_
