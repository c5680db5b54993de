#pragma once
// The DNS client's resolver-cache flush (DnsFlushResolverCache of dnsapi.dll).

#include <atomic>

namespace vx::platform {

class ResolverCache {
 public:
  virtual ~ResolverCache() = default;
  // False when the system offers no flush function; a flush that runs reports nothing.
  virtual bool FlushResolverCache() = 0;
};

// Linux has no system-wide resolver cache that every program shares (libc caches nothing), so
// there is nothing to flush: the function is reported as not offered.
class LinuxResolverCache final : public ResolverCache {
 public:
  bool FlushResolverCache() override { return false; }
};

class FakeResolverCache final : public ResolverCache {
 public:
  bool FlushResolverCache() override {
    ++flushes_;
    return true;
  }
  int Flushes() const { return flushes_; }

 private:
  std::atomic<int> flushes_{0};
};

}  // namespace vx::platform
