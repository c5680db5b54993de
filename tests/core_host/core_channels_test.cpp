#include "core_host/channels/core_channels.h"

#include <gtest/gtest.h>

#include "core_host/dns_policy.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/event_delivery.h"
#include "core_host/protected_files.h"
#include "core_host/session_log.h"
#include "tests/support/channel_world.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using engine::MethodOutcome;
using engine::Value;
using engine::ValueMap;
using Kind = engine::MethodOutcome::Kind;

// Fakes behind the real channels; the core files exist, processes are fakes.
struct ChannelsWorld : test::HostWorld {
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

void ExpectOutcome(const MethodOutcome& actual, const MethodOutcome& expected,
                   const std::string& what) {
  EXPECT_EQ(actual.kind, expected.kind) << what;
  EXPECT_EQ(actual.value, expected.value) << what;
  EXPECT_EQ(actual.error.code, expected.error.code) << what;
  EXPECT_EQ(actual.error.message, expected.error.message) << what;
  EXPECT_TRUE(actual.error.details.isNull()) << what;
}

TEST(CoreChannel, TheQueriesBeforeAnyCore) {
  ChannelsWorld world;
  struct Case {
    std::string method;
    Value argument;
    MethodOutcome expected;
  };
  const Case cases[] = {
      {"prepare", {}, Success(true)},
      {"prepare", ValueMap{{Value("any"), Value(1)}}, Success(true)},
      {"status", {}, Success("idle")},
      {"isOurVpnRunning", {}, Success(false)},
      {"queryVpnState", {}, Success(false)},
      {"dnsPolicyState", {}, Success("none")},
      {"logPath", {}, Success("")},
      {"registeredBrowsers", {}, Success(engine::ValueList{})},
      {"stop", {}, Success(true)},
      {"packagesInstalled", ValueMap{{Value("packages"), engine::ValueList{}}},
       MethodOutcome::notImplemented()},
      {"Prepare", {}, MethodOutcome::notImplemented()},
  };
  for (const Case& c : cases)
    ExpectOutcome(world.app.Call(c.method, c.argument), c.expected, c.method);
  for (const auto& entry : world.app.Transcript()) {
    EXPECT_EQ(entry.rfind("reply:", 0), 0u) << "no event: " << entry;
  }
}

TEST(CoreChannel, AStartWithoutATextArgumentIsRefusedAndRaisesNothing) {
  ChannelsWorld world;
  for (const Value& argument : {Value(), Value(5), Value(ValueMap{{Value("config"), Value("{}")}}),
                                Value(engine::Bytes{'{', '}'})}) {
    const MethodOutcome outcome = world.app.Call("start", argument);
    EXPECT_EQ(outcome.kind, Kind::Error);
    EXPECT_EQ(outcome.error.code, "bad_payload");
    EXPECT_EQ(outcome.error.message, "expected JSON config string");
  }
  EXPECT_EQ(world.app.Transcript().size(), 4u) << "only the replies";
  EXPECT_TRUE(world.processes.launched().empty());
}

TEST(CoreChannel, AStartFailureAnswersBeforeItsEvents) {
  ChannelsWorld world;
  world.processes.script.createError = 5;
  const MethodOutcome outcome = world.app.Call("start", "{}");
  EXPECT_EQ(outcome.error.code, "start_failed");
  EXPECT_EQ(outcome.error.message, "CreateProcess failed err=5");
  ASSERT_TRUE(world.app.WaitFor("event:error/CreateProcess failed err=5"));
  EXPECT_EQ(world.app.Transcript(),
            (std::vector<std::string>{"reply:start",
                                      "event:starting/preparing protected configuration pipe",
                                      "event:error/CreateProcess failed err=5"}));
}

TEST(CoreChannel, StopCausesAreLoggedOnlyWhenKnownWithA32BitAction) {
  ChannelsWorld world;
  OpenSessionLog(world.host, world.DataFolder());
  auto note = [](Value cause, Value action) {
    return Value(
        ValueMap{{Value("cause"), std::move(cause)}, {Value("action"), std::move(action)}});
  };
  const Value arguments[] = {
      note("user", 7),
      note("recovery", -3),
      note("automatic", 0),
      note("full_start_failed", 2147483647),
      note("full_datapath_unverified", 1),
      note("User", 7),
      note("user", "7"),
      note("user", std::int64_t{7}),
      note("user", std::int64_t{1} << 40),
      note("user", 7.0),
      note("shutdown", 1),
      note(7, 7),
      Value(ValueMap{{Value("cause"), Value("user")}}),
      Value("user"),
      Value(),
  };
  for (const Value& argument : arguments) {
    ExpectOutcome(world.app.Call("noteStopCause", argument), Success({}), argument.toDebugString());
  }
  EXPECT_EQ(world.Logged("[stop_cause]"),
            (std::vector<std::string>{"user action=7", "recovery action=-3", "automatic action=0",
                                      "full_start_failed action=2147483647",
                                      "full_datapath_unverified action=1"}));
}

TEST(CoreChannel, HealthNotesAreLoggedOnlyInTheirAlphabetAndLength) {
  ChannelsWorld world;
  OpenSessionLog(world.host, world.DataFolder());
  const std::string accepted = "probe=ok (route/echo): 12.5,ms_A-z";
  const Value arguments[] = {
      Value(accepted),
      Value(std::string(240, 'a')),
      Value(std::string(241, 'a')),
      Value(""),
      Value("tab\there"),
      Value("a+b"),
      Value("caf\xc3\xa9"),
      Value(5),
      Value(),
  };
  for (const Value& argument : arguments) {
    ExpectOutcome(world.app.Call("noteHealth", argument), Success({}), argument.toDebugString());
  }
  EXPECT_EQ(world.Logged("[health]"), (std::vector<std::string>{accepted, std::string(240, 'a')}));
}

TEST(CoreChannel, StatusAndLogPathFollowTheSessions) {
  ChannelsWorld world;
  ExpectOutcome(world.app.Call("start", "{}"), Success(true), "start");
  world.processes.last()->WriteOutput("sing-box started\n");
  ASSERT_TRUE(world.app.WaitFor("event:running/sing-box up"));
  ExpectOutcome(world.app.Call("status"), Success("running"), "status");
  ExpectOutcome(world.app.Call("isOurVpnRunning"), Success(true), "running");
  const std::size_t before = world.app.Transcript().size();
  ExpectOutcome(world.app.Call("queryVpnState"), Success(true), "query");
  ASSERT_TRUE(world.app.WaitFor("event:network_lost/state query", before));
  EXPECT_EQ(world.app.TranscriptSince(before),
            (std::vector<std::string>{"reply:queryVpnState", "event:network_lost/state query"}));

  const std::string log = LatestSessionLogPath(world.host).string();
  ExpectOutcome(world.app.Call("logPath"), Success(log), "logPath while running");
  ExpectOutcome(world.app.Call("stop"), Success(true), "stop");
  ExpectOutcome(world.app.Call("logPath"), Success(log), "logPath after the session");
  ExpectOutcome(world.app.Call("status"), Success("idle"), "status after the stop");
  EXPECT_EQ(world.Logged("[stop_request]"), std::vector<std::string>{"method_channel"});
}

TEST(CoreChannel, RegisteredBrowsersAreAListOfTexts) {
  ChannelsWorld world;
  const std::string key = "SOFTWARE\\Clients\\StartMenuInternet\\Falcon\\shell\\open\\command";
  world.registry.CreateKey(platform::RegistryRoot::LocalMachine, key,
                           platform::KeyVolatility::Persistent);
  world.registry.SetValue(platform::RegistryRoot::LocalMachine, key, "",
                          platform::StringValue("\"C:\\Falcon\\falcon.exe\" %1"));
  ExpectOutcome(world.app.Call("registeredBrowsers"),
                Success(engine::ValueList{Value("C:\\Falcon\\falcon.exe")}), "browsers");
}

TEST(PreferencesChannel, TheSettingsDocumentIsStoredSealedAndReturnedAsItCame) {
  ChannelsWorld world;
  auto call = [&](const std::string& method, Value argument = {}) {
    return world.app.Call(method, std::move(argument), kPreferencesChannel);
  };
  const MethodOutcome unavailable =
      MethodOutcome::failure({"secure_storage", "Windows protected settings unavailable", {}});
  ExpectOutcome(call("read"), Success({}), "no file yet");
  const std::string document = R"({"theme":"dark","name":"Алиса"})";
  ExpectOutcome(call("write", document), Success({}), "write");
  ExpectOutcome(call("read"), Success(document), "read back");
  EXPECT_EQ(test::ReadAll(world.DataFolder() / "preferences.dpapi").find("dark"), std::string::npos)
      << "sealed on the disk";

  ExpectOutcome(call("write", engine::ValueList{Value(document)}),
                MethodOutcome::failure({"bad_payload", "Expected settings document", {}}),
                "a list");
  ExpectOutcome(call("write"),
                MethodOutcome::failure({"bad_payload", "Expected settings document", {}}),
                "nothing");
  ExpectOutcome(call("write", std::string(kMaxProtectedPlaintext + 1, 'x')), unavailable,
                "too large");
  ExpectOutcome(call("read"), Success(document), "a refused write changed nothing");
  test::WriteAll(world.DataFolder() / "preferences.dpapi", "damaged");
  ExpectOutcome(call("read"), unavailable, "damaged");
  ExpectOutcome(call("delete"), MethodOutcome::notImplemented(), "unknown");
}

TEST(CoreChannels, OtherChannelsHaveNoHandler) {
  ChannelsWorld world;
  EXPECT_EQ(world.app.Call("application_id", {}, "veltrix.device/oem").kind, Kind::MissingHandler);
  EXPECT_EQ(world.app.Call("anything", {}, "veltrix.diag/bridge").kind, Kind::MissingHandler);
}

TEST(CoreChannels, RegistrationSweepsALeftoverRuleAndFollowsResumes) {
  test::HostWorld base;
  DnsPolicyKeys keys;
  base.registry.CreateKey(platform::RegistryRoot::LocalMachine, keys.RuleKeyPath(),
                          platform::KeyVolatility::Volatile);
  base.shellFolders.module = base.temp / "app" / "VXVPN.exe";
  test::WriteAll(base.temp / "app" / "sing-box.exe", "");
  test::WriteAll(base.temp / "app" / "wintun.dll", "");
  {
    test::ChannelWorld app(base.host);
    EXPECT_EQ(base.registry.SubkeyNames(platform::RegistryRoot::LocalMachine, keys.ruleParentPath),
              std::vector<std::string>{})
        << "the rule is gone";
    EXPECT_TRUE(base.changes.FireResume());
    ASSERT_TRUE(app.WaitFor("event:network_restored/Windows resumed"));

    app.Call("start", "{}");
    EXPECT_EQ(test::MessagesOf(test::LogLines(LatestSessionLogPath(base.host)), "[dns_policy]"),
              std::vector<std::string>{std::string(kSweptRuleNote)});
    EXPECT_TRUE(base.changes.InterfaceChangeRegistered());
  }
  // Shut down: no monitor, no core, and nothing more reaches an application.
  EXPECT_FALSE(base.changes.InterfaceChangeRegistered());
  EXPECT_FALSE(base.changes.FireResume());
  EXPECT_TRUE(base.processes.last()->ended());
  EmitCoreEvent(base.host, "late", "");
  std::lock_guard lock(base.host.state.coreMutex);
  EXPECT_TRUE(base.host.state.pendingEvents.empty());
  EXPECT_EQ(base.host.state.status, "late");
}

}  // namespace
}  // namespace vx::host
