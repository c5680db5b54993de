/*
 * Turns the programme's raw numbers, states and dates into the Russian texts of the screen and its
 * sheets. Money stays in integer kopecks until it is printed: the sign is split off first and the
 * unsigned amount is formatted by one shared helper, so balances and history rows look alike. The
 * functions keep no changing state, and local time comes from the clock passed in.
 */
#include "app/screen_models/referral_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/foundation/text/bounded_text.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/local_time.h"

namespace vx::referral_texts {

namespace {

constexpr const char* kMinus = "\u2212";

// A space goes in wherever the number of digits left is a multiple of three: for 1234567 before
// the 2 and the 5, giving "1 234 567".
std::string grouped(std::uint64_t whole) {
    std::string digits = std::to_string(whole);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// Negating the smallest int64 directly would overflow, so one is added before the negation and
// again after it, in unsigned arithmetic: -5 becomes -4, then 4, then 5.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? std::uint64_t(-(value + 1)) + 1 : std::uint64_t(value);
}

// Kopecks are printed only when there are some, padded to two digits: 123405 gives "1 234,05 ₽"
// and 123400 gives "1 234 ₽".
std::string absoluteRub(std::uint64_t kopecks) {
    std::string out = grouped(kopecks / 100);
    if (const std::uint64_t rest = kopecks % 100; rest != 0) {
        char cents[4];
        std::snprintf(cents, sizeof cents, "%02u", unsigned(rest));
        out += std::string(",") + cents;
    }
    return out + " ₽";
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string eventDate(const std::string& text, const Clock& clock) {
    if (const auto at = parseIsoDateTime(text, [&clock](auto instant) { return clock.localOffset(instant); })) {
        // Uses the offset in force at the event's own instant, not today's, so a later clock
        // change does not move the event to another day.
        const auto day = std::chrono::floor<std::chrono::days>(toLocalTime(*at, clock.localOffset(*at)));
        const std::chrono::year_month_day date{day};
        char out[16];
        std::snprintf(out, sizeof out, "%02u.%02u.%04d", unsigned(date.day()), unsigned(date.month()), int(date.year()));
        return out;
    }
    // The length check keeps the indexing and substr calls in range. A text such as "2025-03-07
    // morning" becomes "07.03.2025".
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        return text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4);
    }
    return text;
}

}  // namespace

std::string rub(std::int64_t kopecks) {
    return (kopecks < 0 ? std::string(kMinus) : std::string()) + absoluteRub(magnitude(kopecks));
}

std::string wholeRubles(std::int64_t kopecks) { return std::to_string(kopecks / 100); }

std::string stateText(const std::optional<std::string>& state) {
    if (!state) return {};
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"pending", "ожидает"},
        {"pending_review", "на проверке"},
        {"available", "доступно"},
        {"used_for_service", "потрачено на доступ"},
        {"withdrawal_requested", "заявка на вывод"},
        {"paid", "выплачено"},
        {"cancelled", "отменено"},
        {"canceled", "отменено"},
        {"reversed", "возвращено"},
    };
    const std::string key = lowerAscii(*state);
    for (const auto& [known, text] : table) {
        if (known == key) return text;
    }
    // A state the table does not know is shown as it came, in its own letter case but cut to a
    // bounded length.
    return boundedText(*state, text_bounds::kQuoted);
}

HistoryRow historyRow(const ProfileSource::ReferralEvent& event, const Clock& clock) {
    HistoryRow row;
    if (event.type == "reward") {
        row.title = "Начисление";
        if (event.level == "direct") row.title += " · 1 ур.";
        if (event.level == "senior") row.title += " · 2 ур.";
        if (!event.source.empty()) row.title += " от " + boundedText(event.source, text_bounds::kQuoted);
    } else {
        row.title = event.reason.empty() ? "Корректировка" : boundedText(event.reason, text_bounds::kName);
    }
    row.subtitle = eventDate(event.createdAt, clock);
    if (const std::string state = stateText(event.state); !state.empty()) row.subtitle += " · " + state;
    // Zero counts as positive, so it shows as "+0 ₽"; -15000 shows as "−150 ₽".
    row.positive = event.amountKopecks >= 0;
    row.amount = (row.positive ? std::string("+") : std::string(kMinus)) + absoluteRub(magnitude(event.amountKopecks));
    return row;
}

std::vector<ProgressRow> seniorRows(const ProfileSource::SeniorProgress& p) {
    const auto row = [](std::string label, std::int64_t have, std::int64_t need) {
        // A need of zero or less counts as met, which also avoids dividing by zero. With 3 of 10
        // the fill is 0.3; with 12 of 10 it stops at 1.0 while the text still says "12 / 10".
        const double fill = need <= 0 ? 1.0 : std::clamp(double(have) / double(need), 0.0, 1.0);
        return ProgressRow{std::move(label), std::to_string(have) + " / " + std::to_string(need), fill};
    };
    return {row("Прямые платящие клиенты", p.directPayingClients, p.needDirectPayingClients),
            row("Активные партнёры", p.activePartners, p.needActivePartners),
            row("Партнёры с продажами", p.partnersWithSales, p.needPartnersWithSales)};
}

std::vector<SheetRow> statisticsRows(const ProfileSource::ReferralStatus& s) {
    // The senior flag wins over the role text, and a role other than "partner" reads as a client.
    const std::string role = s.isSenior ? "Старший партнёр 🏆" : s.role == "partner" ? "Партнёр" : "Клиент";
    return {{"Клиенты", std::to_string(s.directClients) + " (платящих: " + std::to_string(s.payingClients) + ")"},
            {"Партнёры", std::to_string(s.invitedPartners)},
            {"Платящие клиенты команды", std::to_string(s.teamPayingClients)},
            {"Роль", role}};
}

ProfileSource::ReferralStatus fallbackStatus() { return ProfileSource::ReferralStatus{}; }

}  // namespace vx::referral_texts
