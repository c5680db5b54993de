#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// A failure of the core client. Its text form is "VpnCoreException: " + message.
class VpnCoreException : public std::runtime_error {
public:
    explicit VpnCoreException(std::string message)
        : std::runtime_error("VpnCoreException: " + message), _message(std::move(message)) {}

    const std::string& message() const { return _message; }

private:
    std::string _message;
};

}  // namespace vx
