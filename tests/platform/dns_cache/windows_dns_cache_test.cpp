#include <gtest/gtest.h>

#include "platform/dns_cache/windows_resolver_cache.h"

namespace vx::platform {
namespace {

TEST(WindowsResolverCache, FlushesThroughDnsapi) {
  WindowsResolverCache cache;
  // dnsapi.dll exports DnsFlushResolverCache on every Windows 10; whether the DNS client service
  // really drops its cache is not visible to a test.
  EXPECT_TRUE(cache.FlushResolverCache());
  EXPECT_TRUE(cache.FlushResolverCache()) << "the library is loaded afresh each time";
}

}  // namespace
}  // namespace vx::platform
