// Where the conversion's messages go.  Every stage reports its errors
// through report_error, and the driver its summary line through
// report_summary, which by default write them as they stand; a program
// that runs conversions of its own (pnkit) may take them instead, to name
// the file they concern, to keep them or to make their text safe to show.
#ifndef PNXFER_DRIVER_MESSAGES_H_
#define PNXFER_DRIVER_MESSAGES_H_

#include <cstdarg>
#include <cstdio>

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

// Takes the summary line of a conversion, bound for `stream`.
using SummarySink = void (*)(void* context, std::FILE* stream, const char* format,
                             std::va_list arguments);

// Sends the summary lines to `sink`; a null sink restores the default,
// which writes to the stream.
void set_summary_sink(SummarySink sink, void* context);

// The summary line, with printf's conversions, to `stream`.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void report_summary(std::FILE* stream, const char* format, ...);

#endif  // PNXFER_DRIVER_MESSAGES_H_
