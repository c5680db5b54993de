/*
 * Counts flush requests in an atomic and reports each as done, so a test can read the count from
 * another thread.
 */
#pragma once

#include <atomic>

#include "platform/dns_cache/resolver_cache.h"

namespace vx::platform {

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
