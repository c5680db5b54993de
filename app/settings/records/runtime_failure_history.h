#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/foundation/json/json_types.h"

namespace vx {

// Counters of the subscription-based path's start failures.
struct RuntimeFailureHistory {
    std::int64_t coreCrashCount = 0;
    std::int64_t startTimeoutCount = 0;
    std::int64_t recentDisconnects = 0;

    RuntimeFailureHistory copyWith(std::optional<std::int64_t> coreCrashes = std::nullopt,
                                   std::optional<std::int64_t> startTimeouts = std::nullopt,
                                   std::optional<std::int64_t> disconnects = std::nullopt) const {
        return {coreCrashes.value_or(coreCrashCount), startTimeouts.value_or(startTimeoutCount),
                disconnects.value_or(recentDisconnects)};
    }

    Json toJson() const;
    // A missing count is 0 and a fraction is cut off; anything unreadable counts as all 0.
    static RuntimeFailureHistory fromText(const std::string& text);

    bool operator==(const RuntimeFailureHistory&) const = default;
};

}  // namespace vx
