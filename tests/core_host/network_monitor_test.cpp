/*
 * Checks how the host notices that the physical network changed. PhysicalNetworkFingerprint picks
 * one adapter and turns its identity and addresses into text; the monitor stores the first text as
 * its baseline and compares again at each interface change. A difference raises network_restored
 * while no core runs and network_lost while one does. A resume of the machine raises the same
 * events without a comparison. Changes and resumes are fired by hand through the fakes of the
 * world.
 */
#include "core_host/network_monitor.h"

#include <gtest/gtest.h>

#include "core_host/core_supervision.h"
#include "core_host/tunnel_dns_servers.h"
#include "tests/support/event_transcript.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using platform::InterfaceRow;
using platform::IpAddress;
using platform::NetworkAdapter;
using platform::SocketAddress;

// A Windows interface LUID holds the interface type in its top 16 bits and an index from bit 24
// up. The three differ in both, so none can be taken for another.
constexpr std::uint64_t kWiredLuid = (6ull << 48) | (1ull << 24);
constexpr std::uint64_t kWifiLuid = (71ull << 48) | (2ull << 24);
constexpr std::uint64_t kTunnelLuid = (53ull << 48) | (3ull << 24);

SocketAddress At(const char* text, std::uint32_t scope = 0) {
  return SocketAddress{*IpAddress::Parse(text), 0, 0, scope};
}

// Builds an adapter that is up. Whether it counts as hardware is not set here but looked up by its
// LUID in the interface rows.
NetworkAdapter Adapter(std::uint64_t luid, std::uint32_t metric, const char* address,
                       const char* gateway) {
  NetworkAdapter adapter;
  adapter.friendlyName = "adapter";
  adapter.luid = luid;
  adapter.operStatus = platform::kOperStatusUp;
  adapter.mtu = 1500;
  adapter.ipv4Metric = metric;
  adapter.unicastAddresses = {At(address)};
  // A null gateway leaves the list empty, and an adapter without a gateway is not chosen.
  if (gateway) adapter.gatewayAddresses = {At(gateway)};
  return adapter;
}

struct MonitorWorld : test::HostWorld {
  MonitorWorld() {
    // The flag says whether the interface is hardware. The tunnel's row exists but says no, which
    // differs from a LUID that has no row at all.
    adapters.SetInterfaceRow(kWiredLuid, InterfaceRow{true});
    adapters.SetInterfaceRow(kWifiLuid, InterfaceRow{true});
    adapters.SetInterfaceRow(kTunnelLuid, InterfaceRow{false});
    adapters.SetAdapters({Adapter(kWiredLuid, 25, "192.0.2.10", "192.0.2.1")});
  }
  // Stops the monitor first, because its resume callback points into this world, and then the
  // core. Both happen before the members are destroyed.
  ~MonitorWorld() {
    StopNetworkMonitor(host);
    StopCore(host);
  }
  std::string Fingerprint() { return PhysicalNetworkFingerprint(platform); }
  void Monitor() {
    StartNetworkMonitor(host, [this] { OnSystemResume(host); });
  }
  // Puts the two files beside the module and starts a core. The baseline then moves past
  // everything raised so far, so NewEvents returns what comes later.
  void RunCore() {
    shellFolders.module = temp / "app" / "VXVPN.exe";
    test::WriteAll(temp / "app" / "sing-box.exe", "");
    test::WriteAll(temp / "app" / "wintun.dll", "");
    std::string failure;
    ASSERT_TRUE(StartCore(host, "{}", failure)) << failure;
    events.Events();  // the start's own events are not what these tests watch
    baseline = events.Events().size();
  }
  std::vector<std::string> NewEvents() {
    auto all = events.Events();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(baseline), all.end());
  }

  test::EventTranscript events{host};
  std::size_t baseline = 0;
};

TEST(NetworkFingerprint, TheChosenAdaptersIdentityMtuAndEveryAddressSorted) {
  MonitorWorld world;
  NetworkAdapter wired = Adapter(kWiredLuid, 25, "192.0.2.10", "192.0.2.1");
  wired.unicastAddresses.push_back(At("fe80::1", 2));
  wired.dnsServers = {*IpAddress::Parse("192.0.2.53")};
  world.adapters.SetAdapters({wired});

  EXPECT_EQ(world.Fingerprint(),
            "physical|" + std::to_string(kWiredLuid) +
                ":1:1500"
                ":02000000c00002010000000000000000"  // the gateway
                ":02000000c000020a0000000000000000"  // the address
                ":02000000c00002350000000000000000"  // the DNS server
                ":1700000000000000fe80000000000000000000000000000102000000");
}

TEST(NetworkFingerprint, OnlyAHardwareAdapterThatIsUpWithAGatewayQualifies) {
  struct Case {
    std::string name;
    std::function<void(std::vector<NetworkAdapter>&)> change;
    std::string chosen;  // the address of the chosen adapter, or the whole fingerprint
  };
  const std::string wired = "c000020a";
  const std::string wifi = "c6336407";
  const Case cases[] = {
      {"the lower metric wins", [](auto&) {}, wired},
      {"equal metrics: the first met", [](auto& a) { a[1].ipv4Metric = 25; }, wired},
      {"the lower metric comes second", [](auto& a) { a[1].ipv4Metric = 10; }, wifi},
      {"down", [](auto& a) { a[0].operStatus = 2; }, wifi},
      {"no gateway", [](auto& a) { a[0].gatewayAddresses.clear(); }, wifi},
      {"not hardware", [](auto& a) { a[0].luid = kTunnelLuid; }, wifi},
      {"row unreadable", [](auto& a) { a[0].luid = 99; }, wifi},
      {"nothing qualifies",
       [](auto& a) {
         // Each adapter fails a different condition, so neither may be chosen on the strength of
         // the other.
         a[0].operStatus = 7;
         a[1].gatewayAddresses.clear();
       },
       "none"},
      {"no adapters", [](auto& a) { a.clear(); }, "none"},
  };
  for (const Case& c : cases) {
    MonitorWorld world;
    // Unchanged, the wired adapter wins with metric 25 against 35. Most cases spoil it in one way
    // and expect the choice to move to the second.
    std::vector<NetworkAdapter> list = {Adapter(kWiredLuid, 25, "192.0.2.10", "192.0.2.1"),
                                        Adapter(kWifiLuid, 35, "198.51.100.7", "198.51.100.1")};
    c.change(list);
    world.adapters.SetAdapters(list);
    const std::string fingerprint = world.Fingerprint();
    if (c.chosen == "none") {
      EXPECT_EQ(fingerprint, "none") << c.name;
    } else {
      // The four zeros are the port in front of the address, so the match cannot begin in the
      // middle of some other number.
      EXPECT_NE(fingerprint.find("0000" + c.chosen), std::string::npos)
          << c.name << ": " << fingerprint;
    }
  }
}

TEST(NetworkFingerprint, AnUnreadableOrOversizedListGivesNothing) {
  MonitorWorld world;
  world.adapters.FailNextCall();
  // Empty text means that the list could not be read, while "none" means it was read and nothing
  // qualified. The monitor ignores the first and treats the second as a network state.
  EXPECT_EQ(world.Fingerprint(), "");
  world.adapters.NeedBuffer(kMaxAdapterBufferSize + 1);
  EXPECT_EQ(world.Fingerprint(), "");
  world.adapters.NeedBuffer(40000);
  EXPECT_NE(world.Fingerprint(), "");
  // The failed and the oversized request stop after the first call; the one for 40000 bytes asks
  // again with that size.
  EXPECT_EQ(world.adapters.BufferSizes(), (std::vector<std::size_t>{32768, 32768, 32768, 40000}));
}

TEST(NetworkMonitor, TheFirstFingerprintRaisesNothingAndEachChangeOneEvent) {
  MonitorWorld world;
  world.Monitor();
  EXPECT_TRUE(world.NewEvents().empty()) << "the first fingerprint";
  EXPECT_TRUE(world.changes.FireInterfaceChange());
  EXPECT_TRUE(world.NewEvents().empty()) << "the same network";

  world.adapters.SetAdapters({Adapter(kWiredLuid, 25, "192.0.2.11", "192.0.2.1")});
  world.changes.FireInterfaceChange();
  // The second notification finds the fingerprint already updated, so one change of address gives
  // one event.
  world.changes.FireInterfaceChange();
  EXPECT_EQ(world.NewEvents(),
            std::vector<std::string>{"network_restored/physical network changed"});

  // A failed read keeps the stored fingerprint. The empty list after it gives "none", which
  // differs from the last address and is the second event.
  world.adapters.FailNextCall();
  world.changes.FireInterfaceChange();
  world.adapters.SetAdapters({});
  world.changes.FireInterfaceChange();
  EXPECT_EQ(world.NewEvents().size(), 2u) << "an unreadable list is no change; none is one";
  EXPECT_EQ(world.host.networkFingerprint, "none");

  world.RunCore();
  // The stored text is still "none", so the returning adapter is a change. With a core running it
  // is reported as a loss, since the running connection was built on the earlier network.
  world.adapters.SetAdapters({Adapter(kWiredLuid, 25, "192.0.2.11", "192.0.2.1")});
  world.changes.FireInterfaceChange();
  EXPECT_EQ(world.NewEvents(), std::vector<std::string>{"network_lost/state query"});
}

// The interface registration fails, so there is no fingerprint to compare. Resumes are registered
// separately and still arrive: the first finds no core and gives network_restored, the second
// finds one and gives network_lost.
TEST(NetworkMonitor, AResumeIsToldWithoutLookingAtTheNetwork) {
  MonitorWorld world;
  world.changes.FailInterfaceRegistration(true);
  world.Monitor();
  EXPECT_FALSE(world.changes.InterfaceChangeRegistered());
  EXPECT_TRUE(world.changes.FireResume()) << "resumes are still followed";
  world.RunCore();
  world.changes.FireResume();
  EXPECT_EQ(world.events.Events(),
            (std::vector<std::string>{"network_restored/Windows resumed",
                                      "starting/preparing protected configuration pipe",
                                      "starting/pid=5000", "network_lost/state query"}));
}

TEST(NetworkMonitor, NothingIsRaisedOnceStopped) {
  MonitorWorld world;
  world.Monitor();
  StopNetworkMonitor(world.host);
  // Would count as a change if the monitor still listened. Both notifications return false because
  // nobody is registered for them any more.
  world.adapters.SetAdapters({});
  EXPECT_FALSE(world.changes.FireInterfaceChange());
  EXPECT_FALSE(world.changes.FireResume());
  EXPECT_TRUE(world.events.Events().empty());
}

}  // namespace
}  // namespace vx::host
