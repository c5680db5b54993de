#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// `bytes` bytes from the secure random source as lower-case hexadecimal (two digits each).
std::string secureHexNonce(std::size_t bytes);
// A DNS message id from the secure random source.
std::uint16_t secureMessageId();

}  // namespace vx
