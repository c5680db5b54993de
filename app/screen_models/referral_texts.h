#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/clock.h"
#include "app/screen_models/profile_source.h"

namespace vx::referral_texts {

// "1 234 567,89 ₽", "0 ₽"; a negative amount carries the minus sign U+2212.
std::string rub(std::int64_t kopecks);
// The cash-out minimum: whole rubles, no grouping ("1000").
std::string wholeRubles(std::int64_t kopecks);

struct HistoryRow {
    std::string title;
    std::string subtitle;
    std::string amount;
    bool positive = true;  // green; else grey
};
// Dates in local time like the other screens; a text that is no date-time keeps its ISO date
// digits, or shows unchanged.
HistoryRow historyRow(const ProfileSource::ReferralEvent& event, const Clock& clock);
std::string stateText(const std::optional<std::string>& state);

struct ProgressRow {
    std::string label;
    std::string text;  // "have / needed"
    double fill = 0;   // 0..1
};
std::vector<ProgressRow> seniorRows(const ProfileSource::SeniorProgress& progress);

struct SheetRow {
    std::string label;
    std::string value;
};
std::vector<SheetRow> statisticsRows(const ProfileSource::ReferralStatus& status);

// The built-in terms shown when the status could not be fetched.
ProfileSource::ReferralStatus fallbackStatus();

}  // namespace vx::referral_texts
