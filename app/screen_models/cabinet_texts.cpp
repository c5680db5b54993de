/*
 * Chooses the words, icons and accent colours of the personal cabinet from the link state, the
 * subscription status and the current time. The functions are pure: the same input gives the same
 * text, and `now` and the zone come from the caller. The header, the card and the capability rows
 * all take the tier from tierOf, so they agree on what counts as no subscription.
 */
#include "app/screen_models/cabinet_texts.h"

#include "app/account/subscription_status.h"
#include "app/foundation/text/bounded_text.h"

namespace vx::cabinet_texts {

namespace {

constexpr const char* kFullActive = "🛡 Full VPN · Активен";
constexpr const char* kSmartActive = "⚡ Smart Routing · Активен";
constexpr const char* kSmartTrial = "⚡ Smart Routing · Пробный период";

// An unlinked account counts as none even if an old status is still at hand. Any other result
// means that `status` holds a value, which is what lets the callers below dereference it without
// asking again.
CabinetTier tierOf(bool linked, const std::optional<CabinetStatus>& status) {
    return linked && status ? status->tier : CabinetTier::none;
}

}  // namespace

std::optional<std::string> daysRemaining(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                         std::chrono::system_clock::time_point now) {
    return tariffDaysRemainingLabel(expiresAt, now);
}

std::optional<std::string> activeUntil(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                       std::chrono::system_clock::time_point now, const ZoneOffset& zone) {
    // A date that has passed is no "active until".
    if (!expiresAt || *expiresAt <= now) return std::nullopt;
    return tariffExpiryExactLabel(expiresAt, zone(*expiresAt));
}

// The order of the checks matters: not linked wins over loading, and loading over the tier.
CabinetHeader header(bool linked, bool firstLoad, const std::optional<CabinetStatus>& status,
                     std::chrono::system_clock::time_point now) {
    CabinetHeader h;
    if (!linked) {
        h.accent = Accent::yellow;
        h.signedOutIcon = true;
        h.statusLine = "Аккаунт не подключён";
        h.messengerLine = "Telegram · Не подключён";
        h.connectButton = true;
        return h;
    }
    // Only a first load with nothing to show gets the waiting line; a status already at hand stays
    // on screen.
    if (firstLoad && !status) {
        h.statusLine = "Проверяем статус…";
        return h;
    }
    h.messengerLine = "Telegram · Подключён";
    h.messengerLinked = true;
    const CabinetTier tier = tierOf(linked, status);
    if (tier == CabinetTier::none) {
        h.accent = Accent::red;
        h.statusLine = "Аккаунт подключён";
        h.tierLine = "● Нет активной подписки";
        h.tierLineRed = true;
        return h;
    }
    h.accent = Accent::green;
    h.statusLine = "● Аккаунт подключён";
    // The trial flag matters only for the smart tier; a full subscription reads as active either
    // way.
    h.tierLine = tier == CabinetTier::full ? kFullActive : status->isTrial ? kSmartTrial : kSmartActive;
    if (std::optional<std::string> days = daysRemaining(status->expiresAt, now); days && !days->empty()) {
        // "осталось" leads every label: its first letter in upper case.
        h.daysLine = "О" + days->substr(std::string("о").size());
    }
    return h;
}

CabinetCard card(bool linked, const std::optional<CabinetStatus>& status, std::chrono::system_clock::time_point now,
                 const ZoneOffset& zone) {
    // A note outranks the tier: even a full subscription then shows a grey card with the note as
    // its title and no expiry line. The note is bounded because its length isn't known here.
    if (linked && status && status->note) {
        return {.accent = Accent::grey,
                .icon = "hourglass_empty",
                .title = boundedText(*status->note, text_bounds::kLine),
                .expiryLine = std::nullopt};
    }
    switch (tierOf(linked, status)) {
        case CabinetTier::full:
            return {.accent = Accent::green,
                    .icon = "verified_user",
                    .title = kFullActive,
                    .expiryLine = activeUntil(status->expiresAt, now, zone)};
        case CabinetTier::smart:
            return {.accent = Accent::cyan,
                    .icon = "bolt",
                    .title = status->isTrial ? kSmartTrial : kSmartActive,
                    .expiryLine = activeUntil(status->expiresAt, now, zone)};
        case CabinetTier::none: break;
    }
    return {.accent = Accent::grey, .icon = "info", .title = "Нет активной подписки", .expiryLine = std::nullopt};
}

std::vector<CapabilityRow> capabilities(bool linked, const std::optional<CabinetStatus>& status) {
    const CabinetTier tier = tierOf(linked, status);
    const auto row = [](std::string title, bool available) {
        // Built before `title` is moved into the row; after the move its text could no longer be
        // relied on.
        std::string name = title + " — " + (available ? "доступно" : "недоступно");
        return CapabilityRow{.title = std::move(title), .available = available, .accessibleName = std::move(name)};
    };
    if (tier == CabinetTier::none) return {row("VPN-функции", false)};
    // Either paid tier includes Smart Routing, so only the second row depends on which one it is.
    return {row("Smart Routing", true), row("Full VPN", tier == CabinetTier::full)};
}

std::string diagnosticsDeviceLine(const DeviceDescription& device) {
    // The fallback covers an unreported system; an unreported processor drops its separator too,
    // so the line never ends in a dangling dot.
    std::string line = device.system.empty() ? "Windows" : boundedText(device.system, text_bounds::kName);
    if (!device.architecture.empty()) line += " · " + boundedText(device.architecture, text_bounds::kQuoted);
    return line;
}

}  // namespace vx::cabinet_texts
