/*
 * Writes one log per session, with a core log beside it when a marker file is present, and answers
 * where the session log is or why there is none. OpenSessionLog takes hold of the folders, prunes
 * old logs and creates the new files; LogLine and LogCoreLine then append until CloseSessionLog
 * writes the end line and lets the folders go. The state they share is guarded by logMutex.
 * Helpers gather failures in a list, which the public functions print after unlocking.
 */
#include "core_host/session_log.h"

#include <system_error>
#include <vector>

#include "core_host/data_folder.h"
#include "core_host/log_retention.h"
#include "core_host/timestamp.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

constexpr std::string_view kSessionPrefix = "singbox-";
constexpr std::string_view kCorePrefix = "core-";
constexpr std::string_view kDiagnosticsMarker = "core-diagnostics.on";
// Kept open without delete sharing while the session has no logs folder: an empty folder could be
// made a mount point in place, and the core opens it by its path.
constexpr std::string_view kPinName = "session.pin";
// Far more starts than fit in one second; past it the log is given up for this session.
constexpr int kMaxNamesPerSecond = 100;

std::string LogName(std::string_view prefix, const std::string& stamp, int sequence) {
  std::string name(prefix);
  name += stamp;
  // The first log of a second has no number and the next ones count from 2: with stamp T,
  // singbox-T.log, then singbox-T-2.log.
  if (sequence > 1) name += "-" + std::to_string(sequence);
  return name + ".log";
}

bool Exists(platform::HeldFolder& folder, std::string_view name) {
  auto kind = folder.Query(name);
  // A failed query counts as absent; for a log name, CreateLogFile still has the last word.
  return kind && *kind != platform::PathKind::Missing;
}

std::string Stamped(CoreHost& host, std::string_view tag, std::string_view message) {
  std::string line = "[" + FormatTimestamp(host.platform.clock, false) + "] ";
  line += tag;
  line += ' ';
  line += message;
  // empty() comes first because back() on an empty view is undefined; a message that brings its
  // own newline gets no second one.
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

std::string CutLine(CoreHost& host, std::size_t limit) {
  return Stamped(host, "[diagnostic]",
                 "log cut: it reached its size limit of " + std::to_string(limit) +
                     " bytes; later lines are dropped");
}

// The console's lines of failed log writes and of a refused folder. The log lock is the innermost
// one, so they are written only once it is let go.
using LogFailures = std::vector<std::string>;

void ReportLogFailures(const LogFailures& failures) {
  for (const std::string& failure : failures) platform::ConsoleLine("[diagnostic]", failure);
}

std::string StopText(const std::error_code& failure) {
  return "stopped: a write failed (" + platform::ErrorText(failure) + "); later lines are dropped";
}

// Under the log lock, after a write of `log` failed: the log is told why once more (a full disk
// may refuse that too) and closed.
void StopLog(CoreHost& host, CappedLog& log, std::string_view kind,
             const std::filesystem::path& path, const std::error_code& failure,
             LogFailures& failures) {
  log.Stop(Stamped(host, "[diagnostic]", "log " + StopText(failure)));
  failures.push_back(std::string(kind) + " " + PathText(path) + " " + StopText(failure));
}

void WriteSession(CoreHost& host, std::string_view text, LogFailures& failures) {
  CoreHostState& s = host.state;
  // No cut() check here, unlike WriteTagged: the start and end lines are offered even to a log
  // that was already cut.
  if (const std::error_code failure = s.sessionLog.WriteLast(text)) {
    StopLog(host, s.sessionLog, "session log", s.sessionLogPath, failure, failures);
  }
}

void WriteTagged(CoreHost& host, std::string_view tag, std::string_view message,
                 LogFailures& failures) {
  CoreHostState& s = host.state;
  if (s.sessionLog.cut()) return;  // a flood costs no stamp per line
  if (const std::error_code failure = s.sessionLog.Write(
          Stamped(host, tag, message), CutLine(host, host.options.maxSessionLogBytes))) {
    StopLog(host, s.sessionLog, "session log", s.sessionLogPath, failure, failures);
  }
}

void OpenLogs(CoreHost& host, std::shared_ptr<platform::HeldFolder> dataFolder,
              LogFailures& failures) {
  CoreHostState& s = host.state;
  s.sessionLog.reset();
  s.coreLog.reset();
  s.coreLogPath.clear();
  s.sessionLogMissing.clear();
  s.dataFolder = std::move(dataFolder);
  s.logsFolder.reset();
  s.dataFolderPin.reset();
  s.dataFolderPinFailure.clear();
  // Dereferenced without a check, so the caller must pass a folder.
  platform::HeldFolder& data = *s.dataFolder;

  // Anything else in the folder's place (a link, a file, someone else's folder) could take the
  // host's files elsewhere, so this start goes without logs.
  const std::filesystem::path logFolder = data.Path() / "logs";
  platform::HeldFolderResult held = data.HoldPrivateFolder("logs");
  if (!held.folder) {
    // The previous session's log is not this one's.
    s.sessionLogPath.clear();
    s.sessionLogMissing =
        PathText(logFolder) + " cannot be made a private folder (" + FolderRefusalText(held) + ")";
    failures.push_back("no log for this start: " + s.sessionLogMissing);
    // The pin stands in for the logs folder; its failure does not end the start here but is kept
    // for DataFolderUnpinned.
    s.dataFolderPin = data.CreateFileRemovedOnClose(kPinName);
    if (!s.dataFolderPin) {
      s.dataFolderPinFailure = PathText(data.Path() / std::string(kPinName)) +
                               " could not be made: " + platform::ErrorText(data.LastError());
    }
    return;
  }
  s.logsFolder = held.folder;
  platform::HeldFolder& logs = *held.folder;
  // Pruned before the new file exists, so that one comes on top of the kept number. Names that
  // could not be deleted wait in the list, as no session log is open yet to take them.
  std::vector<std::string> kept = PruneLogFiles(logs, kLogsKeptPerKind, kSessionPrefix);

  const bool diagnostics = Exists(data, kDiagnosticsMarker);
  const std::string stamp = FormatTimestamp(host.platform.clock, true);
  int sequence = 1;
  for (; sequence <= kMaxNamesPerSecond; ++sequence) {
    const std::string name = LogName(kSessionPrefix, stamp, sequence);
    s.sessionLogPath = logFolder / name;
    // With diagnostics both names must be free, so the two logs of a session share stamp and
    // number: if only core-T.log exists, both take T-2.
    if (Exists(logs, name) ||
        (diagnostics && Exists(logs, LogName(kCorePrefix, stamp, sequence)))) {
      continue;
    }
    platform::LogOpenResult opened = logs.CreateLogFile(name);
    // The name was free a moment ago, but another process may have created it since, so the next
    // number is tried. Other failures leave the loop without a file.
    if (opened.status == platform::LogOpenStatus::AlreadyExists) continue;
    if (opened.file) {
      s.sessionLog = CappedLog(std::move(opened.file), host.options.maxSessionLogBytes);
    }
    break;
  }

  if (!s.sessionLog) {
    s.sessionLogMissing = PathText(s.sessionLogPath) + " cannot be created";
    s.sessionLogPath.clear();
  }
  if (s.sessionLog) {
    WriteSession(
        host, "=== Veltrix session start " + FormatTimestamp(host.platform.clock, false) + " ===\n",
        failures);
    // Cleared only when a session log is open; a start without one keeps the note for a later
    // start.
    if (!host.pendingDnsNote.empty()) {
      WriteTagged(host, "[dns_policy]", host.pendingDnsNote, failures);
      host.pendingDnsNote.clear();
    }
  }

  if (diagnostics) {
    std::vector<std::string> coreKept = PruneLogFiles(logs, kLogsKeptPerKind, kCorePrefix);
    kept.insert(kept.end(), coreKept.begin(), coreKept.end());
    // A loop that ran out leaves sequence at 101, one past the last name tried, so it is brought
    // back to 100.
    const std::string coreName =
        LogName(kCorePrefix, stamp, std::min(sequence, kMaxNamesPerSecond));
    s.coreLogPath = logFolder / coreName;
    if (auto file = logs.CreateLogFile(coreName).file) {
      s.coreLog = CappedLog(std::move(file), host.options.maxCoreLogBytes);
    }
    if (s.sessionLog) {
      WriteTagged(host, "[diagnostic]",
                  s.coreLog ? "core log enabled" : "core log could not be opened", failures);
    }
  }

  for (const std::string& name : kept) {
    const std::string line = "old log " + PathText(logFolder / name) + " could not be removed";
    if (s.sessionLog) WriteTagged(host, "[diagnostic]", line, failures);
    failures.push_back(line);
  }
}

}  // namespace

void OpenSessionLog(CoreHost& host, std::shared_ptr<platform::HeldFolder> dataFolder) {
  LogFailures failures;
  {
    std::lock_guard lock(host.state.logMutex);
    OpenLogs(host, std::move(dataFolder), failures);
  }
  ReportLogFailures(failures);
}

void LogLine(CoreHost& host, std::string_view tag, std::string_view message) {
  LogFailures failures;
  {
    std::lock_guard lock(host.state.logMutex);
    if (host.state.sessionLog) WriteTagged(host, tag, message, failures);
  }
  ReportLogFailures(failures);
}

void LogFailure(CoreHost& host, std::string_view tag, std::string_view message) {
  LogLine(host, tag, message);
  // Written even when no session log is open, where LogLine alone would leave no trace.
  platform::ConsoleLine(tag, message);
}

void LogCoreLine(CoreHost& host, std::string_view line) {
  CoreHostState& s = host.state;
  LogFailures failures;
  {
    std::lock_guard lock(s.logMutex);
    if (!s.coreLog || s.coreLog.cut()) return;
    std::string text = "[" + FormatTimestamp(host.platform.clock, false) + "] ";
    text += line;
    text += '\n';
    if (const std::error_code failure =
            s.coreLog.Write(text, CutLine(host, host.options.maxCoreLogBytes))) {
      StopLog(host, s.coreLog, "core log", s.coreLogPath, failure, failures);
      // The core log's own closing note may fail on a full disk, so the session log is told as
      // well.
      if (s.sessionLog) {
        WriteTagged(host, "[diagnostic]", "core log " + StopText(failure), failures);
      }
    }
  }
  ReportLogFailures(failures);
}

void CloseSessionLog(CoreHost& host) {
  LogFailures failures;
  {
    std::lock_guard lock(host.state.logMutex);
    if (host.state.sessionLog) {
      WriteSession(host,
                   "=== session end " + FormatTimestamp(host.platform.clock, false) + " ===\n",
                   failures);
      host.state.sessionLog.reset();
    }
    // Files go first, then the logs folder and the pin, and the data folder that contains them
    // last.
    host.state.coreLog.reset();
    host.state.logsFolder.reset();
    host.state.dataFolderPin.reset();
    host.state.dataFolder.reset();
  }
  ReportLogFailures(failures);
}

// Only the latest note is kept; OpenLogs writes it right after the start line.
void SetPendingDnsNote(CoreHost& host, std::string note) {
  std::lock_guard lock(host.state.logMutex);
  host.pendingDnsNote = std::move(note);
}

std::optional<std::string> DataFolderUnpinned(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  if (host.state.logsFolder || host.state.dataFolderPin) return std::nullopt;
  // The text may be empty: after CloseSessionLog neither handle is held, even if no pin ever
  // failed.
  return host.state.dataFolderPinFailure;
}

// The caller gets its own share of the folder, so it stays held even if CloseSessionLog runs
// meanwhile.
std::shared_ptr<platform::HeldFolder> SessionDataFolder(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  return host.state.dataFolder;
}

// The path outlives CloseSessionLog, so the log of a finished session can still be found; it is
// empty after a start without a log.
std::filesystem::path LatestSessionLogPath(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  return host.state.sessionLogPath;
}

std::string MissingSessionLog(CoreHost& host) {
  std::lock_guard lock(host.state.logMutex);
  return host.state.sessionLogMissing;
}

// Path and reason change together under the lock, so a session without a log does not point to the
// previous one's file.
void NoSessionLog(CoreHost& host, std::string why) {
  std::lock_guard lock(host.state.logMutex);
  host.state.sessionLogPath.clear();
  host.state.sessionLogMissing = std::move(why);
}

}  // namespace vx::host
