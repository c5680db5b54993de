// The real host code and the real channels against fake-core started as a child process.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "core_host/core_output_reader.h"
#include "core_host/session_log.h"
#include "tests/support/e2e_world.h"
#include "tests/support/eventually.h"

namespace vx::host {
namespace {

using namespace std::chrono_literals;
namespace core = contract::core;
namespace events = contract::events;
using engine::MethodOutcome;
using engine::Value;
using test::CoreWorld;

const std::string kPrepare = "event:starting/preparing protected configuration pipe";
const std::string kRunning = "event:running/sing-box up";
// What the core and the kernel do on their own time, on a loaded machine: well inside the
// per-test limit, far past what a quiet one needs.
constexpr auto kBound = 60s;

// A configuration of exactly `size` bytes that still carries the scenario.
std::string ConfigurationOfSize(std::size_t size, const std::string& steps) {
  // The padding goes where the real core takes any text.
  const std::string head = R"({"$schema":")";
  const std::string tail = R"(","fake_core":{"steps":)" + steps + "}}";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Bounded: the core writes its lines on its own time.
bool FileHasLine(const std::filesystem::path& file, const std::string& text) {
  return test::eventually([&] { return test::ReadAll(file).find(text) != std::string::npos; },
                          kBound);
}

// Bounded: the kernel ends the process on its own time.
bool ProcessGone(const std::string& pid) {
  return test::eventually(
      [&] {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
      },
      kBound);
}

std::size_t OpenHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string PidEntryOf(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    if (entry.rfind("event:starting/pid=", 0) == 0) return entry;
  }
  return "";
}

TEST(CoreHostEndToEnd, StartQueryAndStopAsTheApplicationSeesThem) {
  CoreWorld world;
  test::WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // A long line, and the start line split over two writes, before the configuration's echo.
  const std::string configuration = CoreWorld::Configuration(
      R"([{"fill": 70000}, {"print": ""}, {"write": "INFO[0000] sing-box sta"}, {"sleep_ms": 30},
          {"write": "rted (0.01s)\n"}, {"echo_config": true}])");

  const MethodOutcome started = world.app.Call(core::kStart, configuration);
  ASSERT_TRUE(started.ok()) << started.error.message;
  EXPECT_EQ(started.value, Value(true));
  ASSERT_TRUE(world.app.WaitFor(kRunning));
  const auto& transcript = world.app.Transcript();
  const std::string pid = PidEntryOf(transcript);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(transcript, (std::vector<std::string>{"reply:start", kPrepare, pid, kRunning}));
  EXPECT_GT(std::stoul(pid.substr(pid.find('=') + 1)), 0u);

  EXPECT_EQ(world.app.Call(core::kStatus).value, Value(std::string(events::kRunning)));
  EXPECT_EQ(world.app.Call(core::kIsOurVpnRunning).value, Value(true));
  std::size_t from = world.app.Transcript().size();
  EXPECT_EQ(world.app.Call(core::kQueryVpnState).value, Value(true));
  ASSERT_TRUE(world.app.WaitFor("event:network_lost/state query", from));
  EXPECT_EQ(world.app.TranscriptSince(from),
            (std::vector<std::string>{"reply:queryVpnState", "event:network_lost/state query"}));
  // The reader raises "running" before it launches the DNS worker, so the worker may not be
  // counted yet when the event arrives: wait for its line instead.
  ASSERT_TRUE(test::eventually([&] {
    return !test::MessagesOf(test::LogLines(LatestSessionLogPath(world.core)), "[dns_policy]")
                .empty();
  }));
  world.core.dnsWorkers.WaitForAll();
  EXPECT_EQ(world.app.Call(core::kDnsPolicyState).value,
            Value(std::string(core::kDnsRuleNoTunnelDns)));
  EXPECT_TRUE(FileHasLine(world.core.state.coreLogPath,
                          "fake-core config bytes=" + std::to_string(configuration.size()) +
                              " sha256=" + fake_core::Sha256Hex(configuration)));

  from = world.app.Transcript().size();
  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
  ASSERT_TRUE(world.app.WaitFor("event:idle/", from));
  EXPECT_EQ(world.app.TranscriptSince(from),
            (std::vector<std::string>{"reply:stop", "event:stopping/", "event:idle/"}));
  EXPECT_EQ(world.app.Call(core::kIsOurVpnRunning).value, Value(false));

  const auto log = test::LogLines(LatestSessionLogPath(world.core));
  EXPECT_EQ(test::MessagesOf(log, "[stop_request]"), std::vector<std::string>{"method_channel"});
  EXPECT_EQ(test::MessagesOf(log, "[EVENT:running]"), std::vector<std::string>{"sing-box up"});
  EXPECT_EQ(log.back().rfind("=== session end", 0), 0u);
}

TEST(CoreHostEndToEnd, FourMebibytesArriveByteExactAndOneMoreIsRefused) {
  // The byte count is on trial here, not how fast a loaded machine starts the core.
  HostOptions options;
  options.configurationWriteLimit = kBound;
  CoreWorld world(options);
  test::WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  const std::string configuration = ConfigurationOfSize(
      core::kMaxConfigurationBytes, R"([{"start_line": true}, {"echo_config": true}])");
  ASSERT_TRUE(world.app.Call(core::kStart, configuration).ok());
  EXPECT_TRUE(FileHasLine(world.core.state.coreLogPath, "fake-core config bytes=4194304 sha256=" +
                                                            fake_core::Sha256Hex(configuration)));
  world.app.Call(core::kStop);

  const std::size_t from = world.app.Transcript().size();
  const MethodOutcome refused = world.app.Call(core::kStart, configuration + " ");
  EXPECT_EQ(refused.error.code, core::kStartFailed);
  EXPECT_EQ(refused.error.message, "Could not prepare protected VPN configuration");
  ASSERT_TRUE(world.app.WaitFor("event:error/Could not prepare protected VPN configuration", from));
}

// What the application sees for each way a start can go wrong or a core can end.
TEST(CoreHostEndToEnd, FailurePaths) {
  struct Row {
    std::string name;
    std::function<void(CoreWorld&)> arrange;
    std::string_view method = core::kStart;
    Value argument;
    std::string reply;                // "true", or "<code>: <message>", or "not implemented"
    std::vector<std::string> events;  // "pid" stands for the start's pid event
    std::chrono::milliseconds writeLimit{5000};
  };
  const std::string megabyte = CoreWorld::Configuration("[]") + std::string(1 << 20, ' ');
  const auto configuration = [](const std::string& steps) {
    return Value(CoreWorld::Configuration(steps));
  };
  const std::vector<Row> rows = {
      {"core missing",
       [](CoreWorld& w) { w.shellFolders.module = w.temp / "empty" / "VXVPN"; },
       core::kStart,
       configuration("[]"),
       "start_failed: sing-box.exe not bundled at <temp>/empty/sing-box.exe",
       {kPrepare, "event:error/sing-box.exe not bundled at <temp>/empty/sing-box.exe"}},
      {"adapter library missing",
       [](CoreWorld& w) {
         std::filesystem::create_directories(w.temp / "app" / "bin");
         std::filesystem::create_symlink(test::kStage / "bin" / "sing-box.exe",
                                         w.temp / "app" / "bin" / "sing-box.exe");
         w.shellFolders.module = w.temp / "app" / "VXVPN";
       },
       core::kStart,
       configuration("[]"),
       "start_failed: wintun.dll missing (required for tun inbound)",
       {kPrepare, "event:error/wintun.dll missing (required for tun inbound)"}},
      {"never reads its input",
       [](CoreWorld& w) { w.ScenarioFile(R"({"read_input": false, "steps": []})"); },
       core::kStart,
       Value(megabyte),
       "start_failed: Could not deliver VPN configuration",
       {kPrepare, "pid", "event:stopping/", "event:idle/",
        "event:error/Could not deliver VPN configuration"},
       std::chrono::milliseconds(300)},
      {"closes its input unread",
       [](CoreWorld& w) {
         w.ScenarioFile(R"({"read_input": false, "steps": [{"close_input": true}]})");
       },
       core::kStart,
       Value(megabyte),
       "start_failed: Could not deliver VPN configuration",
       {kPrepare, "pid", "event:stopping/", "event:idle/",
        "event:error/Could not deliver VPN configuration"}},
      {"exits with 0",
       [](CoreWorld&) {},
       core::kStart,
       configuration(R"([{"exit": 0}])"),
       "true",
       {kPrepare, "pid", "event:idle/sing-box exited code=0", "event:network_lost/state query"}},
      {"exits with 3",
       [](CoreWorld&) {},
       core::kStart,
       configuration(R"([{"exit": 3}])"),
       "true",
       {kPrepare, "pid", "event:error/sing-box exited code=3", "event:network_lost/state query"}},
      {"crashes",
       [](CoreWorld&) {},
       core::kStart,
       configuration(R"([{"crash": "SIGSEGV"}])"),
       "true",
       {kPrepare, "pid", "event:error/sing-box exited code=3221225477",
        "event:network_lost/state query"}},
      {"prints a fatal line",
       [](CoreWorld&) {},
       core::kStart,
       configuration(R"([{"print": "FATAL[0000] start service: initialize inbound: denied"}])"),
       "true",
       {kPrepare, "pid", "event:error/VPN core reported a fatal error"}},
      {"prints the adapter line",
       [](CoreWorld&) {},
       core::kStart,
       configuration(
           R"([{"print": "FATAL[0000] start service: configure tun interface: Cannot create a file when that file already exists."}])"),
       "true",
       {kPrepare, "pid", "event:error/" + std::string(kAdapterHeldText)}},
      {"start while running",
       [](CoreWorld& w) {
         w.app.Call(core::kStart, CoreWorld::Configuration(R"([{"start_line": true}])"));
         w.app.WaitFor(kRunning);
       },
       core::kStart,
       configuration("[]"),
       "start_failed: already running",
       {}},
      {"bad payload",
       [](CoreWorld&) {},
       core::kStart,
       Value(5),
       "bad_payload: expected JSON config string",
       {}},
      {"unknown method", [](CoreWorld&) {}, "packagesInstalled", Value(), "not implemented", {}},
  };
  for (const Row& row : rows) {
    HostOptions options;
    options.configurationWriteLimit = row.writeLimit;
    CoreWorld world(options);
    row.arrange(world);
    auto withTemp = [&](std::string text) {
      if (auto at = text.find("<temp>"); at != std::string::npos) {
        text.replace(at, 6, world.temp.path().string());
      }
      return text;
    };
    const std::size_t from = world.app.Transcript().size();

    const MethodOutcome outcome = world.app.Call(row.method, row.argument);
    std::string reply = outcome.ok() ? outcome.value.toDebugString()
                        : outcome.kind == MethodOutcome::Kind::Error
                            ? outcome.error.code + ": " + outcome.error.message
                            : "not implemented";
    EXPECT_EQ(reply, withTemp(row.reply)) << row.name;
    if (!row.events.empty()) {
      ASSERT_TRUE(world.app.WaitFor(withTemp(row.events.back()), from)) << row.name;
    }
    world.app.Call(core::kStatus);  // whatever this row raised arrives before this reply

    std::vector<std::string> seen = world.app.TranscriptSince(from);
    // The exit the host caused may be seen before the stop cleared the running flag (see the
    // same case with stand-in processes).
    for (const char* entry :
         {"event:error/sing-box exited code=1", "event:network_lost/state query"}) {
      auto at = std::find(seen.begin(), seen.end(), entry);
      if (row.name == "never reads its input" && at != seen.end()) seen.erase(at);
    }
    std::vector<std::string> expected = {"reply:" + std::string(row.method)};
    for (const auto& event : row.events) {
      expected.push_back(event == "pid" ? PidEntryOf(seen) : withTemp(event));
    }
    expected.push_back("reply:status");
    EXPECT_EQ(seen, expected) << row.name;
  }
}

TEST(CoreHostEndToEnd, AChildOfTheCoreThatKeepsTheOutputOpenCannotHoldTheStop) {
  // One stays in the core's group; the other starts a session of its own and so leaves it.
  for (const std::string step : {"spawn_holder", "spawn_detached"}) {
    HostOptions options;
    options.outputDrainLimit = 3s;
    CoreWorld world(options);
    ASSERT_TRUE(world.app
                    .Call(core::kStart,
                          CoreWorld::Configuration(R"([{")" + step +
                                                   R"(": 60000}, {"start_line": true}])"))
                    .ok());
    ASSERT_TRUE(world.app.WaitFor(kRunning)) << step;
    const auto pidFile = world.DataFolder() / "fake-core-holder.pid";
    ASSERT_TRUE(FileHasLine(pidFile, "\n")) << step;
    const std::string holder = test::ReadAll(pidFile).substr(0, test::ReadAll(pidFile).find('\n'));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
    EXPECT_LT(std::chrono::steady_clock::now() - before, options.outputDrainLimit)
        << step << ": the stop did not wait for the holder to let the output go";
    EXPECT_TRUE(ProcessGone(holder)) << step << ": the job ended the core's child too";

    // The next session is a session like any other.
    const std::size_t from = world.app.Transcript().size();
    ASSERT_TRUE(
        world.app.Call(core::kStart, CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
    ASSERT_TRUE(world.app.WaitFor(kRunning, from)) << step;
  }
}

// Nothing of a stopped session stays behind until the next start: not the core, not even as a
// process waiting to be reaped, and none of the session's pipes, events and process handles.
TEST(CoreHostEndToEnd, AStopLeavesNoProcessAndNoHandleOfTheSession) {
  CoreWorld world;
  const std::size_t handlesBefore = OpenHandleCount();
  ASSERT_TRUE(
      world.app.Call(core::kStart, CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
  ASSERT_TRUE(world.app.WaitFor(kRunning));
  const std::string pid = PidEntryOf(world.app.Transcript()).substr(19);
  world.core.dnsWorkers.WaitForAll();

  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "the core was reaped";
  EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

// A core that prints fatal lines in a flood, faster than the application takes events.
TEST(CoreHostEndToEnd, AFloodOfFatalLinesIsBoundedAndEveryLineCounted) {
  // Small bounds make a flood of a few ten thousand lines as hard on them as one of millions on
  // the product's, at a cost a loaded machine bears.
  HostOptions options;
  options.maxEventsInFlight = 8;
  options.maxPendingEvents = 64;
  constexpr std::uint64_t kLines = 30000;
  const std::string event = "event:error/VPN core reported a fatal error";
  CoreWorld world(options);
  // Far slower than the host reads lines, also when the machine slows the host down.
  world.app.SetEventCost(2ms);
  ASSERT_TRUE(world.app
                  .Call(core::kStart, CoreWorld::Configuration(
                                          R"([{"print": "FATAL[0000] flood", "times": )" +
                                          std::to_string(kLines) + "}]"))
                  .ok());
  ASSERT_TRUE(world.app.WaitFor(event));

  // The application keeps taking events meanwhile; a backlog would build up ahead of a reply.
  for (int round = 0; round < 3; ++round) {
    world.app.WaitFor("event:never", 0, 1s);
    {
      std::lock_guard lock(world.core.state.coreMutex);
      EXPECT_LE(world.core.state.pendingEvents.size(), world.core.options.maxPendingEvents + 1)
          << "events waiting in the host";
    }
    const std::size_t from = world.app.ArrivedSoFar().size();
    EXPECT_EQ(world.app.Call(core::kStatus).value, Value(std::string(events::kError)));
    const auto& seen = world.app.ArrivedSoFar();
    const auto reply = std::find(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(),
                                 "reply:status");
    // Those on their way when the call left, and those that the application's answers to them
    // released before the host took the call; a repeat count rides along with its event.
    EXPECT_LE(reply - seen.begin() - static_cast<std::ptrdiff_t>(from),
              static_cast<std::ptrdiff_t>(2 * (world.core.options.maxEventsInFlight + 1)))
        << "events that arrived ahead of the reply";
  }

  // Every line is an event the application received, or counted in one it received; it is not
  // made to take one event per line of a flood.
  std::uint64_t received = 0;
  const auto accounted = [&] {
    std::uint64_t total = 0;
    received = 0;
    for (const std::string& entry : world.app.ArrivedSoFar()) {
      if (entry.rfind(event, 0) == 0) ++received;
      if (entry == event) ++total;
      if (entry.rfind(event + " [", 0) == 0) total += std::stoull(entry.substr(event.size() + 2));
    }
    return total;
  };
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (accounted() < kLines && std::chrono::steady_clock::now() < deadline) {
    world.app.WaitFor("event:never", 0, 100ms);
  }
  EXPECT_EQ(accounted(), kLines);
  EXPECT_LT(received, kLines / 2);
}

TEST(CoreHostEndToEnd, ALongInstallPathFindsTheCore) {
  CoreWorld world;
  std::filesystem::path folder = world.temp.path();
  while (folder.string().size() < 320) folder /= std::string(50, 'i');
  std::filesystem::create_directories(folder / "bin");
  for (const char* name : {"sing-box.exe", "wintun.dll"}) {
    std::filesystem::create_symlink(test::kStage / "bin" / name, folder / "bin" / name);
  }
  world.shellFolders.module = folder / "VXVPN";
  ASSERT_TRUE(
      world.app.Call(core::kStart, CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
  EXPECT_TRUE(world.app.WaitFor(kRunning));
}

}  // namespace
}  // namespace vx::host
