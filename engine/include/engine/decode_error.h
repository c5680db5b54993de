#pragma once

#include <stdexcept>

namespace vx::engine {

// Bytes that are not a well-formed message: truncated, garbled, too deep or followed by extra bytes.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vx::engine
