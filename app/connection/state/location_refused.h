#pragma once

#include <stdexcept>

namespace vx {

// The backend refused the requested location ("location_unavailable" or "use_default"); the
// location logic decides what the user sees.
class LocationRefused : public std::runtime_error {
public:
    LocationRefused() : std::runtime_error("LocationRefused") {}
};

}  // namespace vx
