/*
 * Exercises the application's method channels against a host whose processes, registry and shell
 * folders are fakes. A test calls a method through ChannelWorld, compares the reply, and then
 * looks at what else came of it: the transcript, which holds replies and events in order, the
 * session log, the files on disk or the launched processes. Replies come back from the call
 * itself, while events have to be waited for before the transcript is compared. The log helper
 * reads the latest session log, so a log must be open before the calls it checks.
 */
#include "core_host/channels/core_channels.h"

#include <gtest/gtest.h>

#include "contract/channel_errors.h"
#include "contract/core_channel.h"
#include "contract/dormant_channels.h"
#include "contract/events_channel.h"
#include "contract/preferences_channel.h"
#include "core_host/dns_policy.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/event_delivery.h"
#include "core_host/protected_files.h"
#include "core_host/session_log.h"
#include "platform/console/console_log.h"
#include "tests/support/channel_world.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

namespace core = contract::core;
namespace events = contract::events;
namespace preferences = contract::preferences;
using engine::MethodOutcome;
using engine::Value;
using engine::ValueMap;
using Kind = engine::MethodOutcome::Kind;

Value Text(std::string_view text) { return Value(std::string(text)); }

// Fakes behind the real channels; the core files exist, processes are fakes.
struct ChannelsWorld : test::HostWorld {
  // The member app is built before this body runs, so the channels are registered before the
  // module path and the core files are set. A test that needs something in place at registration
  // has to prepare a plain HostWorld first and build its ChannelWorld afterwards.
  ChannelsWorld() {
    shellFolders.module = temp / "app" / "VXVPN.exe";
    test::WriteAll(temp / "app" / "sing-box.exe", "");
    test::WriteAll(temp / "app" / "wintun.dll", "");
  }
  std::vector<std::string> Logged(const std::string& tag) {
    return test::MessagesOf(test::LogLines(LatestSessionLogPath(host)), tag);
  }
  test::ChannelWorld app{host};
};

MethodOutcome Success(Value value) { return MethodOutcome::success(std::move(value)); }
MethodOutcome Failure(std::string_view code, std::string_view message) {
  return MethodOutcome::failure({std::string(code), std::string(message), {}});
}

// Compares the value and the error whatever the kind is, so a success that carries an error code
// is caught too. Details must be null, so a reply that has some cannot be checked with this.
void ExpectOutcome(const MethodOutcome& actual, const MethodOutcome& expected,
                   const std::string& what) {
  EXPECT_EQ(actual.kind, expected.kind) << what;
  EXPECT_EQ(actual.value, expected.value) << what;
  EXPECT_EQ(actual.error.code, expected.error.code) << what;
  EXPECT_EQ(actual.error.message, expected.error.message) << what;
  EXPECT_TRUE(actual.error.details.isNull()) << what;
}

// The real host against the contract's list: a method renamed on one side only answers
// not-implemented here. Each is called with no argument, so nothing starts.
TEST(CoreChannel, TheHostAnswersEveryMethodOfTheContract) {
  ChannelsWorld world;
  // An error reply passes here, such as the refusal of a start with no argument; what must not
  // come back is an unknown method or an unregistered channel.
  for (std::string_view method : core::kMethods) {
    const MethodOutcome outcome = world.app.Call(method);
    EXPECT_NE(outcome.kind, Kind::NotImplemented) << method;
    EXPECT_NE(outcome.kind, Kind::MissingHandler) << method;
  }
  for (std::string_view method : preferences::kMethods) {
    const MethodOutcome outcome = world.app.Call(method, {}, preferences::kChannel);
    EXPECT_NE(outcome.kind, Kind::NotImplemented) << method;
    EXPECT_NE(outcome.kind, Kind::MissingHandler) << method;
  }
  EXPECT_TRUE(world.processes.launched().empty());
}

TEST(CoreChannel, TheQueriesBeforeAnyCore) {
  ChannelsWorld world;
  struct Case {
    std::string_view method;
    Value argument;
    MethodOutcome expected;
  };
  // The cases share one world and run in order. kPrepare takes no notice of its argument, a stop
  // with nothing running still succeeds, the log path is an empty text before a session, and a
  // missing Windows folder is null. The literal Prepare names no method, unlike kPrepare.
  const Case cases[] = {
      {core::kPrepare, {}, Success(true)},
      {core::kPrepare, ValueMap{{Value("any"), Value(1)}}, Success(true)},
      {core::kStatus, {}, Success(Text(events::kIdle))},
      {core::kIsOurVpnRunning, {}, Success(false)},
      {core::kQueryVpnState, {}, Success(false)},
      {core::kDnsPolicyState, {}, Success(Text(core::kDnsRuleNone))},
      {core::kLogPath, {}, Success("")},
      {core::kRegisteredBrowsers, {}, Success(engine::ValueList{})},
      {core::kWindowsFolder, {}, Success(Value())},
      {core::kStop, {}, Success(true)},
      {"packagesInstalled", ValueMap{{Value("packages"), engine::ValueList{}}},
       MethodOutcome::notImplemented()},
      {"Prepare", {}, MethodOutcome::notImplemented()},
  };
  for (const Case& c : cases)
    ExpectOutcome(world.app.Call(c.method, c.argument), c.expected, std::string(c.method));
  for (const auto& entry : world.app.Transcript()) {
    EXPECT_EQ(entry.rfind("reply:", 0), 0u) << "no event: " << entry;
  }
}

TEST(CoreChannel, AStartWithoutATextArgumentIsRefusedAndRaisesNothing) {
  ChannelsWorld world;
  // Null, a number, a map holding the text and the bytes of {} are refused alike: the argument
  // itself has to be text.
  for (const Value& argument : {Value(), Value(5), Value(ValueMap{{Value("config"), Value("{}")}}),
                                Value(engine::Bytes{'{', '}'})}) {
    const MethodOutcome outcome = world.app.Call(core::kStart, argument);
    EXPECT_EQ(outcome.kind, Kind::Error);
    EXPECT_EQ(outcome.error.code, contract::kBadPayload);
    EXPECT_EQ(outcome.error.message, core::kConfigurationTextExpected);
  }
  EXPECT_EQ(world.app.Transcript().size(), 4u) << "only the replies";
  EXPECT_TRUE(world.processes.launched().empty());
}

TEST(CoreChannel, AStartFailureAnswersBeforeItsEvents) {
  ChannelsWorld world;
  world.processes.script.createError = 5;
  const MethodOutcome outcome = world.app.Call(core::kStart, "{}");
  EXPECT_EQ(outcome.error.code, core::kStartFailed);
  EXPECT_EQ(outcome.error.message, "CreateProcess failed err=5");
  // Waits for the last expected event, since the comparison below needs the whole transcript. The
  // reply stands first in it even though the starting event tells of an earlier step.
  ASSERT_TRUE(world.app.WaitFor("event:error/CreateProcess failed err=5"));
  EXPECT_EQ(world.app.Transcript(),
            (std::vector<std::string>{"reply:start",
                                      "event:starting/preparing protected configuration pipe",
                                      "event:error/CreateProcess failed err=5"}));
}

TEST(CoreChannel, StopCausesAreLoggedOnlyWhenKnownWithA32BitAction) {
  ChannelsWorld world;
  OpenSessionLog(world.host, world.HeldDataFolder());
  auto note = [](Value cause, Value action) {
    return Value(ValueMap{{Text(core::kCauseKey), std::move(cause)},
                          {Text(core::kActionKey), std::move(action)}});
  };
  // The first five are logged, 2147483647 being the largest 32-bit action. The others have an
  // unknown cause (User differs in case), a cause that is no text, no action, or are no map at
  // all. An action must also arrive as a 32-bit integer: the text 7, the double 7.0 and even a
  // 64-bit 7, which would fit, are left out.
  const Value arguments[] = {
      note(Text(core::kStopCauseUser), 7),
      note(Text(core::kStopCauseRecovery), -3),
      note(Text(core::kStopCauseAutomatic), 0),
      note(Text(core::kStopCauseFullStartFailed), 2147483647),
      note(Text(core::kStopCauseFullDatapathUnverified), 1),
      note("User", 7),
      note(Text(core::kStopCauseUser), "7"),
      note(Text(core::kStopCauseUser), std::int64_t{7}),
      note(Text(core::kStopCauseUser), std::int64_t{1} << 40),
      note(Text(core::kStopCauseUser), 7.0),
      note("shutdown", 1),
      note(7, 7),
      Value(ValueMap{{Text(core::kCauseKey), Text(core::kStopCauseUser)}}),
      Text(core::kStopCauseUser),
      Value(),
  };
  // The reply is the same null success for a note that is dropped, so the log alone tells which
  // were taken.
  for (const Value& argument : arguments) {
    ExpectOutcome(world.app.Call(core::kNoteStopCause, argument), Success({}),
                  argument.toDebugString());
  }
  EXPECT_EQ(world.Logged("[stop_cause]"),
            (std::vector<std::string>{"user action=7", "recovery action=-3", "automatic action=0",
                                      "full_start_failed action=2147483647",
                                      "full_datapath_unverified action=1"}));
}

TEST(CoreChannel, HealthNotesAreLoggedOnlyInTheirAlphabetAndLength) {
  ChannelsWorld world;
  OpenSessionLog(world.host, world.HeldDataFolder());
  const std::string accepted = "probe=ok (route/echo): 12.5,ms_A-z";
  // A note of exactly kMaxHealthNoteBytes is logged and one byte more is dropped, not shortened.
  // The empty text, a tab, a plus sign, the two UTF-8 bytes of an accented e and values that are
  // no text are dropped as well.
  const Value arguments[] = {
      Value(accepted),
      Value(std::string(core::kMaxHealthNoteBytes, 'a')),
      Value(std::string(core::kMaxHealthNoteBytes + 1, 'a')),
      Value(""),
      Value("tab\there"),
      Value("a+b"),
      Value("caf\xc3\xa9"),
      Value(5),
      Value(),
  };
  for (const Value& argument : arguments) {
    ExpectOutcome(world.app.Call(core::kNoteHealth, argument), Success({}),
                  argument.toDebugString());
  }
  EXPECT_EQ(world.Logged("[health]"),
            (std::vector<std::string>{accepted, std::string(core::kMaxHealthNoteBytes, 'a')}));
}

TEST(CoreChannel, StatusAndLogPathFollowTheSessions) {
  ChannelsWorld world;
  ExpectOutcome(world.app.Call(core::kStart, "{}"), Success(true), "start");
  // The start has already answered true; it is this output of the fake core that brings the
  // running event and with it the status checked below.
  world.processes.last()->WriteOutput("sing-box started\n");
  ASSERT_TRUE(world.app.WaitFor("event:running/sing-box up"));
  ExpectOutcome(world.app.Call(core::kStatus), Success(Text(events::kRunning)), "status");
  ExpectOutcome(world.app.Call(core::kIsOurVpnRunning), Success(true), "running");
  // Marks the place in the transcript, so that the wait and the comparison see what comes after
  // it.
  const std::size_t before = world.app.Transcript().size();
  // While a core runs the query also raises network_lost after its reply; before any core it
  // answers false and raises nothing.
  ExpectOutcome(world.app.Call(core::kQueryVpnState), Success(true), "query");
  ASSERT_TRUE(world.app.WaitFor("event:network_lost/state query", before));
  EXPECT_EQ(world.app.TranscriptSince(before),
            (std::vector<std::string>{"reply:queryVpnState", "event:network_lost/state query"}));

  const std::string log = LatestSessionLogPath(world.host).string();
  ExpectOutcome(world.app.Call(core::kLogPath), Success(log), "logPath while running");
  ExpectOutcome(world.app.Call(core::kStop), Success(true), "stop");
  ExpectOutcome(world.app.Call(core::kLogPath), Success(log), "logPath after the session");
  ExpectOutcome(world.app.Call(core::kStatus), Success(Text(events::kIdle)),
                "status after the stop");
  EXPECT_EQ(world.Logged("[stop_request]"), std::vector<std::string>{"method_channel"});
}

// A start that could make no log says so and why, and never passes the previous session's log off
// as its own; the next start with a log answers that one.
TEST(CoreChannel, LogPathOfAStartWithoutALogSaysWhy) {
  ChannelsWorld world;
  // Notes the transcript's size before the start, because an earlier session's running event would
  // otherwise satisfy the wait at once.
  const auto runSession = [&](const std::string& what) {
    const std::size_t before = world.app.Transcript().size();
    ExpectOutcome(world.app.Call(core::kStart, "{}"), Success(true), what);
    world.processes.last()->WriteOutput("sing-box started\n");
    ASSERT_TRUE(world.app.WaitFor("event:running/sing-box up", before)) << what;
  };
  runSession("a start with a log");
  const std::filesystem::path first = LatestSessionLogPath(world.host);
  ASSERT_FALSE(first.empty());
  ExpectOutcome(world.app.Call(core::kStop), Success(true), "stop");

  const std::filesystem::path logs = first.parent_path();
  // The first session's log stays reachable through the link, so answering with it would be
  // possible; the call has to fail with the reason instead, during the session and after it.
  std::filesystem::rename(logs, world.temp / "kept-logs");
  std::filesystem::create_directory_symlink(world.temp / "kept-logs", logs);
  runSession("a start whose logs folder is a link");
  const MethodOutcome missing =
      Failure(core::kNoSessionLog, logs.string() + " cannot be made a private folder (it is a link)");
  ExpectOutcome(world.app.Call(core::kLogPath), missing, "logPath while running without a log");
  ExpectOutcome(world.app.Call(core::kStop), Success(true), "stop");
  ExpectOutcome(world.app.Call(core::kLogPath), missing, "logPath after that session");

  // Removes the link itself and not the folder behind it, so the next start finds the path free
  // and makes a real folder.
  std::filesystem::remove(logs);
  runSession("a start with a log again");
  const std::string again = LatestSessionLogPath(world.host).string();
  EXPECT_TRUE(std::filesystem::is_regular_file(again)) << again;
  ExpectOutcome(world.app.Call(core::kLogPath), Success(again), "logPath of the new log");
  ExpectOutcome(world.app.Call(core::kStop), Success(true), "stop");

  // A start that cannot use its data folder opens no log either.
  const std::filesystem::path data = logs.parent_path();
  // The same swap one folder higher: now the data folder is a link. The reply to the start is not
  // looked at, just the absence of a log and the noted reason.
  std::filesystem::rename(data, world.temp / "kept-data");
  std::filesystem::create_directory_symlink(world.temp / "kept-data", data);
  world.app.Call(core::kStart, "{}");
  EXPECT_TRUE(LatestSessionLogPath(world.host).empty());
  EXPECT_NE(MissingSessionLog(world.host).find("data folder unavailable: "), std::string::npos)
      << MissingSessionLog(world.host);
}

TEST(CoreChannel, RegisteredBrowsersAreAListOfTexts) {
  ChannelsWorld world;
  const std::string key = "SOFTWARE\\Clients\\StartMenuInternet\\Falcon\\shell\\open\\command";
  world.registry.CreateKey(platform::RegistryRoot::LocalMachine, key,
                           platform::KeyVolatility::Persistent);
  // An empty value name means the key's default value. The reply keeps the program's path from the
  // command and drops the quotes and %1.
  world.registry.SetValue(platform::RegistryRoot::LocalMachine, key, "",
                          platform::StringValue("\"C:\\Falcon\\falcon.exe\" %1"));
  ExpectOutcome(world.app.Call(core::kRegisteredBrowsers),
                Success(engine::ValueList{Value("C:\\Falcon\\falcon.exe")}), "browsers");
}

TEST(CoreChannel, TheWindowsFolderIsTheShellsAnswerInUtf8) {
  ChannelsWorld world;
  world.shellFolders.windows = std::filesystem::path(u8"D:\\Окна");
  ExpectOutcome(world.app.Call(core::kWindowsFolder), Success(Text("D:\\Окна")), "a folder");
  // Having no folder is a success with null, not a failure.
  world.shellFolders.windows.reset();
  ExpectOutcome(world.app.Call(core::kWindowsFolder), Success(Value()), "none: null");
}

TEST(PreferencesChannel, TheSettingsDocumentIsStoredSealedAndReturnedAsItCame) {
  ChannelsWorld world;
  auto call = [&](std::string_view method, Value argument = {}) {
    return world.app.Call(method, std::move(argument), preferences::kChannel);
  };
  const MethodOutcome unavailable =
      Failure(preferences::kSecureStorage, preferences::kStorageUnavailableMessage);
  const MethodOutcome refused =
      Failure(contract::kBadPayload, preferences::kDocumentExpectedMessage);
  ExpectOutcome(call(preferences::kRead), Success({}), "no file yet");
  const std::string document = R"({"theme":"dark","name":"Алиса"})";
  ExpectOutcome(call(preferences::kWrite, document), Success({}), "write");
  ExpectOutcome(call(preferences::kRead), Success(document), "read back");
  EXPECT_EQ(test::ReadAll(world.DataFolder() / "preferences.dpapi").find("dark"), std::string::npos)
      << "sealed on the disk";

  ExpectOutcome(call(preferences::kWrite, engine::ValueList{Value(document)}), refused, "a list");
  ExpectOutcome(call(preferences::kWrite), refused, "nothing");
  // Replaces the stored document, which is why the first one is written again before the oversized
  // write is tried.
  ExpectOutcome(call(preferences::kWrite, std::string(preferences::kMaxDocumentBytes, 'x')),
                Success({}), "the largest document");
  ExpectOutcome(call(preferences::kWrite, document), Success({}), "write again");
  // Capture starts here so that it covers the write that is too large and the damaged read, which
  // make up the two logged failures. The unknown method adds no line.
  platform::ConsoleCapture console;
  ExpectOutcome(call(preferences::kWrite, std::string(preferences::kMaxDocumentBytes + 1, 'x')),
                unavailable, "too large");
  ExpectOutcome(call(preferences::kRead), Success(document), "a refused write changed nothing");
  test::WriteAll(world.DataFolder() / "preferences.dpapi", "damaged");
  ExpectOutcome(call(preferences::kRead), unavailable, "damaged");
  ExpectOutcome(call("delete"), MethodOutcome::notImplemented(), "unknown");
  const std::vector<std::string> failures = console.MessagesOf("[preferences]");
  ASSERT_EQ(failures.size(), 2u) << "each storage failure is logged on the host's side";
  EXPECT_EQ(failures[0].rfind("write failed: ", 0), 0u) << failures[0];
  EXPECT_EQ(failures[1].rfind("read failed: ", 0), 0u) << failures[1];
}

TEST(CoreChannels, OtherChannelsHaveNoHandler) {
  ChannelsWorld world;
  // MissingHandler means that the channel has no handler at all, while an unknown method on a
  // registered channel answers NotImplemented.
  EXPECT_EQ(world.app.Call("application_id", {}, contract::oem::kChannel).kind,
            Kind::MissingHandler);
  EXPECT_EQ(world.app.Call("anything", {}, contract::diagnostic_bridge::kChannel).kind,
            Kind::MissingHandler);
}

TEST(CoreChannels, RegistrationSweepsALeftoverRuleAndFollowsResumes) {
  // A plain HostWorld lets the rule and the core files exist before the channels are registered,
  // which ChannelsWorld could not do.
  test::HostWorld base;
  DnsPolicyKeys keys;
  base.registry.CreateKey(platform::RegistryRoot::LocalMachine, keys.RuleKeyPath(),
                          platform::KeyVolatility::Volatile);
  base.shellFolders.module = base.temp / "app" / "VXVPN.exe";
  test::WriteAll(base.temp / "app" / "sing-box.exe", "");
  test::WriteAll(base.temp / "app" / "wintun.dll", "");
  {
    // Building this registers the channels, which sweeps the rule; leaving the block shuts the
    // host down, which the checks after it rely on.
    test::ChannelWorld app(base.host);
    EXPECT_EQ(base.registry.SubkeyNames(platform::RegistryRoot::LocalMachine, keys.ruleParentPath),
              std::vector<std::string>{})
        << "the rule is gone";
    EXPECT_TRUE(base.changes.FireResume());
    ASSERT_TRUE(app.WaitFor("event:network_restored/Windows resumed"));

    // The sweep ran before there was a session log, so its note is kept and written to the log
    // that this start opens.
    app.Call(core::kStart, "{}");
    EXPECT_EQ(test::MessagesOf(test::LogLines(LatestSessionLogPath(base.host)), "[dns_policy]"),
              std::vector<std::string>{std::string(kSweptRuleNote)});
    EXPECT_TRUE(base.changes.InterfaceChangeRegistered());
  }
  // Shut down: no monitor, no core, and nothing more reaches an application.
  EXPECT_FALSE(base.changes.InterfaceChangeRegistered());
  EXPECT_FALSE(base.changes.FireResume());
  EXPECT_TRUE(base.processes.last()->ended());
  // An event raised after the shutdown still changes the status but is not queued, so
  // pendingEvents cannot grow with nobody to take them.
  EmitCoreEvent(base.host, "late", "");
  std::lock_guard lock(base.host.state.coreMutex);
  EXPECT_TRUE(base.host.state.pendingEvents.empty());
  EXPECT_EQ(base.host.state.status, "late");
}

}  // namespace
}  // namespace vx::host
