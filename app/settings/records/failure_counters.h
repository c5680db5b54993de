#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/settings/records/runtime_failure_history.h"
#include "app/settings/settings_store.h"

namespace vx {

// The subscription-based path's start failure counters and the time of the watchdog's last
// reconnect.
class FailureCounters {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit FailureCounters(std::shared_ptr<SettingsStore> store);

    RuntimeFailureHistory history() const;
    QCoro::Task<> writeHistory(RuntimeFailureHistory history);
    QCoro::Task<> recordCoreCrash();
    QCoro::Task<> recordStartTimeout();
    // Clears the time-outs and halves the disconnects; writes nothing when both are 0.
    QCoro::Task<> recordSuccessfulStart();

    // None when absent or beyond what a time can hold.
    std::optional<TimePoint> lastWatchdogReconnectAt() const;
    // Kept in whole milliseconds.
    QCoro::Task<> setLastWatchdogReconnectAt(TimePoint at);

private:
    std::shared_ptr<SettingsStore> _store;
};

}  // namespace vx
