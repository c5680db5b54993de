#pragma once

#include <cstdint>
#include <string>

namespace vx::host {

struct CoreEvent {
  std::string state;
  std::string message;
  // While queued: how many equal events were folded into this one because the queue was full.
  std::uint64_t repeatsDropped = 0;
};

}  // namespace vx::host
