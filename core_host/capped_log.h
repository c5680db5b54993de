#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/files/file_system.h"

namespace vx::host {

// A log file that stops growing at a size, so that keeping a number of logs also bounds their
// bytes. The line that would pass the limit is dropped with everything after it, and one closing
// line says so instead; the session's end line still follows it. A write that fails (a full disk)
// stops the log: it takes nothing more but the line of Stop, which closes it.
class CappedLog {
 public:
  CappedLog() = default;
  CappedLog(std::unique_ptr<platform::LogFile> file, std::size_t limit)
      : file_(std::move(file)), limit_(limit) {}

  explicit operator bool() const { return file_ != nullptr; }
  // Nothing but the last line goes in any more.
  bool cut() const { return cut_ || failed_; }
  void reset() { *this = CappedLog(); }

  // `cutLine` is written in its place when `line` does not fit any more. Both answer the failure
  // of a write that stopped the log now, or an empty code.
  std::error_code Write(std::string_view line, std::string_view cutLine);
  // Written whatever the size.
  std::error_code WriteLast(std::string_view line);
  // Only after a failure: one attempt at the line that says why the log stops, whatever it gives;
  // then the file is closed.
  void Stop(std::string_view line);

 private:
  // What the text takes on the disk, where every line feed becomes CR LF.
  static std::size_t DiskSize(std::string_view text);

  std::unique_ptr<platform::LogFile> file_;
  std::size_t limit_ = 0;
  std::size_t written_ = 0;
  bool cut_ = false;
  bool failed_ = false;
};

}  // namespace vx::host
