#pragma once
#include <stdexcept>
#include <string>

namespace vx {

// A refused issued configuration or a built configuration that failed its own checks.
class FullVpnAdapterException : public std::runtime_error {
public:
    explicit FullVpnAdapterException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
    std::string toString() const { return "FullVpnAdapterException: " + message(); }
};

}  // namespace vx
