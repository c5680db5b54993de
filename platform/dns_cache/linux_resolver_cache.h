#pragma once

#include "platform/dns_cache/resolver_cache.h"

namespace vx::platform {

// Linux has no system-wide resolver cache that every program shares (libc caches nothing), so
// there is nothing to flush: the function is reported as not offered.
class LinuxResolverCache final : public ResolverCache {
 public:
  bool FlushResolverCache() override { return false; }
};

}  // namespace vx::platform
