/*
 * Checks the Linux adapter list and the text form of addresses, calling the query without flags: a
 * 16-byte buffer is refused with the size needed, and asking again with that size lists the
 * interfaces, "lo" among them.
 */
#include <gtest/gtest.h>

#include "platform/ip_helper/linux_adapter_addresses.h"

namespace vx::platform {
namespace {

TEST(LinuxAdapterAddresses, ListsTheSystemInterfacesAndAsksForALargerBuffer) {
  LinuxAdapterAddresses adapters;
  AdapterQuery small = adapters.GetAdaptersAddresses(16);
  ASSERT_EQ(small.status, AdapterQueryStatus::BufferOverflow);
  ASSERT_GT(small.requiredSize, 16u);
  EXPECT_TRUE(small.adapters.empty());

  AdapterQuery full = adapters.GetAdaptersAddresses(small.requiredSize);
  ASSERT_EQ(full.status, AdapterQueryStatus::Success);
  bool loopback = false;
  // The loop gathers whether "lo" was seen, since the order of the interfaces is not fixed, and
  // requires every one to be without DNS servers.
  for (const auto& adapter : full.adapters) {
    loopback = loopback || adapter.friendlyName == "lo";
    EXPECT_TRUE(adapter.dnsServers.empty());
  }
  EXPECT_TRUE(loopback);
}

TEST(FormatIpAddress, StandardTextForms) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  for (const Case& c :
       {Case{"10.0.0.1", "10.0.0.1"},
        Case{"2001:0db8:0000:0000:0000:0000:0000:0053", "2001:db8::53"}, Case{"::1", "::1"},
        Case{"::ffff:192.0.2.1", "::ffff:192.0.2.1"}, Case{"fe80::1", "fe80::1"}}) {
    // Parsing and formatting are checked as a pair, so the long spelling 2001:0db8:...:0053 must
    // come back shortened to 2001:db8::53.
    auto address = IpAddress::Parse(c.text);
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(FormatIpAddress(*address), c.formatted);
  }
  EXPECT_EQ(FormatIpAddress(IpAddress{}), std::nullopt) << "another family";
  EXPECT_EQ(IpAddress::Parse("fe80::1%eth0"), std::nullopt);
}

}  // namespace
}  // namespace vx::platform
