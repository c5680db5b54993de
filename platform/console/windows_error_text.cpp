/*
 * Sends system-category codes to SystemWords; codes of another category, such as generic ones,
 * keep the library's message.
 */
#include "platform/console/console_log.h"
#include "platform/win32api/system_message.h"

namespace vx::platform {

std::string ErrorText(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return SystemWords(static_cast<unsigned long>(error.value()));
  }
  return error.message();
}

}  // namespace vx::platform
