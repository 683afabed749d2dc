#include "driver/messages.h"

#include <cstdio>

namespace {

void to_standard_error(void*, const char* format, std::va_list arguments) {
  std::vfprintf(stderr, format, arguments);
}

ErrorSink error_sink = to_standard_error;
void* error_context = nullptr;

}  // namespace

void set_error_sink(ErrorSink sink, void* context) {
  error_sink = sink != nullptr ? sink : to_standard_error;
  error_context = sink != nullptr ? context : nullptr;
}

void report_error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  error_sink(error_context, format, arguments);
  va_end(arguments);
}
