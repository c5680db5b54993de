/*
 * Hand-made pieces of core output go through a CoreLineReader, and the tests look at what the host
 * makes of them: events and diagnostics in the session log, the record files in the data folder,
 * the raw core log and the DNS rule state. ReaderWorld sets up a running session by hand, without
 * starting a process, and its Read plays one reader's whole life. Results are looked at only after
 * Read has returned, since it waits for the DNS workers that a start line launches.
 */
#include "core_host/core_output_reader.h"

#include <gtest/gtest.h>

#include <regex>

#include "contract/core_channel.h"
#include "core_host/dns_policy.h"
#include "core_host/protected_files.h"
#include "core_host/session_log.h"
#include "core_host/timestamp.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using test::HostWorld;
using test::LogLines;
using test::MessagesOf;

constexpr std::uint32_t kPid = 4077;

// A session whose core runs: a reader of the current generation with a session log open.
struct ReaderWorld : HostWorld {
  // The marker file is written before the session log is opened, so that it is already there when
  // the host looks for it. Without it, tests of the raw core log would have no file to read.
  explicit ReaderWorld(bool rawCoreLog = false) {
    if (rawCoreLog) test::WriteAll(DataFolder() / "core-diagnostics.on", "");
    // The generation matches the default of Read, so a plain Read acts as the reader of the
    // current session, while 2 acts as one left over from an earlier session.
    host.generation = 3;
    host.state.running = true;
    OpenSessionLog(host, HeldDataFolder());
  }
  void Read(const std::vector<std::string>& chunks, std::int64_t generation = 3) {
    // Each call makes a new reader, so two calls on one world act like two sessions' outputs.
    // Finish marks the end of the output: only then can a last line without a line feed, or a
    // start that never came, be judged.
    CoreLineReader reader(host, {generation, kPid});
    for (const auto& chunk : chunks) reader.Feed(chunk);
    reader.Finish();
    host.dnsWorkers.WaitForAll();
  }
  std::vector<std::string> Messages(const std::string& tag) {
    return MessagesOf(LogLines(LatestSessionLogPath(host)), tag);
  }
  std::optional<std::string> Record(std::string_view file) {
    // A record that was not written gives nullopt, not an empty text, so a test can tell "no
    // record" from a record without output.
    if (!std::filesystem::exists(DataFolder() / file)) return std::nullopt;
    return ReadProtectedFile(platform, *HeldDataFolder(), file);
  }
  // The DNS worker's pauses move the fake clock while a record may be written.
  std::optional<std::string> RecordWithoutStamp(std::string_view file) {
    static const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    auto record = Record(file);
    if (!record) return record;
    // Only the first stamp is replaced, the one in the record's heading. A stamp in the recorded
    // output would stay and still be compared.
    return std::regex_replace(*record, kStamp, "STAMP", std::regex_constants::format_first_only);
  }
  std::vector<std::string> CoreLogLines() {
    auto lines = LogLines(host.state.coreLogPath);
    // This relies on every raw log line opening with a stamp that ends in "] ".
    for (auto& line : lines) line = line.substr(line.find("] ") + 2);  // without the stamp
    return lines;
  }
};

TEST(CoreOutputReader, AStartLineSplitAcrossReadsConfirmsTheStartAndStartsTheDnsWorker) {
  ReaderWorld world(true);
  world.Read({"booting\r\nINFO[0000] sing-box sta", "rted (0.1s)\nconnection 1\n"});

  EXPECT_EQ(world.Messages("[EVENT:running]"), std::vector<std::string>{"sing-box up"});
  EXPECT_EQ(CurrentDnsRuleState(world.host), contract::core::kDnsRuleNoTunnelDns)
      << "the worker of this session ran";
  EXPECT_EQ(world.CoreLogLines(),
            (std::vector<std::string>{"INFO[0000] sing-box started (0.1s)", "connection 1"}))
      << "only lines from the start line on; the carriage return stayed in the line before";
  // A confirmed start leaves neither record: the start was complete, and no fatal line came.
  EXPECT_FALSE(world.Record(kIncompleteStartRecordFile));
  EXPECT_FALSE(world.Record(kFailureRecordFile));
}

TEST(CoreOutputReader, AStartLineOfAnotherSessionRaisesNothingButStillCountsAsStarted) {
  for (bool running : {true, false}) {
    ReaderWorld world;
    world.host.state.running = running;
    world.Read({"sing-box started\n"}, running ? 2 : 3);  // older reader, or a stopped session
    EXPECT_TRUE(world.Messages("[EVENT:running]").empty()) << running;
    EXPECT_EQ(CurrentDnsRuleState(world.host), contract::core::kDnsRuleNone) << "no DNS worker";
    // The reader's own "started" is apart from the event: nothing is raised here, yet the start
    // line still prevents a record of an incomplete start.
    EXPECT_FALSE(world.Record(kIncompleteStartRecordFile)) << running;
  }
}

TEST(CoreOutputReader, FatalLinesRaiseTheirTextAndTheFirstLeavesTheFailureRecord) {
  ReaderWorld world(true);
  world.Read({"loading\n", "open config: fatal: bad inbound\n",
              "FATAL start service: configure tun interface: Access is denied\n", "after\n"});

  EXPECT_EQ(
      world.Messages("[EVENT:error]"),
      (std::vector<std::string>{"VPN core reported a fatal error", std::string(kAdapterHeldText)}));
  // The record holds the output up to and including the first fatal line. The second fatal line
  // raises its own event but is not added, and the single "saved" message below shows that nothing
  // was written twice.
  EXPECT_EQ(world.Record(kFailureRecordFile),
            "Veltrix core failure " + FormatTimestamp(world.clock, false) +
                "\npid=4077\nloading\nopen config: fatal: bad inbound\n");
  EXPECT_EQ(world.Messages("[diagnostic]"),
            (std::vector<std::string>{"core log enabled", "protected core failure saved"}));
  EXPECT_FALSE(world.Record(kIncompleteStartRecordFile)) << "a fatal line is no silent start";
  EXPECT_TRUE(world.CoreLogLines().empty()) << "after a fatal line without a start: dropped";
}

TEST(CoreOutputReader, TheAdapterTextForEitherHeldAdapterLine) {
  for (const char* line : {"ERROR FATAL Cannot create a file when that file already exists.",
                           "fatal: configure tun interface: busy"}) {
    ReaderWorld world;
    world.Read({line});  // the last line, without its line feed
    EXPECT_EQ(world.Messages("[EVENT:error]"),
              std::vector<std::string>{std::string(kAdapterHeldText)})
        << line;
  }
  // The adapter phrase alone is not enough: the line must also carry the word "fatal", in either
  // case.
  ReaderWorld world;
  world.Read({"configure tun interface without the word\n"});
  EXPECT_TRUE(world.Messages("[EVENT:error]").empty());
}

TEST(CoreOutputReader, AFatalLineAfterTheStartKeepsTheReaderStarted) {
  ReaderWorld world(true);
  world.Read({"sing-box started\n", "FATAL lost route\n", "still here\n"});
  EXPECT_EQ(world.Messages("[EVENT:error]"),
            std::vector<std::string>{"VPN core reported a fatal error"});
  // The record starts at the fatal line and not at "sing-box started", so output from before a
  // confirmed start is no longer kept for it. The stamp is masked because this start launched the
  // DNS worker.
  EXPECT_EQ(world.RecordWithoutStamp(kFailureRecordFile),
            "Veltrix core failure STAMP\npid=4077\nFATAL lost route\n");
  EXPECT_EQ(world.CoreLogLines(), (std::vector<std::string>{"sing-box started", "still here"}));
}

TEST(CoreOutputReader, LongLinesAreCutAtTheLimitAlsoWithoutALineFeed) {
  // 70000 bytes exceed the limit of 65536, so the last 4464 are dropped and the suffix is added.
  // The second copy arrives as 30000 and 40000 bytes with no line feed and must give the same
  // line.
  const std::string longLine(70000, 'a');
  const std::string cut = std::string(65536, 'a') + " [line truncated]";
  ReaderWorld world(true);
  world.Read(
      {"sing-box started\n", longLine + "\n", longLine.substr(0, 30000), longLine.substr(30000)});
  EXPECT_EQ(world.CoreLogLines(), (std::vector<std::string>{"sing-box started", cut, cut}));
}

TEST(CoreOutputReader, IncompleteStartRecordsKeepOnlyTheLastOutput) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::string output;
  };
  // Of these 40001 bytes the last 32768 are kept: "tail line" with its line feed (10), the line
  // feed before it (1) and 32757 times 'b'. The cut line keeps 32750 times 'a' and the 18 bytes of
  // the suffix with its line feed, which the record adds although the input had none.
  const std::string preStart = std::string(39990, 'b') + "\n" + "tail line\n";
  const std::string cut = std::string(65536, 'a') + " [line truncated]\n";
  for (const Case& c : {
           Case{"no output", {}, ""},
           Case{"40000 bytes", {preStart}, preStart.substr(preStart.size() - 32768)},
           Case{"a cut line", {std::string(70000, 'a')}, cut.substr(cut.size() - 32768)},
       }) {
    ReaderWorld world;
    world.Read(c.chunks);
    EXPECT_EQ(world.Record(kIncompleteStartRecordFile), "Veltrix incomplete startup " +
                                                            FormatTimestamp(world.clock, false) +
                                                            "\npid=4077\n" + c.output)
        << c.name;
    EXPECT_EQ(world.Messages("[diagnostic]"),
              std::vector<std::string>{"protected incomplete startup saved"});
  }
}

TEST(CoreOutputReader, ARecordThatCannotBeWrittenIsLoggedAndNothingElse) {
  ReaderWorld world;
  // Both kinds of record fail under this one rule. The first Read needs the failure record, the
  // second, with a fresh reader, the one for an incomplete start.
  world.files.Fail(platform::FileOperation::CreateNewFile, "core_");
  world.Read({"FATAL x\n"});
  world.Read({"quiet\n"});
  EXPECT_EQ(world.Messages("[diagnostic]"),
            (std::vector<std::string>{"could not save protected core failure",
                                      "could not save incomplete startup"}));
  EXPECT_EQ(world.Messages("[EVENT:error]").size(), 1u);
}

}  // namespace
}  // namespace vx::host
