#include "core_host/session_log.h"

#include "core_host/log_retention.h"
#include "core_host/timestamp.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

constexpr std::string_view kSessionPrefix = "singbox-";
constexpr std::string_view kCorePrefix = "core-";
constexpr std::string_view kDiagnosticsMarker = "core-diagnostics.on";
// Far more starts than fit in one second; past it the log is given up for this session.
constexpr int kMaxNamesPerSecond = 100;

std::string LogName(std::string_view prefix, const std::string& stamp, int sequence) {
  std::string name(prefix);
  name += stamp;
  if (sequence > 1) name += "-" + std::to_string(sequence);
  return name + ".log";
}

bool Exists(platform::FileSystem& files, const std::filesystem::path& path) {
  auto kind = files.Query(path);
  return kind && *kind != platform::PathKind::Missing;
}

std::string Stamped(CoreHost& host, std::string_view tag, std::string_view message) {
  std::string line = "[" + FormatTimestamp(host.platform.clock, false) + "] ";
  line += tag;
  line += ' ';
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

std::string CutLine(CoreHost& host, std::size_t limit) {
  return Stamped(host, "[diagnostic]",
                 "log cut: it reached its size limit of " + std::to_string(limit) +
                     " bytes; later lines are dropped");
}

void WriteTagged(CoreHost& host, std::string_view tag, std::string_view message) {
  if (host.state.sessionLog.cut()) return;  // a flood costs no stamp per line
  host.state.sessionLog.Write(Stamped(host, tag, message),
                              CutLine(host, host.options.maxSessionLogBytes));
}

}  // namespace

void OpenSessionLog(CoreHost& host, const std::filesystem::path& dataFolder) {
  platform::FileSystem& files = host.platform.files;
  CoreHostState& s = host.state;
  std::lock_guard lock(s.logMutex);
  s.sessionLog.reset();

  const std::filesystem::path logFolder = dataFolder / "logs";
  files.EnsurePrivateDirectory(logFolder);
  PruneLogFiles(files, logFolder, kLogsKeptPerKind, kSessionPrefix);

  const bool diagnostics = Exists(files, dataFolder / kDiagnosticsMarker);
  const std::string stamp = FormatTimestamp(host.platform.clock, true);
  int sequence = 1;
  for (; sequence <= kMaxNamesPerSecond; ++sequence) {
    s.sessionLogPath = logFolder / LogName(kSessionPrefix, stamp, sequence);
    if (Exists(files, s.sessionLogPath) ||
        (diagnostics && Exists(files, logFolder / LogName(kCorePrefix, stamp, sequence)))) {
      continue;
    }
    platform::LogOpenResult opened = files.CreateLogFile(s.sessionLogPath);
    if (opened.status == platform::LogOpenStatus::AlreadyExists) continue;
    if (opened.file) {
      s.sessionLog = CappedLog(std::move(opened.file), host.options.maxSessionLogBytes);
    }
    break;
  }

  if (s.sessionLog) {
    s.sessionLog.WriteLast("=== Veltrix session start " +
                           FormatTimestamp(host.platform.clock, false) + " ===\n");
    if (!host.pendingDnsNote.empty()) {
      WriteTagged(host, "[dns_policy]", host.pendingDnsNote);
      host.pendingDnsNote.clear();
    }
  }

  s.coreLog.reset();
  s.coreLogPath.clear();
  if (diagnostics) {
    PruneLogFiles(files, logFolder, kLogsKeptPerKind, kCorePrefix);
    s.coreLogPath = logFolder / LogName(kCorePrefix, stamp, std::min(sequence, kMaxNamesPerSecond));
    if (auto file = files.CreateLogFile(s.coreLogPath).file) {
      s.coreLog = CappedLog(std::move(file), host.options.maxCoreLogBytes);
    }
    if (s.sessionLog) {
      WriteTagged(host, "[diagnostic]",
                  s.coreLog ? "core log enabled" : "core log could not be opened");
    }
  }
}

void LogLine(CoreHost& host, std::string_view tag, std::string_view message) {
  std::lock_guard lock(host.state.logMutex);
  if (host.state.sessionLog) WriteTagged(host, tag, message);
}

void LogFailure(CoreHost& host, std::string_view tag, std::string_view message) {
  LogLine(host, tag, message);
  platform::ConsoleLine(tag, message);
}

void LogCoreLine(CoreHost& host, std::string_view line) {
  std::lock_guard lock(host.state.logMutex);
  if (!host.state.coreLog || host.state.coreLog.cut()) return;
  std::string text = "[" + FormatTimestamp(host.platform.clock, false) + "] ";
  text += line;
  text += '\n';
  host.state.coreLog.Write(text, CutLine(host, host.options.maxCoreLogBytes));
}

void CloseSessionLog(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  if (host.state.sessionLog) {
    host.state.sessionLog.WriteLast("=== session end " +
                                    FormatTimestamp(host.platform.clock, false) + " ===\n");
    host.state.sessionLog.reset();
  }
  host.state.coreLog.reset();
}

void SetPendingDnsNote(CoreHost& host, std::string note) {
  std::lock_guard lock(host.state.logMutex);
  host.pendingDnsNote = std::move(note);
}

std::filesystem::path LatestSessionLogPath(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  return host.state.sessionLogPath;
}

}  // namespace vx::host
