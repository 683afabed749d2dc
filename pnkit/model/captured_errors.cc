#include "pnkit/model/captured_errors.h"

#include <cstdarg>
#include <cstdio>

#include "driver/messages.h"

namespace pnkit {

std::string message_text(const char* format, std::va_list arguments) {
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

namespace {

// The messages of the capture that lives innermost on this thread, or null.
thread_local std::vector<std::string>* kept_messages = nullptr;

// The one sink, installed once for the whole process: each thread's
// messages go to its own capture, or to standard error where it has none,
// so that threads reading files at the same time keep theirs apart.
void keep_message(void*, const char* format, std::va_list arguments) {
  if (kept_messages == nullptr) {
    std::vfprintf(stderr, format, arguments);
    return;
  }
  std::string text = message_text(format, arguments);
  static const std::string PREFIX = "Error: ";
  if (text.compare(0, PREFIX.size(), PREFIX) == 0) text.erase(0, PREFIX.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  kept_messages->push_back(text);
}

}  // namespace

CapturedErrors::CapturedErrors() : outer_(kept_messages) {
  static const bool installed = (set_error_sink(keep_message, nullptr), true);
  (void)installed;
  kept_messages = &messages_;
}

CapturedErrors::~CapturedErrors() { kept_messages = outer_; }

std::string CapturedErrors::message() const {
  std::string text;
  for (const std::string& message : messages_) {
    if (!text.empty()) text += "; ";
    text += message;
  }
  return text;
}

}  // namespace pnkit
