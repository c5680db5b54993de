/*
 * Drives the DNS rule through its whole life on an emulated registry: a worker writes it, a
 * removal or a sweep deletes it, and a machine-wide lock keeps hosts of other logon sessions away
 * from it. The worker first looks up the tunnel adapter's servers, then checks for group policy
 * and foreign rules, and then writes the key. Results are read back from three places: the
 * registry, the rule state of the host and the "[dns_policy]" lines of its session log. Further
 * hosts are built over the same registry and lock files, so one test can play several processes of
 * one machine.
 */
#include "core_host/dns_policy.h"

#include <gtest/gtest.h>

#include <functional>

#include "contract/core_channel.h"
#include "core_host/cleanup.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/dns_rule_owner.h"
#include "core_host/session_log.h"
#include "core_host/tunnel_dns_servers.h"
#include "platform/instance/fake_single_instance.h"
#include "platform/registry/fake_registry.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

namespace core = contract::core;
using platform::IpAddress;
using platform::KeyVolatility;
using platform::NetworkAdapter;
using platform::RegistryValue;
using test::HostWorld;

constexpr auto HKLM = platform::RegistryRoot::LocalMachine;

// Dereferences the parse result unchecked, so the text has to be a valid address literal.
IpAddress Ip(const char* text) { return *IpAddress::Parse(text); }

// A world whose host looks like a session in progress. The worker compares the generation it was
// given with the host's and also looks at the running flag, so both are set before a test runs it.
struct DnsWorld : HostWorld {
  DnsWorld() {
    host.generation = 5;
    host.state.running = true;
    OpenSessionLog(host, HeldDataFolder());
  }
  void TunnelServers(std::vector<IpAddress> servers) {
    adapters.SetAdapters({NetworkAdapter{"Ethernet", {Ip("192.0.2.53")}},
                          NetworkAdapter{"Veltrix", std::move(servers)}});
  }
  // The 5 has to match the generation set in the constructor. Once the host's number moves on,
  // this call stands for a worker that outlived its session.
  void RunWorker() { DnsPolicyWorker(host, 5); }
  std::vector<std::string> DnsLines() {
    return test::MessagesOf(test::LogLines(LatestSessionLogPath(host)), "[dns_policy]");
  }
  bool RuleExists() { return registry.GetValue(HKLM, keys.RuleKeyPath(), "Version").has_value(); }
  // A failed ASSERT leaves this helper but not the calling test, which would go on without the
  // rule.
  void AddRule(const std::string& name, const RegistryValue& names) {
    const std::string path = keys.ruleParentPath + "\\" + name;
    ASSERT_EQ(registry.CreateKey(HKLM, path, KeyVolatility::Persistent),
              platform::RegistryStatus::Ok);
    registry.SetValue(HKLM, path, "Name", names);
  }
  // The subkey is what makes a policy. The bare policy path counts as none, as a case below shows.
  void AddGroupPolicyRule() {
    registry.CreateKey(HKLM, keys.policyPath + "\\{policy-rule}", KeyVolatility::Persistent);
  }
  DnsPolicyKeys keys;
};

TEST(DnsPolicy, InstallsTheRuleWithTunnelServersV4ThenV6ThenThePublicResolver) {
  DnsWorld world;
  // IPv6 is given first on purpose: the expected order then proves that the servers are regrouped
  // and not just copied in adapter order.
  world.TunnelServers({Ip("2001:db8::53"), Ip("10.0.0.1")});
  world.RunWorker();

  EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleInstalled);
  EXPECT_EQ(world.DnsLines(),
            std::vector<std::string>{"installed . -> 10.0.0.1;2001:db8::53;1.1.1.1"});
  const std::string rule = world.keys.RuleKeyPath();
  auto value = [&](const char* name) { return *world.registry.GetValue(HKLM, rule, name); };
  EXPECT_EQ(value("Version"), platform::DwordValue(2));
  // Registry text is UTF-16 and a multi-string ends with a second terminator: the dot, its
  // terminator and the list's terminator make 3 units, or 6 bytes.
  EXPECT_EQ(value("Name").data.size(), 6u);
  EXPECT_EQ(value("Name"), platform::MultiStringValue({"."}));
  EXPECT_EQ(value("GenericDNSServers"), platform::StringValue("10.0.0.1;2001:db8::53;1.1.1.1"));
  EXPECT_EQ(value("ConfigOptions"), platform::DwordValue(8));
  // Two bytes are one UTF-16 unit, the terminator of a string without characters. The value is
  // thus present and well formed, not zero bytes long.
  EXPECT_EQ(value("IPSECCARestriction").data.size(), 2u);
  EXPECT_EQ(value("Comment"),
            platform::StringValue("Veltrix Full VPN: resolve through the tunnel while connected"));
  EXPECT_EQ(value("DisplayName"), platform::StringValue("Veltrix Full VPN"));
  EXPECT_GE(world.resolverCache.Flushes(), 1);

  // The rule key is volatile: a restart of the machine leaves the parent and drops the rule.
  platform::LinuxRegistry afterReboot(
      {world.registryFiles.persistentHive, world.temp / "run2" / "v.json"});
  // The second registry shares the persistent file but has a volatile file of its own, which is
  // how the restart is played.
  EXPECT_EQ(afterReboot.SubkeyNames(HKLM, world.keys.ruleParentPath), std::vector<std::string>{});
}

// Every case starts from a tunnel adapter with one usable server, so without its own arrangement
// it would end as installed. Where two obstacles are arranged together, the outcome shows which
// check comes first: tunnel servers, then group policy, then foreign rules.
TEST(DnsPolicy, EachOutcomeOnTheEmulatedRegistry) {
  struct Case {
    const char* name;
    std::function<void(DnsWorld&)> arrange;
    std::string_view outcome;
    bool ruleWritten;
  };
  // The root name stands second, so a check that looked just at the first name of a rule would
  // miss it.
  const RegistryValue dotAmongOthers = platform::MultiStringValue({"corp.example", "."});
  const std::vector<Case> cases = {
      {"no tunnel adapter of the exact name, even under group policy",
       [](DnsWorld& w) {
         // Near misses for the name match: a longer name, another letter case and no name at all.
         // Each has a server that would be used if the match were looser.
         w.adapters.SetAdapters({NetworkAdapter{"Veltrix-1", {Ip("10.0.0.1")}},
                                 NetworkAdapter{"veltrix", {Ip("10.0.0.2")}},
                                 NetworkAdapter{std::nullopt, {Ip("10.0.0.3")}}});
         w.AddGroupPolicyRule();
       },
       core::kDnsRuleNoTunnelDns, false},
      {"group policy holds rules", [](DnsWorld& w) { w.AddGroupPolicyRule(); },
       core::kDnsRulePolicyManaged, false},
      {"policy path without rules is no policy",
       [](DnsWorld& w) {
         w.registry.CreateKey(HKLM, w.keys.policyPath, KeyVolatility::Persistent);
       },
       core::kDnsRuleInstalled, true},
      {"another rule lists the root among other names",
       [&](DnsWorld& w) { w.AddRule("{other}", dotAmongOthers); }, core::kDnsRuleForeignDotRule,
       false},
      {"policy wins over a foreign rule",
       [&](DnsWorld& w) {
         w.AddRule("{other}", dotAmongOthers);
         w.AddGroupPolicyRule();
       },
       core::kDnsRulePolicyManaged, false},
      {"a root name of plain string type does not count",
       [](DnsWorld& w) { w.AddRule("{other}", platform::StringValue(".")); },
       core::kDnsRuleInstalled, true},
      {"a leftover rule of our own is written afresh",
       [](DnsWorld& w) {
         // This key carries the root name too, but it is our own and must not be mistaken for a
         // foreign rule. The extra value "Stale" tells a key that was deleted and made anew from
         // one whose values were merely overwritten.
         w.AddRule(std::string(kDnsRuleKeyName), platform::MultiStringValue({"."}));
         w.registry.SetValue(HKLM, w.keys.RuleKeyPath(), "Stale", platform::DwordValue(1));
       },
       core::kDnsRuleInstalled, true},
      {"the volatile store cannot be written",
       [](DnsWorld& w) {
         // A plain file takes the place of the folder, so the volatile store below it can be
         // neither created nor written.
         test::WriteAll(w.temp / "not-a-folder", "");
         w.registryFiles.volatileHive = w.temp / "not-a-folder" / "volatile.json";
       },
       core::kDnsRuleFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsWorld world;
    world.TunnelServers({Ip("10.0.0.1")});
    c.arrange(world);
    // Opened after the case has arranged things, because the last case changes the path of the
    // volatile file and that has to reach this registry.
    platform::LinuxRegistry registry(world.registryFiles);
    HostWorld& base = world;
    // The case runs on a host of its own, bound to the registry just opened. World.host keeps the
    // earlier one, so the generation, the running flag and the log are set up again here.
    CoreHost host{base.PlatformWith(registry), HostOptions{"1.1.1.1"}};
    host.generation = 5;
    host.state.running = true;
    OpenSessionLog(host, world.HeldDataFolder());
    DnsPolicyWorker(host, 5);

    EXPECT_EQ(CurrentDnsRuleState(host), c.outcome);
    const std::string servers =
        c.outcome == core::kDnsRuleNoTunnelDns ? "" : " . -> 10.0.0.1;1.1.1.1";
    EXPECT_EQ(test::MessagesOf(test::LogLines(LatestSessionLogPath(host)), "[dns_policy]"),
              std::vector<std::string>{std::string(c.outcome) + servers});
    EXPECT_EQ(registry.GetValue(HKLM, world.keys.RuleKeyPath(), "Version").has_value(),
              c.ruleWritten);
    EXPECT_FALSE(registry.GetValue(HKLM, world.keys.RuleKeyPath(), "Stale").has_value());
    if (c.outcome == core::kDnsRuleNoTunnelDns) {
      // Each lookup asks for the adapter list once, so ten sizes mean ten lookups. The sleep count
      // is ten as well, so a pause follows the last lookup too.
      EXPECT_EQ(world.adapters.BufferSizes().size(), 10u);
      EXPECT_EQ(world.clock.SleepCount(), 10) << "ten lookups, 200 ms apart";
    }
  }
}

// A rule that lacks some of its values must not stay behind. When ConfigOptions cannot be written
// the key already exists, so the install has to delete it again before it reports the failure.
TEST(DnsPolicy, FailedValueWriteRemovesTheHalfWrittenRule) {
  DnsWorld world;
  platform::FakeRegistry registry;
  registry.FailSetValue("ConfigOptions");
  EXPECT_EQ(world.keys.InstallDnsRule(world.PlatformWith(registry), {"10.0.0.1", "1.1.1.1"}),
            DnsRuleOutcome::Failed);
  EXPECT_EQ(registry.SubkeyNames(HKLM, world.keys.ruleParentPath), std::vector<std::string>{});

  // Here the parent key itself cannot be created. There is nothing to undo, and the outcome is
  // still Failed.
  platform::FakeRegistry noParent;
  noParent.FailCreateKey(world.keys.ruleParentPath);
  EXPECT_EQ(world.keys.InstallDnsRule(world.PlatformWith(noParent), {"10.0.0.1", "1.1.1.1"}),
            DnsRuleOutcome::Failed);
}

// Three rounds of worker and removal leave five lines: installed, removed, installed, already
// gone, and the outcome without tunnel servers. The third removal resets the state but adds no
// line, because no rule had been written.
TEST(DnsPolicy, RemovalLogsWhatHappenedAndResetsTheState) {
  DnsWorld world;
  world.TunnelServers({Ip("10.0.0.1")});
  world.RunWorker();
  RemoveDnsPolicy(world.host, "stop");
  EXPECT_FALSE(world.RuleExists());
  EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleNone);

  world.RunWorker();
  world.registry.DeleteKey(HKLM, world.keys.RuleKeyPath());  // someone else removed it
  RemoveDnsPolicy(world.host, "core exited");

  // Without adapters the worker ends with an outcome but no rule, so the removal below has just
  // the state to reset.
  world.adapters.SetAdapters({});
  world.RunWorker();
  EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleNoTunnelDns);
  RemoveDnsPolicy(world.host, "stop");
  EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleNone);

  const auto lines = world.DnsLines();
  // Has to be an ASSERT: the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "removed (stop)");
  EXPECT_EQ(lines[3], "already gone (core exited)");
  EXPECT_EQ(lines[4], core::kDnsRuleNoTunnelDns) << "a stop after no rule logs nothing";
}

// The world starts without a tunnel adapter, so the worker keeps looking until the session ends
// under it. It has to notice that after a pause and leave no state, no line and no rule.
TEST(DnsPolicy, WorkerOfAnEndedOrReplacedSessionGivesUpSilently) {
  struct Case {
    const char* name;
    std::function<void(CoreHost&)> end;
  };
  for (const Case& c :
       {Case{"stopped during the lookups", [](CoreHost& h) { h.state.running = false; }},
        Case{"replaced by a new start", [](CoreHost& h) { ++h.generation; }}}) {
    SCOPED_TRACE(c.name);
    DnsWorld world;
    // Runs inside the worker's own pause. The session ends in the third one, and the three buffer
    // sizes checked below prove that no fourth lookup followed.
    world.clock.OnSleep([&](auto) {
      if (world.clock.SleepCount() == 3) c.end(world.host);
    });
    world.RunWorker();
    EXPECT_EQ(world.adapters.BufferSizes().size(), 3u);
    // The tunnel's servers show up only now: too late for this worker.
    world.TunnelServers({Ip("10.0.0.1")});
    // Still passes generation 5, and now a server would be found. In the replaced case the host is
    // at 6, in the other it is not running, so the worker must stop before it writes.
    world.RunWorker();
    EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleNone);
    EXPECT_TRUE(world.DnsLines().empty());
    EXPECT_FALSE(world.RuleExists());
  }
}

// The sweep runs before the new host has a session log, so what it did is kept as a note and
// written when the log opens. The second sweep finds nothing and must not wipe that note.
TEST(DnsPolicy, RuleLeftByAnEarlierRunIsSweptAndNoted) {
  DnsWorld world;
  world.TunnelServers({Ip("10.0.0.1")});
  world.RunWorker();  // the earlier run dies with its rule in place

  platform::LinuxRegistry sameMachine(world.registryFiles);
  HostWorld& base = world;
  // A new host over the same registry files plays the next process on the machine. It knows of the
  // rule from the registry alone.
  CoreHost next{base.PlatformWith(sameMachine)};
  EXPECT_EQ(SweepLeftoverDnsRule(next).outcome, RuleRemoval::Removed);
  EXPECT_FALSE(world.RuleExists());
  EXPECT_EQ(SweepLeftoverDnsRule(next).outcome, RuleRemoval::NotThere);

  world.clock.Advance(std::chrono::seconds(1));
  OpenSessionLog(next, world.HeldDataFolder());
  EXPECT_EQ(test::MessagesOf(test::LogLines(LatestSessionLogPath(next)), "[dns_policy]"),
            std::vector<std::string>{"swept a rule left by a previous session"});
}

// The ways a host that does not hold the rule tries to remove it.
struct Remover {
  const char* name;
  std::function<void(CoreHost&)> remove;
};
// The three report differently, so the shared tests judge them by whether the rule is still there.
// The cleanup is handed the platform alone and cannot lean on the host's session state.
const Remover kRemovers[] = {
    {"start-up sweep", [](CoreHost& h) { SweepLeftoverDnsRule(h); }},
    {"cleanup", [](CoreHost& h) { RunCleanup(h.platform); }},
    {"stop", [](CoreHost& h) { RemoveDnsPolicy(h, "stop"); }},
};

// Two logon sessions of one machine: each host has its own instance lock, and both reach the one
// registry and the one rule lock.
TEST(DnsPolicy, ARuleInUseByAHostOfAnotherSessionStaysUntilThatHostIsGone) {
  for (const Remover& r : kRemovers) {
    SCOPED_TRACE(r.name);
    DnsWorld world;
    // With a session object each, both hosts become primary. The instance lock therefore does not
    // keep them apart, and the rule lock has to.
    platform::FakeSingleInstance firstInstance(std::make_shared<platform::FakeInstanceSession>());
    platform::FakeSingleInstance secondInstance(std::make_shared<platform::FakeInstanceSession>());
    ASSERT_EQ(firstInstance.Acquire(), platform::InstanceRole::kPrimary);
    ASSERT_EQ(secondInstance.Acquire(), platform::InstanceRole::kPrimary);

    // The claim comes before the worker runs, so the rule is covered by the lock from the moment
    // it is written.
    ASSERT_EQ(ClaimDnsRule(world.host), platform::LockTake::kTaken);
    world.TunnelServers({Ip("10.0.0.1")});
    world.RunWorker();
    ASSERT_TRUE(world.RuleExists());

    platform::LinuxRegistry sameMachine(world.registryFiles);
    // A second lock object on the same file, so the two hosts contend as two processes would.
    auto secondLock = std::make_unique<platform::LinuxMachineLock>(world.DnsRuleLockFile());
    HostWorld& base = world;
    CoreHost second{base.PlatformWith(sameMachine, *secondLock), HostOptions{"1.1.1.1"}};
    r.remove(second);
    EXPECT_TRUE(world.RuleExists());
    EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleInstalled);

    OpenSessionLog(second, world.Held(world.temp / "second"));
    // The first host holds the lock for its session, so the claim is refused outright instead of
    // being reported as busy. The exact list below also shows that a refused sweep left no note
    // for this log.
    EXPECT_EQ(ClaimDnsRule(second), platform::LockTake::kHeldElsewhere);
    EXPECT_EQ(test::MessagesOf(test::LogLines(LatestSessionLogPath(second)), "[dns_policy]"),
              std::vector<std::string>{
                  "the rule is in use by a running host of another logon session; not "
                  "connecting"});
    EXPECT_TRUE(world.RuleExists());

    // The first host ends without a stop: its process's end lets the lock go, its rule stays.
    world.dnsRuleLock.Release();
    // The same call that was refused before now succeeds: the lock decides, not who wrote the
    // rule.
    r.remove(second);
    EXPECT_FALSE(world.RuleExists());
  }
}

// The rule lock of a second host, which runs a hook while it holds the lock for a moment.
struct MomentWatch final : platform::MachineLock {
  explicit MomentWatch(const std::filesystem::path& file) : lock(file) {}
  platform::LockTake TryTake(platform::LockHold hold) override {
    const platform::LockTake taken = lock.TryTake(hold);
    // The hook runs on the caller's thread with the lock still held, so whatever it starts meets a
    // taken lock. A refused attempt or a hold of another kind does not set it off.
    if (taken == platform::LockTake::kTaken && hold == platform::LockHold::kMoment) whileHeld();
    return taken;
  }
  void Release() override { lock.Release(); }

  platform::LinuxMachineLock lock;
  // Does nothing by default, because calling an empty std::function would throw.
  std::function<void()> whileHeld = [] {};
};

// A removal takes the lock for a moment only: a start of another session meanwhile waits for it
// and goes on, instead of failing as "connected in another session".
TEST(DnsPolicy, AStartOfAnotherSessionWaitsOutARemovalsMoment) {
  for (const Remover& r : kRemovers) {
    SCOPED_TRACE(r.name);
    DnsWorld world;
    platform::LinuxRegistry sameMachine(world.registryFiles);
    MomentWatch secondLock(world.DnsRuleLockFile());
    HostWorld& base = world;
    CoreHost second{base.PlatformWith(sameMachine, secondLock), HostOptions{"1.1.1.1"}};
    // Start values that the checks below reject, so the test fails if the removal never took the
    // lock and the hook never ran.
    int sleeps = -1;
    platform::LockTake claimed = platform::LockTake::kFailed;
    // The order is: the removal takes the lock, the first host's claim finds it busy and pauses,
    // the pause releases the lock, and the second try gets it. That makes exactly one sleep.
    secondLock.whileHeld = [&] {
      // The first host's start now: its claim asks again at each pause, and the moment ends
      // at the first.
      world.clock.OnSleep([&](auto) {
        secondLock.Release();
      });
      const int before = world.clock.SleepCount();
      claimed = ClaimDnsRule(world.host);
      sleeps = world.clock.SleepCount() - before;
    };
    r.remove(second);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(claimed, platform::LockTake::kTaken);
    // A wait that ends well is not worth a line in the log.
    EXPECT_TRUE(world.DnsLines().empty());
    world.host.platform.dnsRuleLock.Release();
  }
}

TEST(DnsPolicy, AMomentThatNeverEndsFailsTheStartWithALineThatSaysSo) {
  DnsWorld world;
  platform::LinuxMachineLock otherMoment(world.DnsRuleLockFile());
  // Held as a moment but not released during the pauses, so the claim uses up its tries and
  // answers busy, not held elsewhere.
  ASSERT_EQ(otherMoment.TryTake(platform::LockHold::kMoment), platform::LockTake::kTaken);
  const int before = world.clock.SleepCount();
  EXPECT_EQ(ClaimDnsRule(world.host), platform::LockTake::kBusy);
  // Pauses lie between tries, so there is one fewer than there are tries.
  EXPECT_EQ(world.clock.SleepCount() - before, kRuleLockTries - 1);
  EXPECT_EQ(world.DnsLines(),
            std::vector<std::string>{
                "the rule lock was still held for a moment by another host after 5s; not "
                "connecting"});
  otherMoment.Release();
  EXPECT_EQ(ClaimDnsRule(world.host), platform::LockTake::kTaken) << "nothing was kept";
}

// A lock that cannot be reached fails a removal only when there is a rule to remove: no line
// tells of a leftover that was never there.
TEST(DnsPolicy, ASweepWhoseLockCannotBeReachedTellsOfALeftoverOnlyWhenThereIsOne) {
  for (const bool leftover : {false, true}) {
    SCOPED_TRACE(leftover);
    DnsWorld world;
    if (leftover) {
      world.TunnelServers({Ip("10.0.0.1")});
      world.RunWorker();
    }
    // A folder with an entry of its own: not removed as a stand-in would be.
    std::filesystem::create_directories(world.DnsRuleLockFile() / "entry");
    // The lock file's path is now a folder that is not empty, so taking the lock fails as an error
    // and not because another host has it.
    platform::LinuxRegistry sameMachine(world.registryFiles);
    HostWorld& base = world;
    CoreHost next{base.PlatformWith(sameMachine)};
    const RuleRemovalResult result = SweepLeftoverDnsRule(next);
    EXPECT_EQ(result.outcome, leftover ? RuleRemoval::Failed : RuleRemoval::NotThere);
    // The note waits for the next session log, so it must exist exactly when there was a rule that
    // could not be removed.
    EXPECT_EQ(next.pendingDnsNote.empty(), !leftover) << next.pendingDnsNote;
    EXPECT_EQ(world.RuleExists(), leftover);
  }
}

TEST(DnsPolicy, ARuleThatCannotBeRemovedStaysFailedUntilALaterRemovalCan) {
  for (const Remover& r : kRemovers) {
    SCOPED_TRACE(r.name);
    DnsWorld world;
    world.TunnelServers({Ip("10.0.0.1")});
    world.RunWorker();
    // A registry key that has subkeys cannot be deleted, so this child makes the removal fail. It
    // is volatile because Windows allows no persistent key below a volatile one.
    const std::string blocker = world.keys.RuleKeyPath() + "\\{blocker}";
    ASSERT_EQ(world.registry.CreateKey(HKLM, blocker, KeyVolatility::Volatile),
              platform::RegistryStatus::Ok);

    const std::string failed =
        "removal failed (stop): deleting the key: access denied (subkeys, or no right)";
    RemoveDnsPolicy(world.host, "stop");
    EXPECT_EQ(world.DnsLines().back(), failed);
    EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleFailed);
    EXPECT_TRUE(world.RuleExists());
    // The failed state still counts as a rule to remove. A second stop therefore tries again and
    // logs the same failure once more, where a reset state would have kept silent.
    RemoveDnsPolicy(world.host, "stop");
    EXPECT_EQ(world.DnsLines(),
              (std::vector<std::string>{"installed . -> 10.0.0.1;1.1.1.1", failed, failed}));
    EXPECT_EQ(CurrentDnsRuleState(world.host), core::kDnsRuleFailed);

    platform::LinuxRegistry sameMachine(world.registryFiles);
    HostWorld& base = world;
    CoreHost next{base.PlatformWith(sameMachine), HostOptions{"1.1.1.1"}};
    // Of the three ways, the sweep is the one whose result is at hand here, so the reason text is
    // checked on it.
    if (std::string_view(r.name) == "start-up sweep") {
      const RuleRemovalResult stuck = SweepLeftoverDnsRule(next);
      EXPECT_EQ(stuck.outcome, RuleRemoval::Failed);
      EXPECT_EQ(stuck.reason, "deleting the key: access denied (subkeys, or no right)");
    }

    ASSERT_EQ(world.registry.DeleteKey(HKLM, blocker), platform::RegistryStatus::Ok);
    // The stop is repeated on the host that failed, to show that its failed state does not block a
    // later removal. The other two run on the new host, as after a restart.
    r.remove(std::string_view(r.name) == "stop" ? world.host : next);
    EXPECT_FALSE(world.RuleExists());
  }
}

// The first call offers 32768 bytes. If 40000 are needed, one more call offers exactly that;
// 1048576 is still granted, while 1048577 is given up after the first call. A call that fails
// outright is not repeated.
TEST(FindTunnelDnsServers, AsksOnceMoreForALargerBufferUpToOneMebibyte) {
  struct Case {
    std::size_t needed;
    bool fails;
    std::vector<std::size_t> sizesAsked;
    std::vector<std::string> servers;
  };
  // IPv4 comes first across both adapters, then IPv6, and the public resolver last. On failure the
  // list is wholly empty, without even the resolver, so a caller can tell that no tunnel server
  // was found.
  const std::vector<std::string> found = {"10.0.0.1", "10.0.0.2", "fd00::1", "1.1.1.1"};
  for (const Case& c : {Case{0, false, {32768}, found}, Case{40000, false, {32768, 40000}, found},
                        Case{1048576, false, {32768, 1048576}, found},
                        Case{1048577, false, {32768}, {}}, Case{0, true, {32768}, {}}}) {
    SCOPED_TRACE(c.needed);
    platform::FakeAdapterAddresses adapters;
    // Every adapter of the exact name contributes; unusable addresses are skipped.
    adapters.SetAdapters({NetworkAdapter{"Veltrix", {Ip("fd00::1"), Ip("10.0.0.1"), IpAddress{}}},
                          NetworkAdapter{"Veltrix", {Ip("10.0.0.2")}}});
    adapters.NeedBuffer(c.needed);
    if (c.fails) adapters.FailNextCall();
    EXPECT_EQ(FindTunnelDnsServers(adapters, "Veltrix", "1.1.1.1"), c.servers);
    EXPECT_EQ(adapters.BufferSizes(), c.sizesAsked);
  }
}

}  // namespace
}  // namespace vx::host
