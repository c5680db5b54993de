#pragma once
// Points where a test holds one of the host's threads, to put a race in the order it needs; left
// empty in the product.

#include <functional>

namespace vx::host {

struct HostSeams {
  // A reader found its session's start line and holds the running lock, before its "running".
  std::function<void()> startDecided;
  // A stop or the exit watcher, about to clear the running flag, waits for the running lock
  // that another thread (a reader) holds.
  std::function<void()> endWaitsForLock;
};

}  // namespace vx::host
