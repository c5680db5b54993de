/*
 * Turns account, subscription, VPN and update state into finished view values: texts in Russian, a
 * glyph colour, flags and an optional link. The functions keep no state and start nothing, so a
 * screen calls them again when an input or the time changes. Both tariff cards pass their input
 * through the same filter first, and both update views share one link check. An input that cannot
 * be shown gives an empty optional or a view left invisible, not an error.
 */
#include "app/screen_models/status_elements.h"

#include "app/foundation/text/bounded_text.h"

namespace vx {


std::string profileStatusLabel(const std::string& label, bool vpnUp) {
    return vpnUp ? label + " · VPN подключён" : label;
}

ProfileStatusView profileStatusFor(const UserStorage* storage, const AsyncValue<SubscriptionStatus>& subscription,
                                   const VpnState& vpn) {
    // Null storage counts as not linked, so while the settings load the button asks the user to
    // sign in.
    const bool linked = storage && isValidChatId(storage->account().chatId()) && storage->account().verified();
    bool subscribed = false;
    // A value at hand decides alone: tier `none` means not subscribed even if the stored access is
    // granted. The stored grant is asked only when there is no value.
    if (const SubscriptionStatus* status = subscription.valueOrNull()) {
        subscribed = status->tier != SubscriptionTier::none;
    } else {
        subscribed = storage && storage->access().granted();
    }
    const SubscriptionStatus* latest = subscription.valueOrNull();
    // An error that left no value does not count as unconfirmed; once loading is over, the stored
    // grant then picks green or crimson.
    const bool unconfirmed = linked && (subscription.isLoading() || (latest && latest->note.has_value()));
    ProfileStatusView view;
    view.status = linked && subscribed ? ProfileStatus::active : ProfileStatus::inactive;
    const bool vpnUp = vpn.connection == ConnectionStatus::connected && !vpn.trafficUnverified;
    std::string label;
    // Tested first, so it overrides the label and colour but not `view.status`: a linked
    // subscriber during a reload is `active` with an amber glyph.
    if (unconfirmed) {
        label = "Личный кабинет — статус доступа временно не подтверждён";
        view.glyphColour = "amber";
    } else if (view.status == ProfileStatus::active) {
        label = "Личный кабинет — подписка активна";
        view.glyphColour = "green";
    } else if (linked) {
        label = "Личный кабинет — нет активной подписки";
        view.glyphColour = "crimson";
    } else {
        label = "Личный кабинет — войдите в аккаунт";
        view.glyphColour = "crimson";
    }
    view.label = profileStatusLabel(label, vpnUp);
    view.vpnBadge = vpnUp;
    return view;
}

namespace {

// A finished computation's value; none while loading or after an error.
const ActiveTariffRemainingDays* loaded(const AsyncValue<ActiveTariffRemainingDays>& days) {
    // Stricter than profileStatusFor: a value still held during loading or after an error is
    // ignored, which hides both cards.
    if (days.isLoading() || days.hasError()) return nullptr;
    const ActiveTariffRemainingDays* value = days.valueOrNull();
    return value && value->known ? value : nullptr;
}

std::optional<std::string> productLabel(ActiveTariffProduct product) {
    switch (product) {
        case ActiveTariffProduct::fullVpn:
            return "Full VPN";
        case ActiveTariffProduct::smartRouting:
            return "Veltrix";
    }
    // Reached only by a value outside the listed products; the days card then hides.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> subscriptionDaysCardText(bool show, const AsyncValue<ActiveTariffRemainingDays>& days,
                                                    const Clock& clock) {
    const ActiveTariffRemainingDays* value = loaded(days);
    if (!show || !value) return std::nullopt;
    const std::optional<std::string> product = productLabel(value->product);
    const std::optional<std::string> remaining = tariffDaysRemainingLabel(value->expiresAt, clock.utcNow());
    if (!product || !remaining) return std::nullopt;
    return *product + " · " + *remaining;
}

std::optional<std::string> subscriptionExpiryCardText(const AsyncValue<ActiveTariffRemainingDays>& days,
                                                      const Clock& clock) {
    const ActiveTariffRemainingDays* value = loaded(days);
    // The comparison is strict: an expiry equal to the current moment already hides the card.
    if (!value || !value->expiresAt || !(*value->expiresAt > clock.utcNow())) return std::nullopt;
    // The offset is the one in force at the expiry, not now, so a clock change in between does not
    // shift the shown hour.
    return tariffExpiryExactLabel(value->expiresAt, clock.localOffset(*value->expiresAt));
}

namespace {

std::optional<std::string> windowsDownload(const UpdateStatus& status) {
    // A link that fails the check is treated as absent; the banner or blocking screen still shows,
    // without a link.
    if (status.windowsZipUrl && isOpenableUpdateLink(*status.windowsZipUrl)) return status.windowsZipUrl;
    return std::nullopt;
}

}  // namespace

UpdateBannerView updateBannerFor(const UpdateStatus& status) {
    UpdateBannerView view;
    // This and updateRequiredFor each accept a single severity, so one status never makes both
    // visible.
    if (status.severity != UpdateSeverity::updateAvailable) return view;
    view.visible = true;
    view.latestLine = "Доступна новая версия " + boundedText(status.latest.value_or(""), text_bounds::kQuoted);
    view.currentLine = "Сейчас: " + status.current;
    view.link = windowsDownload(status);
    return view;
}

UpdateRequiredView updateRequiredFor(const UpdateStatus& status) {
    UpdateRequiredView view;
    if (status.severity != UpdateSeverity::updateRequired) return view;
    view.visible = true;
    view.title = "ОБНОВИТЕ ПРИЛОЖЕНИЕ";
    // Without a minimum version the sentence still reads whole: "Нужна версия новее."
    view.text = "Текущая версия " + status.current + " больше не поддерживается. Нужна версия " +
                boundedText(status.minRequired.value_or("новее"), text_bounds::kQuoted) + ".";
    if (status.changelog && !status.changelog->empty()) {
        view.changelog = boundedText(*status.changelog, text_bounds::kDocument);
    }
    view.link = windowsDownload(status);
    return view;
}

}  // namespace vx
