/*
 * Drives the sweep of Wintun adapters that were left behind, using a fake device list, registry
 * and clock. A sweep takes the device nodes, finds their connection names in the registry by GUID,
 * and counts or removes those that bear the application's name and are absent. The tests go from a
 * single sweep and the name lookup to the wait before a start, whose outcome is read from the
 * session log, and end with the cleanup run, which also removes the DNS rule.
 */
#include "core_host/adapter_sweep.h"

#include <gtest/gtest.h>

#include "core_host/cleanup.h"
#include "core_host/dns_policy.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/session_log.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using platform::FakeDevice;
using test::HostWorld;

constexpr auto HKLM = platform::RegistryRoot::LocalMachine;
constexpr const char* kNoSet = "SetupDiGetClassDevsW SWD\\Wintun: Access is denied. (error 5)";

// An adapter has two halves here, a node in the device list and a name in the registry, linked by
// the GUID in both paths. Device writes the registry half at once, but the node counts only after
// the caller passes it to SetDevices.
struct SweepWorld : HostWorld {
  // A Wintun device with its connection name in the network class key (none when empty).
  FakeDevice Device(const std::string& guid, const std::string& name, bool present,
                    bool removalFails = false) {
    if (!name.empty()) {
      const std::string key = std::string(kNetworkClassKey) + "\\" + guid + "\\Connection";
      registry.CreateKey(HKLM, key, platform::KeyVolatility::Persistent);
      registry.SetValue(HKLM, key, "Name", platform::StringValue(name));
    }
    return FakeDevice{"SWD\\Wintun\\" + guid, present, removalFails};
  }
  // Reads the latest session log, so a log must be open before the sweep whose lines are wanted.
  std::vector<std::string> SweepLines() {
    return test::MessagesOf(test::LogLines(LatestSessionLogPath(host)), "[tun_sweep]");
  }
};

TEST(AdapterSweep, OnlyAbsentOwnAdaptersAreCountedAsLeftBehindAndRemoved) {
  SweepWorld world;
  // The name is matched without regard to case and may carry a suffix, as in veltrix 2, but a
  // shorter name or one with a word in front is foreign. {B} matches too, yet it is present and so
  // must stay. The last three nodes yield no name, for lack of a GUID, an instance id or a
  // registry key.
  world.devices.SetDevices({
      world.Device("{A}", "Veltrix", false),
      world.Device("{B}", "Veltrix-1", true),
      world.Device("{C}", "veltrix 2", false),
      world.Device("{D}", "VELTRIX", false),
      world.Device("{E}", "Velt", false),
      world.Device("{F}", "My Veltrix", false),
      world.Device("{G}", "OtherVpn", false),
      FakeDevice{"SWD\\Wintun\\no-braces", false, false},
      FakeDevice{std::nullopt, false, false},
      world.Device("{J}", "", false),
  });

  // With false the sweep just counts: {A}, {C} and {D} are left behind, {B} is live, and the other
  // six add to wintun_nodes alone.
  const WintunSweepResult counted = SweepWintunAdapters(world.platform, false);
  EXPECT_EQ(world.devices.LastEnumerator(), "SWD\\Wintun");
  EXPECT_EQ(counted.wintun_nodes, 10);
  EXPECT_EQ(counted.ours_left_behind, 3);
  EXPECT_EQ(counted.live_kept, 1);
  EXPECT_EQ(counted.removed, 0);
  EXPECT_EQ(counted.names, "Veltrix,veltrix 2,VELTRIX");
  EXPECT_TRUE(world.devices.Removed().empty());

  const WintunSweepResult swept = SweepWintunAdapters(world.platform, true);
  EXPECT_EQ(swept.removed, 3);
  EXPECT_EQ(world.devices.Removed(),
            (std::vector<std::string>{"SWD\\Wintun\\{A}", "SWD\\Wintun\\{C}", "SWD\\Wintun\\{D}"}));
  EXPECT_EQ(SweepWintunAdapters(world.platform, false).ours_left_behind, 0);
}

TEST(AdapterSweep, FailedRemovalStaysNamedAndNoDeviceSetSaysWhy) {
  SweepWorld world;
  world.devices.SetDevices({world.Device("{A}", "Veltrix", false, true)});
  const WintunSweepResult result = SweepWintunAdapters(world.platform, true);
  EXPECT_EQ(result.ours_left_behind, 1);
  EXPECT_EQ(result.removed, 0);
  EXPECT_EQ(result.names, "Veltrix");

  // A node that would not go shows as ours_left_behind staying above removed; failure is filled
  // below, where the sweep gets no device set.
  EXPECT_TRUE(result.failure.empty());

  world.devices.FailDeviceSet(kNoSet);
  const WintunSweepResult none = SweepWintunAdapters(world.platform, true);
  EXPECT_EQ(none.wintun_nodes + none.ours_left_behind + none.removed + none.live_kept, 0);
  EXPECT_TRUE(none.names.empty());
  EXPECT_EQ(none.failure, kNoSet);
}

TEST(AdapterSweep, ConnectionNameOnlyFromAFittingStringValue) {
  SweepWorld world;
  const std::string key = std::string(kNetworkClassKey) + "\\{X}\\Connection";
  world.registry.CreateKey(HKLM, key, platform::KeyVolatility::Persistent);
  struct Case {
    platform::RegistryValue value;
    std::string name;
  };
  // Each value replaces the one before under the same key. A name of 255 characters is still
  // taken, 256 gives an empty name, and so do the two values of another type.
  for (const Case& c :
       {Case{platform::StringValue("Veltrix"), "Veltrix"},
        Case{platform::StringValue(std::string(255, 'v')), std::string(255, 'v')},
        Case{platform::StringValue(std::string(256, 'v')), ""},
        Case{platform::MultiStringValue({"Veltrix"}), ""}, Case{platform::DwordValue(1), ""}}) {
    world.registry.SetValue(HKLM, key, "Name", c.value);
    EXPECT_EQ(ReadAdapterConnectionName(world.registry, "{X}"), c.name);
  }
  EXPECT_EQ(ReadAdapterConnectionName(world.registry, ""), "");
  EXPECT_EQ(ReadAdapterConnectionName(world.registry, "{unknown}"), "");
}

TEST(AdapterSweep, BeforeAStartWaitsUpToThreeSecondsForTheNameToBeFree) {
  constexpr int kNever = -1;
  struct Case {
    const char* name;
    bool hasDevice;
    bool removalFails;
    int goodSets;  // device sets had before every further one fails
    std::vector<std::string> lines;
    int sleeps;
  };
  // Thirty sleeps over 3000 ms make 100 ms a step. A free identity or a failed first sweep ends
  // without sleeping, while a removal that keeps failing or recounts that cannot be made use up
  // the whole wait, after which the log says that the start goes ahead.
  const std::vector<Case> cases = {
      {"no Wintun device",
       false,
       false,
       kNever,
       {"wintun_nodes=0 ours_left_behind=0 removed=0 live_kept=0"},
       0},
      {"removed and gone at the first recount",
       true,
       false,
       kNever,
       {"wintun_nodes=1 ours_left_behind=1 removed=1 live_kept=0 names=[Veltrix]",
        "adapter identity free"},
       0},
      {"removal keeps failing",
       true,
       true,
       kNever,
       {"wintun_nodes=1 ours_left_behind=1 removed=0 live_kept=0 names=[Veltrix]",
        "adapter identity still held after 3s; starting anyway"},
       30},
      {"no device set at the first sweep",
       true,
       false,
       0,
       {std::string("could not count the Wintun adapters (") + kNoSet +
        "); seen before: wintun_nodes=0 ours_left_behind=0 removed=0 live_kept=0"},
       0},
      {"removed, but no recount can tell",
       true,
       false,
       1,
       {"wintun_nodes=1 ours_left_behind=1 removed=1 live_kept=0 names=[Veltrix]",
        std::string("adapter identity not known to be free after 3s: could not count (") +
            kNoSet + "); starting anyway"},
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepWorld world;
    if (c.hasDevice)
      world.devices.SetDevices({world.Device("{A}", "Veltrix", false, c.removalFails)});
    // With goodSets 1 the sweep gets its device set and the recounts fail; with 0 the sweep itself
    // gets none.
    if (c.goodSets != kNever) world.devices.FailDeviceSet(kNoSet, c.goodSets);
    OpenSessionLog(world.host, world.HeldDataFolder());
    const auto start = world.clock.TickCountMs();
    SweepAdaptersBeforeStart(world.host);
    EXPECT_EQ(world.SweepLines(), c.lines);
    EXPECT_EQ(world.clock.SleepCount(), c.sleeps);
    if (c.sleeps > 0) EXPECT_EQ(world.clock.TickCountMs() - start, 3000u);
  }
}

TEST(Cleanup, RemovesTheLeftoverRuleAndAbsentOwnAdaptersAndLogsNothing) {
  SweepWorld world;
  DnsPolicyKeys keys;
  world.registry.CreateKey(HKLM, keys.ruleParentPath, platform::KeyVolatility::Persistent);
  world.registry.CreateKey(HKLM, keys.RuleKeyPath(), platform::KeyVolatility::Volatile);
  world.devices.SetDevices({world.Device("{A}", "Veltrix", false),
                            world.Device("{B}", "veltrix 2", false),
                            world.Device("{C}", "Veltrix-1", true)});

  // Three is the rule plus the absent adapters {A} and {B}; the live {C} is not counted. The
  // second run below returns 0 since nothing is left to remove.
  EXPECT_EQ(RunCleanup(world.platform), 3u);
  EXPECT_EQ(world.registry.SubkeyNames(HKLM, keys.ruleParentPath), std::vector<std::string>{});
  EXPECT_EQ(world.devices.Removed().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(world.DataFolder())) << "no log, no data folder";
  EXPECT_EQ(RunCleanup(world.platform), 0u);
}

}  // namespace
}  // namespace vx::host
