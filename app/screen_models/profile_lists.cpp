/*
 * Turns the profile source's devices and history items into display cards, with times shown in the
 * clock's local zone. Both card builders rely on the same date path: the text is parsed to an
 * instant, shifted by the local offset and split into calendar parts, and a text that cannot be
 * parsed becomes an empty string instead of an error. The functions keep no state between calls;
 * the one lasting object is the constant table of event labels. Device names and systems are cut
 * to fixed bounds before they reach a card.
 */
#include "app/screen_models/profile_lists.h"

#include <algorithm>
#include <cstdio>

#include "app/foundation/text/bounded_text.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/local_time.h"

namespace vx::profile_lists {

namespace {

struct LocalParts {
    int year;
    unsigned month, day, hour, minute;
};

std::optional<LocalParts> localParts(const std::string& text, const Clock& clock) {
    const std::optional<std::chrono::system_clock::time_point> at =
        parseIsoDateTime(text, [&clock](auto instant) { return clock.localOffset(instant); });
    if (!at) return std::nullopt;
    // The offset is asked for the instant being shown, not for the present, so a winter date read
    // in summer keeps its winter hour.
    const LocalTime local = toLocalTime(*at, clock.localOffset(*at));
    // Splits the local time into midnight and the rest: 2026-03-07 09:05:42 gives the day
    // 2026-03-07 and 9:05:42, of which the seconds are dropped. Floor rounds down before 1970 too,
    // so the time of day is never negative.
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(local - day)};
    return LocalParts{int(date.year()), unsigned(date.month()), unsigned(date.day()), unsigned(time.hours().count()),
                      unsigned(time.minutes().count())};
}

// Joins only the parts that are present: "Android" and "14" give "Android · 14", a lone version
// gives "14", and neither gives an empty line.
std::string joinedSubtitle(const ProfileSource::Device& device) {
    std::string out;
    for (const std::string& part : {device.platform, device.osVersion.value_or("")}) {
        if (part.empty()) continue;
        if (!out.empty()) out += " · ";
        out += boundedText(part, text_bounds::kQuoted);
    }
    return out;
}

}  // namespace

std::string lastSeen(const std::optional<std::string>& text, const Clock& clock) {
    if (!text) return {};
    const std::optional<LocalParts> p = localParts(*text, clock);
    if (!p) return {};
    char out[32];
    // The usual result takes 16 characters plus the terminator, and snprintf truncates to the
    // buffer size should a year ever be longer.
    std::snprintf(out, sizeof out, "%02u.%02u.%d %02u:%02u", p->day, p->month, p->year, p->hour, p->minute);
    return out;
}

std::string localDate(const std::string& text, const Clock& clock) {
    const std::optional<LocalParts> p = localParts(text, clock);
    if (!p) return {};
    char out[24];
    std::snprintf(out, sizeof out, "%02u.%02u.%d", p->day, p->month, p->year);
    return out;
}

std::vector<DeviceCard> deviceCards(const DeviceDescription& self, const ProfileSource::Devices& devices,
                                    const Clock& clock) {
    std::vector<DeviceCard> cards;
    const std::string name = trimmedText(self.name);
    // This card is built from the local description alone, so it appears even when the account's
    // list is empty or failed. A blank name or an empty system falls back to a general wording.
    cards.push_back(
        {.title = name.empty() ? "Этот компьютер" : boundedText(name, text_bounds::kName),
         .subtitle = (self.system.empty() ? std::string("Windows") : boundedText(self.system, text_bounds::kName)) +
                     " · Сейчас используется",
         .activity = "Сегодня",
         .current = true});
    for (const ProfileSource::Device& device : devices.items) {
        if (device.current) continue;  // the card of this computer stands for it
        cards.push_back({.title = device.model.empty() ? "Устройство" : boundedText(device.model, text_bounds::kName),
                         .subtitle = joinedSubtitle(device),
                         .activity = lastSeen(device.lastSeen, clock),
                         .current = false});
    }
    return cards;
}

// Codes must match exactly, including case. An unknown code gets a neutral label, so an event this
// table does not list still appears in the history.
EventLabel historyEventLabel(const std::string& code) {
    static const std::vector<std::pair<std::string, EventLabel>> table = {
        {"ACCOUNT_CONNECTED", {"👤", "Аккаунт подключён"}},
        {"TRIAL_STARTED", {"🎁", "Пробный доступ активирован"}},
        {"TRIAL_EXPIRED", {"⌛", "Пробный доступ завершён"}},
        {"SMART_ACTIVATED", {"⚡", "Smart Routing активирован"}},
        {"SMART_RENEWED", {"⚡", "Smart Routing продлён"}},
        {"FULL_ACTIVATED", {"🛡", "Full VPN активирован"}},
        {"FULL_RENEWED", {"🛡", "Full VPN продлён"}},
        {"ENTITLEMENT_EXPIRED", {"⌛", "Подписка завершена"}},
    };
    for (const auto& [known, label] : table) {
        if (known == code) return label;
    }
    return {"•", "Событие аккаунта"};
}

std::vector<HistoryCard> historyCards(const std::vector<ProfileSource::HistoryItem>& items, const Clock& clock) {
    using Instant = std::optional<std::chrono::system_clock::time_point>;
    // Pairs each parsed date with a pointer to its item, so sorting parses every date once and
    // copies no items. The pointers stay valid because the caller's vector is not changed here.
    std::vector<std::pair<Instant, const ProfileSource::HistoryItem*>> sorted;
    const auto zone = [&clock](auto instant) { return clock.localOffset(instant); };
    for (const ProfileSource::HistoryItem& item : items) sorted.emplace_back(parseIsoDateTime(item.date, zone), &item);
    // Compares instants, not texts: 08:00Z comes before 10:00+03:00 on the same day, because the
    // latter is 07:00Z. Two unreadable dates compare as equal, which keeps the ordering consistent
    // and lets the stable sort preserve their received order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first) return *a.first > *b.first;
        return a.first.has_value() && !b.first.has_value();
    });
    std::vector<HistoryCard> cards;
    for (const auto& [at, item] : sorted) {
        EventLabel label = historyEventLabel(item->event);
        std::optional<std::string> until;
        // A missing or empty expiry leaves the field unset, so the card carries no end date.
        if (item->expiry && !item->expiry->empty()) until = "до " + localDate(*item->expiry, clock);
        cards.push_back({.emoji = std::move(label.emoji),
                         .date = localDate(item->date, clock),
                         .label = std::move(label.label),
                         .until = std::move(until)});
    }
    return cards;
}

}  // namespace vx::profile_lists
