// pnxfer's conversion reports its errors on standard error (report_error,
// driver/messages.h); pnkit takes them instead, to put the file they
// concern in front of each one and to hand them to --json.
#ifndef PNKIT_MODEL_CAPTURED_ERRORS_H_
#define PNKIT_MODEL_CAPTURED_ERRORS_H_

#include <cstdarg>
#include <string>
#include <vector>

namespace pnkit {

// A message of pnxfer's (its printf format and arguments) as one text.
std::string message_text(const char* format, std::va_list arguments);

// While one lives, the conversion's messages on its thread are kept rather
// than printed, each without its "Error: " and its line end.  Captures
// nest; threads each have their own.
class CapturedErrors {
 public:
  CapturedErrors();
  ~CapturedErrors();
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }
  // All of them in one text, separated by "; ".
  std::string message() const;

 private:
  std::vector<std::string> messages_;
  std::vector<std::string>* outer_;  // the capture this one lives inside of
};

}  // namespace pnkit

#endif  // PNKIT_MODEL_CAPTURED_ERRORS_H_
