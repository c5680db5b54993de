/*
 * Starts and stops the host's core against fake processes and a file layer that can fail or call
 * back after each operation, then checks events, log lines, handles and the files left behind. A
 * test drives the fake core with WriteOutput and Exit. The host's own threads turn these into
 * events, so a test waits for the expected number before it compares. The folder-swapping tests
 * first count the file operations of an undisturbed start, then repeat the start with a swap after
 * each of them. Most tests end with StopCore, which must leave the host idle and its session log
 * closed.
 */
#include "core_host/core_supervision.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <thread>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "core_host/core_files.h"
#include "core_host/dns_policy.h"
#include "core_host/session_log.h"
#include "platform/console/console_log.h"
#include "tests/support/event_transcript.h"
#include "tests/support/eventually.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using platform::FakeInputMode;
using platform::FakeProcessScript;
using test::LogLines;
using test::MessagesOf;
using test::WriteAll;

// A start raises this first, before it looks for the core's files, so it also precedes the "error"
// of a failed start. A start refused as "already running" does not raise it.
constexpr const char* kPrepare = "starting/preparing protected configuration pipe";
constexpr const char* kReplaced = "VPN data folder was replaced during the start";

std::string LeadsElsewhereLine(const std::filesystem::path& folder) {
  return "data folder " + folder.string() +
         " no longer leads to the folder that was checked: the core is not started";
}

// A host whose executable lies in "app", with the core and the adapter library in "app/bin";
// processes are fakes that the test drives.
struct SupervisionWorld : test::HostWorld {
  // The parent number has no meaning of its own: it comes back as "parent=17" in the [app_owner]
  // line, which shows that the line is built from this process information.
  SupervisionWorld() {
    shellFolders.module = App() / "VXVPN.exe";
    WriteAll(App() / "bin" / "sing-box.exe", "core");
    WriteAll(App() / "bin" / "wintun.dll", "adapter");
    processInfo.parent = 17;
  }
  // The stop runs before any member is destroyed, so the host's threads have ended by the time the
  // transcript they report to goes away. After a test's own stop it does nothing more, as a stop
  // without a core raises no event.
  ~SupervisionWorld() { StopCore(host); }

  std::filesystem::path App() const { return temp / "app"; }
  bool Start(std::string_view configuration = "{}") {
    return StartCore(host, configuration, failure);
  }
  // This is the core launched last. After a second start it is a different object, so a test that
  // still needs the first must keep its pointer.
  std::shared_ptr<platform::FakeProcessControl> Core() const { return processes.last(); }
  // Needs a launched core, so it cannot be used for a start that failed before its process was
  // made.
  std::string Pid() const { return "starting/pid=" + std::to_string(Core()->processId()); }
  std::vector<std::string> LogMessages(const std::string& tag) {
    return MessagesOf(LogLines(LatestSessionLogPath(host)), tag);
  }
  bool SessionLogClosed() {
    // The closing line must be the very last one: a line written after the log's end would make
    // this false.
    return LogLines(LatestSessionLogPath(host)).back().rfind("=== session end", 0) == 0;
  }
  bool Idle() {
    // The host's threads change this state, so it is read under the mutex. Idle means more than
    // "not running": after a core's own exit the flag is already cleared while the handles remain
    // until the next stop or start.
    std::lock_guard lock(host.state.coreMutex);
    return !host.state.running && !host.state.process && !host.state.job &&
           !host.state.outputRead && !host.state.outputWrite &&
           !host.state.readerThread.joinable() && !host.state.exitWatcherThread.joinable();
  }

  // What a host of another logon session gets when it tries for the DNS rule now.
  platform::LockTake OtherSessionTries() {
    // The lock object lives only for this call, so asking does not keep the rule from a later
    // start. A test that wants another session to hold on to the rule uses the member otherSession
    // instead.
    platform::LinuxMachineLock other(DnsRuleLockFile());
    return other.TryTake(platform::LockHold::kSession);
  }

  // Built after the base class, whose host it listens to, and before a test can start anything, so
  // no event is missed.
  test::EventTranscript events{host};
  std::string failure;
  platform::LinuxMachineLock otherSession{DnsRuleLockFile()};
};

TEST(CoreSupervision, StartsTheCoreSuspendedInItsJobAndDeliversTheWholeConfiguration) {
  SupervisionWorld world;
  // Exactly the largest size that is accepted. One byte more is refused, as the table of start
  // failures shows.
  const std::string configuration(contract::core::kMaxConfigurationBytes, 'c');
  ASSERT_TRUE(world.Start(configuration)) << world.failure;

  auto core = world.Core();
  EXPECT_EQ(core->request().program, world.App() / "bin" / "sing-box.exe");
  // The configuration goes through the standard input ("-c stdin"), so it appears neither in the
  // arguments nor in a file. The data folder is given by its path, which is why a start has to
  // make sure that the path still leads to the checked folder.
  EXPECT_EQ(core->request().arguments,
            (std::vector<std::string>{"run", "-c", "stdin", "-D", world.DataFolder().string()}));
  EXPECT_EQ(core->request().workingDirectory, world.DataFolder());
  // The core must be in the job before it runs: a core resumed earlier could start children that
  // the job does not hold, and a stop could not end them.
  EXPECT_TRUE(core->inJob());
  EXPECT_TRUE(core->resumed());
  EXPECT_TRUE(core->input() == configuration) << "every byte, exactly 4 MiB";
  // The end of the input tells the core that the configuration is complete; with the pipe left
  // open it would go on waiting for more.
  EXPECT_TRUE(core->inputClosed());
  EXPECT_TRUE(IsCoreRunning(world.host));
  // A successful StartCore means only that the core was launched and given its configuration.
  // "running" has to wait for the core's own start line, written further down.
  EXPECT_EQ(world.events.Events(), (std::vector<std::string>{kPrepare, world.Pid()}));
  EXPECT_EQ(world.LogMessages("[app_owner]"),
            std::vector<std::string>{"pid=4242 parent=17 in_job=no job_kill_on_close=no_job "
                                     "console_processes=0"});
  EXPECT_EQ(world.LogMessages("[boot]"),
            (std::vector<std::string>{"singbox=" + core->request().program.string(),
                                      "wintun=" + (world.App() / "bin" / "wintun.dll").string()}));
  EXPECT_EQ(world.LogMessages("[tun_sweep]").size(), 1u);

  core->WriteOutput("INFO sing-box started\n");
  // The reader thread handles the output, so the third event may come after WriteOutput has
  // returned.
  ASSERT_TRUE(world.events.WaitForEvents(3));
  EXPECT_EQ(world.events.Events().back(), "running/sing-box up");

  StopCore(world.host);
  // An ordinary stop ends the core with code 0. A core given up because it never read its
  // configuration ends with 1, so the two can be told apart.
  EXPECT_EQ(core->terminatedWith(), 0u);
  EXPECT_EQ(world.events.Events(),
            (std::vector<std::string>{kPrepare, world.Pid(), "running/sing-box up", "stopping/",
                                      "idle/"}));
  EXPECT_TRUE(world.Idle());
  EXPECT_TRUE(world.SessionLogClosed());
  EXPECT_FALSE(IsCoreRunning(world.host));
}

TEST(CoreSupervision, AStartWhoseLogsFolderIsALinkGoesOnWithoutALog) {
  SupervisionWorld world;
  const auto other = world.temp / "other";
  std::filesystem::create_directories(other);
  std::filesystem::create_directories(world.DataFolder());
  std::filesystem::create_directory_symlink(other, world.DataFolder() / "logs");
  // With the marker in place the raw core log is wanted as well, so both logs have a reason to be
  // made and neither may land behind the link.
  WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // There is no session log to hold the diagnostic, so it can only be found on the console. The
  // capture has to be in place before the start.
  platform::ConsoleCapture console;

  ASSERT_TRUE(world.Start()) << world.failure;
  world.Core()->WriteOutput("INFO sing-box started\n");
  ASSERT_TRUE(world.events.WaitForEvents(3));
  EXPECT_EQ(world.events.Events().back(), "running/sing-box up");
  StopCore(world.host);
  EXPECT_TRUE(std::filesystem::is_empty(other));
  EXPECT_EQ(
      console.MessagesOf("[diagnostic]"),
      std::vector<std::string>{"no log for this start: " + (world.DataFolder() / "logs").string() +
                               " cannot be made a private folder (it is a link)"});
}

TEST(CoreSupervision, TheOwnerLineTellsWhatCanBeKnownOfTheHostsJob) {
  struct Case {
    std::optional<bool> inJob;
    std::optional<bool> killOnClose;
    const char* text;
  };
  // An empty optional stands for something the system would not tell, and is printed as "unknown",
  // not "no". A host outside any job prints "no_job" for the second value, as the first test
  // shows.
  for (const Case& c :
       {Case{true, true, "in_job=yes job_kill_on_close=yes"},
        Case{true, false, "in_job=yes job_kill_on_close=no"},
        Case{true, std::nullopt, "in_job=yes job_kill_on_close=unknown"},
        Case{std::nullopt, std::nullopt, "in_job=unknown job_kill_on_close=unknown"}}) {
    SupervisionWorld world;
    world.processInfo.inJob = c.inJob;
    world.processInfo.killOnClose = c.killOnClose;
    world.processInfo.consoleProcesses = 2;
    ASSERT_TRUE(world.Start());
    EXPECT_EQ(world.LogMessages("[app_owner]"),
              std::vector<std::string>{std::string("pid=4242 parent=17 ") + c.text +
                                       " console_processes=2"});
  }
}

// Every failure leaves the host idle with its session log closed; the error reply's text is the
// "error" event's.
TEST(CoreSupervision, EachStartFailureUndoesWhatItMadeAndReportsItsText) {
  struct Case {
    std::string name;
    std::function<void(SupervisionWorld&)> arrange;
    std::string failure;  // "<app>" stands for the executable's folder
    bool processHeld;     // "stopping" and "idle" come before the "error"
    bool errorLogged;     // the "error" line reaches the session log before it closes
    std::string configuration = "{}";
  };
  // The rows follow a start from the file lookup to the delivery of the configuration. With "bin"
  // gone, the text names the second place searched, beside the executable. The unreachable lock is
  // made by putting a folder where the lock file belongs. The last three rows fail once a process
  // exists, so only they need a stop.
  const Case cases[] = {
      {"no core", [](auto& w) { std::filesystem::remove_all(w.App() / "bin"); },
       "sing-box.exe not bundled at <app>/sing-box.exe", false, true},
      {"no adapter library",
       [](auto& w) { std::filesystem::remove(w.App() / "bin" / "wintun.dll"); },
       "wintun.dll missing (required for tun inbound)", false, true},
      {"DNS rule in use by another session",
       [](auto& w) {
         // Held by a member of the world, so the claim is still in place when the start runs after
         // this function has returned.
         ASSERT_EQ(w.otherSession.TryTake(platform::LockHold::kSession),
                   platform::LockTake::kTaken);
       },
       "VPN is connected in another session on this computer", false, true},
      {"DNS rule lock unreachable",
       [](auto& w) { std::filesystem::create_directories(w.DnsRuleLockFile() / "entry"); },
       "Could not claim the VPN DNS rule", false, true},
      {"configuration too long", [](auto&) {}, "Could not prepare protected VPN configuration",
       false, true, std::string(contract::core::kMaxConfigurationBytes + 1, 'c')},
      {"stale configuration that cannot go",
       [](auto& w) { WriteAll(w.DataFolder() / "config.json" / "inside", ""); },
       "Could not prepare protected VPN configuration", false, true},
      {"output pipe", [](auto& w) { w.processes.script.failOutputPipe = true; },
       "CreatePipe failed", false, true},
      {"configuration pipe", [](auto& w) { w.processes.script.failInputPipe = true; },
       "Could not create protected configuration pipe", false, false},
      {"job", [](auto& w) { w.processes.script.failJob = true; },
       "Could not establish VPN process ownership", false, false},
      {"process", [](auto& w) { w.processes.script.createError = 193; },
       "CreateProcess failed err=193", false, true},
      {"binding to the job", [](auto& w) { w.processes.script.failAssign = true; },
       "Could not bind VPN process ownership", true, false},
      {"resume", [](auto& w) { w.processes.script.failResume = true; },
       "Could not resume VPN process", true, false},
      {"input broken", [](auto& w) { w.processes.script.input = FakeInputMode::Breaks; },
       "Could not deliver VPN configuration", true, false},
  };
  // Each row gets a world of its own, because what one failure leaves set in the fakes or the data
  // folder would spoil the next row.
  for (const Case& c : cases) {
    SupervisionWorld world;
    c.arrange(world);
    ASSERT_FALSE(world.Start(c.configuration)) << c.name;
    std::string expected = c.failure;
    // The application folder is known only once the world exists, so the placeholder is filled in
    // here; 5 is its length.
    if (auto at = expected.find("<app>"); at != std::string::npos) {
      expected.replace(at, 5, world.App().string());
    }
    EXPECT_EQ(world.failure, expected) << c.name;

    std::vector<std::string> events = {kPrepare};
    // The pid event comes after the core is bound to its job and before it is resumed. A failed
    // binding therefore gives prepare, stopping, idle, error, while a failed resume has the pid
    // event after prepare.
    const bool bound = c.name == "resume" || c.name == "input broken";
    if (bound) events.push_back(world.Pid());
    if (c.processHeld) events.insert(events.end(), {"stopping/", "idle/"});
    events.push_back("error/" + expected);
    EXPECT_EQ(world.events.Events(), events) << c.name;
    // Where a start closes its session log before it raises the error, the event reaches the
    // application but not the log, so the expected count is 0.
    EXPECT_EQ(world.LogMessages("[EVENT:error]").size(), c.errorLogged ? 1u : 0u) << c.name;
    // A failed system call's own reason is in the log, as the event's text does not carry it.
    const std::map<std::string, std::string> systemCalls = {
        {"output pipe", "the core's output pipe could not be made"},
        {"configuration pipe", "the core's configuration pipe could not be made"},
        {"job", "the job that ends the core with the host could not be made"},
        {"binding to the job", "the core could not be put in its job"}};
    // The fakes fail these four calls with EMFILE, and its text must stand after the step's own
    // line. The "process" row is not among them, as its event already carries the error number.
    if (const auto call = systemCalls.find(c.name); call != systemCalls.end()) {
      const std::vector<std::string> boot = world.LogMessages("[boot]");
      EXPECT_NE(std::find(boot.begin(), boot.end(),
                          call->second + ": " + std::generic_category().message(EMFILE)),
                boot.end())
          << c.name << ": " << testing::PrintToString(boot);
    }
    EXPECT_TRUE(world.Idle()) << c.name;
    EXPECT_TRUE(world.SessionLogClosed()) << c.name;
    if (c.processHeld) EXPECT_EQ(world.Core()->terminatedWith(), 0u) << c.name;
    if (c.name == "DNS rule in use by another session") {
      // The failed start must not have taken the rule away from the session that holds it. The two
      // checks after this show that the claim comes before the adapter sweep and the launch, so
      // the other session's adapter is left alone.
      EXPECT_EQ(world.OtherSessionTries(), platform::LockTake::kHeldElsewhere);
      EXPECT_EQ(world.processes.launched().size(), 0u) << "no core, no adapter sweep";
      EXPECT_TRUE(world.LogMessages("[tun_sweep]").empty());
    } else if (c.name != "DNS rule lock unreachable") {
      // Without the release, one failed start would keep other sessions from connecting for as
      // long as this host runs. The row with the unreachable lock is left out, because nobody can
      // take a lock whose file is a folder.
      EXPECT_EQ(world.OtherSessionTries(), platform::LockTake::kTaken)
          << c.name << ": a failed start lets its claim go";
    }
  }
}

TEST(CoreSupervision, ASessionHoldsTheDnsRuleFromItsStartUntilItEnds) {
  struct Case {
    const char* name;
    std::function<void(SupervisionWorld&)> end;
  };
  for (const Case& c : {Case{"stop", [](SupervisionWorld& w) { StopCore(w.host); }},
                        Case{"core exit", [](SupervisionWorld& w) {
                               w.Core()->Exit(0);
                               // The fourth event is the last one an exit raises. The claim is
                               // looked at right after it, without more waiting, so it must have
                               // been let go by then.
                               ASSERT_TRUE(w.events.WaitForEvents(4));
                             }}}) {
    SCOPED_TRACE(c.name);
    SupervisionWorld world;
    ASSERT_TRUE(world.Start()) << world.failure;
    // First shows that the session really holds the rule; otherwise the check after its end would
    // pass even if no claim had ever been made.
    EXPECT_EQ(world.OtherSessionTries(), platform::LockTake::kHeldElsewhere);
    c.end(world);
    EXPECT_EQ(world.OtherSessionTries(), platform::LockTake::kTaken);
  }
}

TEST(CoreSupervision, AConfigurationNeverReadIsGivenUpAfterTheLimit) {
  SupervisionWorld world;
  // A short limit keeps the test quick. The fake never reads, so a longer wait would end the same
  // way.
  world.host.options.configurationWriteLimit = std::chrono::milliseconds(20);
  world.processes.script.input = FakeInputMode::NeverRead;
  ASSERT_FALSE(world.Start(std::string(1 << 20, 'c')));
  EXPECT_EQ(world.failure, "Could not deliver VPN configuration");
  EXPECT_EQ(world.Core()->terminatedWith(), 1u) << "ended with exit code 1 before the failure";

  // The watcher may have seen that exit before the stop cleared the running flag; its two
  // events then come before "idle", also around "stopping".
  std::vector<std::string> events = world.events.Events();
  // Counts how many of the watcher's two events were seen. They are taken out of the list, so that
  // what is left is the same sequence however the race went.
  int reported = 0;
  for (const char* entry : {"error/sing-box exited code=1", "network_lost/state query"}) {
    auto at = std::find(events.begin(), events.end(), entry);
    if (at == events.end()) continue;
    // Even when the watcher wins the race, its events belong to the session that is ending, so
    // they may not follow "idle".
    EXPECT_LT(at - events.begin(),
              std::find(events.begin(), events.end(), "idle/") - events.begin());
    events.erase(at);
    ++reported;
  }
  EXPECT_NE(reported, 1) << "both or neither";
  EXPECT_EQ(events, (std::vector<std::string>{kPrepare, world.Pid(), "stopping/", "idle/",
                                              "error/Could not deliver VPN configuration"}));
  EXPECT_TRUE(world.Idle());
}

TEST(CoreSupervision, ASecondStartWhileRunningChangesNothing) {
  SupervisionWorld world;
  ASSERT_TRUE(world.Start());
  // A copy taken before the second start, to show that the refusal adds nothing: not even the
  // prepare event that other failed starts raise.
  const auto events = world.events.Events();
  EXPECT_FALSE(world.Start());
  EXPECT_EQ(world.failure, "already running");
  EXPECT_EQ(world.events.Events(), events) << "no event";
  EXPECT_EQ(world.processes.launched().size(), 1u);
  EXPECT_TRUE(IsCoreRunning(world.host));
  // The refused start must not close the log of the session that is running.
  EXPECT_FALSE(world.SessionLogClosed());
}

TEST(CoreSupervision, AnExitOfTheCoresOwnIsReportedOnceWithItsCodeUnsignedOrUnknown) {
  struct Case {
    std::uint32_t code;
    const char* event;
    bool unreadable = false;  // the code cannot be read after the exit
  };
  // Code 0 is an ordinary end and gives "idle", anything else gives "error". 0xC0000005 must print
  // as 3221225477; read as a signed number it would be -1073741819. In the last row the code is 0
  // but cannot be read, so it counts as an error and not as a good end.
  for (const Case& c :
       {Case{0, "idle/sing-box exited code=0"}, Case{3, "error/sing-box exited code=3"},
        Case{0xC0000005u, "error/sing-box exited code=3221225477"},
        Case{0, "error/sing-box exited code=unknown", true}}) {
    SupervisionWorld world;
    world.processes.script.exitCodeUnreadable = c.unreadable;
    ASSERT_TRUE(world.Start());
    {
      std::lock_guard lock(world.host.dnsMutex);
      // No DNS worker runs here, as the core never prints its start line. The state is set by
      // hand, under its mutex, to give the exit something to clear.
      world.host.dnsRuleState = contract::core::kDnsRuleInstalled;
    }
    world.Core()->Exit(c.code);
    ASSERT_TRUE(world.events.WaitForEvents(4));
    EXPECT_EQ(world.events.Events(), (std::vector<std::string>{kPrepare, world.Pid(), c.event,
                                                               "network_lost/state query"}));
    EXPECT_FALSE(IsCoreRunning(world.host));
    EXPECT_EQ(CurrentDnsRuleState(world.host), contract::core::kDnsRuleNone);
    EXPECT_EQ(world.LogMessages("[dns_policy]"),
              std::vector<std::string>{"already gone (core exited)"});

    // The handles stay until the next start, whose own stop then releases them.
    const auto previous = world.Core();
    ASSERT_TRUE(world.Start());
    // The second start first stops what is left of the first session, which explains "stopping"
    // and "idle" between the two sessions. They come before the new prepare event, so the
    // application never sees two sessions overlap.
    EXPECT_EQ(world.events.Events(),
              (std::vector<std::string>{
                  kPrepare, "starting/pid=" + std::to_string(previous->processId()), c.event,
                  "network_lost/state query", "stopping/", "idle/", kPrepare, world.Pid()}));
  }
}

// The reader is held after it has found the start line to be its running session's, while the
// session ends; it lets go once the end is reported, or once the end waits for it.
TEST(CoreSupervision, NoRunningFollowsTheEndOfItsSession) {
  struct Case {
    const char* name;
    std::function<void(SupervisionWorld&, std::thread&)> end;
    std::string_view endState;
    std::vector<std::string> after;  // the events after the prepare and pid events
  };
  // In both rows "running" must come first, because the reader had already decided on it when the
  // end began. Were the decision and the event not one step for the end, "running" could come last
  // and leave the application showing a dead session as connected.
  const Case cases[] = {
      {"the core exits",
       [](SupervisionWorld& world, std::thread&) { world.Core()->Exit(3); },
       contract::events::kError,
       {"running/sing-box up", "error/sing-box exited code=3", "network_lost/state query"}},
      {"a stop",
       [](SupervisionWorld& world, std::thread& stopper) {
         // A stop waits for the reader to finish, and this code runs on the reader's own thread.
         // Called directly, the stop would wait for itself.
         stopper = std::thread([&world] { StopCore(world.host); });
       },
       contract::events::kStopping,
       {"running/sing-box up", "stopping/", "idle/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupervisionWorld world;
    std::atomic<bool> endWaits{false};
    std::thread stopper;
    // Set on the thread that ends the session and read on the reader's thread, hence the atomic
    // flag.
    world.host.seams.endWaitsForLock = [&] { endWaits = true; };
    // Runs between the reader's decision and its event. It returns as soon as either the end has
    // been reported or the end is known to be waiting for the lock. In the second case waiting on
    // would never bring the event, as the reader is what holds the end up.
    world.host.seams.startDecided = [&] {
      c.end(world, stopper);
      EXPECT_TRUE(test::eventually([&] {
        if (endWaits) return true;
        const auto events = world.events.Events();
        return std::any_of(events.begin(), events.end(), [&](const std::string& event) {
          return event.rfind(std::string(c.endState) + "/", 0) == 0;
        });
      }));
    };
    ASSERT_TRUE(world.Start());
    world.Core()->WriteOutput("INFO sing-box started\n");
    // Longer than the reader may be held.
    ASSERT_TRUE(world.events.WaitForEvents(2 + c.after.size(), std::chrono::seconds(60)));
    // Joined only after the events have come, and only in the row that made the thread; the other
    // leaves it empty.
    if (stopper.joinable()) stopper.join();
    std::vector<std::string> expected{kPrepare, world.Pid()};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(world.events.Events(), expected);
  }
}

TEST(CoreSupervision, ASessionWithoutItsOwnHandleReportsNoExitButTellsTheTruth) {
  SupervisionWorld world;
  // The exit watcher waits on a handle of its own, a duplicate of the process handle. Without the
  // duplicate the start still succeeds, but with no watcher.
  world.processes.script.failDuplicate = true;
  platform::ConsoleCapture console;
  ASSERT_TRUE(world.Start());
  EXPECT_FALSE(world.host.state.exitWatcherThread.joinable());
  const std::string noWatcher =
      "exit watcher not started (no handle to wait on): an exit of the core is not reported";
  EXPECT_EQ(world.LogMessages("[boot]").back(), noWatcher) << "never silently";
  EXPECT_EQ(console.MessagesOf("[boot]"), std::vector<std::string>{noWatcher});
  world.Core()->Exit(0);
  // Nobody cleared the running flag here, so the right answer has to come from the process itself.
  EXPECT_FALSE(IsCoreRunning(world.host));
  EXPECT_EQ(world.events.Events(), (std::vector<std::string>{kPrepare, world.Pid()}));
}

TEST(CoreSupervision, AStopThatTimesOutHandsTheCoreToItsJobAndReturns) {
  SupervisionWorld world;
  world.processes.script.ignoresTerminate = true;
  ASSERT_TRUE(world.Start());
  // The core and the log path are kept before the stop, as the test looks at both after the host
  // has let go of the session.
  const auto core = world.Core();
  const auto log = LatestSessionLogPath(world.host);

  StopCore(world.host);
  EXPECT_EQ(MessagesOf(LogLines(log), "[stop]"),
            std::vector<std::string>{
                "core did not exit within 8s; handing it to the job object and releasing the UI"});
  // The core ignored the request to end, so what ended it was the closing of its job. A host that
  // only dropped its handles would leave it running.
  EXPECT_TRUE(core->ended()) << "closing the job ended it";
  EXPECT_EQ(world.events.Events(),
            (std::vector<std::string>{kPrepare, world.Pid(), "stopping/", "idle/"}))
      << "and the watcher stayed silent";
  EXPECT_TRUE(world.Idle()) << "its threads were told to give up and are gone";

  // The old core's late output can no longer reach anyone.
  core->WriteOutput("sing-box started\n");
  // No waiting is needed: the reader is gone, as Idle has just shown, so nothing is left that
  // could raise a fifth event.
  EXPECT_EQ(world.events.Events().size(), 4u);
}

TEST(CoreSupervision, AStopWithoutACoreRaisesNothingAndClosesTheLog) {
  SupervisionWorld world;
  // No start has run, so the log is opened by hand to give the stop something to close.
  OpenSessionLog(world.host, world.HeldDataFolder());
  StopCore(world.host);
  EXPECT_TRUE(world.events.Events().empty());
  EXPECT_TRUE(world.SessionLogClosed());
  EXPECT_TRUE(world.LogMessages("[dns_policy]").empty()) << "no rule, nothing logged";
}

// The channel hands the host one call at a time; callers of the host itself may not.
TEST(CoreSupervision, StartsAndStopsFromSeveralThreadsAtOnceTakeTurns) {
  constexpr int kThreads = 4;
  const auto together = [](const std::function<void(int)>& work) {
    // The latch holds every thread until the last one is there, so that their calls really meet.
    // Started one by one, the first could be done before the next begins.
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready.arrive_and_wait();
        work(i);
      });
    }
    for (auto& thread : threads) thread.join();
  };
  // One session after another: its prepare and pid events, then its stop's.
  const auto sessionsInTurn = [](SupervisionWorld& world) {
    // The expected list is built from the launched cores in their order, four events for each. Two
    // sessions that overlapped, a core stopped twice or one never stopped would each make it
    // differ.
    std::vector<std::string> expected;
    for (const auto& core : world.processes.launched()) {
      expected.insert(
          expected.end(),
          {kPrepare, "starting/pid=" + std::to_string(core->processId()), "stopping/", "idle/"});
      EXPECT_EQ(core->terminatedWith(), 0u) << "every core was stopped, none left behind";
    }
    return expected;
  };

  SupervisionWorld world;
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(world.Start()) << world.failure;
    // Four stops meet one core: one of them ends it, and the other three must find nothing to do.
    // Over 20 rounds that makes 20 cores and 80 events, not more.
    together([&](int) { StopCore(world.host); });
    ASSERT_TRUE(world.Idle()) << "round " << round;
  }
  EXPECT_EQ(world.events.Events(), sessionsInTurn(world)) << "one stop per core";

  SupervisionWorld mixed;
  together([&](int i) {
    for (int round = 0; round < 20; ++round) {
      // One text per call: the world's own member would be written by several threads at once.
      std::string failure;
      // Threads 0 and 2 start, 1 and 3 stop. Many starts meet a running core and are refused; they
      // launch nothing and raise nothing, so they do not appear in the expected list.
      if (i % 2 == 0) {
        StartCore(mixed.host, "{}", failure);
      } else {
        StopCore(mixed.host);
      }
    }
  });
  // The last call to get its turn may have been a start, so a core may still be running. This stop
  // completes its four events before the comparison.
  StopCore(mixed.host);
  EXPECT_TRUE(mixed.Idle());
  EXPECT_EQ(mixed.events.Events(), sessionsInTurn(mixed));
}

// What a data folder holds before a start: old logs to prune, a stale configuration, the marker.
void FillDataFolder(const std::filesystem::path& folder, const std::string& text) {
  // Twelve logs with distinct names: i = 0 gives singbox-20230100-000000.log and i = 11 gives
  // singbox-20230101-000001.log. They are there so that a start has old logs to prune, which would
  // show if it pruned in the wrong folder.
  for (int i = 0; i < 12; ++i) {
    WriteAll(folder / "logs" /
                 ("singbox-2023010" + std::to_string(i % 10) + "-00000" + std::to_string(i / 10) +
                  ".log"),
             text);
  }
  WriteAll(folder / "config.json", text);
  WriteAll(folder / "core-diagnostics.on", "");
  // The entries get read rights for group and others on purpose. A start that tightened rights in
  // the wrong folder would then change them, and the snapshot would show it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  }
}

// Every entry below the folder with its content (for a file) and its rights.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The entry's own rights are taken, not those of a link's target, so a link put in place of a
    // file would show as well.
    const auto rights = static_cast<unsigned>(entry.symlink_status().permissions());
    seen[entry.path().lexically_relative(folder).string()] =
        std::to_string(rights) + " " + (entry.is_regular_file() ? test::ReadAll(entry.path()) : "");
  }
  return seen;
}

// Another program of the user may put a link in the data folder's place, or in its logs folder's,
// between any two steps of a start: nothing outside the data folder is then made, tightened or
// deleted, and the start goes on inside the folder it checked, or refuses with its line.
TEST(CoreSupervision, AFolderSwappedForALinkAtAnyStepOfAStartLeadsNowhereElse) {
  int steps = 0;
  {
    SupervisionWorld world;
    FillDataFolder(world.DataFolder(), "ours");
    // An undisturbed run that only counts. Its stop is counted too, so the swaps below also fall
    // into the end of a session.
    world.files.AfterEach([&](platform::FileOperation, const std::filesystem::path&) { ++steps; });
    ASSERT_TRUE(world.Start()) << world.failure;
    StopCore(world.host);
    // The callback is removed before the world goes away, so that the stop in the destructor is
    // not counted as well.
    world.files.AfterEach({});
  }
  // Guards the loops below: with hardly any steps counted they would pass without having tested
  // much.
  ASSERT_GT(steps, 5);
  for (const std::string below : {"", "logs"}) {
    // Step 0 is a swap before the start begins, and step n one right after the n-th file
    // operation, up to the last one of the stop.
    for (int step = 0; step <= steps; ++step) {
      SCOPED_TRACE("the folder " + (below.empty() ? "Veltrix" : below) + " after step " +
                   std::to_string(step));
      SupervisionWorld world;
      FillDataFolder(world.DataFolder(), "ours");
      const auto elsewhere = world.temp / "elsewhere";
      FillDataFolder(elsewhere, "not ours");
      const auto before = Snapshot(elsewhere);
      const auto swapped = below.empty() ? world.DataFolder() : world.DataFolder() / below;
      const auto moved = swapped.string() + "-moved";
      const auto swap = [&] {
        // The real folder is moved beside its old place, not deleted. A start that holds it open
        // can go on inside it, and the test can find its log there.
        std::filesystem::rename(swapped, moved);
        std::filesystem::create_directory_symlink(below.empty() ? elsewhere : elsewhere / below,
                                                  swapped);
      };
      int seen = 0;
      if (step == 0) swap();
      world.files.AfterEach([&](platform::FileOperation, const std::filesystem::path&) {
        // The counter passes each value once, so the swap happens once. It starts at 1, so step 0
        // never matches here and is done above instead.
        if (++seen == step) swap();
      });
      platform::ConsoleCapture console;
      const bool started = world.Start();
      StopCore(world.host);
      world.files.AfterEach({});

      // This must hold whatever the start did, so it comes before the outcomes are told apart.
      EXPECT_EQ(Snapshot(elsewhere), before);
      if (!started && world.failure == kReplaced) {
        // The data folder's path led elsewhere once it was held: no core was started.
        EXPECT_TRUE(below.empty() && step >= 1);
        EXPECT_TRUE(world.processes.launched().empty());
        EXPECT_EQ(console.MessagesOf("[boot]"),
                  std::vector<std::string>{LeadsElsewhereLine(world.DataFolder())});
        continue;
      }
      if (!started) {
        EXPECT_EQ(world.failure, "VPN data folder unavailable");
        EXPECT_EQ(console.MessagesOf("[boot]"),
                  std::vector<std::string>{"data folder unavailable: " +
                                           world.DataFolder().string() + ": it is a link"});
        continue;
      }
      // The session's log is in the logs folder the start checked, wherever that lies now.
      const std::filesystem::path dataFolder =
          below.empty() && step >= 1 ? std::filesystem::path(moved) : world.DataFolder();
      const std::filesystem::path logs =
          below.empty() ? dataFolder / "logs" : std::filesystem::path(moved);
      // Only the name is used, because the path the host gives may by now lead through the link.
      // The folder to look in comes from where the test moved it.
      const auto name = LatestSessionLogPath(world.host).filename();
      const bool logged = !name.empty() && std::filesystem::exists(logs / name);
      const bool refusedLine =
          console.MessagesOf("[diagnostic]") ==
          std::vector<std::string>{
              "no log for this start: " + (world.DataFolder() / "logs").string() +
              " cannot be made a private folder (it is a link)"};
      // One of the two must be true: a start that goes on has its log in the checked folder, or
      // has said why there is none. A log lost without a word fails here.
      EXPECT_TRUE(logged || refusedLine)
          << testing::PrintToString(console.MessagesOf("[diagnostic]"));
    }
  }
}

// Another program swapping the data folder and a link to another folder over and over while many
// starts check the folder, prune and open their logs: the other folder keeps everything it had,
// and each start either goes on or refuses with its line.
TEST(CoreSupervision, ALinkSwappedInAndOutWhileStartsRunLeadsNowhereElse) {
  SupervisionWorld world;
  FillDataFolder(world.DataFolder(), "ours");
  const auto elsewhere = world.temp / "elsewhere";
  FillDataFolder(elsewhere, "not ours");
  const auto before = Snapshot(elsewhere);
  const auto link = world.temp / "swap";
  std::filesystem::create_directory_symlink(elsewhere, link);
  // RENAME_EXCHANGE swaps two names in one step, so the data folder's name always leads somewhere
  // and no start finds it missing. The two calls try whether the file system can do it and put
  // everything back: the second undoes the first.
  if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, world.DataFolder().c_str(), RENAME_EXCHANGE) !=
          0 ||
      ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, world.DataFolder().c_str(), RENAME_EXCHANGE) !=
          0) {
    GTEST_SKIP() << "no RENAME_EXCHANGE here: " << std::strerror(errno);
  }

  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    // Not timed against the starts in any way; the chance moments in which the swaps fall are what
    // the test is after, beyond the fixed steps of the test before it.
    while (!done.load()) {
      if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, world.DataFolder().c_str(),
                      RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  platform::ConsoleCapture console;
  // Bounded by count and by time; what is judged is only the outcome of each start.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int starts = 0, refused = 0;
  for (; starts < 1000 && std::chrono::steady_clock::now() < until; ++starts) {
    if (!world.Start()) {
      // Just two refusals are right, depending on whether the link was there at the first look or
      // came after the folder was held. Any other text would mean that the swap broke a step in
      // between.
      EXPECT_TRUE(world.failure == "VPN data folder unavailable" || world.failure == kReplaced)
          << world.failure;
      ++refused;
    }
    // Called after a refused start too, where it has no core to end. After a successful one it
    // makes room, as the next start would otherwise be refused as "already running".
    StopCore(world.host);
  }
  done = true;
  // The swapping has to be over before the folder is compared, and before the world removes its
  // files.
  swapper.join();

  EXPECT_EQ(Snapshot(elsewhere), before) << starts << " starts, " << swaps << " swaps";
  for (const std::string& line : console.MessagesOf("[boot]")) {
    EXPECT_TRUE(line ==
                    "data folder unavailable: " + world.DataFolder().string() + ": it is a link" ||
                line == LeadsElsewhereLine(world.DataFolder()))
        << line;
  }
  // One line for each refusal: none was silent, and no start that went on complained.
  EXPECT_EQ(console.MessagesOf("[boot]").size(), static_cast<std::size_t>(refused));
}

// The data folder moved away between its hold and the launch, with a link or another folder put
// in its place: the core, which opens the folder by its path, is not started, and the line says
// why.
TEST(CoreSupervision, ADataFolderWhosePathLeadsElsewhereAtTheLaunchStartsNoCore) {
  int beforeLaunch = 0;
  {
    SupervisionWorld world;
    FillDataFolder(world.DataFolder(), "ours");
    world.files.AfterEach([&](platform::FileOperation, const std::filesystem::path&) {
      // Operations after the launch do not count. By then the core has been given the path, and a
      // swap can no longer keep it from being started.
      if (world.processes.launched().empty()) ++beforeLaunch;
    });
    ASSERT_TRUE(world.Start()) << world.failure;
    StopCore(world.host);
    world.files.AfterEach({});
  }
  ASSERT_GT(beforeLaunch, 3);
  struct Replacement {
    const char* name;
    std::function<void(const std::filesystem::path& place, const std::filesystem::path& other)>
        put;
  };
  // A plain folder is tried as well as a link, because a check for links alone would let it pass.
  // Only comparing it with the folder that is held tells the two apart.
  const Replacement replacements[] = {
      {"a link to another folder",
       [](const auto& place, const auto& other) {
         std::filesystem::create_directory_symlink(other, place);
       }},
      {"another folder",
       [](const auto& place, const auto&) { std::filesystem::create_directory(place); }},
  };
  for (const Replacement& replacement : replacements) {
    // Step 1 is the hold of the data folder itself.
    for (int step = 1; step <= beforeLaunch; ++step) {
      SCOPED_TRACE(std::string(replacement.name) + " after step " + std::to_string(step));
      SupervisionWorld world;
      FillDataFolder(world.DataFolder(), "ours");
      const auto other = world.temp / "other";
      std::filesystem::create_directories(other);
      int seen = 0;
      world.files.AfterEach([&](platform::FileOperation, const std::filesystem::path&) {
        // Acts on one operation only. A second rename would find the moved folder's name already
        // taken.
        if (++seen != step) return;
        std::filesystem::rename(world.DataFolder(), world.DataFolder().string() + "-moved");
        replacement.put(world.DataFolder(), other);
      });
      platform::ConsoleCapture console;
      // No step is an exception, not even the last one before the launch, so the path must be
      // checked after all other file work.
      EXPECT_FALSE(world.Start());
      world.files.AfterEach({});
      EXPECT_EQ(world.failure, kReplaced);
      EXPECT_TRUE(world.processes.launched().empty());
      // No process was made, so "stopping" and "idle" are missing between the two events.
      EXPECT_EQ(world.events.Events(),
                (std::vector<std::string>{kPrepare, std::string("error/") + kReplaced}));
      EXPECT_EQ(console.MessagesOf("[boot]"),
                std::vector<std::string>{LeadsElsewhereLine(world.DataFolder())});
      EXPECT_TRUE(world.Idle());
      EXPECT_TRUE(std::filesystem::is_empty(other));
    }
  }
}

// Without a logs folder to hold, a session keeps an empty file of its own open in its data folder
// until its end, so that the folder is never empty; a start that cannot make it does not go on.
TEST(CoreSupervision, ASessionKeepsItsDataFolderFromBeingEmptied) {
  const auto pin = [](SupervisionWorld& w) { return w.DataFolder() / "session.pin"; };
  {
    SCOPED_TRACE("the logs folder is held");
    SupervisionWorld world;
    ASSERT_TRUE(world.Start()) << world.failure;
    // The open logs folder already keeps the data folder from being empty, so no extra file is
    // made.
    EXPECT_FALSE(std::filesystem::exists(pin(world)));
    StopCore(world.host);
  }
  for (const bool pinFails : {false, true}) {
    SCOPED_TRACE(pinFails ? "the file cannot be made" : "the logs folder is a link");
    SupervisionWorld world;
    const auto other = world.temp / "other";
    std::filesystem::create_directories(other);
    std::filesystem::create_directories(world.DataFolder());
    // A logs folder that is a link is not held, which leaves the session's own file as the only
    // thing that can keep the data folder filled.
    std::filesystem::create_directory_symlink(other, world.DataFolder() / "logs");
    // With this neither of the two can be held, and the start must refuse before it launches
    // anything.
    if (pinFails) world.files.Fail(platform::FileOperation::CreateNewFile, "session.pin");
    platform::ConsoleCapture console;
    const bool started = world.Start();
    EXPECT_EQ(started, !pinFails) << world.failure;
    if (pinFails) {
      EXPECT_EQ(world.failure, "VPN data folder unavailable");
      EXPECT_TRUE(world.processes.launched().empty());
      const std::vector<std::string> lines = console.MessagesOf("[boot]");
      ASSERT_EQ(lines.size(), 1u);
      // Only the beginning is compared. What follows is the system's reason, which this test
      // leaves open.
      EXPECT_EQ(lines[0].rfind("data folder " + world.DataFolder().string() +
                                   " cannot be kept from being emptied: nothing in it could be held "
                                   "open (" + pin(world).string() + " could not be made: ",
                               0),
                0u)
          << lines[0];
      EXPECT_TRUE(world.Idle());
    } else {
      EXPECT_EQ(std::filesystem::status(pin(world)).type(), std::filesystem::file_type::regular);
    }
    StopCore(world.host);
    // True in both rows, for different reasons: in one the stop removed the file, in the other it
    // was never made.
    EXPECT_FALSE(std::filesystem::exists(pin(world))) << "removed at the session's end";
    EXPECT_TRUE(std::filesystem::is_empty(other));
  }
}

// A data folder the host cannot use says what is wrong with it, not the step that failed.
TEST(CoreSupervision, ADataFolderThatCannotBeUsedSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(SupervisionWorld&)> arrange;
    std::string reason;
  };
  // The first two rows need the fake file layer: the refusal set there says what is wrong, and the
  // failure makes the call fail. The other two make the real thing on disk.
  const Case cases[] = {
      {"exists but cannot be entered",
       [](auto& w) {
         std::filesystem::create_directories(w.DataFolder());
         w.files.SetFolderRefusal(platform::FolderRefusal::CannotEnter,
                                  std::make_error_code(std::errc::permission_denied));
         w.files.Fail(platform::FileOperation::EnsurePrivateDirectory, "Veltrix");
       },
       "it exists but cannot be entered: Permission denied"},
      {"open elsewhere to be moved",
       [](auto& w) {
         // The expected line gives the kind of refusal in words and leaves this error's own text
         // out, unlike the row above, which ends in "Permission denied".
         w.files.SetFolderRefusal(platform::FolderRefusal::InUseElsewhere,
                                  std::error_code(32, std::system_category()));
         w.files.Fail(platform::FileOperation::EnsurePrivateDirectory, "Veltrix");
       },
       "another program has it open to move or remove it"},
      {"a file in its place", [](auto& w) { WriteAll(w.DataFolder(), "x"); }, "it is not a folder"},
      {"a link in its place",
       [](auto& w) {
         std::filesystem::create_directories(w.temp / "other");
         // The folder above the data folder has to exist before a link can be made in it.
         std::filesystem::create_directories(w.DataFolder().parent_path());
         std::filesystem::create_directory_symlink(w.temp / "other", w.DataFolder());
       },
       "it is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupervisionWorld world;
    c.arrange(world);
    platform::ConsoleCapture console;
    EXPECT_FALSE(world.Start());
    EXPECT_EQ(world.failure, "VPN data folder unavailable");
    EXPECT_EQ(console.MessagesOf("[boot]"),
              std::vector<std::string>{"data folder unavailable: " + world.DataFolder().string() +
                                       ": " + c.reason});
  }
}

// Removes a tree of any depth, one folder at a time from its own descriptor: past PATH_MAX no
// whole path can name what lies there.
void RemoveDeepTree(int parent, const char* name) {
  // A link under this name is not followed: opening it fails, and the final call removes only
  // folders, so neither the link nor its target is touched. A name that does not exist ends the
  // same way, with nothing done.
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    // Closing the listing also closes its descriptor. The listing therefore gets a duplicate, as
    // the original is still needed to remove the entries.
    if (DIR* listing = ::fdopendir(::dup(folder))) {
      // All names are read before the first is removed, because removing entries during a listing
      // can make it skip some.
      std::vector<std::string> names;
      while (dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          names.emplace_back(entry->d_name);
        }
      }
      ::closedir(listing);
      for (const std::string& entry : names) {
        // Files and links go at once. The call fails for a folder, which is then emptied and
        // removed by the same function, with one descriptor open for each level.
        if (::unlinkat(folder, entry.c_str(), 0) != 0) RemoveDeepTree(folder, entry.c_str());
      }
    }
    ::close(folder);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// A start that cannot go on names what stood in its way and the system's reason.
TEST(CoreSupervision, AStartThatCannotGoOnSaysWhatStoodInItsWay) {
  struct Case {
    const char* name;
    std::function<void(SupervisionWorld&)> arrange;
    std::string failure;
    std::string line;  // "<data>" stands for the data folder
    std::string configuration = "{}";
  };
  const std::string prepare = "Could not prepare protected VPN configuration";
  // The first three rows are about a stale config.json, which has to be gone before the core
  // starts. They share one failure text, and only the console line tells them apart. "No space
  // left on device" is simply the reason the fake file layer gives for a failure it was told to
  // make.
  const Case cases[] = {
      {"a config.json that is a folder with something in it",
       [](auto& w) { WriteAll(w.DataFolder() / "config.json" / "inside", ""); }, prepare,
       "config.json in the data folder <data> could not be removed: Directory not empty"},
      {"a config.json whose removal the system refuses",
       [](auto& w) {
         WriteAll(w.DataFolder() / "config.json", "{}");
         w.files.Fail(platform::FileOperation::Remove, "config.json");
       },
       prepare,
       "config.json in the data folder <data> could not be removed: No space left on device"},
      {"a config.json that cannot be looked at",
       [](auto& w) { w.files.Fail(platform::FileOperation::Query, "config.json"); }, prepare,
       "config.json in the data folder <data> could not be looked at: No space left on device"},
      {"a configuration past the limit", [](auto&) {}, prepare,
       "the configuration has " + std::to_string(contract::core::kMaxConfigurationBytes + 1) +
           " bytes, more than the " + std::to_string(contract::core::kMaxConfigurationBytes) +
           " the core is given",
       std::string(contract::core::kMaxConfigurationBytes + 1, 'c')},
      {"a data folder longer than a working folder may be",
       [](auto& w) {
         std::filesystem::path local = w.temp / "deep";
         while (local.native().size() < PATH_MAX) local /= std::string(200, 'd');
         // Moves the data folder below the deep path, so that its own path is longer still. Each
         // level adds 201 bytes, so some twenty of them reach the limit.
         w.shellFolders.localAppData = local;
       },
       "VPN data folder path is too long",
       "data folder <data> has a longer path than the system lets a program's working folder "
       "have: the core is not started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupervisionWorld world;
    c.arrange(world);
    platform::ConsoleCapture console;
    EXPECT_FALSE(world.Start(c.configuration));
    EXPECT_EQ(world.failure, c.failure);
    std::string line = c.line;
    if (auto at = line.find("<data>"); at != std::string::npos) {
      // Taken from the folder settings after the row has arranged them, as the last row changes
      // where the data folder lies; 6 is the length of the placeholder.
      line.replace(at, 6, (*world.shellFolders.localAppData / "Veltrix").string());
    }
    EXPECT_EQ(console.MessagesOf("[boot]"), std::vector<std::string>{line});
    EXPECT_TRUE(world.processes.launched().empty());
    // Only the last row makes this tree. For the others the name does not exist, and the call does
    // nothing.
    RemoveDeepTree(AT_FDCWD, (world.temp / "deep").c_str());
  }
}

TEST(CoreFiles, TheCoreIsLookedUpInBinThenBesideTheExecutableAtAnyPathLength) {
  test::HostWorld world;
  std::filesystem::path folder = world.temp.path();
  while (folder.string().size() < 400) folder /= std::string(60, 'd');
  world.shellFolders.module = folder / "VXVPN.exe";

  // A path is given even when there is no file, and the missing-core message can then name it. The
  // result alone therefore does not prove that the file exists; CoreFileExists answers that.
  EXPECT_EQ(ResolveCoreFile(world.platform, kCoreProgram), folder / "sing-box.exe")
      << "nothing anywhere: the second candidate";
  WriteAll(folder / "sing-box.exe", "");
  EXPECT_EQ(ResolveCoreFile(world.platform, kCoreProgram), folder / "sing-box.exe");
  WriteAll(folder / "bin" / "sing-box.exe", "");
  // Both files exist by now, so this shows that "bin" comes first and is not just a place to fall
  // back on.
  EXPECT_EQ(ResolveCoreFile(world.platform, kCoreProgram), folder / "bin" / "sing-box.exe");
  EXPECT_TRUE(CoreFileExists(world.platform, ResolveCoreFile(world.platform, kCoreProgram)));
}

}  // namespace
}  // namespace vx::host
