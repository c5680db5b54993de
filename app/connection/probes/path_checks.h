#pragma once

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"

namespace vx {

// What the checks of the network path beside the probes found: a failure tag ("dns_timeout",
// "dns_no_answer", "ipv6_accepted") or none, and a note about how names were answered
// ("fallback_answered_first"). The note travels with its own check, so two rounds that overlap
// never read each other's.
struct PathCheckResult {
    std::optional<std::string> failure;
    std::optional<std::string> note;
};

// The names check and the IPv6 refusal check that every probe round runs beside its probe.
// Unexpected errors are thrown; the round turns them into "path_check_error".
class PathChecks {
public:
    using Duration = Clock::Duration;

    virtual ~PathChecks() = default;
    virtual QCoro::Task<PathCheckResult> check(Duration budget) = 0;
};

}  // namespace vx
