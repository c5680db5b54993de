#pragma once

#include <string>

namespace vx {

// The health of one outbound group as a core could report it; this platform never produces one.
struct PoolGroupHealth {
    std::string group;
    bool alive = false;
};

}  // namespace vx
