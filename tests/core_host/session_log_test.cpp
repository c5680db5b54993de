/*
 * Checks the session log and the optional raw core log: names, line format, retention, size limits
 * and behaviour when a folder, file or write fails. A test prepares a LogWorld, opens a session,
 * writes through LogLine and LogCoreLine, and reads the files back from disk. The world's clock
 * moves only when a test advances it, so names and times can be compared exactly. The marker file,
 * old logs, limits and any failure meant for the opening must be in place before Open, which acts
 * on them at once.
 */
#include "core_host/session_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <thread>

#include "core_host/log_retention.h"
#include "platform/console/console_log.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using test::HostWorld;
using test::LogLines;
using test::ReadAll;
using test::WriteAll;

struct LogWorld : HostWorld {
  // Single-digit parts and 45 milliseconds make the zero padding visible: 20240305-070809 in file
  // names and 07:08:09.045 in lines.
  LogWorld() { clock.SetLocalTime({2024, 3, 5, 7, 8, 9, 45}); }
  std::filesystem::path Logs() const { return DataFolder() / "logs"; }
  void Open() { OpenSessionLog(host, HeldDataFolder()); }
  // Old logs with write times one hour apart, oldest first.
  void AddOldLogs(const std::string& prefix, int count) {
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < count; ++i) {
      // With a count of 12, i = 0 gives 20230100-000000 written 12 hours ago and i = 10 gives
      // 20230100-000001 written 2 hours ago. By name the latter comes second, by time it is the
      // second newest, so pruning by name would remove the wrong file.
      const auto file = Logs() / (prefix + "2023010" + std::to_string(i % 10) + "-00000" +
                                  std::to_string(i / 10) + ".log");
      WriteAll(file, "old");
      std::filesystem::last_write_time(file, now - std::chrono::hours(count - i));
    }
  }
  std::vector<std::string> FilesWithPrefix(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Logs())) {
      const std::string name = entry.path().filename().string();
      // Asks whether the name starts with the prefix, and is case-sensitive.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    // A directory iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(SessionLog, LineFormatOpeningAndClosingLines) {
  LogWorld world;
  EXPECT_TRUE(LatestSessionLogPath(world.host).empty());
  // Writing without a session is allowed and does nothing, so callers need not know whether a log
  // is open.
  LogLine(world.host, "[boot]", "dropped: no session yet");

  world.Open();
  const auto path = world.Logs() / "singbox-20240305-070809.log";
  EXPECT_EQ(LatestSessionLogPath(world.host), path);
  // Sets the lines apart from the opening: .046 against .045.
  world.clock.Advance(std::chrono::milliseconds(1));
  LogLine(world.host, "[boot]", "singbox=C:\\bin\\sing-box.exe");
  LogLine(world.host, "[stop]", "");
  // The text's own line feed is dropped before the line end is added, so no blank line follows.
  LogLine(world.host, "[health]", "ends with a line feed\n");
  // Each line is on the disk as soon as it is written.
  EXPECT_EQ(ReadAll(path),
            "=== Veltrix session start 2024-03-05 07:08:09.045 ===\r\n"
            "[2024-03-05 07:08:09.046] [boot] singbox=C:\\bin\\sing-box.exe\r\n"
            "[2024-03-05 07:08:09.046] [stop] \r\n"
            "[2024-03-05 07:08:09.046] [health] ends with a line feed\r\n");

  // From 09.046 two seconds lead to 11.046, which shows that the end line takes the time of
  // closing.
  world.clock.Advance(std::chrono::milliseconds(2000));
  CloseSessionLog(world.host);
  EXPECT_EQ(LogLines(path).back(), "=== session end 2024-03-05 07:08:11.046 ===");
  LogLine(world.host, "[boot]", "dropped: session over");
  // The opening line, three entries and the end line make five, so neither dropped line got in.
  EXPECT_EQ(LogLines(path).size(), 5u);
  EXPECT_EQ(LatestSessionLogPath(world.host), path) << "kept after the session ended";
}

TEST(SessionLog, TwoLogsInTheSameSecondNeverShareAFile) {
  LogWorld world;
  world.Open();
  LogLine(world.host, "[boot]", "first");
  CloseSessionLog(world.host);
  // The clock has not moved, so this session would get the same name again. A number is added to
  // it, starting at 2.
  world.Open();
  EXPECT_EQ(LatestSessionLogPath(world.host), world.Logs() / "singbox-20240305-070809-2.log");
  CloseSessionLog(world.host);
  world.Open();
  EXPECT_EQ(LatestSessionLogPath(world.host), world.Logs() / "singbox-20240305-070809-3.log");

  const auto first = LogLines(world.Logs() / "singbox-20240305-070809.log");
  ASSERT_EQ(first.size(), 3u) << "the first log was not truncated";
  EXPECT_EQ(test::MessagesOf(first, "[boot]"), std::vector<std::string>{"first"});
}

TEST(SessionLog, RetentionKeepsTheTenNewestOfEachKind) {
  // Of 12 old logs the two oldest must go, while 10 are just within the limit. The new log comes
  // on top of the ten that are kept.
  for (int old : {12, 10}) {
    SCOPED_TRACE(old);
    LogWorld world;
    world.AddOldLogs("singbox-", old);
    // Neither this file nor the upper-case one below counts as a session log, so they are not
    // removed and take no place among the ten.
    WriteAll(world.Logs() / "core-20230101-000000.log", "raw");
    WriteAll(world.Logs() / "SINGBOX-other-case.log", "x");
    std::filesystem::create_directories(world.Logs() / "singbox-folder");
    // Made older than all the logs, so the folder would be the first to go if folders were
    // counted.
    std::filesystem::last_write_time(
        world.Logs() / "singbox-folder",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(100));
    world.Open();

    auto remaining = world.FilesWithPrefix("singbox-");
    // Ten old logs, the folder and the new log.
    EXPECT_EQ(remaining.size(), 12u);
    const bool oldestGone = std::find(remaining.begin(), remaining.end(),
                                      "singbox-20230100-000000.log") == remaining.end();
    EXPECT_EQ(oldestGone, old == 12);
    // The files for i = 0 and i = 1 share one fate: both are gone with 12 old logs and both are
    // kept with 10.
    EXPECT_EQ(oldestGone, std::find(remaining.begin(), remaining.end(),
                                    "singbox-20230101-000000.log") == remaining.end());
    EXPECT_TRUE(std::filesystem::exists(world.Logs() / "core-20230101-000000.log"));
    EXPECT_TRUE(std::filesystem::exists(world.Logs() / "SINGBOX-other-case.log"));
  }
}

TEST(SessionLog, AnOldLogThatCannotBeRemovedIsNamedOnTheConsoleAndInTheLog) {
  LogWorld world;
  world.AddOldLogs("singbox-", 12);
  // The name limits the failure to the oldest log, so the second oldest can still be removed.
  world.files.Fail(platform::FileOperation::RemoveFile, "singbox-20230100-000000.log");
  // The capture has to exist before Open, since pruning reports while the session is being opened.
  platform::ConsoleCapture console;
  world.Open();

  const std::string line = "old log " + (world.Logs() / "singbox-20230100-000000.log").string() +
                           " could not be removed";
  EXPECT_EQ(console.MessagesOf("[diagnostic]"), std::vector<std::string>{line});
  EXPECT_EQ(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[diagnostic]"),
            std::vector<std::string>{line});
  // Twelve old logs less the one removed, plus the new one, make 12 again.
  EXPECT_EQ(world.FilesWithPrefix("singbox-").size(), 12u) << "the other one is gone";
}

TEST(SessionLog, DiagnosticsMarkerOpensTheRawCoreLog) {
  LogWorld world;
  WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  world.AddOldLogs("core-", 12);
  // Set before there is a session, the note is held until a log opens and then comes directly
  // after the opening line.
  SetPendingDnsNote(world.host, "swept a rule left by a previous session");
  world.Open();
  LogCoreLine(world.host, "sing-box started");

  const auto lines = LogLines(LatestSessionLogPath(world.host));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "=== Veltrix session start 2024-03-05 07:08:09.045 ===");
  EXPECT_EQ(lines[1],
            "[2024-03-05 07:08:09.045] [dns_policy] swept a rule left by a previous session");
  EXPECT_EQ(lines[2], "[2024-03-05 07:08:09.045] [diagnostic] core log enabled");
  // A raw line carries the time but no tag.
  EXPECT_EQ(ReadAll(world.Logs() / "core-20240305-070809.log"),
            "[2024-03-05 07:08:09.045] sing-box started\r\n");
  // Ten of the twelve old core logs and the new one: the raw log has its own retention, apart from
  // the session logs.
  EXPECT_EQ(world.FilesWithPrefix("core-").size(), 11u);

  // The marker is read once per session: gone now, the next session has no raw log.
  CloseSessionLog(world.host);
  std::filesystem::remove(world.DataFolder() / "core-diagnostics.on");
  world.Open();
  LogCoreLine(world.host, "dropped");
  EXPECT_EQ(LogLines(LatestSessionLogPath(world.host)).size(), 1u);
  // Still 11: no raw log was made, and without one the core logs are not pruned down to ten
  // either.
  EXPECT_EQ(world.FilesWithPrefix("core-").size(), 11u);
}

// A chatty core cannot make either log grow without end: each is cut at its limit with a line
// that says so, and the session's end line still closes the session log.
TEST(SessionLog, EachLogIsCutAtItsSizeLimit) {
  LogWorld world;
  world.host.options.maxSessionLogBytes = 300;
  world.host.options.maxCoreLogBytes = 200;
  WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  world.Open();
  // A session line here takes 73 bytes with its line end, so a few of them fill 300 bytes and
  // nearly all of the thousand are dropped.
  for (int i = 0; i < 1000; ++i) {
    LogLine(world.host, "[EVENT:error]", "VPN core reported a fatal error");
    LogCoreLine(world.host, "INFO[0001] chatty line " + std::to_string(i));
  }
  CloseSessionLog(world.host);

  const std::string cut =
      "[2024-03-05 07:08:09.045] [diagnostic] log cut: it reached its size limit of ";
  struct Case {
    std::filesystem::path file;
    std::size_t limit;
    std::string last;  // the last line on the disk
  };
  for (const Case& c : {
           Case{LatestSessionLogPath(world.host), 300,
                "=== session end 2024-03-05 07:08:09.045 ==="},
           Case{world.host.state.coreLogPath, 200, cut + "200 bytes; later lines are dropped"},
       }) {
    const std::string bytes = ReadAll(c.file);
    // The limit holds for ordinary lines. The notice of the cut, and in the session log the end
    // line, may go past it, and twice the notice's text leaves room for both.
    EXPECT_LE(bytes.size(), c.limit + 2 * cut.size()) << c.file;
    const auto lines = LogLines(c.file);
    ASSERT_GE(lines.size(), 3u) << c.file;
    EXPECT_EQ(lines.back(), c.last) << c.file;
    // The notice must appear exactly once, however many lines are dropped after it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(cut, 0) == 0; }),
              1)
        << c.file;
  }
}

TEST(SessionLog, RawCoreLogThatCannotBeOpenedIsReported) {
  LogWorld world;
  WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // Only names with "core-" are refused, so the session log opens and can carry the report.
  world.files.Fail(platform::FileOperation::CreateLogFile, "core-");
  world.Open();
  LogCoreLine(world.host, "dropped");
  EXPECT_EQ(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[diagnostic]"),
            std::vector<std::string>{"core log could not be opened"});
  EXPECT_FALSE(std::filesystem::exists(world.Logs() / "core-20240305-070809.log"));
  CloseSessionLog(world.host);

  // Something else under the raw log's name: the session takes the next free pair of names.
  world.files.Heal(platform::FileOperation::CreateLogFile);
  // The first session's log took the plain name, and this folder blocks number 2 on the core side
  // alone. The session log skips 2 as well, so both files of a session keep the same number.
  std::filesystem::create_directories(world.Logs() / "core-20240305-070809-2.log");
  world.Open();
  EXPECT_EQ(LatestSessionLogPath(world.host), world.Logs() / "singbox-20240305-070809-3.log");
  LogCoreLine(world.host, "kept");
  EXPECT_EQ(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[diagnostic]"),
            std::vector<std::string>{"core log enabled"});
  EXPECT_TRUE(std::filesystem::exists(world.Logs() / "core-20240305-070809-3.log"));
}

// A full disk stops a log: it says why where a line still fits, the console names the file and
// the failure, and the session goes on.
TEST(SessionLog, AFailedWriteStopsTheLogAndIsSeen) {
  using platform::FileOperation;
  const std::string stopped =
      "stopped: a write failed (No space left on device); later lines are dropped";
  // The console line names the kind of log and its full path, while the notice inside a log ends
  // in the same words without the path.
  const auto consoleLine = [&](const char* kind, const std::filesystem::path& log) {
    return std::vector<std::string>{std::string(kind) + " " + log.string() + " " + stopped};
  };

  {
    SCOPED_TRACE("a full data folder: not even the first line");
    LogWorld world;
    platform::ConsoleCapture console;
    world.files.Fail(FileOperation::WriteLog);
    world.Open();
    LogLine(world.host, "[boot]", "dropped");
    CloseSessionLog(world.host);
    // The file was created although nothing could be written to it, so there is a path to return
    // and the file is empty.
    const auto log = LatestSessionLogPath(world.host);
    EXPECT_EQ(ReadAll(log), "");
    EXPECT_EQ(console.MessagesOf("[diagnostic]"), consoleLine("session log", log));
    // There is no third attempt: neither the later line nor the closing of the session touches a
    // stopped log.
    EXPECT_EQ(world.files.Calls(FileOperation::WriteLog), 2) << "the first line and why it stops";
  }
  {
    SCOPED_TRACE("one line refused in the session");
    LogWorld world;
    platform::ConsoleCapture console;
    world.Open();
    LogLine(world.host, "[boot]", "kept");
    // The 1 lets a single call fail: "refused" is lost, but the notice right after it gets
    // through. The log stays stopped even though writing would work again.
    world.files.Fail(FileOperation::WriteLog, "singbox-", 1);
    LogLine(world.host, "[boot]", "refused");
    LogLine(world.host, "[boot]", "dropped");
    CloseSessionLog(world.host);
    const auto log = LatestSessionLogPath(world.host);
    const auto lines = LogLines(log);
    // The opening line, "kept" and the notice. Unlike a log cut at its size limit, a stopped one
    // gets no end line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(test::MessagesOf(lines, "[boot]"), std::vector<std::string>{"kept"});
    EXPECT_EQ(lines.back(), "[2024-03-05 07:08:09.045] [diagnostic] log " + stopped);
    EXPECT_EQ(console.MessagesOf("[diagnostic]"), consoleLine("session log", log));
  }
  {
    SCOPED_TRACE("the raw core log fills");
    LogWorld world;
    platform::ConsoleCapture console;
    WriteAll(world.DataFolder() / "core-diagnostics.on", "");
    world.Open();
    LogCoreLine(world.host, "kept");
    // Fails every further write to the raw log, its own notice included, so the session log has to
    // say why the raw log stopped.
    world.files.Fail(FileOperation::WriteLog, "core-");
    LogCoreLine(world.host, "refused");
    LogCoreLine(world.host, "dropped");
    LogLine(world.host, "[boot]", "after");
    CloseSessionLog(world.host);
    const auto coreLog = world.Logs() / "core-20240305-070809.log";
    EXPECT_EQ(LogLines(coreLog), std::vector<std::string>{"[2024-03-05 07:08:09.045] kept"});
    const auto lines = LogLines(LatestSessionLogPath(world.host));
    EXPECT_EQ(test::MessagesOf(lines, "[diagnostic]"),
              (std::vector<std::string>{"core log enabled", "core log " + stopped}));
    // The session log is not affected by the raw log's failure: it takes later lines and is closed
    // as usual.
    EXPECT_EQ(test::MessagesOf(lines, "[boot]"), std::vector<std::string>{"after"});
    EXPECT_EQ(lines.back().rfind("=== session end", 0), 0u);
    EXPECT_EQ(console.MessagesOf("[diagnostic]"), consoleLine("core log", coreLog));
  }
}

// The host may run with more rights than the programs that can change its data folder: a "logs"
// that is no private folder of the user's gets no file of the host's, not even through pruning.
TEST(SessionLog, ALogsFolderThatCannotBeMadePrivateGetsNoLog) {
  struct Case {
    const char* name;
    // Puts the obstacle at the path of the logs folder. The second path is a folder outside the
    // data folder, for a link to lead to.
    std::function<void(const std::filesystem::path& logs, const std::filesystem::path& other)> make;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a link to another folder",
       [](const auto& logs, const auto& other) {
         std::filesystem::create_directory_symlink(other, logs);
       },
       "it is a link"},
      {"a file", [](const auto& logs, const auto&) { WriteAll(logs, "x"); }, "it is not a folder"},
  };
  // Giving a folder to another user takes root's rights, so this case runs only with them.
  if (::geteuid() == 0) {
    cases.push_back({"another user's folder",
                     [](const auto& logs, const auto&) {
                       std::filesystem::create_directories(logs);
                       ASSERT_EQ(::chown(logs.c_str(), 12345, 12345), 0);
                     },
                     "it belongs to another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogWorld world;
    const auto other = world.temp / "other";
    std::filesystem::create_directories(other);
    // Twelve are two more than retention keeps, so pruning that followed the link would show as
    // missing files.
    for (int i = 0; i < 12; ++i) {
      WriteAll(other / ("singbox-2023010" + std::to_string(i % 10) + "-00000" +
                        std::to_string(i / 10) + ".log"),
               "not ours");
    }
    // The obstacle is made directly inside the data folder, which has to exist first.
    std::filesystem::create_directories(world.DataFolder());
    c.make(world.Logs(), other);
    WriteAll(world.DataFolder() / "core-diagnostics.on", "");
    SetPendingDnsNote(world.host, "kept for a log that opens");
    platform::ConsoleCapture console;

    world.Open();
    LogLine(world.host, "[boot]", "dropped");
    LogCoreLine(world.host, "dropped");
    CloseSessionLog(world.host);

    // The refused start is reported once. The lines dropped afterwards and the marker for the raw
    // log add no messages.
    EXPECT_EQ(console.MessagesOf("[diagnostic]"),
              std::vector<std::string>{"no log for this start: " + world.Logs().string() +
                                       " cannot be made a private folder (" + c.reason + ")"});
    EXPECT_TRUE(LatestSessionLogPath(world.host).empty());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(other)) {
      EXPECT_EQ(ReadAll(entry.path()), "not ours") << entry.path();
      ++files;
    }
    EXPECT_EQ(files, 12u) << "nothing made there, nothing pruned";
    // is_directory follows links, so the second test keeps the link case out: its target is the
    // folder with twelve files, checked above.
    if (std::filesystem::is_directory(world.Logs()) && !std::filesystem::is_symlink(world.Logs())) {
      EXPECT_TRUE(std::filesystem::is_empty(world.Logs()));
    }

    // Once the folder is the user's own again, the next start has its log and the waiting note.
    std::filesystem::remove(world.Logs());
    world.Open();
    EXPECT_EQ(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[dns_policy]"),
              std::vector<std::string>{"kept for a log that opens"});
  }
}

TEST(SessionLog, PendingDnsNoteWaitsForALogThatOpens) {
  LogWorld world;
  SetPendingDnsNote(world.host, "swept a rule left by a previous session");
  // Without a name the failure covers log files of every name, so this start has no log and the
  // note must not be used up by it.
  world.files.Fail(platform::FileOperation::CreateLogFile);
  world.Open();
  LogLine(world.host, "[boot]", "dropped");
  world.files.Heal(platform::FileOperation::CreateLogFile);
  world.clock.Advance(std::chrono::seconds(1));
  // No close comes before this: a start that got no log leaves nothing that would hinder the next
  // one.
  world.Open();
  EXPECT_EQ(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[dns_policy]"),
            std::vector<std::string>{"swept a rule left by a previous session"});
  CloseSessionLog(world.host);
  world.clock.Advance(std::chrono::seconds(1));
  world.Open();
  // Once written the note is gone, so a later session does not repeat it.
  EXPECT_TRUE(test::MessagesOf(LogLines(LatestSessionLogPath(world.host)), "[dns_policy]").empty());
}

TEST(SessionLog, WritersOnManyThreadsNeverInterleaveWithinALine) {
  LogWorld world;
  world.Open();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The world is
    // captured by reference and outlives the threads, which are all joined before the test ends.
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        LogLine(world.host, "[t" + std::to_string(t) + "]", std::string(50, 'a' + t));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const auto lines = LogLines(LatestSessionLogPath(world.host));
  // Four threads with 200 lines each, and the opening line.
  ASSERT_EQ(lines.size(), 801u);
  const std::regex shape(R"(^\[[^\]]+\] \[t(\d)\] ([a-d]{50})$)");
  // Starts at 1 to pass over the opening line. The order of lines between threads is left open.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << lines[i];
    // The digit in the tag fixes the letter, so thread 2 may write only 'c'. A line with parts
    // from two threads would fail here or not match the pattern at all.
    EXPECT_EQ(match[2].str(), std::string(50, 'a' + std::stoi(match[1])));
  }
}

}  // namespace
}  // namespace vx::host
