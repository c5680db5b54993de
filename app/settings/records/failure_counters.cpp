/*
 * Keeps two separate records in the settings store: a JSON text with three failure counts, and an
 * integer time of the last watchdog reconnect. Each record... method reads the whole history,
 * derives a new one with copyWith and stores it through writeHistory, so the counts it does not
 * touch are written back unchanged. None of these methods is itself a coroutine: the reading and
 * counting happen at the call, and the returned task is the store's own.
 */
#include "app/settings/records/failure_counters.h"

#include <limits>

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/settings/settings_table.h"

namespace vx {

using namespace storage_keys;

namespace {

// Stays at the largest 64-bit value instead of adding 1, because signed overflow is undefined
// behaviour in C++.
std::int64_t plusOne(std::int64_t count) {
    return count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
}

}  // namespace

FailureCounters::FailureCounters(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

RuntimeFailureHistory FailureCounters::history() const {
    const auto text = _store->getString(kRuntimeFailureHistory);
    return text ? RuntimeFailureHistory::fromText(*text) : RuntimeFailureHistory{};
}

QCoro::Task<> FailureCounters::writeHistory(RuntimeFailureHistory history) {
    return _store->setString(std::string(kRuntimeFailureHistory), canonicalJson(history.toJson()));
}

QCoro::Task<> FailureCounters::recordCoreCrash() {
    const RuntimeFailureHistory current = history();
    return writeHistory(current.copyWith(plusOne(current.coreCrashCount)));
}

QCoro::Task<> FailureCounters::recordStartTimeout() {
    const RuntimeFailureHistory current = history();
    // The nullopt keeps the crash count as it is; the disconnects, left out, are kept in the same
    // way.
    return writeHistory(current.copyWith(std::nullopt, plusOne(current.startTimeoutCount)));
}

QCoro::Task<> FailureCounters::recordSuccessfulStart() {
    const RuntimeFailureHistory current = history();
    if (current.startTimeoutCount == 0 && current.recentDisconnects == 0) return _store->apply(SettingsBatch{});
    // Integer division lets old disconnects fade over several good starts: 5 becomes 2, then 1,
    // then 0. The crash count is not reset by a good start.
    return writeHistory(current.copyWith(std::nullopt, 0, current.recentDisconnects / 2));
}

std::optional<FailureCounters::TimePoint> FailureCounters::lastWatchdogReconnectAt() const {
    const auto ms = _store->getInt(kLastWatchdogReconnect);
    // Beyond what the clock's nanoseconds can hold the value is garbage, not a time.
    constexpr std::int64_t kLimit = 9'000'000'000'000;
    // The range is checked before the conversion, which would overflow otherwise: 9e12 ms is 9e18
    // ns, just under the 64-bit limit of about 9.22e18.
    if (!ms || *ms > kLimit || *ms < -kLimit) return std::nullopt;
    return TimePoint(std::chrono::milliseconds(*ms));
}

QCoro::Task<> FailureCounters::setLastWatchdogReconnectAt(TimePoint at) {
    // floor rounds towards the past on both sides of 1970, where a plain cast cuts towards zero:
    // -1.5 ms becomes -2, not -1.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return _store->setInt(std::string(kLastWatchdogReconnect), ms);
}

}  // namespace vx
