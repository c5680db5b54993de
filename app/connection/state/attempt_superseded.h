#pragma once

#include <stdexcept>

namespace vx {

// A newer request, account or session made the running attempt obsolete.
class AttemptSuperseded : public std::runtime_error {
public:
    AttemptSuperseded() : std::runtime_error("AttemptSuperseded") {}
};

}  // namespace vx
