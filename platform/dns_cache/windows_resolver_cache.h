#pragma once

#include "platform/dns_cache/resolver_cache.h"

namespace vx::platform {

// "dnsapi.dll" is loaded for each flush and let go afterwards; DnsFlushResolverCache is looked up
// by name since the import library does not declare it.
class WindowsResolverCache final : public ResolverCache {
 public:
  bool FlushResolverCache() override;
};

}  // namespace vx::platform
