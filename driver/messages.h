// Where the conversion's error messages go.  Every stage reports through
// report_error, which by default writes the message to standard error as
// it stands; a program that runs conversions of its own (pnkit) may take
// the messages instead, to name the file they concern or to keep them.
#ifndef PNXFER_DRIVER_MESSAGES_H_
#define PNXFER_DRIVER_MESSAGES_H_

#include <cstdarg>

// Takes one message: `format` and `arguments` as for vfprintf, the whole
// line ("Error: ...\n").
using ErrorSink = void (*)(void* context, const char* format, std::va_list arguments);

// Sends the messages to `sink` with `context`; a null sink restores the
// default, standard error.
void set_error_sink(ErrorSink sink, void* context);

// One message, "Error: ...\n" with printf's conversions.  Allocates
// nothing on the way to standard error.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void report_error(const char* format, ...);

#endif  // PNXFER_DRIVER_MESSAGES_H_
