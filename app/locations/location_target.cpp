/*
 * Decides where a connect goes and words the user messages about it. The decision is a pure
 * function of the catalog, the choice, the account and the time, so it has to be asked again when
 * one of them changes. The messages take titles that were looked up beforehand.
 */
#include "app/locations/location_target.h"

namespace vx {
namespace {

// Only a real title gets the quote marks; the fallback words stand bare in the sentence.
std::string quoted(const std::optional<std::string>& title, const char* otherwise) {
    return title ? "«" + *title + "»" : std::string(otherwise);
}

}  // namespace

std::string_view targetKindText(LocationTargetKind kind) {
    switch (kind) {
        case LocationTargetKind::defaultRoute: return "LocationTargetKind.defaultRoute";
        case LocationTargetKind::chosen: return "LocationTargetKind.chosen";
        case LocationTargetKind::unavailable: return "LocationTargetKind.unavailable";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new kind is left out.
    return "LocationTargetKind.defaultRoute";
}

LocationTarget resolveLocationTarget(const std::optional<VpnLocationCatalog>& catalog, const LocationChoice& choice,
                                     const std::optional<std::string>& account, VpnLocationCatalog::TimePoint now) {
    // With no account signed in the default route is taken, whoever made the choice.
    if (!choice.location || !account || choice.account != account) return {LocationTargetKind::defaultRoute, std::nullopt};
    // An unusable catalog proves nothing about the id, so the checks are skipped and the choice
    // stands, even if the old entry said unavailable.
    if (catalog && catalog->usableAt(now)) {
        const VpnLocation* location = catalog->byId(choice.location);
        if (!location) return {LocationTargetKind::unavailable, choice.location};
        // Tested before availability: a default location marked unavailable still gives the
        // default route, not an error.
        if (location->isDefault) return {LocationTargetKind::defaultRoute, std::nullopt};
        if (!location->available) return {LocationTargetKind::unavailable, choice.location};
    }
    return {LocationTargetKind::chosen, choice.location};
}

std::string locationConnectFailedMessage(const std::optional<std::string>& failedTitle,
                                         const std::optional<std::string>& alternativeTitle) {
    return "Не удалось подключиться к " + quoted(failedTitle, "выбранному серверу") + ". Выберите " +
           quoted(alternativeTitle, "другой сервер") + " или повторите позже.";
}

std::string locationUnavailableMessage(const std::optional<std::string>& failedTitle,
                                       const std::optional<std::string>& alternativeTitle) {
    // The noun is part of both variants because the fallback needs its own adjective, so quoted()
    // does not fit here.
    const std::string failed = failedTitle ? "Сервер «" + *failedTitle + "»" : std::string("Выбранный сервер");
    return failed + " сейчас недоступен. Выберите " + quoted(alternativeTitle, "другой сервер") + ".";
}

std::string locationSwitchRecoveredMessage(const std::optional<std::string>& failedTitle,
                                           const std::optional<std::string>& connectedTitle) {
    return "Не удалось подключиться к " + quoted(failedTitle, "выбранному серверу") + ". Подключено: " +
           quoted(connectedTitle, "прежний сервер") + ".";
}

}  // namespace vx
