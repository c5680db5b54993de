#pragma once

#include <array>
#include <optional>
#include <string>

namespace vx::ui {

enum class RootScreen { splash, home, updateRequired, giftVpnStart, storePassStart, loginLink };

// Every screen the gate can choose, for what must hold for each of them.
inline constexpr std::array kRootScreens{RootScreen::splash,         RootScreen::home,
                                         RootScreen::updateRequired, RootScreen::giftVpnStart,
                                         RootScreen::storePassStart, RootScreen::loginLink};

enum class StorageState { loading, failed, loaded };

// What the start-up gate watches, in the order it looks at them.
struct RootGateInputs {
    bool updateRequired = false;
    bool giftIntent = false;
    bool storePassIntent = false;
    std::optional<std::string> loginLinkCode;  // a pending login link; empty when it carries no code
    StorageState storage = StorageState::loading;
};

// The first match from the top: update required, a pending gift, store pass or login link, then
// the settings' state (loading: the splash; failed or loaded: home).
RootScreen chooseRootScreen(const RootGateInputs& inputs);

const char* rootScreenName(RootScreen screen);

// A screen only a link makes the gate choose: a login, gift or store-pass start.
bool askedByLink(RootScreen screen);

}  // namespace vx::ui
