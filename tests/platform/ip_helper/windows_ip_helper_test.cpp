/*
 * Runs the adapter queries against the system's own IP Helper data, so it asserts only what holds
 * on any machine with a loopback adapter. The size handshake is tried with two sets of flags, and
 * the LUID found in the list is then used to look up the interface row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ip_helper/windows_adapter_addresses.h"

namespace vx::platform {
namespace {

TEST(WindowsAdapterAddresses, AskedWithTooSmallABufferThenWithTheSizeItNames) {
  WindowsAdapterAddresses adapters;
  for (auto flags : {AdapterQueryFlags::SkipAnycastAndMulticast, AdapterQueryFlags::IncludeGateways}) {
    const AdapterQuery small = adapters.GetAdaptersAddresses(16, flags);
    ASSERT_EQ(small.status, AdapterQueryStatus::BufferOverflow);
    ASSERT_GT(small.requiredSize, 16u);
    const AdapterQuery full = adapters.GetAdaptersAddresses(small.requiredSize, flags);
    ASSERT_EQ(full.status, AdapterQueryStatus::Success);
    ASSERT_FALSE(full.adapters.empty());
    // A roomy fixed buffer must give as many adapters as the exact size did, so nothing is cut off
    // at the exact size.
    EXPECT_EQ(adapters.GetAdaptersAddresses(32768, flags).adapters.size(), full.adapters.size());
  }
}

TEST(WindowsAdapterAddresses, TheLoopbackAdapterAsTheSystemDescribesIt) {
  WindowsAdapterAddresses adapters;
  const AdapterQuery query = adapters.GetAdaptersAddresses(32768, AdapterQueryFlags::IncludeGateways);
  ASSERT_EQ(query.status, AdapterQueryStatus::Success);
  const auto loopback = std::find_if(query.adapters.begin(), query.adapters.end(), [](const auto& a) {
    return std::any_of(a.unicastAddresses.begin(), a.unicastAddresses.end(), [](const auto& u) {
      return FormatIpAddress(u.address) == "127.0.0.1";
    });
  });
  ASSERT_NE(loopback, query.adapters.end());
  EXPECT_TRUE(loopback->friendlyName.has_value());
  EXPECT_EQ(loopback->luid >> 48, 24u) << "IF_TYPE_SOFTWARE_LOOPBACK in the LUID's top bits";
  EXPECT_EQ(loopback->operStatus, kOperStatusUp);
  const auto row = adapters.GetIfEntry2(loopback->luid);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->hardwareInterface);
  // The top 16 bits give type 255 and the remaining bits are all ones, a combination that should
  // match no interface.
  EXPECT_EQ(adapters.GetIfEntry2(0x00ffffffffffffffull), std::nullopt) << "no such interface";
}

}  // namespace
}  // namespace vx::platform
