#pragma once

#include <stdexcept>

namespace vx {

// The platform refused to let the core start; the permission step has published why.
class VpnPermissionDenied : public std::runtime_error {
public:
    VpnPermissionDenied() : std::runtime_error("VpnPermissionDenied") {}
};

}  // namespace vx
