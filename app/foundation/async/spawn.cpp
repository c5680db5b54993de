/*
 * Turns the exception of a detached task into one log line, called by the LogFailure sink that
 * spawn() attaches.
 */
#include "app/foundation/async/spawn.h"

#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx::detail {

void logTaskFailure(std::string_view what, const std::exception_ptr& error) {
    std::string message(what);
    message.append(" failed: ").append(describeException(error));
    logLine(log_tags::kTaskErrorV1, message);
}

}  // namespace vx::detail
