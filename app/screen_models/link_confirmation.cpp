/*
 * Words the question asked before a pending link acts. A mode link gets an on or off question; an
 * account link gets one about linking or replacing the account, unless it changes no account, and
 * then it is asked as a mode link.
 */
#include "app/screen_models/link_confirmation.h"

namespace vx {
namespace {

// On this platform every mode but off runs as Full VPN.
std::string modeSentence(VpnMode mode) {
    return mode == VpnMode::off ? "Ссылка отключит VPN." : "Ссылка подключит Full VPN.";
}

}  // namespace

ConfirmDialog linkConfirmationDialog(const PendingLinkAction& pending, bool accountStored) {
    if (const auto* mode = std::get_if<ModeLink>(&pending.action)) {
        if (mode->mode == VpnMode::off) {
            return {.title = "Отключить VPN?", .text = modeSentence(VpnMode::off), .confirmLabel = "ОТКЛЮЧИТЬ"};
        }
        return {.title = "Подключить Full VPN?", .text = modeSentence(mode->mode), .confirmLabel = "ПОДКЛЮЧИТЬ"};
    }
    const AccountLink& account = std::get<AccountLink>(pending.action);
    if (!account.chatId || !pending.switchesAccount) {
        const VpnMode mode = account.mode.value_or(VpnMode::gamingFirst);
        // The second call holds a ModeLink and so ends in the branch above. An account link that
        // switches nothing and names no mode asks "Подключить Full VPN?"; with mode off it asks
        // "Отключить VPN?".
        return linkConfirmationDialog({pending.id, ModeLink{mode}, false}, accountStored);
    }
    std::string text = "Ссылка привяжет это устройство к аккаунту " + *account.chatId + ".";
    if (account.mode) text += " " + modeSentence(*account.mode);
    if (!accountStored) return {.title = "Привязать аккаунт?", .text = text, .confirmLabel = "ПРИВЯЗАТЬ"};
    return {.title = "Сменить аккаунт?",
            .text = text + "\nТекущий вход на этом устройстве будет сброшен.",
            .confirmLabel = "СМЕНИТЬ"};
}

}  // namespace vx
