#pragma once

#include <string>

namespace vx {

// This computer as the screens describe it: what the system says of itself, never phone fields.
struct DeviceDescription {
    std::string name;         // the computer's network name; may be empty
    std::string system;       // the operating system with its version, e.g. "Windows 11 Version 23H2 (10.0.22631)"
    std::string architecture; // e.g. "x86_64"

    static DeviceDescription thisComputer();
};

}  // namespace vx
