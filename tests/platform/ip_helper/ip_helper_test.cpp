/*
 * Checks how the Linux side builds a Windows-style adapter list and the route, address and
 * socket-address helpers around it. A query returns a status, a required size and adapters: a
 * buffer that is too small yields BufferOverflow and the size with which to ask again. Tunnel
 * adapters come from a JSON table that RecordTunnelAdapters writes and LinuxAdapterAddresses reads
 * when queried. The route parsers take text in the layout of the kernel's proc files, so their
 * tests need no real routes, while the adapter tests read the machine's own interfaces and rely on
 * "lo" being there.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ip_helper/linux_adapter_addresses.h"
#include "platform/ip_helper/linux_routes.h"
#include "platform/ip_helper/linux_tunnel_adapters.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

TEST(LinuxAdapterAddresses, ListsTheSystemInterfacesAndAsksForALargerBuffer) {
  LinuxAdapterAddresses adapters;
  AdapterQuery small = adapters.GetAdaptersAddresses(16, AdapterQueryFlags::IncludeGateways);
  ASSERT_EQ(small.status, AdapterQueryStatus::BufferOverflow);
  ASSERT_GT(small.requiredSize, 16u);
  EXPECT_TRUE(small.adapters.empty());

  // The size reported by the failed call is passed back unchanged, with the same flags, and has to
  // be enough.
  AdapterQuery full =
      adapters.GetAdaptersAddresses(small.requiredSize, AdapterQueryFlags::IncludeGateways);
  ASSERT_EQ(full.status, AdapterQueryStatus::Success);
  bool loopback = false;
  for (const auto& adapter : full.adapters) {
    loopback = loopback || adapter.friendlyName == "lo";
    // No tunnel table is passed to this object, so no interface may show DNS servers.
    EXPECT_TRUE(adapter.dnsServers.empty());
  }
  EXPECT_TRUE(loopback);
}

// A process id that no process has any more.
long EndedProcess() {
  // The child leaves through _exit, which skips the test program's exit handlers. Waiting for it
  // matters too: until it is reaped it stays a zombie, and its id would still count as existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Returns the first match as a pointer into the query's own vector, so the query must outlive it;
// null means no adapter has that name.
const NetworkAdapter* Named(const AdapterQuery& query, const std::string& name) {
  for (const auto& adapter : query.adapters) {
    if (adapter.friendlyName == name) return &adapter;
  }
  return nullptr;
}

std::vector<std::string> ServerTexts(const NetworkAdapter& adapter) {
  std::vector<std::string> texts;
  // An address without a text form becomes "?", so a comparison fails visibly where an empty
  // optional would otherwise be dropped.
  for (const auto& server : adapter.dnsServers) texts.push_back(FormatIpAddress(server).value_or("?"));
  return texts;
}

// The stand-in core's adapters join the list while their core runs, with the DNS servers it
// gave them; an adapter of an interface's name lends that interface its servers.
TEST(LinuxAdapterAddresses, TheEmulatedTunnelAdaptersOfARunningCoreCarryTheirDnsServers) {
  vx::test::TempFolder home;
  const std::filesystem::path table = TunnelAdapterTable(home.path());
  EXPECT_EQ(table, home.path() / "veltrix-emulation" / "tunnel-adapters.json");
  // The test's own process id plays the running core, because it is certain to exist for as long
  // as the test runs.
  const long running = ::getpid();
  RecordTunnelAdapters(table, {{"Veltrix", {"172.19.0.2", "fd00::53"}, running},
                               {"Veltrix-1", {}, running},
                               {"Veltrix-2", {"172.19.0.6"}, EndedProcess()},
                               {"lo", {"127.0.0.53"}, running}});
  LinuxAdapterAddresses adapters("/sys/class/net", "/proc/net", table);
  const AdapterQuery small = adapters.GetAdaptersAddresses(16, AdapterQueryFlags::SkipAnycastAndMulticast);
  ASSERT_EQ(small.status, AdapterQueryStatus::BufferOverflow);
  const AdapterQuery query =
      adapters.GetAdaptersAddresses(small.requiredSize, AdapterQueryFlags::SkipAnycastAndMulticast);
  ASSERT_EQ(query.status, AdapterQueryStatus::Success);

  const NetworkAdapter* tunnel = Named(query, "Veltrix");
  ASSERT_TRUE(tunnel);
  EXPECT_EQ(ServerTexts(*tunnel), (std::vector<std::string>{"172.19.0.2", "fd00::53"}));
  EXPECT_EQ(tunnel->operStatus, kOperStatusUp);
  // The top 16 bits of a LUID hold the interface type, so shifting right by 48 leaves that type
  // alone.
  EXPECT_EQ(tunnel->luid >> 48, 53u) << "a virtual adapter";
  EXPECT_TRUE(tunnel->gatewayAddresses.empty());
  EXPECT_FALSE(adapters.GetIfEntry2(tunnel->luid)) << "no interface row behind it";
  ASSERT_TRUE(Named(query, "Veltrix-1"));
  EXPECT_TRUE(Named(query, "Veltrix-1")->dnsServers.empty()) << "an adapter without servers stays without";
  EXPECT_FALSE(Named(query, "Veltrix-2")) << "its core has ended";
  ASSERT_TRUE(Named(query, "lo"));
  EXPECT_EQ(ServerTexts(*Named(query, "lo")), std::vector<std::string>{"127.0.0.53"});
  // The record named "lo" must be merged into the real interface and not listed as a second
  // adapter beside it.
  EXPECT_EQ(std::count_if(query.adapters.begin(), query.adapters.end(),
                          [](const NetworkAdapter& a) { return a.friendlyName == "lo"; }),
            1);

  // Without the table, or with one that is no table, only the interfaces are listed.
  for (const std::string& content : {std::string(), std::string("not json")}) {
    // One round deletes the table and the other puts text in its place that does not parse. The
    // adapters object is the one that listed "Veltrix" above, so this also requires the table to
    // be read again for a later query.
    if (content.empty()) {
      std::filesystem::remove(table);
    } else {
      vx::test::WriteAll(table, content);
    }
    // One MiB (1 << 20 bytes) is taken as large enough to go without asking for the size first.
    const AdapterQuery plain = adapters.GetAdaptersAddresses(1 << 20, AdapterQueryFlags::SkipAnycastAndMulticast);
    ASSERT_EQ(plain.status, AdapterQueryStatus::Success);
    EXPECT_FALSE(Named(plain, "Veltrix")) << content;
    EXPECT_TRUE(Named(plain, "lo")->dnsServers.empty()) << content;
  }
}

TEST(FormatIpAddress, StandardTextForms) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // Leading zeros in a group are dropped and the longest run of zero groups becomes "::", so
  // 2001:0db8:0000:...:0053 turns into 2001:db8::53. An IPv4-mapped address keeps its dotted tail.
  for (const Case& c :
       {Case{"10.0.0.1", "10.0.0.1"},
        Case{"2001:0db8:0000:0000:0000:0000:0000:0053", "2001:db8::53"}, Case{"::1", "::1"},
        Case{"::ffff:192.0.2.1", "::ffff:192.0.2.1"}, Case{"fe80::1", "fe80::1"}}) {
    auto address = IpAddress::Parse(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(FormatIpAddress(*address), c.formatted);
  }
  // A default-built address belongs to neither IPv4 nor IPv6, so there is no text for it.
  EXPECT_EQ(FormatIpAddress(IpAddress{}), std::nullopt) << "another family";
  // A zone suffix such as %eth0 is not part of the address, and Parse refuses the whole text.
  EXPECT_EQ(IpAddress::Parse("fe80::1%eth0"), std::nullopt);
}

TEST(LinuxAdapterAddresses, TheLoopbackInterfaceIsUpButNoHardware) {
  LinuxAdapterAddresses adapters;
  AdapterQuery query = adapters.GetAdaptersAddresses(1 << 20, AdapterQueryFlags::IncludeGateways);
  ASSERT_EQ(query.status, AdapterQueryStatus::Success);
  const NetworkAdapter* loopback = nullptr;
  for (const auto& adapter : query.adapters) {
    if (adapter.friendlyName == "lo") loopback = &adapter;
  }
  ASSERT_TRUE(loopback);
  // Type 24 sits in bits 48 to 63 and the interface index in bits 24 to 47; with index 1 the LUID
  // is 0x0018000001000000. The index is widened to 64 bits before the shift so that its high bits
  // are not lost.
  EXPECT_EQ(loopback->luid, (24ull << 48) | (std::uint64_t{::if_nametoindex("lo")} << 24));
  EXPECT_EQ(loopback->operStatus, kOperStatusUp);
  EXPECT_EQ(loopback->mtu, 65536u);
  EXPECT_TRUE(loopback->gatewayAddresses.empty());
  bool ipv4 = false;
  for (const auto& address : loopback->unicastAddresses) {
    ipv4 = ipv4 || address.address.bytes == IpAddress::V4(127, 0, 0, 1).bytes;
  }
  EXPECT_TRUE(ipv4);
  // The fallback row says true, so a lookup that finds nothing fails this check just as a wrong
  // answer would.
  EXPECT_EQ(adapters.GetIfEntry2(loopback->luid).value_or(InterfaceRow{true}).hardwareInterface,
            false);
  // Flipping bit 48 turns type 24 into 25 and leaves the index alone, so a lookup by index without
  // comparing the type would wrongly succeed.
  EXPECT_EQ(adapters.GetIfEntry2(loopback->luid ^ (1ull << 48)), std::nullopt)
      << "a LUID whose type does not match names no interface";
}

TEST(LinuxRoutes, DefaultRoutesThroughAGatewayWithTheirMetric) {
  // Flag 1 means up and flag 2 means through a gateway, so a usable row has both, 0003. The second
  // row has a destination other than zero, tun0 lacks the gateway flag and eth1 lacks the up flag.
  const char* v4 =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t00000000\t0164A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth1\t00000000\t010200C0\t0002\t0\t0\t5\t00000000\t0\t0\t0\n";
  const auto routes = ParseIpv4DefaultRoutes(v4);
  ASSERT_EQ(routes.size(), 2u) << "an on-link route, a route without gateway and one that is down";
  EXPECT_EQ(routes[0].interfaceName, "eth0");
  // The kernel prints the address as a little-endian number: 010200C0 read from its last byte is
  // C0 00 02 01, which is 192.0.2.1.
  EXPECT_EQ(FormatIpAddress(routes[0].gateway), "192.0.2.1");
  EXPECT_EQ(routes[0].metric, 100u);
  EXPECT_EQ(FormatIpAddress(routes[1].gateway), "192.168.100.1");

  // Here addresses are in network order and the prefix length is hexadecimal. The first row is a
  // /64 (0x40) and not a default route; the last has neither the up nor the gateway bit in
  // 00200200.
  const char* v6 =
      "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
  const auto routes6 = ParseIpv6DefaultRoutes(v6);
  ASSERT_EQ(routes6.size(), 1u);
  EXPECT_EQ(routes6[0].interfaceName, "eth0");
  EXPECT_EQ(FormatIpAddress(routes6[0].gateway), "fe80::1");
  // The IPv6 metric is hexadecimal, 00000400 being 1024, whereas the IPv4 table's 100 above is
  // decimal.
  EXPECT_EQ(routes6[0].metric, 1024u);
}

TEST(WindowsSocketAddressBytes, TheLayoutOfSockaddrInAndSockaddrIn6) {
  auto hex = [](const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (auto byte : bytes) {
      static constexpr char kDigits[] = "0123456789abcdef";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
    return text;
  };
  // The family 2 is little-endian (0200), the port 53 big-endian (0035), then come the address and
  // eight zero bytes, 16 bytes in all.
  EXPECT_EQ(hex(WindowsSocketAddressBytes({IpAddress::V4(192, 0, 2, 1), 53})),
            "02000035c00002010000000000000000");
  // Family 23 (1700), port 0, flow information in big-endian order, the 16 address bytes, and the
  // scope id 7 in little-endian order (07000000) make 28 bytes.
  EXPECT_EQ(hex(WindowsSocketAddressBytes({*IpAddress::Parse("fe80::1"), 0, 0x01020304, 7})),
            "1700000001020304fe80000000000000000000000000000107000000");
  EXPECT_TRUE(WindowsSocketAddressBytes({IpAddress{}}).empty());
}

}  // namespace
}  // namespace vx::platform
