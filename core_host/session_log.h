#pragma once
// One log per core start in the data folder's "logs" folder, and the raw core log beside it while
// the marker file "core-diagnostics.on" is present at the start. Each file is cut at its size
// limit (HostOptions) with a closing line. A write that fails (a full disk) stops that log: the
// log is told why where it still takes a line, and a "[diagnostic]" console line names the file
// and the failure. Every function here takes the log lock alone (see CoreHostState; the console
// line follows once it is let go) and never fails towards its caller.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

inline constexpr std::size_t kLogsKeptPerKind = 10;

// Opens the session log of a new core session and keeps the data folder held until the session's
// end (CloseSessionLog), and kept from being emptied: its logs folder is held too or, when that
// cannot be, an empty file "session.pin" of its own is kept open in it, removed as it closes. Logs
// come only into the held data folder's own "logs" folder: when that cannot be made private
// (HeldFolder::HoldPrivateFolder) or the file cannot be made, this session has no log,
// MissingSessionLog says why and, for the folder, a "[diagnostic]" console line too. An old log
// that pruning could not remove is named on the console and in the new log. Two sessions opened
// within one second never share a file: the later one is named "singbox-" + stamp + "-2.log" (and
// so on), so no log is truncated and pruning still counts it.
void OpenSessionLog(CoreHost& host, std::shared_ptr<platform::HeldFolder> dataFolder);
// Any thread; dropped while no session log is open.
void LogLine(CoreHost& host, std::string_view tag, std::string_view message);
// Any thread: a failure the host handles without passing it on. The line goes to the session log
// while one is open, and always to the console (platform/console), so none is lost.
void LogFailure(CoreHost& host, std::string_view tag, std::string_view message);
void LogCoreLine(CoreHost& host, std::string_view line);
void CloseSessionLog(CoreHost& host);

// Kept until the next session log opens, which writes it as a "[dns_policy]" line.
void SetPendingDnsNote(CoreHost& host, std::string note);
// Why the current session cannot keep its data folder from being emptied (see OpenSessionLog);
// none when it can.
std::optional<std::string> DataFolderUnpinned(CoreHost& host);
// Any thread: the data folder of the current session, empty once it ended.
std::shared_ptr<platform::HeldFolder> SessionDataFolder(CoreHost& host);
// The latest session log's path, also after its session ended; empty before the first one and
// after a start that could make no log.
std::filesystem::path LatestSessionLogPath(CoreHost& host);
// Why the latest start has no session log; empty when it has one or before the first start.
std::string MissingSessionLog(CoreHost& host);
// A start that ended before its log could be opened: the previous session's log is not this one's.
void NoSessionLog(CoreHost& host, std::string why);

}  // namespace vx::host
