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

void keep_message(void* context, const char* format, std::va_list arguments) {
  std::string text = message_text(format, arguments);
  static const std::string PREFIX = "Error: ";
  if (text.compare(0, PREFIX.size(), PREFIX) == 0) text.erase(0, PREFIX.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

}  // namespace

CapturedErrors::CapturedErrors() { set_error_sink(keep_message, &messages_); }

CapturedErrors::~CapturedErrors() { set_error_sink(nullptr, nullptr); }

std::string CapturedErrors::message() const {
  std::string text;
  for (const std::string& message : messages_) {
    if (!text.empty()) text += "; ";
    text += message;
  }
  return text;
}

}  // namespace pnkit
