/*
 * Returns the C++ library's message unchanged, whatever the code's category.
 */
#include "platform/console/console_log.h"

namespace vx::platform {

std::string ErrorText(const std::error_code& error) { return error.message(); }

}  // namespace vx::platform
