/*
 * Turns the three failure counts into a JSON object and back. Reading is forgiving about missing
 * members and fractions, but one count of the wrong kind discards all three, so a caller gets
 * either a complete history or a fresh one and never an error.
 */
#include "app/settings/records/runtime_failure_history.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"

#include <cmath>
#include <limits>

namespace vx {

namespace {

// The count under `key`: 0 when missing, none when it holds no number.
std::optional<std::int64_t> countAt(const Json& record, const char* key) {
    const auto found = record.find(key);
    // A missing count is 0 and not none, so a record that lacks a member keeps its other counts.
    if (found == record.end()) return 0;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number_float()) {
        // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        const double value = std::trunc(found->get<double>());
        // Casting a double that does not fit is undefined behaviour, so infinities, NaN and values
        // near the 64-bit limit of about 9.223e18 are refused before the cast.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

}  // namespace

// The member names must match those fromText looks up: a name changed on one side only would read
// back as 0.
Json RuntimeFailureHistory::toJson() const {
    return Json{{"core_crashes", coreCrashCount}, {"start_timeouts", startTimeoutCount},
                {"recent_disconnects", recentDisconnects}};
}

RuntimeFailureHistory RuntimeFailureHistory::fromText(const std::string& text) {
    // Text that fails to decode becomes a discarded value, which is no object, so the next check
    // covers both bad text and other JSON kinds.
    const Json record = decodeUntrustedJson(text).value_or(Json(Json::value_t::discarded));
    if (!record.is_object()) return {};
    const auto crashes = countAt(record, "core_crashes");
    const auto timeouts = countAt(record, "start_timeouts");
    const auto disconnects = countAt(record, "recent_disconnects");
    // All or nothing: with "core_crashes" as text and "start_timeouts" as 3, the result is three
    // zeros, not a mix.
    if (!crashes || !timeouts || !disconnects) return {};
    return {*crashes, *timeouts, *disconnects};
}

}  // namespace vx
