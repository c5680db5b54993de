#pragma once

#include <exception>
#include <string>

namespace vx {

// What an exception says, for logs: its what() for std::exception, a fixed text otherwise.
std::string describeException(const std::exception_ptr& error);

}  // namespace vx
