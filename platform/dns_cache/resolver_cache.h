#pragma once
// The DNS client's resolver-cache flush (DnsFlushResolverCache of dnsapi.dll).


namespace vx::platform {

class ResolverCache {
 public:
  virtual ~ResolverCache() = default;
  // False when the system offers no flush function; a flush that runs reports nothing.
  virtual bool FlushResolverCache() = 0;
};

}  // namespace vx::platform
