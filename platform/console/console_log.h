#pragma once
// The native side's console: the failures of the host and of the platform services that have no
// session log to go to, one tagged line each on standard error. Tests capture it.

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vx::platform {

// Any thread: writes tag + " " + message as one line (the tag with its brackets, as in the
// session log: "[registry]"), or, while a ConsoleCapture exists, hands it to the captures instead.
void ConsoleLine(std::string_view tag, std::string_view message);

// Any thread: runs `change` while no line is being written, for a change of what standard error
// is (a line written through a handle being closed could land in a file that reuses its value).
// `change` writes no console line.
void BetweenConsoleLines(const std::function<void()>& change);

// Only inside a catch block: what the exception being handled says; "unknown exception" for one
// that is no std::exception. A system error's reason is told as ErrorText tells it.
std::string CurrentExceptionText();

// The system's reason for a code, in UTF-8 for a line. The C++ library's own message for a
// Windows code comes in the ANSI code page, so there the system is asked for it in UTF-16.
std::string ErrorText(const std::error_code& error);

// For tests: collects every console line written during its life (nested captures each see every
// line).
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<std::string> Lines() const;
  // The lines that begin with this tag, without it and the space after it.
  std::vector<std::string> MessagesOf(std::string_view tag) const;

 private:
  friend void ConsoleLine(std::string_view tag, std::string_view message);
  std::vector<std::string> lines_;  // guarded by the console's lock
};

}  // namespace vx::platform
