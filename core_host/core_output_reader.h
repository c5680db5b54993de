#pragma once
// The one reader of a core session's output (standard output and standard error together): it
// cuts the bytes into lines, confirms the core's start, reports fatal lines, starts the DNS
// policy worker once the core is up, feeds the raw core log, and leaves a protected record of the
// first fatal line, or of a session whose core never reported its start.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

inline constexpr std::size_t kCoreReadSize = 4096;
// Bytes beyond it are dropped and the line is marked as cut.
inline constexpr std::size_t kCoreLineLimit = 65536;
inline constexpr std::size_t kRecentOutputLimit = 32768;

inline constexpr std::string_view kCoreStartedText = "sing-box started";
inline constexpr std::string_view kAdapterHeldText =
    "Windows не отдал сетевой адаптер VPN от прошлого запуска";
inline constexpr std::string_view kCoreFatalText = "VPN core reported a fatal error";
inline constexpr std::string_view kCoreUpText = "sing-box up";

inline constexpr std::string_view kFailureRecordFile = "core_failure.dpapi";
inline constexpr std::string_view kIncompleteStartRecordFile = "core_startup.dpapi";

// The session a reader belongs to: the start generation that created its core, and the core's
// process id. A start line counts as the session's start only while that session is the running
// one, so a reader can never report "running", or start DNS work, for another session.
struct CoreReaderSession {
  std::int64_t generation = 0;
  std::uint32_t processId = 0;
};

// The line state of one reader; owned by its thread.
class CoreLineReader {
 public:
  CoreLineReader(CoreHost& host, CoreReaderSession session);

  // Every line feed ends a line; carriage returns are ordinary bytes.
  void Feed(std::string_view bytes);
  void OnLine();
  // The end of the output: the last line is judged even without its line feed.
  void Finish();

 private:
  // Raises "running" when the reader's session is the running one; true when it did.
  bool ReportStart();
  void SaveRecord(std::string_view file, std::string_view title, std::string_view tail,
                  std::string_view savedText, std::string_view failedText);

  CoreHost& host_;
  const CoreReaderSession session_;
  std::string line_;
  std::string recentOutput_;
  bool started_ = false;
  bool fatalSeen_ = false;
  bool truncated_ = false;
};

// Body of the reader thread: reads until the pipe breaks, fails or is cancelled.
void ReadCoreOutput(CoreHost& host, std::shared_ptr<platform::PipeReader> pipe,
                    CoreReaderSession session);

}  // namespace vx::host
