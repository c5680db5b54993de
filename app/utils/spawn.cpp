/*
 * Logs a failed task as one line, the task's description, " failed: " and the exception's text.
 */
#include "app/utils/spawn.h"

#include "app/utils/exception_text.h"
#include "app/utils/log.h"

namespace vx::detail {

void logTaskFailure(std::string_view what, const std::exception_ptr& error) {
    std::string message(what);
    message.append(" failed: ").append(describeException(error));
    logLine(log_tags::kTaskErrorV1, message);
}

}  // namespace vx::detail
