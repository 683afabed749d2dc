/*
 * Routes printf-style messages through two replaceable function pointers, one for errors and one
 * for summaries. Neither pointer is ever null, so the report functions call them unchecked. A new
 * sink applies to every later message in the process.
 */
#include "driver/messages.h"

#include <cstdio>

namespace {

void to_standard_error(void*, const char* format, std::va_list arguments) {
  std::vfprintf(stderr, format, arguments);
}

ErrorSink error_sink = to_standard_error;
void* error_context = nullptr;

void to_stream(void*, std::FILE* stream, const char* format, std::va_list arguments) {
  std::vfprintf(stream, format, arguments);
}

SummarySink summary_sink = to_stream;
void* summary_context = nullptr;

}  // namespace

void set_error_sink(ErrorSink sink, void* context) {
  error_sink = sink != nullptr ? sink : to_standard_error;
  // Only the pointer is kept, so the context must stay valid until the sink is replaced.
  error_context = sink != nullptr ? context : nullptr;
}

void set_summary_sink(SummarySink sink, void* context) {
  summary_sink = sink != nullptr ? sink : to_stream;
  summary_context = sink != nullptr ? context : nullptr;
}

void report_summary(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  summary_sink(summary_context, stream, format, arguments);
  va_end(arguments);
}

void report_error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // The sink can walk `arguments` once; a second pass needs a va_copy made beforehand.
  error_sink(error_context, format, arguments);
  va_end(arguments);
}
